/*
 * Runs the firmware update window: it reads and checks a HEX file, has a port found when none is
 * open, and drives exchange_ through to a reported outcome. Presses of Download, loader messages,
 * acknowledgements, a lost line and timer expiry are handed to the exchange with the current time,
 * and Reschedule follows so that one timer matches the next deadline. The exchange answers through
 * the methods at the end, which send, log, show progress and report the result. The download state
 * is the tag of btnDownload, 0 while idle, and the line settings are the shared ComParam.
 */
#include "D_Download.h"

#include "Centre.h"
#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "DownloadExchange.h"
#include "FileRead.h"
#include "Framing.h"
#include "HexImage.h"
#include "MsgBox.h"
#include "Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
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

// Holds the result of the latest ReadHexImage call; ChosenFile hands it to the exchange together
// with the path.
int ErasePageCount = 0;
TfrmDownload* frmDownload = nullptr;

using platform::make;
using platform::setTag;
using platform::tag;

namespace {

constexpr int kDesignWidth = 594;
constexpr int kMonitorHeight = 400;
// Indexed by the row of cmbHead, so the order must match the items added in BuildControls: row 0
// shows 無し and stores "NONE".
const char* const kHeads[] = {"NONE", "STX", "SOH"};
// Matches the first seven rows of cmbSendDlmt in the same way. Rows added later by
// SyncLinkControls lie beyond this table and stand for their own text.
const char* const kDelimiters[] = {"NONE", "ETX", "CR", "LF", "CRLF", "ACK", "NAK"};
const char* const kStartText = "Click the Start button to start Downloading.";
const char* const kNoFile = "No HEX file chosen";

// A panel is named by what it shows, by what it is for while it shows nothing.
void showIn(platform::Panel* p, const QString& text, const char* empty)
{
    p->setCaption(text);
    if (text.isEmpty())
        p->setAccessibleName(empty);
}

// The file's whole path, also when the panel shows only its end.
void showFile(platform::Panel* p, const QString& path)
{
    showIn(p, path, kNoFile);
    p->setToolTip(path);
}

// The buddy must exist, as it is dereferenced here; it also takes the caption as its accessible
// description, beside the accessible name BuildControls gives it.
QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y, int w,
              QWidget* buddy)
{
    auto* l = make<QLabel>(parent, name, x, y, w, 13);
    l->setText(text);
    l->setBuddy(buddy);
    buddy->setAccessibleDescription(text);
    return l;
}

// For file paths and messages in the system's 8-bit encoding; text exchanged with the board goes
// through fromBoard and toBoard instead. Conversion stops at the first null byte.
QString local(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// The clock is steady, so setting the system time neither fires nor delays the exchange's
// deadlines.
core::Time now() { return std::chrono::steady_clock::now().time_since_epoch(); }

// ReadHexImage treats the two failures differently: Failed also raises LoaderError, while
// CannotOpen is only noted as a problem of the file.
enum class FileRead { Ok, CannotOpen, Failed };

// A whole file in memory of its own, given back to the system as soon as it goes: the
// heap would keep a large freed block resident while the file is sent.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { release(); }
    // The object owns its mapping; a copy would unmap the same memory a second time.
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // The view points into the mapping, so it ends with the next read() or with the object. It is
    // empty before a read and after a failed one.
    std::string_view view() const { return {data_, size_}; }

    // A file that does not open is no error of reading.
    FileRead read(const std::string& path, std::string* why)
    {
        // readFrom appends at size_, so a reused object has to start again from an empty state.
        release();
        const platform::ReadableFile f = platform::openRegularFile(path);
        const int fd = f.fd;
        if (fd < 0) {
            *why = f.why;
            return FileRead::CannotOpen;
        }
        const FileRead r = readFrom(fd, why);
        ::close(fd);
        // A partly read file is dropped, so a caller can't mistake its beginning for the whole.
        if (r != FileRead::Ok)
            release();
        return r;
    }

private:
    FileRead readFrom(int fd, std::string* why)
    {
        struct stat st {};
        // The structure starts zeroed, so when fstat itself fails the directory test is false and
        // errno supplies the reason. A directory is refused here with EISDIR.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            *why = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
            return FileRead::CannotOpen;
        }
        // The size it has now, and a page more to notice a file that grows meanwhile.
        capacity_ = static_cast<std::size_t>(st.st_size) + 4096;
        // The extra 4096 bytes also keep the length above zero for an empty file, which mmap would
        // otherwise reject. A file of 10000 bytes gets a capacity of 14096.
        void* p =
            ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            // data_ is still null at this point, so release() has nothing to unmap.
            capacity_ = 0;
            *why = std::strerror(errno);
            return FileRead::Failed;
        }
        data_ = static_cast<char*>(p);
        for (;;) {
            // Tested before the read, because a read with no room left would return 0 and look
            // like the end of the file. With 10000 bytes at the start, growth by 4096 or more ends
            // here, while smaller growth is taken in.
            if (size_ == capacity_) {
                *why = "the file grew while it was read";
                return FileRead::Failed;
            }
            const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
            // A signal interrupted the call before it delivered anything; the same read is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *why = std::strerror(errno);
                return FileRead::Failed;
            }
            if (n == 0)
                return FileRead::Ok;
            // A read may deliver less than was asked for, so the loop goes on from the new end
            // until a read returns 0.
            size_ += static_cast<std::size_t>(n);
        }
    }
    void release()
    {
        // The whole capacity was mapped, so the whole capacity is unmapped, however little of it
        // was filled.
        if (data_)
            ::munmap(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

} // namespace

// The controls must exist before FormCreate fills them and before the link's signals can reach
// methods that use them. When the link closes, the port name changes to "---" only if the reader
// closed it; a close from elsewhere leaves the name on show.
TfrmDownload::TfrmDownload(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDownload");
    BuildControls();
    FormCreate();
    Link* link = &windowLink();
    connect(link, &Link::loaderMessage, this, &TfrmDownload::LoaderMessage);
    connect(link, &Link::acknowledged, this, &TfrmDownload::LoaderAck);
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
    btnDownload = make<platform::SpeedButton>(pnlTop, "btnDownload", 4, 4, 79, 41);
    btnDownload->setText("Download");
    btnDownload->setCheckable(true);
    connect(btnDownload, &QToolButton::clicked, this, &TfrmDownload::btnDownloadClick);
    pnlHex = make<platform::Panel>(pnlTop, "pnlHex", 89, 8, 452, 18);
    pnlHex->setBevels(platform::Panel::None, platform::Panel::Lowered);
    pnlHex->setElideMode(Qt::ElideLeft); // a long path keeps its file name in view
    // The class library's gradient caption colour, with its caption text.
    pnlHex->setColors(QColor(0xB9, 0xD1, 0xEA), platform::clr::Black);
    prgBar = make<QProgressBar>(pnlTop, "prgBar", 88, 32, 452, 6);
    prgBar->setTextVisible(false);
    {
        QPalette p = prgBar->palette();
        p.setColor(QPalette::Highlight, QColor(0, 255, 0)); // lime
        prgBar->setPalette(p);
    }
    prgBar->setAccessibleName("Download progress");
    btnFile = make<QToolButton>(pnlTop, "btnFile", 544, 4, 45, 41);
    btnFile->setText("File");
    connect(btnFile, &QToolButton::clicked, this, &TfrmDownload::btnFileClick);

    pnlSend = make<platform::Panel>(this, "pnlSend", 0, 49, kDesignWidth, 41);
    platform::setAlign(pnlSend, platform::Align::Top);
    btnSend = make<QPushButton>(pnlSend, "btnSend", 4, 4, 79, 33);
    btnSend->setText("Text Send");
    // Push buttons in a dialog are auto-default in Qt; without this, Return in another field could
    // send the text.
    btnSend->setAutoDefault(false);
    connect(btnSend, &QPushButton::clicked, this, &TfrmDownload::btnSendClick);
    cmbHead = make<QComboBox>(pnlSend, "cmbHead", 88, 16, 57, 20);
    cmbHead->addItems({"無し", "STX", "SOH"});
    cmbHead->setAccessibleName("Header");
    lblHead = label(pnlSend, "lblHead", "Header", 88, 2, 57, cmbHead);
    // activated reports only the user's choices, so SyncLinkControls can set the index without
    // writing back into ComParam.
    connect(cmbHead, &QComboBox::activated, this, &TfrmDownload::cmbHeadChange);
    cmbSend = make<QComboBox>(pnlSend, "cmbSend", 148, 16, 376, 20);
    cmbSend->setEditable(true);
    cmbSend->setInsertPolicy(QComboBox::NoInsert); // the history decides what is listed
    cmbSend->installEventFilter(this);
    // Key presses of an editable box arrive at its line edit, so the filter has to watch that as
    // well as the box itself.
    cmbSend->lineEdit()->installEventFilter(this);
    cmbSend->setAccessibleName("Text to send");
    lblSend = label(pnlSend, "lblSend", "Text", 148, 2, 60, cmbSend);
    cmbSendDlmt = make<QComboBox>(pnlSend, "cmbSendDlmt", 531, 16, 57, 20);
    cmbSendDlmt->setEditable(true);
    cmbSendDlmt->setInsertPolicy(QComboBox::NoInsert);
    cmbSendDlmt->addItems({"無し", "ETX", "CR", "LF", "CRLF", "ACK", "NAK"});
    cmbSendDlmt->setAccessibleName("Delimiter");
    lblSendDlmt = label(pnlSend, "lblSendDlmt", "Delimit", 531, 2, 57, cmbSendDlmt);
    connect(cmbSendDlmt, &QComboBox::activated, this,
            [this](int i) { cmbSendDlmtChange(cmbSendDlmt->itemText(i)); });
    // textEdited is silent when the program sets the text, so only typing changes the delimiter,
    // and it does so at every keystroke.
    connect(cmbSendDlmt->lineEdit(), &QLineEdit::textEdited, this,
            &TfrmDownload::cmbSendDlmtChange);

    pnlRecv = make<platform::Panel>(this, "pnlRecv", 0, 90, kDesignWidth, 31);
    platform::setAlign(pnlRecv, platform::Align::Top);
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
    edtAckLno->setAccessibleName("Lines per acknowledgement");
    lblAckLno = label(pnlRecv, "lblAckLno", "AckLno", 420, 9, 42, edtAckLno);
    ckDispHex = make<QCheckBox>(pnlRecv, "ckDispHex", 520, 8, 65, 17);
    ckDispHex->setText("DispHex");

    memoRecv = new platform::Memo(this);
    memoRecv->setObjectName("memoRecv");
    memoRecv->setFont(platform::windowsFont("ＭＳ 明朝", 13));
    platform::setAlign(memoRecv, platform::Align::Client);
    memoRecv->setAccessibleName("Monitor log");

    sBar = make<platform::StatusBar>(this, "sBar", 0, 391, kDesignWidth, 19);
    sBar->setPanels({{50, Qt::AlignCenter}, {70}, {120}, {50}});
    platform::setAlign(sBar, platform::Align::Bottom);
    connect(sBar, &platform::StatusBar::doubleClicked, this, &TfrmDownload::sBarDblClick);

    // Serves all deadlines of the exchange, not only the start. It fires once, and Reschedule arms
    // it again for whatever is due next.
    tmAutoStart = new QTimer(this);
    tmAutoStart->setObjectName("tmAutoStart");
    tmAutoStart->setSingleShot(true);
    tmAutoStart->setTimerType(Qt::PreciseTimer);
    connect(tmAutoStart, &QTimer::timeout, this, &TfrmDownload::tmAutoStartTimer);

    // Limits redrawing: the first change starts it, later changes only replace the stored values,
    // and ShowProgress draws the latest ones when it fires.
    tmProgress_ = new QTimer(this);
    tmProgress_->setSingleShot(true);
    tmProgress_->setInterval(kProgressMs);
    connect(tmProgress_, &QTimer::timeout, this, &TfrmDownload::ShowProgress);

    platform::installAligner(this);
}

// Brings the window to its compact, idle state. The send and receive panels are hidden, and
// sBarDblClick shows them again.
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
    showFile(pnlHex, local(HexFileName));
    SetDownloadState(0);
    prgBar->hide();
}

// ---------------------------------------------------------------- window

int TfrmDownload::CompactHeight() const { return pnlTop->height() + sBar->height(); }

// Compact fixes both the minimum and the maximum size, so opening the monitor has to lift both
// before it can resize. With the heights from BuildControls, compact is 49 + 19 = 68 pixels high,
// and the open window is at least 68 + 41 + 31 + 40 = 180.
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

// Runs again whenever the window is shown, so the line is claimed and the port display refreshed
// each time, while the tag lets FormShow run only once.
void TfrmDownload::showEvent(QShowEvent* e)
{
    windowLink().setLineOwner(LineOwner::Download);
    platform::centreOver(this, parentWidget()); // frame and title bar counted
    QDialog::showEvent(e);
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

// Checks the remembered file name against the board: model 1 needs "VMA-EnOcean" in the path and
// any other model needs "VMB-EnOcean". For a name that doesn't match, the file is still scanned
// but its problems are not logged, and the panel is emptied. HexFileName keeps the old path, which
// btnFileClick uses as the starting folder.
void TfrmDownload::FormShow()
{
    setTag(this, 1);
    ShowErrors = true;
    const bool vma = core::contains(HexFileName, "VMA-EnOcean");
    const bool vmb = core::contains(HexFileName, "VMB-EnOcean");
    const bool forThisBoard = BoardModel == 1 ? vma : vmb;
    ErasePageCount = ReadHexImage(HexFileName, forThisBoard);
    if (!forThisBoard) {
        showFile(pnlHex, ""); // the user chooses a file for this board
        hexProblem_ = kNoFile;
    }
}

void TfrmDownload::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

// Holds the compact height against any resize. The comparison ends the chain of resize events,
// since the height already fits on the second pass. isHidden asks for the panel's own state, so it
// also works before the window is shown.
void TfrmDownload::FormResize()
{
    if (pnlSend->isHidden() && height() != CompactHeight())
        resize(width(), CompactHeight());
}

// Closing may have to wait. During a transfer the exchange is told to abandon it, and ShowOutcome
// closes the window later if closeWhenDone_ was set. During a port scan the scan is aborted, and
// btnDownloadClick closes once ScanPorts has returned. In both cases the window stays open for
// now, and the settings are saved only on the final pass.
void TfrmDownload::done(int r)
{
    if (exchange_.transferRunning()) {
        // Closing during a transfer stops it; the window closes once it has reported.
        closeWhenDone_ = exchange_.abandon(now());
        Reschedule();
        return;
    }
    if (Probing()) {
        AbortScan();
        closeAfterScan_ = true;
        return;
    }
    // A download that is not sending ends with the window: nothing may start unseen.
    exchange_.abandon(now());
    Reschedule();
    btnDownload->setChecked(false);
    FormClose();
    QDialog::done(r);
}

void TfrmDownload::FormClose()
{
    // Text that is no number is stored as 15 here, whereas ackLines falls back to 100 during a
    // transfer.
    AckLno = core::strToIntDef(toBoard(edtAckLno->text()), 15);
    SaveSettings();
}

// Makes plain panels act like buttons and catches Return in the text box before the dialog can use
// it for a default button.
bool TfrmDownload::eventFilter(QObject* o, QEvent* e)
{
    if ((o == pnlCom || o == pnlBps) && e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        // Acts on release and only inside the panel, so dragging the pointer off before letting go
        // cancels the click.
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

// Switches between the compact window and the monitor. The panels change visibility before
// SetCompact is called, because FormResize goes by pnlSend: were it still hidden, the resize to
// 400 would be taken back to the compact height.
void TfrmDownload::sBarDblClick()
{
    if (pnlSend->isHidden()) {
        move(x(), 100);
        // Each panel is put directly under the one above it: with the built heights, send at 49
        // and receive at 49 + 41 = 90.
        pnlSend->move(0, pnlTop->y() + pnlTop->height());
        pnlSend->show();
        pnlRecv->move(0, pnlSend->y() + pnlSend->height());
        pnlRecv->show();
        // This box decides whether send() logs the file's lines, so they are logged by default
        // while the monitor is open and not while it is closed.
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
    // The desktop's own dialog where its platform theme offers one (GNOME's and KDE's,
    // through their portal); Qt's own elsewhere.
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
    // The dialog is kept between uses, so the filter is set back to *.hex on each opening.
    dlgOpen->selectNameFilter(dlgOpen->nameFilters().first());
    // Where the last file came from, or the program's folder, where firmware is delivered.
    dlgOpen->setDirectory(HexFileName.empty() ? local(ProgramDir())
                                              : QFileInfo(local(HexFileName)).absolutePath());
    const int result = dlgOpen->exec();
    // A name typed and confirmed with Return can leave the name box's completion popup
    // up; it would take the next click for itself.
    for (QCompleter* c : dlgOpen->findChildren<QCompleter*>())
        if (c->popup())
            c->popup()->hide();
    if (result != QDialog::Accepted || dlgOpen->selectedFiles().isEmpty())
        return;
    const QString file = dlgOpen->selectedFiles().first();
    // The panel and HexFileName are set together: the download takes its path from the panel,
    // while the settings and the next file dialog use HexFileName.
    showFile(pnlHex, file);
    HexFileName = file.toLocal8Bit().toStdString();
    ErasePageCount = ReadHexImage(HexFileName, true);
}

// Reads the file, scans it and returns the number of pages to erase. Along the way it replaces
// unsendable_, which blocks a download outright, and, if check is set, hexProblem_, which only
// leads to a question. With check false the earlier hexProblem_ stays as it was.
int TfrmDownload::ReadHexImage(const std::string& path, bool check)
{
    FileBytes file;
    std::string why;
    const FileRead read = file.read(path, &why);
    if (read == FileRead::Failed) {
        ShowStatus(3, "Can't open ... " + local(path));
        LoaderError = true;
    }
    // A file that couldn't be read is scanned as empty text, so the status and the page count are
    // still replaced and don't linger from the previous file.
    const std::string_view bytes = read == FileRead::Ok ? file.view() : std::string_view();
    const core::HexScan scan = core::scanHexImage(bytes);
    ShowStatus(3, QString::fromStdString(scan.statusText()));
    unsendable_ = read == FileRead::Ok ? core::unsendableReason(bytes) : std::nullopt;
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

// Passing no value clears the problem of the file before; nothing is logged then.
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
    // Return picks No, and any answer other than Yes counts as No, so going on takes a deliberate
    // choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ---------------------------------------------------------------- monitor and sender

void TfrmDownload::btnSendClick()
{
    if (Probing())
        return; // the port open now may be a stranger's
    // The text goes out with the header and delimiter currently in ComParam. It joins the history
    // whether or not the sending worked.
    SendText(toBoard(cmbSend->currentText()));
    AddSendHistory();
}

// Compares the exact text, so "reset" and "RESET" are two entries. A repeated text keeps its place
// in the list and a new one goes to the end.
void TfrmDownload::AddSendHistory()
{
    const QString t = cmbSend->currentText();
    for (int i = 0; i < cmbSend->count(); ++i)
        if (cmbSend->itemText(i) == t)
            return;
    cmbSend->addItem(t);
}

// Return only moves the focus to the send button; it doesn't send by itself.
void TfrmDownload::cmbSendKeyPress(char key)
{
    if (key == 13)
        btnSend->setFocus();
}

// The choice takes effect in ComParam at once, without reopening the port; an index outside kHeads
// changes nothing.
void TfrmDownload::cmbHeadChange(int index)
{
    if (index >= 0 && index < int(std::size(kHeads)))
        ComParam.SendHead = kHeads[index];
    cmbSend->setFocus();
}

// Turns what the box shows into the stored name. 無し is row 0 and gives "NONE", CRLF is row 4 and
// gives "CRLF". A typed "0x0D" is found in no row and is stored as typed. The match is
// case-sensitive, so "cr" doesn't become CR.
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

// The port has to be closed first, since the dialog tries the ports while listing and opens the
// chosen one itself on OK. After Cancel nothing here reopens it, so the next press of Download
// scans for a port if it is still closed.
void TfrmDownload::mmComPortClick()
{
    ClosePort();
    TfrmCom dlg(this);
    if (dlg.exec() == QDialog::Accepted) {
        SaveSettings();
        SyncLinkControls();
    }
}

// Copies ComParam into the controls. Any header other than STX or SOH selects row 0.
void TfrmDownload::SyncLinkControls()
{
    cmbHead->setCurrentIndex(ComParam.SendHead == "STX" ? 1 : ComParam.SendHead == "SOH" ? 2 : 0);
    const QString dlmt = fromBoard(ComParam.SendDlmt);
    int i = cmbSendDlmt->findText(dlmt, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A stored delimiter that no row shows is appended and selected. The next call finds that row,
    // so it is added only once.
    if (i < 0) {
        cmbSendDlmt->addItem(dlmt);
        i = cmbSendDlmt->count() - 1;
    }
    cmbSendDlmt->setCurrentIndex(i);
    const QString port = fromBoard(ComParam.PortName);
    const QString bps = QString::number(ComParam.BaudRate) + "bps";
    showIn(pnlCom, port, "Port");
    showIn(pnlBps, bps, "Speed");
    sBar->setPanelText(0, port);
    sBar->setPanelText(1, bps);
}

// ---------------------------------------------------------------- the exchange

void TfrmDownload::SetDownloadState(int state) { setTag(btnDownload, state); }

// Built afresh for each use. The path comes from the panel and not from HexFileName, so a panel
// emptied by FormShow means no file.
core::DownloadFile TfrmDownload::ChosenFile() const
{
    return {HexPath(), ErasePageCount, unsendable_};
}

// To be called after each event given to the exchange, since any of them can move or cancel the
// next deadline.
void TfrmDownload::Reschedule()
{
    const std::optional<core::Time> due = exchange_.nextDue();
    if (!due) {
        tmAutoStart->stop();
    } else {
        // Rounded up so that the timer doesn't fire before the deadline: 2.3 ms left becomes 3. A
        // deadline already past gives 0, which runs from the event loop and not inside this call.
        // The upper bound of 1 << 30 ms, about 12 days, keeps the value within int.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now()).count();
        tmAutoStart->start(int(std::clamp<long long>(wait, 0, 1 << 30)));
    }
    // The receive thread passes an acknowledgement on at once while one is awaited.
    ExpectAnswer(exchange_.awaitingAcknowledgement());
}

void TfrmDownload::tmAutoStartTimer()
{
    exchange_.advance(now());
    Reschedule();
}

// The button is checkable, so the click has already toggled it, and each path that starts nothing
// must set it back. In state 0 the file is examined before any port is touched; in another state
// the press goes to the exchange, which may take it as a request to cancel.
void TfrmDownload::btnDownloadClick()
{
    if (Probing()) {
        // A second press while the scan the first one started runs: the first stands.
        btnDownload->setChecked(true);
        return;
    }
    if (DownloadState() == 0) {
        // Nothing is sent for a file that cannot go out, not even the scan's reset.
        if (auto why = core::DownloadExchange::refusalFor(ChosenFile())) {
            Refuse(*why);
            return;
        }
        // Errors found by the check are put to the user only after the outright refusal, so nobody
        // is asked about a file that can't be sent anyway.
        if (hexProblem_ && !AskDownloadAnyway()) {
            btnDownload->setChecked(false);
            return;
        }
    }
    if (!ComParam.PortOpen) {
        ScanPorts("Reset");
        // done() can run while the scan is under way and leaves this flag. It is cleared before
        // closing so that a later download doesn't close the window, and it takes effect even if
        // the scan did open a port.
        if (closeAfterScan_) {
            closeAfterScan_ = false;
            exchange_.noBoard();
            btnDownload->setChecked(false);
            close();
            return;
        }
    }
    // The scan found no port; the exchange is told and the button released.
    if (!ComParam.PortOpen) {
        btnDownload->setChecked(false);
        exchange_.noBoard();
        return;
    }
    // The file is described again here, because the scan and the question may have taken a while.
    const auto pressed = exchange_.press(now(), ChosenFile());
    Reschedule();
    if (pressed == core::DownloadExchange::Press::CancelAsked)
        return;
    if (pressed == core::DownloadExchange::Press::Refused) {
        // The file went while the scan ran.
        memoRecv->clearLines();
        Refuse(exchange_.refusal());
        return;
    }
    // The log starts empty for each download, which also removes the earlier note about the file,
    // so that is written again.
    memoRecv->clearLines();
    if (hexProblem_)
        AppendLog(local(*hexProblem_)); // what the user chose to go on with
    ShowPrompt();
}

// Releases the button and logs the reason before the box opens, so the reason remains in the
// monitor after the box is closed.
void TfrmDownload::Refuse(const std::string& why)
{
    btnDownload->setChecked(false);
    AppendLog(local(why));
    QMessageBox box(this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(windowTitle());
    box.setIcon(QMessageBox::Warning);
    box.setText("Nothing was sent: the HEX file cannot be downloaded.");
    box.setInformativeText(local(why));
    box.exec();
}

// Offers the start prompt. frmMsg is shared and outlives this call, so both connections are
// dropped afterwards; left in place, they would add up and one click would reach the exchange
// several times.
void TfrmDownload::ShowPrompt()
{
    frmMsg->lblMsg->setText(kStartText);
    const QMetaObject::Connection started = connect(frmMsg, &TfrmMsg::startClicked, this, [this] {
        exchange_.startPressed(now());
        Reschedule();
    });
    const QMetaObject::Connection cancelled = connect(frmMsg, &TfrmMsg::cancelled, this, [this] {
        exchange_.promptCancelled();
        Reschedule();
        btnDownload->setChecked(false);
    });
    // Reported before Ask, because code after Ask runs only once the prompt is over.
    exchange_.promptShown();
    frmMsg->Ask(TfrmMsg::Role::Start);
    disconnect(started);
    disconnect(cancelled);
}

// Reached both from RecvDispatch and through the link's loaderMessage signal. The exchange handles
// the message before it is logged, so lines the exchange logs in response are appended first.
void TfrmDownload::LoaderMessage(core::RouteStep step, const std::string& text)
{
    // The loader's error ends the receive thread at once, which closes the port.
    if (step == core::RouteStep::LoaderError)
        LoaderError = true;
    exchange_.loaderMessage(now(), step, text);
    Reschedule();
    AppendLog(fromBoard(text));
}

void TfrmDownload::LoaderAck()
{
    exchange_.acknowledged(now());
    Reschedule();
}

// The button is released only if the exchange is idle again; otherwise ShowOutcome takes care of
// it after the report.
void TfrmDownload::LinkLost()
{
    exchange_.lineLost(now());
    Reschedule();
    if (DownloadState() == 0)
        btnDownload->setChecked(false);
}

void TfrmDownload::ShowProgress()
{
    prgBar->setRange(0, barMax_);
    prgBar->setValue(barPos_);
    ShowStatus(2, address_);
}

// ---------------------------------------------------------------- what the exchange does

bool TfrmDownload::send(const std::string& text, bool fileLine)
{
    if (fileLine && ckDispHex->isChecked())
        AppendLog(fromBoard(text));
    SendText(text);
    return !ComParam.CommError;
}

// Reads the field anew on each call, so an edit during a transfer counts from the next call. Text
// that is no number gives 100, and 0 or a negative number is raised to 1.
int TfrmDownload::ackLines()
{
    AckLno = std::max(core::strToIntDef(toBoard(edtAckLno->text()), 100), 1);
    return AckLno;
}

// The bytes that framing adds to each text sent, for the header and delimiter now set in ComParam.
std::size_t TfrmDownload::framingBytes() const
{
    return core::headerBytes(ComParam.SendHead).size() +
           core::delimiterBytes(ComParam.SendDlmt).size();
}

int TfrmDownload::lineBitRate() const { return core::lineBaudRate(ComParam.BaudRate); }

void TfrmDownload::log(const std::string& line) { AppendLog(local(line)); }

// Panel 2 changes often during a transfer, so its text is stored and drawn by the progress timer.
// An empty text is drawn at once; a timer still running then draws the same empty text and can't
// bring the old one back.
void TfrmDownload::status(int panel, const std::string& text)
{
    if (panel != 2) {
        ShowStatus(panel, fromBoard(text));
        return;
    }
    address_ = QString::fromStdString(text);
    if (text.empty())
        ShowStatus(2, address_);
    else if (!tmProgress_->isActive())
        tmProgress_->start();
}

// The first report finds the bar hidden, draws it immediately and shows it, so it doesn't appear
// with old values. Later reports wait for the shared timer.
void TfrmDownload::progress(long long position, long long maximum)
{
    barMax_ = int(maximum);
    barPos_ = int(position);
    if (prgBar->isHidden()) {
        ShowProgress();
        prgBar->show();
    } else if (!tmProgress_->isActive()) {
        tmProgress_->start();
    }
}

void TfrmDownload::stateChanged(int state) { SetDownloadState(state); }

// The loader may announce itself while the prompt is still up, which has then served its purpose.
void TfrmDownload::loaderAnnounced()
{
    if (frmMsg)
        frmMsg->CloseIfActive();
}

void TfrmDownload::loaderReady()
{
    chime_.play("complete");
    if (frmMsg)
        frmMsg->CloseIfActive();
}

// Keeps another file from being chosen while this one goes out; ShowOutcome enables the button
// again.
void TfrmDownload::transferStarted() { btnFile->setEnabled(false); }

// Stops the delayed drawing and draws the final values now, so the bar doesn't lag behind the
// result. The result is captured by value, as the reference may be gone when the timer runs.
void TfrmDownload::finished(const core::DownloadResult& r)
{
    tmProgress_->stop();
    if (prgBar->isVisible())
        ShowProgress();
    // A failure leaves the loader to itself: the receive thread ends and closes the port.
    if (r.outcome == core::DownloadOutcome::Failure)
        LoaderError = true;
    // Reported once the event that ended it has returned: it may be the receive thread's
    // hand-over, and the thread must be free to end while the box is up.
    QTimer::singleShot(0, this, [this, r] { ShowOutcome(r); });
}

// The message box holds this method until it is dismissed, so the bar stays visible and the file
// button disabled until then.
void TfrmDownload::ShowOutcome(const core::DownloadResult& r)
{
    if (frmMsg)
        frmMsg->CloseIfActive();
    platform::messageBox(this, core::outcomeText(r.outcome), "Information",
                         platform::MsgIcon::Warning);
    ShowStatus(3, local(r.statusText));
    prgBar->hide();
    btnFile->setEnabled(true);
    if (DownloadState() == 0)
        btnDownload->setChecked(false);
    // With the monitor open, closesWindow alone doesn't close the window; a close requested during
    // the transfer does. close() comes back to done(), which can now finish.
    if ((r.closesWindow && pnlSend->isHidden()) || std::exchange(closeWhenDone_, false))
        close();
}
