#include "D_Download.h"

#include "D_Com.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "FileRead.h"
#include "Framing.h"
#include "HexFile.h"
#include "HexImage.h"
#include "MsgBox.h"
#include "Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int ErasePageCount = 0;
TfrmDownload* frmDownload = nullptr;

using platform::make;
using platform::setTag;
using platform::tag;

namespace {

constexpr int kDesignWidth = 594;
constexpr int kMonitorHeight = 400;
const char* const kHeads[] = {"NONE", "STX", "SOH"};
const char* const kDelimiters[] = {"NONE", "ETX", "CR", "LF", "CRLF", "ACK", "NAK"};
const char* const kStartText = "Click the Start button to start Downloading.";
const char* const kNoFile = "No HEX file chosen";

// A box without a caption of its own is named by its object name.
void nameByObject(QWidget* w) { w->setAccessibleName(w->objectName()); }

// A panel is named by what it shows, by its object name while it shows nothing.
void showIn(platform::Panel* p, const QString& text)
{
    p->setCaption(text);
    if (text.isEmpty())
        nameByObject(p);
}

QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int w,
              QWidget* buddy)
{
    auto* l = make<QLabel>(parent, name, x, y, w, 13);
    l->setText(text);
    l->setBuddy(buddy);
    buddy->setAccessibleDescription(text);
    return l;
}

QString local(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

enum class FileRead { Ok, CannotOpen, Failed };

// A whole file in memory of its own, given back to the system as soon as it goes: the
// heap would keep a large freed block resident while the file is sent.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { release(); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view view() const { return {data_, size_}; }

    // A file that does not open is no error of reading.
    FileRead read(const std::string& path, std::string* why)
    {
        release();
        const platform::ReadableFile f = platform::openRegularFile(path);
        const int fd = f.fd;
        if (fd < 0) {
            *why = f.why;
            return FileRead::CannotOpen;
        }
        const FileRead r = readFrom(fd, why);
        ::close(fd);
        if (r != FileRead::Ok)
            release();
        return r;
    }

private:
    FileRead readFrom(int fd, std::string* why)
    {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            *why = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
            return FileRead::CannotOpen;
        }
        // The size it has now, and a page more to notice a file that grows meanwhile.
        capacity_ = static_cast<std::size_t>(st.st_size) + 4096;
        void* p =
            ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            capacity_ = 0;
            *why = std::strerror(errno);
            return FileRead::Failed;
        }
        data_ = static_cast<char*>(p);
        for (;;) {
            if (size_ == capacity_) {
                *why = "the file grew while it was read";
                return FileRead::Failed;
            }
            const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *why = std::strerror(errno);
                return FileRead::Failed;
            }
            if (n == 0)
                return FileRead::Ok;
            size_ += static_cast<std::size_t>(n);
        }
    }
    void release()
    {
        if (data_)
            ::munmap(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace

TfrmDownload::TfrmDownload(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDownload");
    BuildControls();
    FormCreate();
    Link* link = &windowLink();
    connect(link, &Link::loaderMessage, this, &TfrmDownload::LoaderMessage);
    connect(link, &Link::portShown, this, &TfrmDownload::ShowPortName);
    connect(link, &Link::closed, this, [this](bool byReader) {
        if (byReader)
            ShowPortName("---");
    });
}

void TfrmDownload::BuildControls()
{
    setFont(platform::windowsFont("ＭＳ ゴシック", 12));
    // A dialog's frame: a title and the close box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    resize(kDesignWidth, 410);

    pnlTop = make<platform::Panel>(this, "pnlTop", 0, 0, kDesignWidth, 49);
    platform::setAlign(pnlTop, platform::Align::Top);
    nameByObject(pnlTop);
    btnDownload = make<QToolButton>(pnlTop, "btnDownload", 4, 4, 79, 41);
    btnDownload->setText("Download");
    btnDownload->setCheckable(true);
    connect(btnDownload, &QToolButton::clicked, this, &TfrmDownload::btnDownloadClick);
    pnlHex = make<platform::Panel>(pnlTop, "pnlHex", 89, 8, 452, 18);
    pnlHex->setBevels(platform::Panel::None, platform::Panel::Lowered);
    // The class library's gradient caption colour, with its caption text.
    pnlHex->setColors(QColor(0xB9, 0xD1, 0xEA), platform::clr::Black);
    prgBar = make<QProgressBar>(pnlTop, "prgBar", 88, 32, 452, 6);
    prgBar->setTextVisible(false);
    {
        QPalette p = prgBar->palette();
        p.setColor(QPalette::Highlight, QColor(0, 255, 0)); // lime
        prgBar->setPalette(p);
    }
    nameByObject(prgBar);
    btnFile = make<QToolButton>(pnlTop, "btnFile", 544, 4, 45, 41);
    btnFile->setText("File");
    connect(btnFile, &QToolButton::clicked, this, &TfrmDownload::btnFileClick);

    pnlSend = make<platform::Panel>(this, "pnlSend", 0, 49, kDesignWidth, 41);
    platform::setAlign(pnlSend, platform::Align::Top);
    nameByObject(pnlSend);
    btnSend = make<QPushButton>(pnlSend, "btnSend", 4, 4, 79, 33);
    btnSend->setText("Text Send");
    btnSend->setAutoDefault(false);
    connect(btnSend, &QPushButton::clicked, this, &TfrmDownload::btnSendClick);
    cmbHead = make<QComboBox>(pnlSend, "cmbHead", 88, 16, 57, 20);
    cmbHead->addItems({"無し", "STX", "SOH"});
    nameByObject(cmbHead);
    lblHead = label(pnlSend, "lblHead", "Header", 88, 2, 57, cmbHead);
    connect(cmbHead, &QComboBox::activated, this, &TfrmDownload::cmbHeadChange);
    cmbSend = make<QComboBox>(pnlSend, "cmbSend", 148, 16, 376, 20);
    cmbSend->setEditable(true);
    cmbSend->setInsertPolicy(QComboBox::NoInsert); // the history decides what is listed
    cmbSend->installEventFilter(this);
    cmbSend->lineEdit()->installEventFilter(this);
    nameByObject(cmbSend);
    lblSend = label(pnlSend, "lblSend", "Text", 148, 2, 60, cmbSend);
    cmbSendDlmt = make<QComboBox>(pnlSend, "cmbSendDlmt", 531, 16, 57, 20);
    cmbSendDlmt->setEditable(true);
    cmbSendDlmt->setInsertPolicy(QComboBox::NoInsert);
    cmbSendDlmt->addItems({"無し", "ETX", "CR", "LF", "CRLF", "ACK", "NAK"});
    nameByObject(cmbSendDlmt);
    lblSendDlmt = label(pnlSend, "lblSendDlmt", "Delimit", 531, 2, 57, cmbSendDlmt);
    connect(cmbSendDlmt, &QComboBox::activated, this,
            [this](int i) { cmbSendDlmtChange(cmbSendDlmt->itemText(i)); });
    connect(cmbSendDlmt->lineEdit(), &QLineEdit::textEdited, this,
            &TfrmDownload::cmbSendDlmtChange);

    pnlRecv = make<platform::Panel>(this, "pnlRecv", 0, 90, kDesignWidth, 31);
    platform::setAlign(pnlRecv, platform::Align::Top);
    nameByObject(pnlRecv);
    btnClear = make<QToolButton>(pnlRecv, "btnClear", 4, 4, 79, 23);
    btnClear->setText("Monitor Clear");
    connect(btnClear, &QToolButton::clicked, this, &TfrmDownload::btnClearClick);
    pnlCom = make<platform::Panel>(pnlRecv, "pnlCom", 88, 7, 73, 18);
    pnlCom->setBevels(platform::Panel::None, platform::Panel::Lowered);
    pnlCom->setCursor(Qt::PointingHandCursor);
    pnlCom->setToolTip("COMPORT SETUP");
    pnlCom->installEventFilter(this);
    pnlBps = make<platform::Panel>(pnlRecv, "pnlBps", 164, 7, 73, 18);
    pnlBps->setBevels(platform::Panel::None, platform::Panel::Lowered);
    pnlBps->setCursor(Qt::PointingHandCursor);
    pnlBps->setToolTip("COMPORT SETUP");
    pnlBps->installEventFilter(this);
    edtAckLno = make<QLineEdit>(pnlRecv, "edtAckLno", 464, 6, 49, 20);
    nameByObject(edtAckLno);
    lblAckLno = label(pnlRecv, "lblAckLno", "AckLno", 420, 9, 42, edtAckLno);
    ckDispHex = make<QCheckBox>(pnlRecv, "ckDispHex", 520, 8, 65, 17);
    ckDispHex->setText("DispHex");

    memoRecv = new platform::Memo(this);
    memoRecv->setObjectName("memoRecv");
    memoRecv->setFont(platform::windowsFont("ＭＳ 明朝", 13));
    platform::setAlign(memoRecv, platform::Align::Client);
    nameByObject(memoRecv);

    sBar = make<platform::StatusBar>(this, "sBar", 0, 391, kDesignWidth, 19);
    sBar->setPanels({{50, Qt::AlignCenter}, {70}, {120}, {50}});
    platform::setAlign(sBar, platform::Align::Bottom);
    connect(sBar, &platform::StatusBar::doubleClicked, this, &TfrmDownload::sBarDblClick);

    tmAutoStart = new QTimer(this);
    tmAutoStart->setObjectName("tmAutoStart");
    tmAutoStart->setInterval(1000);
    connect(tmAutoStart, &QTimer::timeout, this, &TfrmDownload::tmAutoStartTimer);

    tmProgress_ = new QTimer(this);
    tmProgress_->setSingleShot(true);
    tmProgress_->setInterval(kProgressMs);
    connect(tmProgress_, &QTimer::timeout, this, &TfrmDownload::ShowProgress);

    platform::installAligner(this);
}

void TfrmDownload::FormCreate()
{
    setWindowTitle("Firmwaer Update");
    tmAutoStart->stop();
    SetCompact(true);
    edtAckLno->setText(QString::number(AckLno));
    memoRecv->clearLines();
    cmbSend->clear();
    cmbSend->setEditText("");
    SyncLinkControls();
    pnlSend->hide();
    pnlRecv->hide();
    showIn(pnlHex, local(HexFileName));
    SetDownloadState(0);
    prgBar->hide();
}

// ---------------------------------------------------------------- window

int TfrmDownload::CompactHeight() const { return pnlTop->height() + sBar->height(); }

void TfrmDownload::SetCompact(bool compact)
{
    if (compact) {
        setFixedSize(kDesignWidth, CompactHeight());
    } else {
        setMinimumSize(kDesignWidth / 2,
                       CompactHeight() + pnlSend->height() + pnlRecv->height() + 40);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(width(), kMonitorHeight);
    }
    platform::realign(this);
}

void TfrmDownload::showEvent(QShowEvent* e)
{
    windowLink().setLineOwner(LineOwner::Download);
    QDialog::showEvent(e);
    if (QWidget* main = parentWidget())
        move(main->frameGeometry().center() -
             QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    SyncLinkControls(); // the port a scan found since the window was made
    if (tag(this) == 0)
        FormShow();
}

void TfrmDownload::hideEvent(QHideEvent* e)
{
    // Minimised the window is still open; the exchange keeps the line.
    if (!e->spontaneous())
        windowLink().setLineOwner(LineOwner::Main);
    QDialog::hideEvent(e);
}

void TfrmDownload::FormShow()
{
    setTag(this, 1);
    ShowErrors = true;
    const bool vma = core::contains(HexFileName, "VMA-EnOcean");
    const bool vmb = core::contains(HexFileName, "VMB-EnOcean");
    const bool forThisBoard = BoardModel == 1 ? vma : vmb;
    ErasePageCount = ReadHexImage(HexFileName, forThisBoard);
    if (!forThisBoard) {
        showIn(pnlHex, ""); // the user chooses a file for this board
        hexProblem_ = kNoFile;
    }
}

void TfrmDownload::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void TfrmDownload::FormResize()
{
    if (pnlSend->isHidden() && height() != CompactHeight())
        resize(width(), CompactHeight());
}

void TfrmDownload::done(int r)
{
    if (running_) {
        // Closing during a transfer asks it to stop; it reports, then the window is free.
        SetDownloadState(4);
        return;
    }
    if (Probing()) {
        AbortScan();
        closeAfterScan_ = true;
        return;
    }
    // A download that is not sending ends with the window: nothing may start unseen.
    if (DownloadState() != 0)
        EndExchange();
    FormClose();
    QDialog::done(r);
}

void TfrmDownload::FormClose()
{
    AckLno = core::strToIntDef(toBoard(edtAckLno->text()), 15);
    SaveSettings();
}

bool TfrmDownload::eventFilter(QObject* o, QEvent* e)
{
    if ((o == pnlCom || o == pnlBps) && e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && static_cast<QWidget*>(o)->rect().contains(m->pos())) {
            mmComPortClick();
            return true;
        }
    } else if (e->type() == QEvent::KeyPress && (o == cmbSend || o == cmbSend->lineEdit())) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            cmbSendKeyPress(13);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfrmDownload::sBarDblClick()
{
    if (pnlSend->isHidden()) {
        move(x(), 100);
        pnlSend->move(0, pnlTop->y() + pnlTop->height());
        pnlSend->show();
        pnlRecv->move(0, pnlSend->y() + pnlSend->height());
        pnlRecv->show();
        ckDispHex->setChecked(true);
        SetCompact(false);
    } else {
        pnlSend->hide();
        pnlRecv->hide();
        ckDispHex->setChecked(false);
        SetCompact(true);
    }
}

// ---------------------------------------------------------------- file

std::string TfrmDownload::HexPath() const { return pnlHex->caption().toLocal8Bit().toStdString(); }

QFileDialog* TfrmDownload::OpenDialog()
{
    // Made when first needed: a file dialog builds its folder model and a watcher thread,
    // which start-up has no use for.
    if (dlgOpen)
        return dlgOpen;
    dlgOpen = new QFileDialog(this);
    dlgOpen->setObjectName("dlgOpen");
    dlgOpen->setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every desktop
    dlgOpen->setFileMode(QFileDialog::ExistingFile);
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen->setNameFilters({"Hex File (*.hex)", "All File (*)"});
    dlgOpen->setFilter(dlgOpen->filter() & ~QDir::CaseSensitive); // .hex, .HEX and .Hex
    // Files the filter leaves out are not listed, rather than listed greyed.
    if (auto* model = dlgOpen->findChild<QFileSystemModel*>())
        model->setNameFilterDisables(false);
    dlgOpen->setSizeGripEnabled(true);
    return dlgOpen;
}

void TfrmDownload::btnFileClick()
{
    OpenDialog();
    dlgOpen->selectNameFilter(dlgOpen->nameFilters().first());
    // Where the last file came from, or the program's folder, where firmware is delivered.
    dlgOpen->setDirectory(HexFileName.empty() ? local(ProgramDir())
                                              : QFileInfo(local(HexFileName)).absolutePath());
    if (dlgOpen->exec() != QDialog::Accepted || dlgOpen->selectedFiles().isEmpty())
        return;
    const QString file = dlgOpen->selectedFiles().first();
    showIn(pnlHex, file);
    HexFileName = file.toLocal8Bit().toStdString();
    ErasePageCount = ReadHexImage(HexFileName, true);
}

int TfrmDownload::ReadHexImage(const std::string& path, bool check)
{
    FileBytes file;
    std::string why;
    const FileRead read = file.read(path, &why);
    if (read == FileRead::Failed) {
        ShowStatus(3, "Can't open ... " + local(path));
        LoaderError = true;
    }
    const std::string_view bytes = read == FileRead::Ok ? file.view() : std::string_view();
    const core::HexScan scan = core::scanHexImage(bytes);
    ShowStatus(3, QString::fromStdString(scan.statusText()));
    if (check) {
        if (path.empty())
            hexProblem_ = kNoFile; // the empty panel says so; Download still asks
        else if (read == FileRead::CannotOpen)
            NoteHexProblem("HEX file: cannot open it: " + why);
        else if (read == FileRead::Failed)
            NoteHexProblem("HEX file: cannot read it: " + why);
        else
            NoteHexProblem(core::checkHexImage(bytes));
    }
    return scan.erasePages;
}

void TfrmDownload::NoteHexProblem(std::optional<std::string> problem)
{
    hexProblem_ = std::move(problem);
    if (hexProblem_)
        AppendLog(local(*hexProblem_));
}

bool TfrmDownload::AskDownloadAnyway()
{
    QMessageBox box(this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(windowTitle());
    box.setIcon(QMessageBox::Warning);
    box.setText("The HEX file has errors. Download anyway?");
    if (hexProblem_)
        box.setInformativeText(local(*hexProblem_));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ---------------------------------------------------------------- monitor and sender

void TfrmDownload::btnSendClick()
{
    if (Probing())
        return; // the port open now may be a stranger's
    SendText(toBoard(cmbSend->currentText()));
    AddSendHistory();
}

void TfrmDownload::AddSendHistory()
{
    const QString t = cmbSend->currentText();
    for (int i = 0; i < cmbSend->count(); ++i)
        if (cmbSend->itemText(i) == t)
            return;
    cmbSend->addItem(t);
}

void TfrmDownload::cmbSendKeyPress(char key)
{
    if (key == 13)
        btnSend->setFocus();
}

void TfrmDownload::cmbHeadChange(int index)
{
    if (index >= 0 && index < int(std::size(kHeads)))
        ComParam.SendHead = kHeads[index];
    cmbSend->setFocus();
}

void TfrmDownload::cmbSendDlmtChange(const QString& text)
{
    const int i = cmbSendDlmt->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0 && i < int(std::size(kDelimiters)))
        ComParam.SendDlmt = kDelimiters[i];
    else
        ComParam.SendDlmt = toBoard(text);
}

void TfrmDownload::btnClearClick()
{
    memoRecv->clearLines();
    sBar->setPanelText(0, "");
}

void TfrmDownload::mmComPortClick()
{
    ClosePort();
    TfrmCom dlg(this);
    if (dlg.exec() == QDialog::Accepted) {
        SaveSettings();
        SyncLinkControls();
    }
}

void TfrmDownload::SyncLinkControls()
{
    cmbHead->setCurrentIndex(ComParam.SendHead == "STX" ? 1 : ComParam.SendHead == "SOH" ? 2 : 0);
    const QString dlmt = fromBoard(ComParam.SendDlmt);
    int i = cmbSendDlmt->findText(dlmt, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        cmbSendDlmt->addItem(dlmt);
        i = cmbSendDlmt->count() - 1;
    }
    cmbSendDlmt->setCurrentIndex(i);
    const QString port = fromBoard(ComParam.PortName);
    const QString bps = QString::number(ComParam.BaudRate) + "bps";
    showIn(pnlCom, port);
    showIn(pnlBps, bps);
    sBar->setPanelText(0, port);
    sBar->setPanelText(1, bps);
}

// ---------------------------------------------------------------- the exchange

void TfrmDownload::SetDownloadState(int state) { setTag(btnDownload, state); }

void TfrmDownload::LoaderMessage(core::RouteStep step, const std::string& text)
{
    const QString shown = fromBoard(text);
    switch (step) {
    case core::RouteStep::LoaderAnnounced:
        // Only a reset the user started is answered: a board that restarts for another
        // reason (the scan's probe, the reset after a finished update) must not be erased.
        if (!AnswersLoader())
            break;
        SendText("ErasePage:" + core::zeroPad(ErasePageCount, 3));
        SetDownloadState(2);
        if (frmMsg)
            frmMsg->CloseIfActive();
        ShowStatus(3, shown);
        SendText("Download Ready ?");
        break;
    case core::RouteStep::EraseProgress: ShowStatus(3, shown); break;
    case core::RouteStep::LoaderReady: LoaderReady(); break;
    case core::RouteStep::LoaderError:
        LoaderError = true;
        LoaderFailed();
        break;
    default: break;
    }
    AppendLog(shown);
}

bool TfrmDownload::AnswersLoader() const
{
    const int s = DownloadState();
    return s != 0 && (s != 1 || promptReset_);
}

void TfrmDownload::EndExchange()
{
    tmAutoStart->stop();
    promptReset_ = false;
    SetDownloadState(0);
    btnDownload->setChecked(false);
}

void TfrmDownload::btnDownloadClick()
{
    if (Probing()) {
        // A second press while the scan the first one started runs: the first stands.
        btnDownload->setChecked(true);
        return;
    }
    if (DownloadState() == 0 && hexProblem_ && !AskDownloadAnyway()) {
        btnDownload->setChecked(false);
        return;
    }
    if (!ComParam.PortOpen) {
        ScanPorts("Reset");
        if (closeAfterScan_) {
            closeAfterScan_ = false;
            EndExchange();
            close();
            return;
        }
    }
    if (!ComParam.PortOpen) {
        btnDownload->setChecked(false);
        SetDownloadState(0);
        return;
    }
    if (DownloadState() != 0) {
        SetDownloadState(4);
        return;
    }
    memoRecv->clearLines();
    if (hexProblem_)
        AppendLog(local(*hexProblem_)); // what the user chose to go on with
    promptReset_ = false;
    frmMsg->lblMsg->setText(kStartText);
    frmMsg->exec();
}

void TfrmDownload::LoaderReady()
{
    if (DownloadState() == 0)
        return; // an exchange given up: nothing is sent unasked
    chime_.play("complete");
    if (frmMsg)
        frmMsg->CloseIfActive();
    tmAutoStart->start();
}

void TfrmDownload::tmAutoStartTimer()
{
    tmAutoStart->stop();
    if (running_ || !isVisible() || DownloadState() == 0)
        return;
    RunDownload();
}

void TfrmDownload::LoaderFailed()
{
    if (running_ || DownloadState() == 0 || failurePending_)
        return; // a running transfer reports it itself
    // Reported once this message's hand-over has returned: the receive thread ends
    // while the box is up.
    failurePending_ = true;
    QTimer::singleShot(0, this, [this] {
        failurePending_ = false;
        if (running_ || DownloadState() == 0)
            return;
        if (frmMsg)
            frmMsg->CloseIfActive();
        EndExchange();
        prgBar->hide();
        platform::messageBox(this, "Failure", "Information", platform::MsgIcon::Warning);
        ShowStatus(3, "Failure");
    });
}

void TfrmDownload::LinkLost()
{
    if (btnDownload->isChecked() || (!running_ && DownloadState() != 0))
        EndExchange();
}

void TfrmDownload::ShowProgress()
{
    prgBar->setRange(0, barMax_);
    prgBar->setValue(barPos_);
    ShowStatus(2, address_);
}

void TfrmDownload::RunDownload()
{
    running_ = true;
    SetDownloadState(3);
    btnFile->setEnabled(false);
    ShowStatus(2, "");
    ShowStatus(3, "Now Downloading ...");
    platform::processPendingEvents();
    LoaderError = false;
    const bool lineLost = SendHexImage(HexPath());
    const char* outcome = LoaderError                        ? "Failure"
                          : lineLost || DownloadState() != 3 ? "Cancel"
                                                             : "Completed";
    platform::messageBox(this, outcome, "Information", platform::MsgIcon::Warning);
    ShowStatus(3, outcome);
    prgBar->hide();
    running_ = false;
    // The loader's failure is ending the receive thread, which closes the port; the
    // reset that follows must find it closed, however busy the machine is.
    if (LoaderError)
        ClosePort();
    if (DownloadState() == 3 && std::strcmp(outcome, "Cancel") != 0) {
        SendText("Reset");
        if (pnlSend->isHidden())
            close();
    }
    EndExchange();
    btnFile->setEnabled(true);
}

bool TfrmDownload::SendHexImage(const std::string& path)
{
    core::HexFileReader file(path);
    if (!file.isOpen()) {
        ShowStatus(3, "Can't open ... " + local(path));
        LoaderError = true;
        return false;
    }

    // The bar counts the file's bytes; a file beyond what the bar holds counts in steps.
    const std::uint64_t scale = file.size() / 0x40000000u + 1;
    long long barMax = std::max<long long>(
        static_cast<long long>(file.size() > 100 ? file.size() - 100 : 0) / scale, 1);
    barMax_ = int(barMax);
    barPos_ = 0;
    address_.clear();
    ShowProgress();
    prgBar->show();

    int n = core::strToIntDef(toBoard(edtAckLno->text()), 100);
    n = std::max(n, 1); // the multiples need at least one line
    AckLno = n;
    const auto stopWaiting = [this] {
        return LoaderError || ComParam.CommError || DownloadState() == 4;
    };
    QElapsedTimer clock;
    clock.start();
    SendText("AckLno:" + core::zeroPad(n, 3));
    WaitResponse(1000, stopWaiting);

    const std::size_t framing = core::headerBytes(ComParam.SendHead).size() +
                                core::delimiterBytes(ComParam.SendDlmt).size();
    core::HexAddressText address;
    core::HexLine line;
    int sent = 0;
    long long bytes = 0, sinceAck = 0;
    bool lineLost = false, endRecord = false;
    while (file.next(line)) {
        if (ckDispHex->isChecked())
            AppendLog(fromBoard(std::string(line.text)));
        ResponseSeen = false;
        SendText(std::string(line.text));
        if (ComParam.CommError) {
            lineLost = true;
            break;
        }
        ++sent;
        bytes += static_cast<long long>(line.text.size() + framing);
        sinceAck += static_cast<long long>(line.text.size() + framing);
        barMax = std::max(barMax - 1, 1LL);
        barMax_ = int(barMax);
        barPos_ = int(std::min<long long>(static_cast<long long>(line.end / scale), barMax));
        if (!tmProgress_->isActive())
            tmProgress_->start();
        if (sent % n == 0) {
            // The wait keeps the windows alive; it starts at once, so that the receive
            // thread knows an acknowledgement is awaited before it can arrive.
            sinceAck = 0;
            if (!WaitResponse(5000, stopWaiting) && !stopWaiting()) {
                AppendLog("Ack Tout!");
                LoaderError = true;
            }
        } else {
            platform::processPendingEvents();
        }
        if (ComParam.CommError)
            lineLost = true;
        if (LoaderError || ComParam.CommError || DownloadState() == 4)
            break;
        const core::HexLineFacts facts = core::hexLineFacts(line.text);
        if (facts.kind == core::HexLineKind::EndOfFile) {
            barPos_ = barMax_;
            endRecord = true;
            break;
        }
        if (address.take(facts))
            address_ = QString::fromStdString(address.text());
    }
    tmProgress_->stop();
    ShowProgress();

    if (!file.error().empty() && !endRecord && !lineLost && !LoaderError) {
        AppendLog("HEX file: cannot read it: " + local(file.error()));
        LoaderError = true;
    } else if (!endRecord && !lineLost && !LoaderError && DownloadState() != 4) {
        // The loader only takes an image that ends in its end-of-file record.
        AppendLog("HEX file: no end-of-file record was sent; the board did not get a whole image");
        LoaderError = true;
    } else if (endRecord && sinceAck > 0) {
        // No acknowledgement follows the last lines: give the loader the time they take on
        // the line, and a little, to report an error about them.
        const long long ms = sinceAck * 10 * 1000 / core::lineBaudRate(ComParam.BaudRate) + 200;
        platform::waitInEventLoop([] { return LoaderError || ComParam.CommError; }, ms);
        if (ComParam.CommError && !LoaderError)
            lineLost = true;
    }

    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    AppendLog(QString::asprintf("%d lines, %lld bytes sent in %.2f s: %.1f kbit/s", sent, bytes,
                                seconds, seconds > 0 ? double(bytes) * 8 / 1000 / seconds : 0.0));
    return lineLost;
}
