// The port setup dialog as a user drives it: the listing of free ports, the greyed
// parameters, OK and Cancel with their effect on the link, and the File menu's entry.
#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Main.h"
#include "IniFile.h"
#include "OnSetupDialog.h"
#include "PortAccess.h"
#include "SerialDevice.h"
#include "Support.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <deque>
#include <sys/inotify.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Answers the message boxes that come, one button each in turn, and keeps their
// "caption|text". The setup dialog is modal too, so only message boxes are answered.
class BoxAnswers {
public:
    explicit BoxAnswers(std::deque<QMessageBox::StandardButton> buttons)
        : buttons_(std::move(buttons))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || buttons_.empty())
                return;
            texts << fx::messageBoxText(box);
            const QMessageBox::StandardButton b = buttons_.front();
            buttons_.pop_front();
            if (buttons_.empty())
                timer_.stop();
            if (QAbstractButton* button = box->button(b))
                QTest::mouseClick(button, Qt::LeftButton);
            else
                box->close();
        });
        timer_.start();
    }
    QStringList texts;

private:
    std::deque<QMessageBox::StandardButton> buttons_;
    QTimer timer_;
};

QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

QString settingsLine(const core::RS232C& p)
{
    return QString::fromStdString(p.PortName + " " + std::to_string(p.BaudRate) + " " +
                                  std::to_string(p.ByteSize) + " " + std::to_string(p.StopBits) +
                                  " " + p.Parity + " " + p.SendHead + " " + p.SendDlmt + " " +
                                  p.RecvHead + " " + p.RecvDlmt + " " + std::to_string(p.RecvTout) +
                                  (p.RtsControl ? " RTS" : ""));
}

// What the screen shows of a control, through the window system.
QImage onScreen(QWidget* w)
{
    QWidget* window = w->window();
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->screen()
        ->grabWindow(window->winId(), r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool uniform(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, 0))
                return false;
    return true;
}

const char* const kParameters[] = {"cmbBound",    "cmbDatBit",   "cmbStopBit",  "cmbParity",
                                   "cmbSendHead", "cmbSendDlmt", "cmbRecvDlmt", "edtRecvTout"};
// A point of the dialog's own surface, between the RTS box and the OK button.
const QPoint kFreeSurface(160, 168);

} // namespace

class tst_comsetup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsFreePorts_data();
    void portTipIsPlainText();
    void listsFreePorts();
    void okAndCancelWaitForListing();
    void parametersGreyedUntilDoubleClick();
    void okTakesEveryControl();
    void okOnMissingPort_data();
    void okOnMissingPort();
    void nonNumberChangesNothing_data();
    void nonNumberChangesNothing();
    void comPortButton_data();
    void comPortButton();
    void fromMainMenu_data();
    void fromMainMenu();
    void busyPortPassedOver_data();
    void busyPortPassedOver();
    void controlsNamedInWords();
    void opensWithFocusOnPort();
    void rtsAnswersOverItsWidth_data();
    void rtsAnswersOverItsWidth();
    void centredByFrame();
    void showsLockAndProgressOnScreen();

private:
    // Opens a dialog as the download window does (the main menu's way has its own test)
    // and waits until its first listing is over.
    void openDialog();
    // Sets a box's text as a user does: emptied, then typed.
    static bool retype(const char* name, const QString& text);
    std::unique_ptr<fx::ProgramDir> prog;
    std::unique_ptr<fx::Pty> com3, com8;
    TfrmCom* dlg = nullptr;
};

void tst_comsetup::init()
{
    prog = std::make_unique<fx::ProgramDir>();
    com3 = std::make_unique<fx::Pty>();
    com8 = std::make_unique<fx::Pty>();
    QVERIFY(prog->mapPort(3, com3->slavePath));
    QVERIFY(prog->mapPort(8, com8->slavePath));
    fx::createWindows();
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    ComParam.PortName = "COM5";
}

void tst_comsetup::cleanup()
{
    delete dlg;
    dlg = nullptr;
    fx::destroyWindows();
    com3.reset();
    com8.reset();
    prog.reset();
}

void tst_comsetup::openDialog()
{
    dlg = new TfrmCom(frmMain);
    dlg->open();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QTRY_VERIFY(OnSetupDialog::listed(dlg));
}

bool tst_comsetup::retype(const char* name, const QString& text)
{
    QWidget* w = fx::ui::find(name);
    if (auto* c = qobject_cast<QComboBox*>(w))
        c->lineEdit()->clear();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->clear();
    return fx::ui::type(name, text);
}

void tst_comsetup::listsFreePorts_data()
{
    QTest::addColumn<std::vector<int>>("gone");
    QTest::addColumn<bool>("com3Held");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("COM3 and COM8")
        << std::vector<int>{} << false << QStringList{"COM3", "COM8"} << "COM8";
    QTest::newRow("COM3 held by another program")
        << std::vector<int>{} << true << QStringList{"COM8"} << "COM8";
    QTest::newRow("none free") << std::vector<int>{3, 8} << false << QStringList{} << "COM5";
}

// A USB device names itself: its product string is shown as text, never as markup,
// and an image it names is never loaded.
void tst_comsetup::portTipIsPlainText()
{
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    const QString probe = sys.filePath("probe.png");
    const QString product = "<b>x</b><img src=" + probe + ">";
    QVERIFY(QFile(probe).open(QIODevice::WriteOnly));
    const QString usb = sys.filePath("devices/usb1/1-2");
    QVERIFY(QDir().mkpath(usb + "/1-2:1.2"));
    for (const auto& [name, value] : {std::pair<QString, QString>{"idVendor", "04d8"},
                                      {"idProduct", "00dd"},
                                      {"product", product},
                                      {"serial", "&amp;1"}}) {
        QFile f(usb + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write((value + "\n").toUtf8()) > 0);
    }
    const QString tty = QFileInfo(QString::fromStdString(com8->slavePath)).canonicalFilePath();
    const QString link = sys.filePath("class/tty/" + QFileInfo(tty).fileName());
    QVERIFY(QDir().mkpath(link));
    QVERIFY(QFile::link("../../../devices/usb1/1-2/1-2:1.2", link + "/device"));
    qputenv("PLATFORM_SYSFS_ROOT", QFile::encodeName(sys.path()));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0 &&
            ::inotify_add_watch(watch, QFile::encodeName(sys.path()).constData(), IN_OPEN) >= 0);
    openDialog();
    qunsetenv("PLATFORM_SYSFS_ROOT");
    const QString tip = dlg->cmbPort->toolTip();
    QVERIFY2(tip.startsWith("COM8  ") && tip.endsWith("04d8:00dd  " + product + "  &amp;1"),
             qPrintable(tip));
    char buf[4096];
    while (::read(watch, buf, sizeof buf) > 0) {
    } // the listing read the attributes

    // The pointer rests on the port box.
    QLineEdit* edit = dlg->cmbPort->lineEdit();
    QHelpEvent rest(QEvent::ToolTip, edit->rect().center(),
                    edit->mapToGlobal(edit->rect().center()));
    QApplication::sendEvent(edit, &rest);
    QLabel* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            shown = static_cast<QLabel*>(w);
    QVERIFY(shown);
    QTextDocument doc;
    if (Qt::mightBeRichText(shown->text()))
        doc.setHtml(shown->text());
    else
        doc.setPlainText(shown->text());
    QCOMPARE(doc.toPlainText(), tip);
    QCOMPARE(::read(watch, buf, sizeof buf), -1); // no file opened: the image is not loaded
    ::close(watch);
    QCOMPARE(QAccessible::queryAccessibleInterface(dlg->cmbPort)->text(QAccessible::Description),
             tip);
}

void tst_comsetup::listsFreePorts()
{
    QFETCH(std::vector<int>, gone);
    QFETCH(bool, com3Held);
    QFETCH(QStringList, listed);
    QFETCH(QString, shown);
    for (int n : gone)
        prog->unmapPort(n);
    std::unique_ptr<platform::SerialDevice> other;
    if (com3Held)
        QVERIFY(other = platform::openSerial(com3->slavePath, {}));
    openDialog();
    QCOMPARE(items(dlg->cmbPort), listed);
    QCOMPARE(dlg->cmbPort->currentText(), shown);
    QCOMPARE(QString::fromStdString(ComParam.PortName), shown);
    for (int i = 0; i < dlg->cmbPort->count(); ++i) {
        const QString slave = QString::fromStdString(
            dlg->cmbPort->itemText(i) == "COM3" ? com3->slavePath : com8->slavePath);
        QCOMPARE(dlg->cmbPort->itemData(i, Qt::ToolTipRole).toString(),
                 dlg->cmbPort->itemText(i) + "  " + slave);
    }
    QVERIFY(!dlg->prgBar->isVisible());
    QVERIFY(!ComParam.PortOpen);
    QVERIFY(ShowErrors);
    QCOMPARE(com3->drain() + com8->drain(), ""s); // the listing only opens and closes
}

// Clicks on OK and Cancel, Escape and the close box, while the listing runs, wait for it:
// it has the settings aside and would put them back over what OK chose.
void tst_comsetup::okAndCancelWaitForListing()
{
    bool tried = false, stayed = false;
    OnSetupDialog during(OnSetupDialog::listing, [&](TfrmCom* d) {
        tried = fx::ui::click("btnOK") && fx::ui::click("btnCancel") &&
                fx::ui::key("frmCom", Qt::Key_Escape) && !d->close();
        stayed = d->isVisible() && d->Listing();
    });
    openDialog();
    QVERIFY(tried);
    QVERIFY(stayed);
    QVERIFY(dlg->isVisible());
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(QString::fromStdString(ComParam.PortName), QString("COM8"));
    QVERIFY(fx::ui::click("btnCancel"));
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
}

void tst_comsetup::parametersGreyedUntilDoubleClick()
{
    ComParam.BaudRate = 9600;
    ComParam.ByteSize = 7;
    ComParam.StopBits = 2;
    ComParam.Parity = "EVEN";
    ComParam.SendHead = "STX";
    ComParam.SendDlmt = "0x1B";
    ComParam.RecvDlmt = "LF";
    ComParam.RecvTout = 250;
    ComParam.RtsControl = true;
    openDialog();
    QStringList shown;
    for (const char* name : kParameters) {
        QWidget* w = fx::ui::find(name);
        QVERIFY2(!w->isEnabled(), name);
        auto* c = qobject_cast<QComboBox*>(w);
        shown << (c ? c->currentText() : qobject_cast<QLineEdit*>(w)->text());
    }
    QCOMPARE(shown.join(' '), QString("9600 7 2 EVEN STX 0x1B LF 250"));
    QVERIFY(dlg->ckRts->isChecked());
    for (const char* name : {"cmbPort", "btnPort", "ckRts", "btnOK", "btnCancel"})
        QVERIFY2(fx::ui::find(name)->isEnabled(), name);

    QVERIFY(fx::ui::doubleClick("cmbBound")); // a greyed box is not the surface
    QVERIFY(!dlg->cmbBound->isEnabled());
    QTest::mouseDClick(dlg, Qt::LeftButton, {}, kFreeSurface);
    for (const char* name : kParameters)
        QVERIFY2(fx::ui::find(name)->isEnabled(), name);
}

void tst_comsetup::okTakesEveryControl()
{
    openDialog();
    QTest::mouseDClick(dlg, Qt::LeftButton, {}, kFreeSurface);
    QVERIFY(retype("cmbPort", "COM3"));
    QVERIFY(retype("cmbBound", "19200"));
    QVERIFY(retype("cmbDatBit", "7"));
    QVERIFY(retype("cmbStopBit", "2"));
    QVERIFY(retype("cmbParity", "ODD"));
    QVERIFY(retype("cmbSendHead", "SOH"));
    QVERIFY(retype("cmbSendDlmt", "0x1B"));
    QVERIFY(retype("cmbRecvDlmt", "ALL"));
    QVERIFY(retype("edtRecvTout", "abc"));
    QVERIFY(fx::ui::click("ckRts"));
    QVERIFY(fx::ui::click("btnOK"));
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(settingsLine(ComParam), QString("COM3 19200 7 2 ODD SOH 0x1B NONE ALL 100 RTS"));
    QVERIFY(ComParam.PortOpen);
    QVERIFY(ComParam.ThreadRunning);
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM3"));
    SendText("Ver");
    QCOMPARE(com3->readUntil("\x1b"), "\x01Ver\x1b"s);
}

void tst_comsetup::okOnMissingPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("never there") << "COM42";
    QTest::newRow("unplugged since the listing") << "COM3";
}

void tst_comsetup::okOnMissingPort()
{
    QFETCH(QString, port);
    openDialog();
    prog->unmapPort(3);
    const QString before = settingsLine(ComParam);
    QTest::mouseDClick(dlg, Qt::LeftButton, {}, kFreeSurface);
    QVERIFY(retype("cmbPort", port));
    QVERIFY(retype("cmbBound", "300"));
    BoxAnswers boxes({QMessageBox::Ok});
    QVERIFY(fx::ui::click("btnOK"));
    QCOMPARE(boxes.texts, QStringList{"COM Open|INVALID HANDLE"});
    QVERIFY(dlg->isVisible());
    QCOMPARE(settingsLine(ComParam), before);
    QVERIFY(!ComParam.PortOpen);
    // The controls show the settings again, locked as at the start.
    QCOMPARE(dlg->cmbPort->currentText(), QString("COM8"));
    QCOMPARE(dlg->cmbBound->currentText(), QString("115200"));
    QVERIFY(!dlg->cmbBound->isEnabled());
}

void tst_comsetup::nonNumberChangesNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::newRow("baud rate") << "cmbBound"
                               << "abc";
    QTest::newRow("data bits") << "cmbDatBit"
                               << "8x";
    QTest::newRow("stop bits empty") << "cmbStopBit"
                                     << "";
}

void tst_comsetup::nonNumberChangesNothing()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    openDialog();
    const QString before = settingsLine(ComParam);
    QTest::mouseDClick(dlg, Qt::LeftButton, {}, kFreeSurface);
    // Boxes taken before and after the broken one would change if anything were taken.
    QVERIFY(retype("cmbPort", "COM3"));
    QVERIFY(retype("cmbParity", "EVEN"));
    QVERIFY(retype(qPrintable(box), typed));
    BoxAnswers boxes({QMessageBox::Ok});
    QVERIFY(fx::ui::click("btnOK"));
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].endsWith("|'" + typed + "' is not a valid integer value"),
             qPrintable(boxes.texts[0]));
    QVERIFY(dlg->isVisible());
    QCOMPARE(settingsLine(ComParam), before);
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(com3->drain(), ""s);
}

void tst_comsetup::comPortButton_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("No") << false << QStringList{"COM3", "COM8"}
                        << QStringList{"COM Port Search|Connect the USB to Serial Cable"};
    QTest::newRow("Yes") << true << QStringList{"COM3"}
                         << QStringList{"COM Port Search|Connect the USB to Serial Cable",
                                        "Completed|A connection has been found on COM3"};
}

void tst_comsetup::comPortButton()
{
    QFETCH(bool, yes);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, boxes);
    openDialog();
    prog->unmapPort(8);
    std::deque<QMessageBox::StandardButton> answers{yes ? QMessageBox::Yes : QMessageBox::No};
    if (yes)
        answers.push_back(QMessageBox::Ok);
    BoxAnswers shown(answers);
    QVERIFY(fx::ui::click("btnPort"));
    QCOMPARE(shown.texts, boxes);
    QCOMPARE(items(dlg->cmbPort), listed);
    QCOMPARE(QString::fromStdString(ComParam.PortName), listed.last());
    QCOMPARE(platform::tag(dlg->btnPort), 0);
    QVERIFY(!dlg->prgBar->isVisible());
}

// The File menu's entry closes the port first, whatever the dialog ends with; only OK
// saves at once. The connection button and the groups that send follow the port: open
// after OK (here on another port than before), closed after Cancel.
void tst_comsetup::fromMainMenu_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("saved");
    QTest::newRow("Cancel while connected") << "btnCancel" << false << "COM1";
    QTest::newRow("OK") << "btnOK" << true << "COM8";
}

void tst_comsetup::fromMainMenu()
{
    QFETCH(QString, button);
    QFETCH(bool, open);
    QFETCH(QString, saved);
    ComParam.PortName = "COM1";
    SaveSettings();
    com3->write("VMB-EnOcean-C Ver.200718\r\n");
    QVERIFY(fx::ui::click("btnConnect"));
    QCOMPARE(frmMain->btnConnect->text(), QString("接続中"));

    QString during;
    bool clicked = false;
    OnSetupDialog listed(OnSetupDialog::listed, [&](TfrmCom* d) {
        during = frmMain->btnConnect->text() + (ComParam.PortOpen ? " open" : " closed");
        clicked = fx::ui::click(button);
        if (d->isVisible())
            d->done(QDialog::Rejected); // never leave the test waiting
    });
    frmMain->mmComPort->trigger();
    QVERIFY(clicked);
    QCOMPARE(during, QString("接続 closed"));
    QCOMPARE(bool(ComParam.PortOpen), open);
    QCOMPARE(frmMain->btnConnect->text(), QString(open ? "接続中" : "接続"));
    QCOMPARE(frmMain->btnConnect->palette().color(QPalette::ButtonText),
             open ? platform::clr::Blue : QApplication::palette().color(QPalette::WindowText));
    QCOMPARE(frmMain->gboxDevID->isEnabled(), open);
    QCOMPARE(frmMain->gboxOutMode->isEnabled(), open);
    QCOMPARE(QString::fromStdString(ComParam.PortName), QString("COM8"));
    const platform::IniFile ini(SettingsFileName());
    QCOMPARE(QString::fromStdString(ini.readString("COMPORT", "PortName", "")), saved);

    // A click on the registration button reaches the board only on an open port; on a
    // closed one nothing changes.
    fx::ui::click("btnDev");
    QCOMPARE(frmMain->btnDev->text(), QString(open ? "登録中" : "登録"));
    if (open)
        QCOMPARE(com8->readUntil("Mode:DEV\r\n"), "Mode:DEV\r\n"s);
    fx::ui::click("btnDev");
    QCOMPARE(frmMain->btnDev->text(), QString("登録"));

    // The connection button decides by the port: after OK it disconnects, after
    // Cancel it connects again.
    com3->write("VMB-EnOcean-C Ver.200718\r\n");
    QVERIFY(fx::ui::click("btnConnect"));
    QCOMPARE(bool(ComParam.PortOpen), !open);
    QCOMPARE(frmMain->btnConnect->text(), QString(open ? "接続" : "接続中"));
    frmMain->close(); // and the port the listing left is saved at the end
    QCOMPARE(QString::fromStdString(
                 platform::IniFile(SettingsFileName()).readString("COMPORT", "PortName", "")),
             QString(open ? "COM8" : "COM3"));
}

// A port another program holds is never written to: the scan passes it over and, finding
// no board, names the holder in panel 1; the listing leaves it out and says why on the
// port box. A lock file whose process has ended blocks nothing.
void tst_comsetup::busyPortPassedOver_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("holderName"); // "" when the port is free
    QTest::newRow("live lock file") << "minicom"
                                    << "minicom";
    QTest::newRow("stale lock file") << "ended"
                                     << "";
    QTest::newRow("held with flock") << "flock"
                                     << "flock";
    QTest::newRow("a second terminal") << "terminal"
                                       << "Pelmora";
}

void tst_comsetup::busyPortPassedOver()
{
    QFETCH(QString, holder);
    QFETCH(QString, holderName);
    const QString slave = QString::fromStdString(com3->slavePath);
    QProcess other;
    if (holder == "minicom" || holder == "ended") {
        const QString minicom = QString::fromStdString(prog->path("minicom"));
        QVERIFY(QFile::copy("/bin/sleep", minicom));
        other.start(holder == "minicom" ? minicom : "/bin/true", {"1000"});
        QVERIFY(other.waitForStarted());
        if (holder == "ended")
            QVERIFY(other.waitForFinished());
        const QString lock = QString::fromStdString(
            prog->path("lock/LCK.." + QFileInfo(slave).fileName().toStdString()));
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(other.processId()).rightJustified(10) + "\n");
    } else if (holder == "flock") {
        other.start("flock", {slave, "sleep", "1000"});
    } else {
        const QString copy = QString::fromStdString(prog->path("second/Pelmora"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()) && QFile::copy(PELMORA_PATH, copy));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        other.setProcessEnvironment(env);
        other.start(copy, {slave});
    }
    const qint64 pid = other.processId();
    if (!holderName.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(platform::portHolder(slave.toStdString()).pid == pid, 10000);
    const bool busy = !holderName.isEmpty();
    const QString why =
        busy ? "Busy: " + slave + " (" + holderName + ", PID " + QString::number(pid) + ")" : "";

    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmMain->sBar->panelText(1), why);
    QCOMPARE(QString::fromStdString(com3->drain()).contains("Ver"), !busy);

    QStringList listed;
    QString tip;
    OnSetupDialog shown(OnSetupDialog::listed, [&](TfrmCom* d) {
        listed = items(d->cmbPort);
        tip = d->cmbPort->toolTip();
        d->done(QDialog::Rejected);
    });
    frmMain->mmComPort->trigger();
    QVERIFY(shown.ran);
    const QStringList want = busy ? QStringList{"COM8"} : QStringList{"COM3", "COM8"};
    QCOMPARE(listed, want);
    QCOMPARE(tip.contains("Busy:"), busy);
    if (busy)
        QVERIFY2(tip.split('\n').contains(why), qPrintable(tip));

    if (other.state() != QProcess::NotRunning) {
        other.kill();
        QVERIFY(other.waitForFinished());
    }
}

void tst_comsetup::controlsNamedInWords()
{
    openDialog();
    dlg->cmbPort->setEditText(""); // an empty box still says what it is for
    QCOMPARE(fx::controlsWithoutWords(dlg).join(", "), QString());
    QCOMPARE(QAccessible::queryAccessibleInterface(dlg->btnOK)->text(QAccessible::Name),
             QString("OK"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dlg->edtRecvTout)->text(QAccessible::Name),
             QString("Receive time-out (ms)"));
    QCOMPARE(QAccessible::queryAccessibleInterface(dlg->cmbPort)->text(QAccessible::Name),
             QString("COM port"));
    // On Linux a combo box says its text as its name; its caption is one of its labels.
    QStringList labels;
    for (const auto& [label, relation] :
         QAccessible::queryAccessibleInterface(dlg->cmbBound)->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    QVERIFY2(labels.contains("Baud Rate"), qPrintable(labels.join(',')));
}

// Space right after the dialog opens must not confirm a port the user has not looked at.
void tst_comsetup::opensWithFocusOnPort()
{
    openDialog();
    QTRY_VERIFY(dlg->cmbPort->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(dlg->isVisible());
    QVERIFY(!ComParam.PortOpen);
}

void tst_comsetup::rtsAnswersOverItsWidth_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::newRow("box") << QPoint(6, 8);
    QTest::newRow("caption") << QPoint(40, 8);
    QTest::newRow("right end") << QPoint(95, 8);
    QTest::newRow("bottom right") << QPoint(95, 16);
}

void tst_comsetup::rtsAnswersOverItsWidth()
{
    QFETCH(QPoint, at);
    openDialog();
    QCOMPARE(dlg->ckRts->size(), QSize(97, 17));
    const bool before = dlg->ckRts->isChecked();
    QVERIFY(fx::ui::click("ckRts", at));
    QCOMPARE(dlg->ckRts->isChecked(), !before);
}

// With a window manager (terminal.comsetup.wm) the dialog's frame, title bar and all,
// is centred over the main window's frame.
void tst_comsetup::centredByFrame()
{
    if (QGuiApplication::platformName() != "xcb" || qEnvironmentVariableIsEmpty("TEST_WM"))
        QSKIP("needs an X server with a window manager (terminal.comsetup.wm)");
    // Frames as the window system has them now.
    const auto frame = [](QWidget* w) { return w->windowHandle()->frameGeometry(); };
    const auto framed = [&](QWidget* w) { return frame(w).top() < w->windowHandle()->y(); };
    // The window manager frames the main window first: its title bar shows.
    QTRY_VERIFY(framed(frmMain));
    frmMain->windowHandle()->setFramePosition(QPoint(100, 80));
    QTRY_COMPARE(frame(frmMain).topLeft(), QPoint(100, 80));
    dlg = new TfrmCom(frmMain);
    dlg->open();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QTRY_VERIFY(framed(dlg));
    const auto off = [&] { return frame(dlg).center() - frame(frmMain).center(); };
    // Within the pixels the window manager's frames differ by (a dialog has no resize
    // handle).
    QTRY_VERIFY2(qAbs(off().x()) <= 2 && qAbs(off().y()) <= 2,
                 qPrintable(QString("frame centre off by %1,%2").arg(off().x()).arg(off().y())));
}

// Under Xvfb: the progress bar shows while the ports are listed and leaves the surface
// clean after, and the parameter boxes look greyed until the surface is double-clicked.
void tst_comsetup::showsLockAndProgressOnScreen()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("reads the screen of an X server (terminal.comsetup_screen)");
    bool barShown = false;
    OnSetupDialog during(OnSetupDialog::listing, [&](TfrmCom* d) {
        // The listing waits while this runs; the bar gets painted meanwhile.
        for (int i = 0; i < 500 && !barShown; ++i) {
            QTest::qWait(10);
            barShown = !uniform(onScreen(d->prgBar));
        }
    });
    openDialog();
    QVERIFY(barShown);
    QTRY_VERIFY(uniform(onScreen(dlg->prgBar)));
    const QImage locked = onScreen(dlg->cmbBound);
    QTest::mouseDClick(dlg, Qt::LeftButton, {}, kFreeSurface);
    QTRY_VERIFY(onScreen(dlg->cmbBound) != locked);
}

QTEST_MAIN(tst_comsetup)
#include "tst_comsetup.moc"
