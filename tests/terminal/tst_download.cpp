// The firmware update as a technician runs it: the download window driven through its
// controls, the start prompt and the boxes answered as a user answers them, and the
// virtual board's loader at the far end of a pseudo-terminal mapped as COM3.
#include "BoardSim.h"
#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "NotAFile.h"
#include "Support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;
using fx::Board;

namespace {

// Answers the modal windows of an update as the user would and keeps what they said:
// the start prompt, message boxes (a question by `yes`), and the file dialog (by typing
// `file`). Each showing of the prompt is answered once.
class Hand : public QObject {
public:
    enum class Prompt { Start, Cancel, CloseBox };
    Prompt prompt = Prompt::Start;
    bool yes = true;
    QString file;
    QStringList boxes;  // "caption|text" of every message box, in order
    QString panelAtBox; // status panel 3 under the last box
    int barValue = -1;  // the progress bar under the last box
    int barMaximum = -1;
    int prompts = 0;

    Hand()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &Hand::look);
        timer_.start();
    }
    bool sawBox(const QString& text) const { return boxes.contains(text); }

private:
    void look()
    {
        if (!frmMsg->isVisible())
            promptAnswered_ = false;
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (w == frmMsg) {
            if (promptAnswered_)
                return;
            promptAnswered_ = true;
            ++prompts;
            if (prompt == Prompt::Start)
                QTest::mouseClick(frmMsg->btnStart, Qt::LeftButton);
            else if (prompt == Prompt::Cancel)
                QTest::mouseClick(frmMsg->btnCancel, Qt::LeftButton);
            else
                frmMsg->close(); // the window's close box
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << fx::messageBoxText(box);
            panelAtBox = frmDownload->sBar->panelText(3);
            barValue = frmDownload->prgBar->value();
            barMaximum = frmDownload->prgBar->maximum();
            QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            if (!b)
                b = box->button(QMessageBox::Ok);
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
            // Pasted rather than typed: typing would pop up the name completer, which takes
            // the Return for itself.
            auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
            edit->setFocus();
            edit->setText(file);
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
    QTimer timer_;
    bool promptAnswered_ = false;
};

// Runs act once, as soon as cond holds; for what happens while a transfer runs, which
// is inside the event loop a test waits in.
class When : public QObject {
public:
    When(std::function<bool()> cond, std::function<void()> act)
        : cond_(std::move(cond)), act_(std::move(act))
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!done && cond_()) {
                done = true;
                timer_.stop();
                act_();
            }
        });
        timer_.start();
    }
    bool done = false;

private:
    std::function<bool()> cond_;
    std::function<void()> act_;
    QTimer timer_;
};

// A user's hand on the download window's own controls: the main window has controls of
// the same names.
namespace dl {
QWidget* visible(const char* name)
{
    auto* w = frmDownload->findChild<QWidget*>(name);
    if (!w || !w->isVisible()) {
        qWarning("no visible control %s in the download window", name);
        return nullptr;
    }
    return w;
}
QWidget* keyTarget(QWidget* w)
{
    auto* c = qobject_cast<QComboBox*>(w);
    return c && c->lineEdit() ? c->lineEdit() : w;
}
bool click(const char* name)
{
    QWidget* w = visible(name);
    if (w)
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    return w;
}
bool doubleClick(const char* name)
{
    QWidget* w = visible(name);
    if (w)
        QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
    return w;
}
bool type(const char* name, const QString& text)
{
    QWidget* w = visible(name);
    if (w) {
        keyTarget(w)->setFocus();
        QTest::keyClicks(keyTarget(w), text);
    }
    return w;
}
bool key(const char* name, Qt::Key k)
{
    QWidget* w = visible(name);
    if (w) {
        keyTarget(w)->setFocus();
        QTest::keyClick(keyTarget(w), k);
    }
    return w;
}
} // namespace dl

QString rateLine(const QStringList& log)
{
    static const QRegularExpression rate(
        "^\\d+ lines, \\d+ bytes sent in [0-9.]+ s: [0-9.]+ kbit/s$");
    for (const QString& l : log)
        if (rate.match(l).hasMatch())
            return l;
    return {};
}

QStringList logLines() { return frmDownload->memoRecv->allText().split('\n'); }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An Intel HEX record with its checksum.
std::string record(int type, unsigned offset, const std::vector<int>& data)
{
    int sum = int(data.size()) + int(offset >> 8) + int(offset & 0xFF) + type;
    std::string s =
        QString::asprintf(":%02X%04X%02X", int(data.size()), offset, type).toStdString();
    for (int b : data) {
        s += QString::asprintf("%02X", b).toStdString();
        sum += b;
    }
    return s + QString::asprintf("%02X", (0x100 - (sum & 0xFF)) & 0xFF).toStdString();
}
std::string data16(unsigned offset, int seed)
{
    std::vector<int> d;
    d.reserve(16);
    for (int i = 0; i < 16; ++i)
        d.push_back((seed * 31 + i * 7) & 0xFF);
    return record(0, offset, d);
}
const std::string kEof = ":00000001FF";
std::string lines(const std::vector<std::string>& l)
{
    std::string s;
    for (const auto& x : l)
        s += x + "\r\n";
    return s;
}

// The board's lines between two acknowledgements (">" lines), after the line count.
QList<int> linesPerAck(const QStringList& exchange)
{
    QList<int> counts;
    int n = -2; // -2 before the line count, -1 until its own acknowledgement
    for (const QString& e : exchange) {
        if (e == "<Reset" && n >= 0)
            break; // the board restarts; its first message is an empty line
        if (e.startsWith("<AckLno:")) {
            n = -1;
        } else if (e == ">" && n == -1) {
            n = 0;
        } else if (e == ">" && n >= 0) {
            counts << n;
            n = 0;
        } else if (n >= 0 && e.startsWith('<')) {
            ++n;
        }
    }
    return counts;
}

} // namespace

class tst_download : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsItsControls_data();
    void showsItsControls();
    void controlsNamedInWords();
    void pathStaysReadable();
    void startsCompact();
    void monitorRows();
    void sendsFromItsMonitor();
    void delimiterBoxListsStoredText();
    void keepsFileForModel_data();
    void keepsFileForModel();
    void storesLineCountOnClose_data();
    void storesLineCountOnClose();
    void fileDialogOffersHexFiles();
    void readsChosenFile_data();
    void readsChosenFile();
    void updateEntryConnectsFirst();
    void updatesBoard_data();
    void updatesBoard();
    void endRecordEndsTransfer();
    void cancelDuringTransfer();
    void closingDuringTransferCancels();
    void promptStartsAndCancels_data();
    void promptStartsAndCancels();
    void scanResetIsNotAnswered();
    void loaderErrorThenUpdate_data();
    void loaderErrorThenUpdate();
    void missingAcknowledgement();
    void pulledCableThenUpdate();
    void unsortedFileNeedsHighestAddress();
    void hexCheckAsksFirst_data();
    void hexCheckAsksFirst();
    void missingFileFails();
    void notAFileIsRefused_data();
    void notAFileIsRefused();
    void flashesFilesOfCommonTools_data();
    void flashesFilesOfCommonTools();
    void refusesWhatCannotGo_data();
    void refusesWhatCannotGo();
    void secondPressDuringScanIgnored();
    void firstClickAfterTypedFile();
    void downloadActionsClick();
    void centredByFrame();
    void progressOnScreen();

private:
    std::string hexFile(const std::string& name, const std::string& content);
    std::string firmware(const std::string& name = "VMB-EnOcean-C_Ver.200801.hex");
    QByteArray idealFlash(const std::string& file);
    void chooseFile(Hand& hand, const std::string& path);
    void openWindow(const std::string& file);
    void pressDownload();
    void waitForOutcome(Hand& hand, int boxes = 1, int ms = 15000);
    std::unique_ptr<fx::ProgramDir> prog;
};

void tst_download::init()
{
    prog = std::make_unique<fx::ProgramDir>();
    fx::createWindows();
    frmMain->show();
}

void tst_download::cleanup()
{
    if (frmDownload->isVisible())
        frmDownload->hide();
    fx::destroyWindows();
    prog.reset();
}

std::string tst_download::hexFile(const std::string& name, const std::string& content)
{
    std::string path = prog->path(name);
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(content.data(), qint64(content.size())) != qint64(content.size()))
        qFatal("cannot write %s", path.c_str());
    return path;
}

std::string tst_download::firmware(const std::string& name)
{
    std::string path = prog->path(name);
    if (QProcess::execute(BOARDSIM_PATH, {"--model", "VMB", "--fw-version", "200801",
                                          "--write-firmware", QString::fromStdString(path)}) != 0)
        qFatal("boardsim could not write a firmware file");
    return path;
}

QByteArray tst_download::idealFlash(const std::string& file)
{
    const QString base = QString::fromStdString(prog->path("ideal"));
    QProcess::execute(BOARDSIM_PATH,
                      {"--flash-file", QString::fromStdString(file), "--image-out", base});
    return readFile(base + ".bin");
}

void tst_download::chooseFile(Hand& hand, const std::string& path)
{
    hand.file = QString::fromStdString(path);
    QVERIFY(dl::click("btnFile"));
    QCOMPARE(frmDownload->pnlHex->caption(), QString::fromStdString(path));
}

// The window as the File menu shows it once a board is connected, here without the modal
// loop of the menu entry so that the test goes on while it is open.
void tst_download::openWindow(const std::string& file)
{
    HexFileName = file;
    frmDownload->pnlHex->setCaption(QString::fromStdString(file));
    frmDownload->show();
    frmDownload->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frmDownload));
}

void tst_download::pressDownload() { QVERIFY(dl::click("btnDownload")); }

void tst_download::waitForOutcome(Hand& hand, int boxes, int ms)
{
    QTRY_VERIFY_WITH_TIMEOUT(hand.boxes.size() >= boxes, ms);
    QTRY_COMPARE(frmDownload->DownloadState(), 0);
}

// ---------------------------------------------------------------- the window

void tst_download::showsItsControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");
    QTest::newRow("btnDownload") << "btnDownload"
                                 << "Download" << QRect(4, 4, 79, 41);
    QTest::newRow("pnlHex") << "pnlHex"
                            << "" << QRect(89, 8, 452, 18);
    QTest::newRow("prgBar") << "prgBar"
                            << "" << QRect(88, 32, 452, 6);
    QTest::newRow("btnFile") << "btnFile"
                             << "File" << QRect(544, 4, 45, 41);
    QTest::newRow("btnSend") << "btnSend"
                             << "Text Send" << QRect(4, 4, 79, 33);
    QTest::newRow("cmbHead") << "cmbHead"
                             << "" << QRect(88, 16, 57, 20);
    QTest::newRow("lblHead") << "lblHead"
                             << "Header" << QRect();
    QTest::newRow("cmbSend") << "cmbSend"
                             << "" << QRect(148, 16, 376, 20);
    QTest::newRow("lblSend") << "lblSend"
                             << "Text" << QRect();
    QTest::newRow("cmbSendDlmt") << "cmbSendDlmt"
                                 << "" << QRect(531, 16, 57, 20);
    QTest::newRow("lblSendDlmt") << "lblSendDlmt"
                                 << "Delimit" << QRect();
    QTest::newRow("btnClear") << "btnClear"
                              << "Monitor Clear" << QRect(4, 4, 79, 23);
    QTest::newRow("pnlCom") << "pnlCom"
                            << "COM1" << QRect(88, 7, 73, 18);
    QTest::newRow("pnlBps") << "pnlBps"
                            << "115200bps" << QRect(164, 7, 73, 18);
    QTest::newRow("edtAckLno") << "edtAckLno"
                               << "" << QRect(464, 6, 49, 20);
    QTest::newRow("lblAckLno") << "lblAckLno"
                               << "AckLno" << QRect();
    QTest::newRow("ckDispHex") << "ckDispHex"
                               << "DispHex" << QRect(520, 8, 65, 17);
    QTest::newRow("pnlTop") << "pnlTop"
                            << "" << QRect(0, 0, 594, 49);
    QTest::newRow("pnlSend") << "pnlSend"
                             << "" << QRect();
    QTest::newRow("pnlRecv") << "pnlRecv"
                             << "" << QRect();
    QTest::newRow("memoRecv") << "memoRecv"
                              << "" << QRect();
}

void tst_download::showsItsControls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    QWidget* w = frmDownload->findChild<QWidget*>(name);
    QVERIFY(w);
    if (!place.isNull())
        QCOMPARE(w->geometry(), place);
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        shown = l->text();
    else if (auto* p = qobject_cast<platform::Panel*>(w))
        shown = p->caption();
    QCOMPARE(shown, caption);
    // Screen readers name a control by its caption (controlsNamedInWords: the rest).
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    if (qobject_cast<QComboBox*>(w)) {
        // Qt reads a combo box out by its value here, and the label beside it names it.
        const auto labels = a->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QVERIFY(!labels.first().first->text(QAccessible::Name).isEmpty());
    } else if (!caption.isEmpty()) {
        QCOMPARE(a->text(QAccessible::Name), caption);
    }
}

// Controls without a caption are named in words, not by their internal names, also
// while they are empty.
void tst_download::controlsNamedInWords()
{
    openWindow("");
    frmDownload->cmbHead->setCurrentIndex(-1);
    QCOMPARE(fx::controlsWithoutWords(frmDownload).join(", "), QString());
    QCOMPARE(QAccessible::queryAccessibleInterface(frmDownload->pnlHex)->text(QAccessible::Name),
             QString("No HEX file chosen"));
}

// A path longer than the panel keeps its file name in view, cut on the left; the whole
// path is the panel's tooltip and its name for screen readers.
void tst_download::pathStaysReadable()
{
    const QString deep =
        QString::fromStdString(prog->path("")) +
        QString("/delivered firmware/for the boards of the second floor").repeated(3);
    QVERIFY(QDir().mkpath(deep));
    const std::string path = (deep + "/VMB-EnOcean-C_Ver.200801.hex").toStdString();
    QVERIFY(QFile::copy(QString::fromStdString(firmware()), QString::fromStdString(path)));
    openWindow("");
    Hand hand;
    chooseFile(hand, path);
    const QString whole = QString::fromStdString(path);
    platform::Panel* panel = frmDownload->pnlHex;
    QCOMPARE(panel->toolTip(), whole);
    QCOMPARE(QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name), whole);
    const QString shown = panel->shownCaption();
    QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith("/VMB-EnOcean-C_Ver.200801.hex"),
             qPrintable(shown));
    QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());
}

void tst_download::startsCompact()
{
    openWindow("");
    QCOMPARE(frmDownload->windowTitle(), QString("Firmwaer Update"));
    QCOMPARE(frmDownload->height(), 49 + frmDownload->sBar->height());
    QVERIFY(!frmDownload->pnlSend->isVisible());
    QVERIFY(!frmDownload->pnlRecv->isVisible());
    QVERIFY(!frmDownload->prgBar->isVisible());
    QCOMPARE(frmDownload->DownloadState(), 0);
    QVERIFY(!frmDownload->tmAutoStart->isActive());
    QCOMPARE(frmDownload->edtAckLno->text(), QString("15"));
    QCOMPARE(frmDownload->sBar->panelText(0), QString("COM1"));
    QCOMPARE(frmDownload->sBar->panelText(1), QString("115200bps"));
    // No file yet: the panel stays empty, and the page count is the empty file's.
    QCOMPARE(frmDownload->pnlHex->caption(), QString());
    QCOMPARE(frmDownload->sBar->panelText(3), QString("LastAdrs[0x0000:0000] ErasePage:001"));
    QCOMPARE(ErasePageCount, 1);
}

void tst_download::monitorRows()
{
    openWindow("");
    QVERIFY(dl::doubleClick("sBar"));
    QVERIFY(frmDownload->pnlSend->isVisible());
    QVERIFY(frmDownload->pnlRecv->isVisible());
    QCOMPARE(frmDownload->pnlRecv->y(), frmDownload->pnlSend->y() + frmDownload->pnlSend->height());
    QVERIFY(frmDownload->ckDispHex->isChecked());
    QCOMPARE(frmDownload->height(), 400);
    QCOMPARE(frmDownload->maximumHeight(), QWIDGETSIZE_MAX); // sizeable now
    QVERIFY(dl::doubleClick("sBar"));
    QVERIFY(!frmDownload->pnlSend->isVisible());
    QVERIFY(!frmDownload->ckDispHex->isChecked());
    QCOMPARE(frmDownload->height(), 49 + frmDownload->sBar->height());
    QCOMPARE(frmDownload->maximumHeight(), frmDownload->height());
}

void tst_download::sendsFromItsMonitor()
{
    fx::Pty pty;
    QVERIFY(prog->mapPort(4, pty.slavePath));
    ComParam.PortName = "COM4";
    QVERIFY(OpenPort(true));
    openWindow("");
    QVERIFY(dl::doubleClick("sBar"));
    auto* dlmt = frmDownload->cmbSendDlmt;
    QVERIFY(dl::type("cmbSend", "Ver"));
    QVERIFY(dl::key("cmbSend", Qt::Key_Return)); // Enter only moves on
    QVERIFY(frmDownload->btnSend->hasFocus());
    QCOMPARE(pty.drain(50), ""s);
    QVERIFY(dl::click("btnSend"));
    QCOMPARE(pty.readUntil("Ver\r\n"), "Ver\r\n"s);
    // The header box and the delimiter box change the framing of what follows.
    QVERIFY(dl::click("cmbHead"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(ComParam.SendHead, "STX"s);
    QVERIFY(frmDownload->cmbSend->hasFocus());
    dlmt->lineEdit()->selectAll();
    QVERIFY(dl::type("cmbSendDlmt", "CRLF"));
    QCOMPARE(ComParam.SendDlmt, "CRLF"s);
    dlmt->lineEdit()->selectAll();
    QVERIFY(dl::type("cmbSendDlmt", "0x1B"));
    QCOMPARE(ComParam.SendDlmt, "0x1B"s); // a typed text is taken as it is
    QVERIFY(dl::click("btnSend"));
    QCOMPARE(pty.readUntil("\x1B"), "\x02Ver\x1B"s);
    QCOMPARE(frmDownload->cmbSend->count(), 1); // the same text is listed once
    pty.write("Hello\r\n");
    QTRY_COMPARE(frmDownload->memoRecv->lineCount(), 1);
    QVERIFY(dl::click("btnClear"));
    QCOMPARE(frmDownload->memoRecv->lineCount(), 0);
    QCOMPARE(frmDownload->sBar->panelText(0), QString());
}

void tst_download::delimiterBoxListsStoredText()
{
    // A delimiter the list does not offer, as the settings file may hold it.
    fx::destroyWindows();
    hexFile("Pelmora.ini", "[COMPORT]\r\nSendDlmt=NONE\r\nSendHead=SOH\r\n");
    fx::createWindows();
    const QComboBox* d = frmDownload->cmbSendDlmt;
    QCOMPARE(d->count(), 8);
    QCOMPARE(d->itemText(6), QString("NAK"));
    QCOMPARE(d->itemText(7), QString("NONE"));
    QCOMPARE(d->currentText(), QString("NONE"));
    QCOMPARE(frmDownload->cmbHead->currentText(), QString("SOH"));
}

void tst_download::keepsFileForModel_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("kept");
    QTest::newRow("VMA file, VMA board") << 1 << "/fw/VMA-EnOcean-C_Ver.1.hex" << true;
    QTest::newRow("VMA file, VMB board") << 2 << "/fw/VMA-EnOcean-C_Ver.1.hex" << false;
    QTest::newRow("VMB file, VMB board") << 2 << "/fw/VMB-EnOcean-C_Ver.1.hex" << true;
    QTest::newRow("VMB file, no board") << 0 << "/fw/VMB-EnOcean-C_Ver.1.hex" << true;
    QTest::newRow("VMA file, no board") << 0 << "/fw/VMA-EnOcean-C_Ver.1.hex" << false;
    QTest::newRow("VMB file, VMA board") << 1 << "/fw/VMB-EnOcean-C_Ver.1.hex" << false;
}

void tst_download::keepsFileForModel()
{
    QFETCH(int, model);
    QFETCH(QString, file);
    QFETCH(bool, kept);
    BoardModel = model;
    openWindow(file.toStdString());
    QCOMPARE(frmDownload->pnlHex->caption(), kept ? file : QString());
    QCOMPARE(HexFileName, file.toStdString()); // the setting stays for the next time
}

void tst_download::storesLineCountOnClose_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("number") << "20" << 20;
    QTest::newRow("no number") << "abc" << 15;
}

void tst_download::storesLineCountOnClose()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    openWindow("");
    QVERIFY(dl::doubleClick("sBar"));
    frmDownload->edtAckLno->clear();
    QVERIFY(dl::type("edtAckLno", typed));
    frmDownload->close();
    QCOMPARE(AckLno, stored);
    const QByteArray ini = readFile(QString::fromStdString(SettingsFileName()));
    QVERIFY2(ini.contains("AckLno__=" + QByteArray::number(stored)), ini.constData());
}

void tst_download::fileDialogOffersHexFiles()
{
    for (const char* name : {"a.hex", "b.HEX", "c.Hex", "d.txt"})
        hexFile(name, lines({kEof}));
    openWindow(prog->path("a.hex"));
    QStringList listed, filters;
    fx::ModalAnswer look([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        QVERIFY(dlg);
        filters = dlg->nameFilters();
        auto* view = dlg->findChild<QListView*>("listView");
        QVERIFY(view);
        const auto names = [&] {
            QStringList n;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                if (const QModelIndex i = view->model()->index(r, 0, root);
                    i.flags() & Qt::ItemIsEnabled)
                    n << i.data().toString();
            n.sort();
            return n;
        };
        (void)QTest::qWaitFor([&] { return names().size() >= 5; }, 5000);
        listed = names();
        dlg->reject();
    });
    QVERIFY(dl::click("btnFile"));
    QVERIFY(look.answered());
    QCOMPARE(filters, QStringList({"Hex File (*.hex)", "All File (*)"}));
    QCOMPARE(listed, QStringList({"a.hex", "b.HEX", "c.Hex", "lock", "ports"})); // and folders
    QCOMPARE(frmDownload->pnlHex->caption(), QString()); // cancelled: nothing chosen
}

void tst_download::readsChosenFile_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("problem"); // the log's line, "" for a clean file
    const std::string ela1 = record(4, 0, {0, 1});
    QTest::newRow("clean") << lines({ela1, data16(0x3F80, 1), kEof})
                           << "LastAdrs[0x0001:3F8F] ErasePage:080"
                           << "";
    QTest::newRow("unsorted") << lines({data16(0x0C00, 1), data16(0x0010, 2), kEof})
                              << "LastAdrs[0x0000:0C0F] ErasePage:004"
                              << "";
    QTest::newRow("empty") << ""s
                           << "LastAdrs[0x0000:0000] ErasePage:001"
                           << "HEX file: empty";
    QTest::newRow("binary") << "\x7F\x45\x4C\x46\x02\x01\x00\x00\r\x90\x90"s
                            << "LastAdrs[0x0000:0000] ErasePage:001"
                            << "HEX line 1: no ':' at the start of the record";
    QTest::newRow("truncated") << lines({data16(0, 1), ":1000100012"})
                               << "LastAdrs[0x0000:001F] ErasePage:001"
                               << "HEX line 2: byte count 10, but 0 data bytes";
    std::string bad = data16(0x0400, 3);
    bad.back() = bad.back() == '0' ? '1' : '0';
    QTest::newRow("bad checksum") << lines({bad, kEof}) << "LastAdrs[0x0000:040F] ErasePage:002"
                                  << QString("HEX line 1: checksum %1, should be %2")
                                         .arg(QString::fromStdString(bad.substr(bad.size() - 2)))
                                         .arg(QString::fromStdString(data16(0x0400, 3).substr(41)));
    QTest::newRow("no end record")
        << lines({data16(0, 1)}) << "LastAdrs[0x0000:000F] ErasePage:001"
        << "HEX file: no end-of-file record (:00000001FF) in its 1 lines";
    QTest::newRow("LF only") << data16(0, 1) + "\n" + kEof + "\n"
                             << "LastAdrs[0x0000:000F] ErasePage:001"
                             << "";
    QTest::newRow("CR only") << data16(0, 1) + "\r" + kEof + "\r"
                             << "LastAdrs[0x0000:000F] ErasePage:001"
                             << "";
}

void tst_download::readsChosenFile()
{
    QFETCH(std::string, content);
    QFETCH(QString, status);
    QFETCH(QString, problem);
    const std::string path = hexFile("f.hex", content);
    openWindow("");
    Hand hand;
    chooseFile(hand, path);
    QCOMPARE(HexFileName, path);
    QCOMPARE(frmDownload->sBar->panelText(3), status);
    QCOMPARE(frmDownload->memoRecv->lineCount(), problem.isEmpty() ? 0 : 1);
    if (!problem.isEmpty())
        QCOMPARE(frmDownload->memoRecv->lineAt(0), problem);
}

void tst_download::updateEntryConnectsFirst()
{
    QVERIFY(frmMain->mmUpdate->isEnabled());
    {
        // No board anywhere: the entry scans and opens nothing.
        fx::ModalAnswer none([](QWidget* w) { w->close(); });
        frmMain->mmUpdate->trigger();
        QVERIFY(!ComParam.PortOpen);
        QVERIFY(!none.answered());
    }
    Board board(*prog, 3);
    bool shown = false, modal = false;
    QString port;
    fx::ModalAnswer closeIt([&](QWidget* w) {
        shown = w == frmDownload;
        modal = frmDownload->isModal();
        port = frmDownload->pnlCom->caption();
        frmDownload->close();
    });
    frmMain->mmUpdate->trigger();
    QVERIFY(shown);
    QVERIFY(modal);
    QCOMPARE(port, QString("COM3")); // the port the scan found
    QVERIFY(ComParam.PortOpen);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続中"));
    QVERIFY(frmMain->gboxDevID->isEnabled());
    QCOMPARE(board.received(), QStringList({"Ver"})); // no "Reset" on this road
    // Connected: the entry opens the window at once.
    fx::ModalAnswer again([&](QWidget* w) { w->close(); });
    frmMain->mmUpdate->trigger();
    QVERIFY(again.answered());
    QCOMPARE(board.received(), QStringList({"Ver"}));
}

// ---------------------------------------------------------------- updates

namespace {
// The main window connects as the technician does and the board's start report has come.
void connectBoard()
{
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(ComParam.PortOpen);
    QTRY_VERIFY_WITH_TIMEOUT(frmMain->memoRecv->allText().contains("OUTPORT:"), 5000);
}
int count(const QStringList& l, const QString& what) { return int(l.count(what)); }
// The lines the board received after the line count.
int linesAfterCount(const Board& board)
{
    const QStringList got = board.received();
    const qsizetype at = got.indexOf(QRegularExpression("AckLno:\\d+"));
    return at < 0 ? 0 : int(got.size() - at - 1);
}
} // namespace

void tst_download::updatesBoard_data()
{
    QTest::addColumn<bool>("monitor");
    QTest::addColumn<QString>("typed"); // into edtAckLno, with the monitor shown
    QTest::addColumn<int>("n");
    QTest::newRow("15 lines, window closes") << false << "" << 15;
    QTest::newRow("every line, monitor stays") << true << "1" << 1;
    QTest::newRow("0 taken as 1") << true << "0" << 1;
}

void tst_download::updatesBoard()
{
    QFETCH(bool, monitor);
    QFETCH(QString, typed);
    QFETCH(int, n);
    const std::string file = firmware();
    const QString image = QString::fromStdString(prog->path("live"));
    // The first acknowledgement comes late: a terminal that did not wait for it would
    // have sent more lines by then.
    Board board(*prog, 3, {"--image-out", image, "--ack-delay", "1:150"});
    connectBoard();
    openWindow(file);
    if (monitor) {
        QVERIFY(dl::doubleClick("sBar"));
        frmDownload->edtAckLno->clear();
        QVERIFY(dl::type("edtAckLno", typed));
    }
    Hand hand;
    pressDownload();
    QCOMPARE(hand.prompts, 1);
    waitForOutcome(hand);
    QCOMPARE(hand.boxes, QStringList({"Information|Completed"}));
    QCOMPARE(frmDownload->sBar->panelText(3), QString("Completed"));
    QVERIFY(!frmDownload->btnDownload->isChecked());
    QVERIFY(frmDownload->btnFile->isEnabled());

    const QStringList got = board.received();
    QCOMPARE(got.value(got.indexOf("ErasePage:003") + 1), QString("Download Ready ?"));
    QVERIFY(got.contains(QString::asprintf("AckLno:%03d", n)));
    QTRY_COMPARE(board.received().last(), QString("Reset"));
    const QList<int> blocks = linesPerAck(board.exchange());
    QCOMPARE(blocks.size(), 190 / n);
    QVERIFY(std::all_of(blocks.begin(), blocks.end(), [n](int c) { return c == n; }));
    QTRY_COMPARE(readFile(image + ".bin"), idealFlash(file)); // as the board wrote it
    const QStringList log = logLines();
    QVERIFY(rateLine(log).startsWith("190 lines, "));
    QCOMPARE(log.contains(":00000001FF"), monitor); // DispHex logs what was sent

    // The board restarts into the new firmware; nobody erases it again.
    const QString ident = "VMB-EnOcean-C Ver.200801";
    if (monitor) {
        QVERIFY(frmDownload->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains(ident), 5000);
    } else {
        QTRY_VERIFY(!frmDownload->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(frmMain->gboxVMB->title(), ident, 5000);
    }
    QCOMPARE(count(board.received(), "ErasePage:003"), 1);
}

void tst_download::endRecordEndsTransfer()
{
    // Under 100 bytes, and a line after the end record that must not go out.
    const std::string file = hexFile("VMB-EnOcean-tiny.hex", lines({data16(0, 1), kEof, "X"}));
    QVERIFY(QFile(QString::fromStdString(file)).size() < 100);
    Board board(*prog, 3);
    connectBoard();
    openWindow(file);
    Hand hand;
    pressDownload();
    waitForOutcome(hand);
    QCOMPARE(hand.boxes, QStringList({"Information|Completed"}));
    QVERIFY(hand.barMaximum >= 1);
    QCOMPARE(hand.barValue, hand.barMaximum); // 100 %
    QTRY_COMPARE(board.received().last(), QString("Reset"));
    const QStringList got = board.received();
    QCOMPARE(
        got.mid(got.indexOf("AckLno:015")),
        QStringList({"AckLno:015", QString::fromStdString(data16(0, 1)), ":00000001FF", "Reset"}));
}

void tst_download::cancelDuringTransfer()
{
    const std::string file = firmware();
    Board board(*prog, 3, {"--ack-delay", "2:3000"});
    connectBoard();
    openWindow(file);
    Hand hand;
    // The Download button pressed while the terminal waits for the second block's
    // acknowledgement.
    When press([&] { return frmDownload->DownloadState() == 3 && linesAfterCount(board) == 30; },
               [] { dl::click("btnDownload"); });
    pressDownload();
    waitForOutcome(hand);
    QVERIFY(press.done);
    QCOMPARE(hand.boxes, QStringList({"Information|Cancel"}));
    // The board was erased: it stays in its loader, and the window says so.
    const QString stays = "Cancel: the board stays in its loader until an update completes";
    QCOMPARE(frmDownload->sBar->panelText(3), stays);
    QVERIFY(logLines().contains(stays));
    QVERIFY(frmDownload->isVisible());
    QVERIFY(!frmDownload->prgBar->isVisible());
    QVERIFY(ComParam.PortOpen); // the loader is told nothing
    QVERIFY(!logLines().contains("Ack Tout!"));
    QVERIFY(!rateLine(logLines()).isEmpty());
    // The late acknowledgement arrives (after the board's start-up line and two more) and
    // changes nothing; no "Reset" follows.
    QTRY_VERIFY_WITH_TIMEOUT(logLines().count("<CRLF>") >= 4, 5000);
    QCOMPARE(linesAfterCount(board), 30);
}

void tst_download::closingDuringTransferCancels()
{
    const std::string file = firmware();
    Board board(*prog, 3, {"--ack-delay", "2:3000"});
    connectBoard();
    openWindow(file);
    Hand hand;
    // The window's close box while the terminal waits for the second block's
    // acknowledgement: one close ends the transfer and then the window.
    When close([&] { return frmDownload->DownloadState() == 3 && linesAfterCount(board) == 30; },
               [] { frmDownload->close(); });
    pressDownload();
    waitForOutcome(hand);
    QVERIFY(close.done);
    QCOMPARE(hand.boxes, QStringList({"Information|Cancel"}));
    QTRY_VERIFY(!frmDownload->isVisible());
    QCOMPARE(linesAfterCount(board), 30);
    QVERIFY(ComParam.PortOpen); // the loader is told nothing, no "Reset" follows
    QVERIFY(board.received().last() != "Reset");
}

void tst_download::promptStartsAndCancels_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void tst_download::promptStartsAndCancels()
{
    QFETCH(bool, closeBox);
    fx::Pty pty; // a board that does not answer, so the prompt stays
    QVERIFY(prog->mapPort(4, pty.slavePath));
    ComParam.PortName = "COM4";
    QVERIFY(OpenPort(true));
    openWindow(firmware());
    std::string sent;
    bool stayed = false;
    QString shown;
    When answer([] { return frmMsg->isVisible(); },
                [&] {
                    shown = frmMsg->btnStart->text() + "|" + frmMsg->lblMsg->text();
                    QTest::mouseClick(frmMsg->btnStart, Qt::LeftButton);
                    QTest::mouseClick(frmMsg->btnStart, Qt::LeftButton);
                    sent = pty.readUntil("Reset\r\nReset\r\n");
                    stayed = frmMsg->isVisible() && frmDownload->DownloadState() == 1;
                    if (closeBox)
                        frmMsg->close();
                    else
                        QTest::mouseClick(frmMsg->btnCancel, Qt::LeftButton);
                });
    pressDownload();
    QVERIFY(answer.done);
    QCOMPARE(shown, QString("Start|Click the Start button to start Downloading."));
    QCOMPARE(sent, "Reset\r\nReset\r\n"s);
    QVERIFY(stayed);
    QVERIFY(!frmMsg->isVisible());
    QCOMPARE(frmDownload->DownloadState(), 0);
    QVERIFY(!frmDownload->btnDownload->isChecked());
}

void tst_download::scanResetIsNotAnswered()
{
    Board board(*prog, 3);
    openWindow(firmware());
    Hand hand;
    hand.prompt = Hand::Prompt::Cancel;
    pressDownload(); // scans with "Reset"; the board restarts, then the prompt
    QCOMPARE(hand.prompts, 1);
    QVERIFY(ComParam.PortOpen);
    QCOMPARE(frmDownload->DownloadState(), 0);
    // The restarted board went on into its application: its loader was not told to erase.
    QTRY_VERIFY_WITH_TIMEOUT(board.entries('>').contains("VMB-EnOcean-C Ver.200718"), 5000);
    QVERIFY(!board.received().join(' ').contains("ErasePage"));
}

void tst_download::loaderErrorThenUpdate_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sent"); // the transfer had begun
    QTest::newRow("while erasing")
        << QStringList{"--error-on-erase=1"} << "Flash erase error (page 001)" << false;
    QTest::newRow("while sending")
        << QStringList{"--error-at-line", "20"} << "Flash write error at line 20" << true;
}

void tst_download::loaderErrorThenUpdate()
{
    QFETCH(QStringList, fault);
    QFETCH(QString, message);
    QFETCH(bool, sent);
    const std::string file = firmware();
    const QString image = QString::fromStdString(prog->path("live"));
    Board board(*prog, 3, QStringList{"--image-out", image} + fault);
    connectBoard();
    openWindow(file);
    Hand hand;
    pressDownload();
    waitForOutcome(hand);
    QCOMPARE(hand.boxes, QStringList({"Information|Failure"}));
    QVERIFY(logLines().contains(message));
    QTRY_VERIFY(!ComParam.PortOpen);
    QVERIFY(!frmDownload->btnDownload->isChecked());
    QCOMPARE(board.received().join(' ').contains("AckLno:"), sent);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));

    // The next press finds the board again by a scan and the update goes through. A
    // failed transfer closed the window, as a completed one does.
    QCOMPARE(frmDownload->isVisible(), !sent);
    openWindow(file);
    pressDownload();
    QCOMPARE(hand.prompts, 2);
    waitForOutcome(hand, 2);
    QCOMPARE(hand.boxes.last(), QString("Information|Completed"));
    QTRY_COMPARE(readFile(image + ".bin"), idealFlash(file)); // as the board wrote it
}

void tst_download::missingAcknowledgement()
{
    Board board(*prog, 3, {"--ack-drop", "2"});
    connectBoard();
    openWindow(firmware());
    Hand hand;
    pressDownload();
    waitForOutcome(hand, 1, 20000);
    QCOMPARE(hand.boxes, QStringList({"Information|Failure"}));
    QVERIFY(logLines().contains("Ack Tout!"));
    QTRY_VERIFY(!ComParam.PortOpen);
    QCOMPARE(linesAfterCount(board), 30); // nothing after line 30
}

void tst_download::pulledCableThenUpdate()
{
    const std::string file = firmware();
    const QString image = QString::fromStdString(prog->path("live"));
    Board board(*prog, 3,
                {"--image-out", image, "--hangup-at-line", "40", "--replug-after", "300"});
    connectBoard();
    openWindow(file);
    Hand hand;
    pressDownload();
    waitForOutcome(hand, 2);
    QVERIFY(hand.sawBox("Information|Cancel"));
    QVERIFY(hand.sawBox("Error|COM3 has been disconnected.\n Reconnect the cable and run COM Port "
                        "Setup again."));
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmDownload->sBar->panelText(0), QString("---"));
    QVERIFY(!frmDownload->btnDownload->isChecked());
    QVERIFY(!board.received().contains("Reset") ||
            board.received().lastIndexOf("Reset") < board.received().indexOf("AckLno:015"));

    QTRY_COMPARE_WITH_TIMEOUT(board.notes().count("line up"), 2, 5000); // the cable is back
    pressDownload();
    waitForOutcome(hand, 3);
    QCOMPARE(hand.boxes.last(), QString("Information|Completed"));
    QTRY_COMPARE(readFile(image + ".bin"), idealFlash(file)); // as the board wrote it
}

void tst_download::unsortedFileNeedsHighestAddress()
{
    // The record that comes last in the file is not the one that writes highest.
    const std::string file =
        hexFile("VMB-EnOcean-unsorted.hex",
                lines({data16(0x0000, 1), data16(0x0C00, 2), data16(0x0010, 3), kEof}));
    const auto flashWith = [&](int pages) {
        return QProcess::execute(BOARDSIM_PATH, {"--flash-file", QString::fromStdString(file),
                                                 "--pages", QString::number(pages)});
    };
    QCOMPARE(flashWith(1), 1); // the count from the last record's start: pages left unerased
    QCOMPARE(flashWith(4), 0);
    const QString image = QString::fromStdString(prog->path("live"));
    Board board(*prog, 3, {"--image-out", image});
    connectBoard();
    openWindow(file);
    QCOMPARE(ErasePageCount, 4);
    Hand hand;
    pressDownload();
    waitForOutcome(hand);
    QCOMPARE(hand.boxes, QStringList({"Information|Completed"}));
    QVERIFY(board.received().contains("ErasePage:004"));
    QTRY_COMPARE(readFile(image + ".bin"), idealFlash(file)); // as the board wrote it
}

void tst_download::hexCheckAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No leaves it idle") << false;
    QTest::newRow("Yes sends it") << true;
}

void tst_download::hexCheckAsksFirst()
{
    QFETCH(bool, yes);
    std::string bad = data16(0x0000, 1);
    bad.back() = bad.back() == '0' ? '1' : '0';
    const std::string file = hexFile("VMB-EnOcean-bad.hex", lines({bad, kEof}));
    Board board(*prog, 3);
    openWindow(file);
    QVERIFY(logLines().value(0).startsWith("HEX line 1: checksum "));
    Hand hand;
    hand.yes = yes;
    pressDownload();
    QCOMPARE(hand.boxes.value(0),
             QString("Firmwaer Update|The HEX file has errors. Download anyway?"));
    if (!yes) {
        QCOMPARE(hand.prompts, 0);
        QCOMPARE(frmDownload->DownloadState(), 0);
        QVERIFY(!frmDownload->btnDownload->isChecked());
        QVERIFY(!ComParam.PortOpen); // not even the scan's probe went out
        QVERIFY(board.received().isEmpty());
        return;
    }
    waitForOutcome(hand, 2);
    QCOMPARE(hand.boxes.value(1), QString("Information|Failure"));
    QVERIFY(logLines().join('\n').contains("HEX record error at line 1"));
}

// A path that is no file is refused at once; reading a FIFO would wait for a writer.
void tst_download::notAFileIsRefused_data() { fx::notAFileRows(); }

void tst_download::notAFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const std::string path = prog->path("VMB-EnOcean-C.hex");
    const QByteArray p = QByteArray::fromStdString(path);
    QVERIFY(fx::makeNotAFile(kind, p));
    openWindow(path);
    QCOMPARE(frmDownload->sBar->panelText(3), QString("LastAdrs[0x0000:0000] ErasePage:001"));
    QCOMPARE(logLines().value(0), "HEX file: cannot open it: " + why);
}

// Firmware files as common tools write them: objcopy gives extended segment address
// records (which the check names) and CR LF, srec_cat extended linear ones and LF only.
// Both reach past 64 KiB and flash byte for byte with the pages their data needs.
void tst_download::flashesFilesOfCommonTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args"); // IN and OUT stand for the files
    QTest::addColumn<bool>("segments");
    QTest::newRow("objcopy") << "objcopy" << QStringList{"-I", "binary", "-O", "ihex", "IN", "OUT"}
                             << true;
    QTest::newRow("srec_cat") << "srec_cat" << QStringList{"IN", "-binary", "-o", "OUT", "-intel"}
                              << false;
}

void tst_download::flashesFilesOfCommonTools()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(bool, segments);
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty())
        QSKIP(qPrintable(tool + " is not installed (scripts/install-deps.sh installs it)"));
    // 70 000 bytes, data up to 0x1116F: 69 pages. The board's identification where it
    // looks for it, so that it starts into the new image.
    QByteArray image(70000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 131 + 7) >> 3);
    const QByteArray ident("VMB-EnOcean-C Ver.200801");
    image.replace(0x100, ident.size() + 1, ident + '\0');
    const QString bin = QString::fromStdString(prog->path("image.bin"));
    const std::string file = prog->path("VMB-EnOcean-" + tool.toStdString() + ".hex");
    {
        QFile f(bin);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
    }
    args.replaceInStrings(QRegularExpression("^IN$"), bin);
    args.replaceInStrings(QRegularExpression("^OUT$"), QString::fromStdString(file));
    QCOMPARE(QProcess::execute(exe, args), 0);
    const QByteArray hex = readFile(QString::fromStdString(file));
    QCOMPARE(hex.contains(":020000021000EC"), segments);
    QCOMPARE(hex.contains('\r'), segments); // srec_cat: LF only

    const QString out = QString::fromStdString(prog->path("live"));
    Board board(*prog, 3, {"--image-out", out});
    connectBoard();
    openWindow(file);
    QCOMPARE(frmDownload->sBar->panelText(3), QString("LastAdrs[0x0001:116F] ErasePage:069"));
    QCOMPARE(logLines().value(0),
             segments ? QString("HEX line 4097: segment addresses: the board's loader may place "
                                "these records differently")
                      : QString());
    Hand hand; // answers Yes to the check's question
    pressDownload();
    waitForOutcome(hand, segments ? 2 : 1, 120000);
    if (segments)
        QCOMPARE(hand.boxes.value(0),
                 QString("Firmwaer Update|The HEX file has errors. Download anyway?"));
    QCOMPARE(hand.boxes.last(), QString("Information|Completed"));
    QVERIFY(board.received().contains("ErasePage:069"));
    QByteArray want = image + QByteArray(69 * 1024 - image.size(), '\xFF');
    QTRY_COMPARE(readFile(out + ".bin"), want);
    QCOMPARE(idealFlash(file), want); // the virtual board reads the file alike
}

void tst_download::missingFileFails()
{
    const std::string file = firmware();
    Board board(*prog, 3);
    connectBoard();
    openWindow(file);
    Hand hand;
    // The file goes while the loader erases.
    When remove([] { return frmDownload->DownloadState() == 2; },
                [&] { QFile::remove(QString::fromStdString(file)); });
    pressDownload();
    waitForOutcome(hand);
    QVERIFY(remove.done);
    QCOMPARE(hand.boxes, QStringList({"Information|Failure"}));
    QCOMPARE(hand.panelAtBox, "Can't open ... " + QString::fromStdString(file));
    QVERIFY(!board.received().join(' ').contains("AckLno:"));
}

void tst_download::refusesWhatCannotGo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("no file") << "none"
                             << "No HEX file chosen";
    QTest::newRow("removed") << "removed"
                             << "HEX file: cannot open it: No such file or directory";
    QTest::newRow("no record") << "text"
                               << "HEX file: no record to send";
}

void tst_download::refusesWhatCannotGo()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    Board board(*prog, 3); // attached, not connected: even the scan's reset would erase it
    std::string file;
    if (kind == "removed")
        file = firmware();
    else if (kind == "text")
        file = hexFile("VMB-EnOcean-notes.hex", "not a record\r\n");
    openWindow(file);
    if (kind == "removed")
        QFile::remove(QString::fromStdString(file));
    Hand hand;
    pressDownload();
    QCOMPARE(hand.boxes,
             QStringList({"Firmwaer Update|Nothing was sent: the HEX file cannot be downloaded."}));
    QVERIFY(logLines().contains(why));
    QCOMPARE(hand.prompts, 0);
    QCOMPARE(frmDownload->DownloadState(), 0);
    QVERIFY(!frmDownload->btnDownload->isChecked());
    QVERIFY(!ComParam.PortOpen);
    QVERIFY(board.received().isEmpty());
}

void tst_download::secondPressDuringScanIgnored()
{
    // Ports that open and stay silent hold the scan for 300 ms each; no board.
    fx::Pty silent, silent2;
    QVERIFY(prog->mapPort(1, silent.slavePath));
    QVERIFY(prog->mapPort(2, silent2.slavePath));
    openWindow(firmware());
    Hand hand;
    bool downAfterSecond = false;
    When again([] { return Probing() && ComParam.PortOpen; },
               [&] {
                   dl::click("btnDownload");
                   downAfterSecond = frmDownload->btnDownload->isChecked();
               });
    pressDownload();
    QVERIFY(again.done);
    QVERIFY(downAfterSecond);
    QCOMPARE(silent.drain(), "Reset\r\n"s); // one scan
    QCOMPARE(silent2.drain(), "Reset\r\n"s);
    // No board: the button comes up, nothing else.
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmDownload->DownloadState(), 0);
    QVERIFY(!frmDownload->btnDownload->isChecked());
    QVERIFY(hand.boxes.isEmpty());
    QCOMPARE(hand.prompts, 0);
}

// A file name typed into the dialog, letter by letter, and Return: no completion popup
// outlives the dialog, so the next click reaches Download and the start prompt comes.
void tst_download::firstClickAfterTypedFile()
{
    fx::Pty pty; // a board that does not answer, so the prompt stays
    QVERIFY(prog->mapPort(4, pty.slavePath));
    ComParam.PortName = "COM4";
    QVERIFY(OpenPort(true));
    const std::string path = firmware();
    openWindow("");
    bool popupShown = false;
    fx::ModalAnswer type([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        QVERIFY(dlg);
        auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit);
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        // The folder is read in the background: the user sees the file listed, then types.
        auto* view = dlg->findChild<QListView*>("listView");
        QVERIFY(view);
        const auto listed = [&] {
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                if (view->model()->index(r, 0, root).data().toString() == name)
                    return true;
            return false;
        };
        QVERIFY(QTest::qWaitFor(listed, 5000));
        edit->setFocus();
        QTest::keyClicks(edit, name.left(5));
        popupShown = QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, 5000);
        QTest::keyClicks(edit, name.mid(5));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QVERIFY(dl::click("btnFile"));
    QVERIFY(type.answered());
    QVERIFY(popupShown);
    QCOMPARE(frmDownload->pnlHex->caption(), QString::fromStdString(path));
    QVERIFY(!QApplication::activePopupWidget());

    bool prompted = false;
    When cancel([] { return frmMsg->isVisible(); },
                [&] {
                    prompted = true;
                    QTest::mouseClick(frmMsg->btnCancel, Qt::LeftButton);
                });
    pressDownload();
    QTRY_VERIFY(cancel.done);
    QVERIFY(prompted);
}

// Whatever a screen reader offers on the Download button does what a click does: the
// start prompt comes. A toggle that only checks the button would start nothing.
void tst_download::downloadActionsClick()
{
    fx::Pty pty; // a board that does not answer, so the prompt stays
    QVERIFY(prog->mapPort(4, pty.slavePath));
    ComParam.PortName = "COM4";
    QVERIFY(OpenPort(true));
    openWindow(firmware());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(frmDownload->btnDownload);
    QVERIFY(a && a->actionInterface());
    QCOMPARE(a->text(QAccessible::Name), QString("Download"));
    QStringList actions = a->actionInterface()->actionNames();
    QCOMPARE(actions.first(), QAccessibleActionInterface::pressAction());
    actions.removeAll(QAccessibleActionInterface::setFocusAction());
    for (const QString& action : actions) {
        When cancel([] { return frmMsg->isVisible(); },
                    [] { QTest::mouseClick(frmMsg->btnCancel, Qt::LeftButton); });
        a->actionInterface()->doAction(action);
        QTRY_VERIFY2(cancel.done, qPrintable(action));
        QTRY_COMPARE(frmDownload->DownloadState(), 0);
        QVERIFY(!frmDownload->btnDownload->isChecked());
    }
}

// With a window manager (terminal.download.wm) the window's frame, title bar and all, is
// centred over the main window's frame, the first time and after the monitor changed its
// size.
void tst_download::centredByFrame()
{
    if (QGuiApplication::platformName() != "xcb" || qEnvironmentVariableIsEmpty("TEST_WM"))
        QSKIP("needs an X server with a window manager (terminal.download.wm)");
    // Frames as the window system has them now.
    const auto frame = [](QWidget* w) { return w->windowHandle()->frameGeometry(); };
    const auto framed = [&](QWidget* w) { return frame(w).top() < w->windowHandle()->y(); };
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    QTRY_VERIFY(framed(frmMain));
    frmMain->windowHandle()->setFramePosition(QPoint(120, 90));
    QTRY_COMPARE(frame(frmMain).topLeft(), QPoint(120, 90));
    const auto off = [&] { return frame(frmDownload).center() - frame(frmMain).center(); };
    // Within the pixels the window manager's frames differ by (a dialog has no resize
    // handle) until the window's own frame is known.
    for (int shown = 0; shown < 2; ++shown) {
        frmDownload->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmDownload));
        QTRY_VERIFY(framed(frmDownload));
        QTRY_VERIFY2(qAbs(off().x()) <= 2 && qAbs(off().y()) <= 2,
                     qPrintable(QString("frame centre off by %1,%2, shown %3 times")
                                    .arg(off().x())
                                    .arg(off().y())
                                    .arg(shown + 1)));
        frmDownload->hide();
        QTRY_VERIFY(!frmDownload->isVisible());
    }
}

void tst_download::progressOnScreen()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("reads the screen of an X server (the screen test runs it under Xvfb)");
    Board board(*prog, 3, {"--ack-delay", "4:3000"});
    connectBoard();
    openWindow(firmware());
    Hand hand;
    int lime = -1;
    int width = 0;
    // Held at line 60 of 190: about a third of the bar.
    When look([&] { return frmDownload->DownloadState() == 3 && linesAfterCount(board) == 60; },
              [&] {
                  QTest::qWait(200); // the bar's repaint reaches the screen
                  QProgressBar* bar = frmDownload->prgBar;
                  const QPoint at = bar->mapTo(frmDownload, QPoint(0, 0));
                  const QImage shot = frmDownload->screen()
                                          ->grabWindow(frmDownload->winId(), at.x(), at.y(),
                                                       bar->width(), bar->height())
                                          .toImage()
                                          .convertToFormat(QImage::Format_RGB32);
                  lime = 0;
                  for (int x = 0; x < shot.width(); ++x) {
                      const QColor c = shot.pixelColor(x, shot.height() / 2);
                      if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
                          ++lime, width = x + 1;
                  }
                  dl::click("btnDownload"); // enough seen
              });
    pressDownload();
    waitForOutcome(hand);
    QVERIFY(look.done);
    const int full = frmDownload->prgBar->width();
    QVERIFY2(lime > full / 5 && width < full * 2 / 3,
             qPrintable(QString("lime pixels %1 up to x %2 of %3").arg(lime).arg(width).arg(full)));
}

QTEST_MAIN(tst_download)
#include "tst_download.moc"
