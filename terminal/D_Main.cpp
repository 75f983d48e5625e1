/*
 * Builds the main window in code, follows the serial link through its signals, and turns clicks
 * into text commands for the board. Traffic from the board arrives as boardReport, is sorted by
 * step in BoardReport, and ends up in the lamps, the device grid, the output switches or the
 * caption of the board's group. Commands from the controls go through SendCommand, which lets them
 * out only while CanSend() holds. BoardModel is shared by the version report, the layout and the
 * lamp code, so a version report has to come before the lamps of that board can be shown properly.
 * Integer tags on the controls hold the modes and mark changes made by the program, so that a
 * value set from a report is not sent back as a command.
 */
#include "D_Main.h"

#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Download.h"
#include "D_Msg.h"
#include "MsgBox.h"
#include "Protocol.h"
#include "Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

// 0 until a version report names a board, 1 for the VMA with 4 outputs, 2 for the VMB with 16.
// RecvVer sets it; the layout, the lamps and the registration wrap read it.
int BoardModel = 0;
const char* const kAppTitle = "KORVEL Pelmora for VMA/VMB-EnOcean";
const char* const kProgramVersion = "Ver.20200801";
TfrmMain* frmMain = nullptr;

using platform::make;
using platform::setTag;
using platform::tag;

namespace {

// The palette is edited as a copy and set back whole, so the widget's other colours stay as they
// are.
void setTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::ButtonText, c);
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// Taken from the application, not from the widget: the widget's own palette may already hold the
// blue or red that setTextColor put there, and this is the colour to go back to.
QColor windowTextColor() { return QApplication::palette().color(QPalette::WindowText); }

} // namespace

// BuildControls has to come first, because the link's handlers and FormCreate both use the
// controls without testing their pointers.
TfrmMain::TfrmMain()
{
    setObjectName("frmMain");
    BuildControls();
    ObserveLink();
    FormCreate();
}

// Each connection has this window as its context object, so Qt drops them all when the window is
// destroyed. The handlers only show what happened; opening and closing the port is left to the
// click handlers.
void TfrmMain::ObserveLink()
{
    Link* link = &windowLink();
    connect(link, &Link::portShown, this, &TfrmMain::ShowPortName);
    // The button and the groups follow the port, whoever opened or closed it.
    connect(link, &Link::opened, this, [this] {
        // An open that succeeds removes the reason left in the tooltip by an earlier refusal or an
        // empty scan.
        ShowHint(Hint::Link, {});
        SetConnected(true);
    });
    connect(link, &Link::closed, this, [this](bool byReader) {
        // A reader that ends leaves the port name here; a direct close does not.
        if (!byReader)
            ShowPortName("---");
        SetConnected(false);
    });
    connect(link, &Link::openRefused, this,
            [this](const QString& reason, const QString& device, bool report) {
                ShowPortName("---");
                // A refusal without report only resets the port name; the tooltip and the box are
                // for opens whose failure the user should see.
                if (!report)
                    return;
                // The reason and the device behind the name in the status bar's tooltip;
                // the box of the class library names neither.
                ShowHint(Hint::Link, fromBoard(ComParam.PortName) +
                                         (device.isEmpty() ? "" : " (" + device + ")") + ": " +
                                         reason);
                // Above whatever modal window asked for the open (the setup dialog stays
                // on top).
                QWidget* owner = QApplication::activeModalWidget();
                platform::messageBox(owner ? owner : this, "INVALID HANDLE", "COM Open",
                                     platform::MsgIcon::Warning);
            });
    connect(link, &Link::lineLost, this, [this](const QString& port) {
        platform::messageBox(this,
                             port + " has been disconnected.\n Reconnect the cable and run COM "
                                    "Port Setup again.",
                             "Error", platform::MsgIcon::Warning);
        if (frmDownload)
            frmDownload->LinkLost();
    });
    // The file name goes to panel 1 and the reason to the Save slot of the tooltip, which has its
    // own place so that link messages do not overwrite it.
    connect(link, &Link::saveFailed, this, [this](const QString& file, const QString& reason) {
        ShowStatus(1, "NG ... " + file);
        ShowHint(Hint::Save, reason);
    });
    connect(link, &Link::scanEnded, this, &TfrmMain::ShowNoBoard);
    connect(link, &Link::boardReport, this, &TfrmMain::BoardReport);
}

// The controls are updated first and the raw text is logged afterwards, whatever the step; a step
// without a case here is only logged.
void TfrmMain::BoardReport(core::RouteStep step, const std::string& text)
{
    switch (step) {
    case core::RouteStep::Ver: RecvVer(text); break;
    case core::RouteStep::Out: RecvOut(text); break;
    case core::RouteStep::OutMode: RecvOutMode(text); break;
    case core::RouteStep::OutPort: RecvOutPort(text); break;
    default: break;
    }
    AppendLog(fromBoard(text));
}

// Panel 1 says why a scan found no board, and forgets it once a scan has nothing to
// say; a failed save's text there stays.
void TfrmMain::ShowNoBoard(const QString& why, const QString& hint)
{
    // Leaving here also keeps the Link hint, so the tooltip still explains an earlier refusal when
    // the scan has nothing to add.
    if (why.isEmpty() && !noBoardShown_)
        return;
    noBoardShown_ = !why.isEmpty();
    ShowStatus(1, why);
    ShowHint(Hint::Link, hint);
}

// Creates the controls at fixed design positions for a client area 464 wide and 583 high; the
// align settings and the event filter then adapt them to the real size. The lamps' object names
// matter, since the loop near the end finds them again by name.
void TfrmMain::BuildControls()
{
    setFont(platform::windowsFont("ＭＳ ゴシック", 12));
    client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);
    client->resize(464, 583);

    auto* N1 = menuBar()->addMenu("ファイル (&File)");
    N1->setObjectName("N1");
    mmComPort = N1->addAction("通信設定 (&Setup Comport)");
    mmComPort->setObjectName("mmComPort");
    connect(mmComPort, &QAction::triggered, this, &TfrmMain::mmComPortClick);
    mmUpdate = N1->addAction("ファームウェアの更新 (Firmware &Update)");
    mmUpdate->setObjectName("mmUpdate");
    connect(mmUpdate, &QAction::triggered, this, &TfrmMain::mmUpdateClick);
    N1->addSeparator()->setObjectName("N3");
    mmQuit = N1->addAction("終了 (&Quit)");
    mmQuit->setObjectName("mmQuit");
    connect(mmQuit, &QAction::triggered, this, &TfrmMain::mmQuitClick);

    Splitter = make<platform::Splitter>(client, "Splitter", 0, 380, 464, 4);
    platform::setAlign(Splitter, platform::Align::Bottom);
    Splitter->hide();

    sBar = make<platform::StatusBar>(client, "sBar", 0, 564, 464, 19);
    sBar->setPanels({{70, Qt::AlignCenter, "COM10"}, {50}});
    platform::setAlign(sBar, platform::Align::Bottom);
    connect(sBar, &platform::StatusBar::doubleClicked, this, &TfrmMain::sBarDblClick);

    pnlTop = make<platform::Panel>(client, "pnlTop", 0, 0, 464, 201);
    pnlTop->setBevels(platform::Panel::Raised, platform::Panel::Lowered);
    platform::setAlign(pnlTop, platform::Align::Top);
    pnlTop->installEventFilter(this); // keeps the clock anchored top-right

    pnlClock = make<platform::Panel>(pnlTop, "pnlClock", 311, 8, 145, 19);
    pnlClock->setColors(platform::clr::Black, platform::clr::Yellow);
    pnlClock->setFont(platform::windowsFont("ＭＳ ゴシック", 12, true));
    pnlClock->setCaption("2020.07.19 23:45:56");

    btnConnect = make<QPushButton>(pnlTop, "btnConnect", 8, 4, 75, 25);
    btnConnect->setText("接続");
    connect(btnConnect, &QPushButton::clicked, this, &TfrmMain::btnConnectClick);

    gboxVMA = make<QGroupBox>(pnlTop, "gboxVMA", 8, 44, 225, 53);
    gboxVMA->setTitle("VMA-EnOcean-C Ver.200718");
    const int vmaLeft[] = {64, 90, 116, 142};
    for (int n = 1; n <= 4; ++n) {
        auto* lamp = new platform::LampPanel(QString::number(n), gboxVMA);
        lamp->setObjectName(QString::asprintf("pnlVMA_%02d", n));
        lamp->setGeometry(vmaLeft[n - 1], 24, 21, 21);
    }
    gboxVMB = make<QGroupBox>(pnlTop, "gboxVMB", 7, 112, 225, 79);
    gboxVMB->setTitle("VMB-EnOcean-C Ver.200718");
    // One x position per column of two lamps. The step is 26 pixels, except for 34 between the
    // fourth and fifth columns, which splits the sixteen lamps into two blocks of eight.
    const int vmbLeft[] = {8, 34, 60, 86, 120, 146, 172, 198};
    for (int n = 1; n <= 16; ++n) {
        auto* lamp = new platform::LampPanel(QString::number(n), gboxVMB);
        lamp->setObjectName(QString::asprintf("pnlVMB_%02d", n));
        // Odd numbers are in the upper row and even ones below them: lamps 5 and 6 both get column
        // 2, x = 60, at y = 24 and y = 50.
        const int column = (n - 1) / 2;
        const bool top = n % 2 == 1;
        lamp->setGeometry(n == 4 ? 33 : vmbLeft[column], top ? 24 : 50, 21, 21);
    }

    gboxDevID = make<QGroupBox>(pnlTop, "gboxDevID", 246, 44, 210, 53);
    gboxDevID->setTitle("Device ID ");
    btnDev = make<QPushButton>(gboxDevID, "btnDev", 20, 20, 75, 25);
    btnDev->setText("登録");
    setTag(btnDev, 0);
    connect(btnDev, &QPushButton::clicked, this, &TfrmMain::btnDevClick);
    btnDel = make<QPushButton>(gboxDevID, "btnDel", 125, 20, 75, 25);
    btnDel->setText("削除");
    setTag(btnDel, 0);
    connect(btnDel, &QPushButton::clicked, this, &TfrmMain::btnDelClick);

    pnlRecvBase = make<platform::Panel>(client, "pnlRecvBase", 0, 384, 464, 180);
    pnlRecvBase->setBevels(platform::Panel::None, platform::Panel::None);
    platform::setAlign(pnlRecvBase, platform::Align::Bottom);
    pnlRecvBase->hide();
    Splitter->setControl(pnlRecvBase);
    // A drag changes the room left for the other aligned children, so they are laid out again
    // after each move.
    connect(Splitter, &platform::Splitter::moved, this, [this] { platform::realign(client); });

    pnlUart = make<platform::Panel>(pnlRecvBase, "pnlUart", 0, 0, 464, 35);
    platform::setAlign(pnlUart, platform::Align::Top);
    pnlUart->installEventFilter(this); // anchors the sender to the right
    btnClear = make<QToolButton>(pnlUart, "btnClear", 6, 4, 79, 25);
    btnClear->setText("Log Clear");
    connect(btnClear, &QToolButton::clicked, this, &TfrmMain::btnClearClick);
    ckTmLog = make<QCheckBox>(pnlUart, "ckTmLog", 91, 8, 98, 17);
    ckTmLog->setText("Add Timestamp");
    btnSend = make<QPushButton>(pnlUart, "btnSend", 209, 4, 79, 25);
    btnSend->setText("Text Send");
    btnSend->setAutoDefault(true); // Enter on the focused button sends
    connect(btnSend, &QPushButton::clicked, this, &TfrmMain::btnSendClick);
    cmbSend = make<QComboBox>(pnlUart, "cmbSend", 294, 6, 156, 20);
    // Must precede the completer() and lineEdit() calls below: a combo box that is not editable
    // has neither, and both would return null.
    cmbSend->setEditable(true);
    cmbSend->setInsertPolicy(QComboBox::NoInsert); // the history decides what is listed
    cmbSend->setAccessibleName("Text to send");
    // The history tells abc from ABC; completing from it must not turn one into the other.
    cmbSend->completer()->setCaseSensitivity(Qt::CaseSensitive);
    // The filter goes on the box and on its inner line edit, because a key press can be delivered
    // to either; eventFilter accepts both as the source.
    cmbSend->installEventFilter(this);
    cmbSend->lineEdit()->installEventFilter(this);

    memoRecv = new platform::Memo(pnlRecvBase);
    memoRecv->setObjectName("memoRecv");
    memoRecv->setAccessibleName("Monitor log");
    memoRecv->setFont(platform::windowsFont("ＭＳ ゴシック", 13));
    platform::setAlign(memoRecv, platform::Align::Client);
    platform::installAligner(pnlRecvBase);

    sGrid = make<platform::StringGrid>(client, "sGrid", 0, 201, 201, 179);
    sGrid->setAccessibleName("Registered device IDs");
    sGrid->setFont(platform::windowsFont("ＭＳ ゴシック", 13));
    connect(sGrid, &platform::StringGrid::selectCell, this, &TfrmMain::sGridSelectCell);

    pnlRight = make<platform::Panel>(client, "pnlRight", 236, 201, 228, 179);
    pnlRight->setBevels(platform::Panel::None, platform::Panel::None);
    platform::setAlign(pnlRight, platform::Align::Right);
    gboxOutMode = make<QGroupBox>(pnlRight, "gboxOutMode", 8, 6, 210, 104);
    gboxOutMode->setTitle("Output Mode");

    // One row per output switch. The first field is a reference to the member pointer, so
    // assigning s.sw in the loop below fills tgswInvert and the others directly.
    struct Sw {
        platform::ToggleSwitch*& sw;
        const char* name;
        int top;
        const char* on;
        const char* off;
        void (TfrmMain::*click)();
    };
    const Sw switches[] = {
        {tgswInvert, "tgswInvert", 20, "on  - Invert", "off - Invert", &TfrmMain::tgswInvertClick},
        {tgswMomentary, "tgswMomentary", 40, "on  - Momentary", "off - Alternate",
         &TfrmMain::tgswMomentaryClick},
        {tgswRadioButton, "tgswRadioButton", 60, "on  - RadioButton", "off - RadioButton",
         &TfrmMain::tgswRadioButtonClick},
        {tgswPulse, "tgswPulse", 80, "on  - Pulse", "off - Pulse", &TfrmMain::tgswPulseClick},
    };
    for (const Sw& s : switches) {
        s.sw = new platform::ToggleSwitch(gboxOutMode);
        s.sw->setObjectName(s.name);
        s.sw->setStateCaptions(s.on, s.off);
        // Tag 0 means a click comes from the user. RecvOutMode and RevertUnsent raise it to 1
        // while they move the switch themselves, and the click handlers then do nothing.
        setTag(s.sw, 0);
        const QSize hint = s.sw->sizeHint();
        // The pulse switch leaves room for its time box on the same row.
        s.sw->setGeometry(11, s.top, s.sw == tgswPulse ? 112 : std::max(hint.width(), 190), 16);
        connect(s.sw, &platform::ToggleSwitch::click, this, s.click);
    }
    // Starts at x = 125, just right of the pulse switch, which ends at 11 + 112 = 123.
    edtPulseTime = make<QLineEdit>(gboxOutMode, "edtPulseTime", 125, 78, 33, 18);
    edtPulseTime->setText("999");
    edtPulseTime->setAccessibleName("Pulse time (mS)"); // not the group's "Output Mode"
    connect(edtPulseTime, &QLineEdit::returnPressed, this, [this] { edtPulseTimeKeyPress(13); });
    lblPulseTimeUnit = make<QLabel>(gboxOutMode, "lblPulseTimeUnit", 161, 80, 20, 16);
    lblPulseTimeUnit->setText("mS");

    tmClock = new QTimer(this);
    tmClock->setObjectName("tmClock");
    // Not started here: the clock runs only while the monitor pane is open, and the tag tells
    // tmClockTimer whether to start it again.
    tmClock->setInterval(1000);
    setTag(tmClock, 0);
    connect(tmClock, &QTimer::timeout, this, &TfrmMain::tmClockTimer);

    // Keeps the lamps by output number, index n - 1, so that a port report need not search for
    // them by name. The name formats must match the ones used when the lamps were made.
    for (int n = 1; n <= 16; ++n) {
        if (n <= 4)
            vmaLamps_[n - 1] = findChild<platform::LampPanel*>(QString::asprintf("pnlVMA_%02d", n));
        vmbLamps_[n - 1] = findChild<platform::LampPanel*>(QString::asprintf("pnlVMB_%02d", n));
    }

    platform::installAligner(client);
    resize(464, 583 + menuBar()->sizeHint().height()); // the design client size
}

// Puts the window into its state without a board. BoardModel is set before ArrangeLayout, which
// switches on it, and the grid is set up after the layout because its column width is measured
// from the space it gets.
void TfrmMain::FormCreate()
{
    setWindowTitle(QString(kAppTitle) + " [ " + kProgramVersion + " ]");
    LoadSettings();
    ShowHint(Hint::Save, QString::fromLocal8Bit(SettingsNote().c_str()));
    BoardModel = 0;
    ArrangeLayout();
    InitDeviceGrid();
    memoRecv->clearLines();
    pnlClock->hide();
    ckTmLog->hide();
    btnSend->hide();
    cmbSend->hide();
    cmbSend->clear();
    cmbSend->setEditText("");
    // The maximum sizes set here stay for good: later calls pass 0 for them and change only the
    // minimum height.
    SetWindowLimits(480, 600, 0, 600);
}

// ---------------------------------------------------------------- layout

int TfrmMain::ClientHeight() const { return height() - menuBar()->sizeHint().height(); }

// Takes limits for the whole window with its frame and converts them for Qt, whose limits leave
// out the frame but include the menu bar. Hence kFrameHeight is subtracted and the height of the
// menu added. A 0 leaves that limit as it was; it does not remove it.
void TfrmMain::SetWindowLimits(int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    const int menu = menuBar()->sizeHint().height();
    if (minWidth)
        setMinimumWidth(minWidth - kFrameWidth);
    if (maxWidth)
        setMaximumWidth(maxWidth - kFrameWidth);
    if (minHeight)
        setMinimumHeight(minHeight - kFrameHeight + menu);
    if (maxHeight)
        setMaximumHeight(maxHeight - kFrameHeight + menu);
}

// The height is counted below the menu bar, as in ClientHeight(). The children are realigned at
// once, since Qt holds back the resize event of a hidden window until it is shown.
void TfrmMain::SetClientHeight(int h)
{
    resize(width(), h + menuBar()->sizeHint().height());
    platform::realign(client);
}

// The height that just holds the top panel, the output mode group and the status bar, with 8
// pixels to spare. Without a board the top panel is 4 + 25 + 4 = 33 high, so the result is 33 + 6
// + 104 + 19 + 8 = 170. The top panel must have its new height before this is called.
int TfrmMain::BaseClientHeight() const
{
    return pnlTop->y() + pnlTop->height() + gboxOutMode->y() + gboxOutMode->height() +
           sBar->height() + 8;
}

void TfrmMain::ArrangeLayout()
{
    // The two board groups are never shown together, so the VMB group takes the place of the VMA
    // group. Repeating the move on a later call changes nothing.
    gboxVMB->move(gboxVMB->x(), gboxVMA->y());
    switch (BoardModel) {
    case 0:
        gboxVMA->hide();
        gboxVMB->hide();
        // Only this case touches the enabled state; for a known board it is left to SetConnected,
        // which follows the port.
        gboxDevID->setEnabled(false);
        gboxOutMode->setEnabled(false);
        pnlTop->resize(pnlTop->width(), btnConnect->y() + btnConnect->height() + 4);
        SetClientHeight(BaseClientHeight());
        SetWindowLimits(0, 0, 230, 0);
        break;
    case 1:
        gboxVMA->show();
        gboxVMB->hide();
        pnlTop->resize(pnlTop->width(), gboxVMA->y() + gboxVMA->height() + 8);
        SetClientHeight(BaseClientHeight());
        SetWindowLimits(0, 0, 300, 0);
        break;
    case 2:
        gboxVMA->hide();
        gboxVMB->show();
        pnlTop->resize(pnlTop->width(), gboxVMB->y() + gboxVMB->height() + 8);
        // Sized for the grid instead of the output group: the top panel is 44 + 79 + 8 = 131 high,
        // which with the monitor closed leaves 480 - 131 - 19 = 330 pixels for 17 rows of 18, or
        // 306.
        SetClientHeight(480);
        SetWindowLimits(0, 0, 325, 0);
        break;
    default: return;
    }
    platform::realign(client);
}

void TfrmMain::InitDeviceGrid()
{
    // The grid is aligned and laid out before its width is read below; otherwise the column would
    // be sized from the design width.
    platform::setAlign(sGrid, platform::Align::Client);
    platform::realign(client);
    sGrid->setDefaultRowHeight(18);
    // Row 0 is the heading, so a row's index is its output number, 1 to 16. RecvOut, the selection
    // and the delete command rely on this.
    sGrid->setGridSize(2, 17);
    const int room = sGrid->width() - 24;
    sGrid->setCell(0, 0, "OUT No.");
    sGrid->setColWidth(0, 54);
    sGrid->setCell(1, 0, "Device ID");
    sGrid->setColWidth(1, room - 54);
    for (int r = 1; r <= 16; ++r)
        sGrid->setCell(0, r, QString::asprintf("%6d", r));
    ClearDeviceGrid();
}

// Empties the ID column only, keeping the headings and output numbers, and goes back to the first
// output.
void TfrmMain::ClearDeviceGrid()
{
    for (int r = 1; r <= 16; ++r)
        sGrid->setCell(1, r, "");
    sGrid->setCol(1);
    sGrid->setRow(1);
}

// The ID column gets what the number column leaves, less 24 pixels: a grid 236 wide gives 236 - 54
// - 24 = 158. InitDeviceGrid uses the same sum.
void TfrmMain::FormResize() { sGrid->setColWidth(1, sGrid->width() - sGrid->colWidth(0) - 24); }

void TfrmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // Before FormResize, which reads the width the grid has just been given.
    platform::realign(client);
    FormResize();
}

void TfrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Centred on the first show only, so a window that is hidden and shown again stays where the
    // user moved it.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

bool TfrmMain::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Resize && o == pnlTop) {
        pnlClock->move(pnlTop->width() - 8 - pnlClock->width(), pnlClock->y());
    } else if (e->type() == QEvent::Resize && o == pnlUart) {
        // Each control keeps its design distance from the right edge. At a width of 464 the button
        // is at 209; at 560 it moves to 560 - 255 = 305 and the text box to 390.
        const int w = pnlUart->width();
        btnSend->move(w - (464 - 209), btnSend->y());
        cmbSend->move(w - (464 - 294), cmbSend->y());
    } else if (e->type() == QEvent::KeyPress && (o == cmbSend || o == cmbSend->lineEdit())) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            cmbSendKeyPress(13);
            // The key is consumed here, so the combo box does not act on Enter as well.
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    if (Probing()) {
        // Let the scan unwind first so the settings from before it are the ones saved.
        AbortScan();
        // RunScan finds this flag when ScanPorts returns and asks for the close again; with the
        // scan over, that second close goes on to the save below.
        closeAfterScan_ = true;
        e->ignore();
        return;
    }
    SaveSettings();
    ClosePort();
    e->accept();
}

void TfrmMain::mmQuitClick() { close(); }

void TfrmMain::mmComPortClick()
{
    if (Probing())
        return; // the scan's candidate is not the dialog's to close
    // The port is closed before the dialog appears and this function does not reopen it, even when
    // the dialog is cancelled.
    ClosePort();
    TfrmCom dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        SaveSettings();
}

// ---------------------------------------------------------------- connection

void TfrmMain::RunScan(const std::string& probe)
{
    ScanPorts(probe);
    // The scan handles events while it waits, so the window may have been asked to close
    // meanwhile. The close is queued rather than called, so that the caller of RunScan has
    // returned before the window goes.
    if (closeAfterScan_)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TfrmMain::SetConnected(bool connected)
{
    setTextColor(btnConnect, connected ? platform::clr::Blue : windowTextColor());
    btnConnect->setText(connected ? "接続中" : "接続");
    gboxDevID->setEnabled(connected);
    gboxOutMode->setEnabled(connected);
}

void TfrmMain::btnConnectClick()
{
    if (Probing())
        return; // the click arrived from inside the running scan's wait
    if (ComParam.PortOpen) {
        ClosePort();
        return;
    }
    // The scan gives no result directly: an open port afterwards means that a board was found.
    RunScan("Ver");
    if (ComParam.PortOpen) {
        ClearDeviceGrid();
        SendText("Reset");
    }
}

void TfrmMain::ConnectTo(const std::string& port)
{
    if (Probing() || ComParam.PortOpen)
        return;
    // The new name has to be in ComParam while OpenPort runs, since the open and its refusal
    // message both use it. If COM7 fails while the settings say COM3, COM3 is put back afterwards.
    const std::string before = ComParam.PortName;
    ComParam.PortName = port;
    ShowErrors = true;
    if (!OpenPort(true)) {
        ComParam.PortName = before; // the box has named it; the settings stay as they were
        return;
    }
    ClearDeviceGrid();
    SendText("Reset");
}

void TfrmMain::mmUpdateClick()
{
    if (Probing())
        return;
    if (ComParam.PortOpen) {
        frmDownload->exec();
        return;
    }
    RunScan("Ver");
    // Cleared after the scan, so that an answer to the probe does not count as the response
    // awaited below.
    ResponseSeen = false;
    // With a close pending, the modal download window must not be opened in front of it.
    if (!ComParam.PortOpen || closeAfterScan_)
        return;
    WaitResponse(1000);
    frmDownload->exec();
}

// The keyword in the version text selects the model, and the layout is then rebuilt for it. A text
// with neither keyword keeps the current model and caption.
void TfrmMain::RecvVer(const std::string& text)
{
    if (core::contains(text, core::kw::Vma)) {
        BoardModel = 1;
        gboxVMA->setTitle(platform::captionShowing(fromBoard(text)));
        ArrangeLayout();
    } else if (core::contains(text, core::kw::Vmb)) {
        BoardModel = 2;
        gboxVMB->setTitle(platform::captionShowing(fromBoard(text)));
        ArrangeLayout();
    }
    sGrid->setRow(1);
}

// ---------------------------------------------------------------- lamps and registry

void TfrmMain::RecvOutPort(const std::string& text)
{
    // Bit n - 1 stands for output n. A mask of 0x05 turns lamps 1 and 3 red and the others silver,
    // and leaves the grid on row 3, because the last lit output in the loop sets the row. With no
    // bit set the row does not move.
    const unsigned mask = core::outPortMask(text, BoardModel);
    const bool vma = BoardModel == 1;
    const int lamps = vma ? 4 : 16;
    for (int n = 1; n <= lamps; ++n) {
        platform::LampPanel* lamp = vma ? vmaLamps_[n - 1] : vmbLamps_[n - 1];
        if (!lamp)
            continue;
        if (mask & (1u << (n - 1))) {
            lamp->setColor(platform::clr::Red);
            sGrid->setRow(n);
        } else {
            lamp->setColor(platform::clr::Silver);
        }
    }
}

void TfrmMain::RecvOut(const std::string& text)
{
    const int count = BoardModel == 1 ? 4 : 16;
    const int n = core::outNumber(text);
    // An ID of FFFF-FFFF is shown as an empty cell; any other report is shown as received.
    const std::string shown = core::contains(text, "FFFF-FFFF") ? std::string() : text;
    if (n >= 1 && n <= 16) {
        sGrid->setCell(1, n, fromBoard(shown));
        // Registration goes on with the next output. The grid's tag tells sGridSelectCell
        // that the program, not the user, moved the row; only this move can reach it, and
        // setting a property costs more than the rest of the report, so the tag is set
        // around the move alone.
        if (sGrid->row() == n && tag(btnDev) == 1) {
            setTag(sGrid, 1);
            // Wraps at the board's last output: on a VMA row 3 goes to 4 and row 4 back to 1,
            // while a VMB goes on to 16. The move happens only if the reported output is the
            // selected one.
            sGrid->setRow(n + 1 > count ? 1 : n + 1);
            setTag(sGrid, 0);
        }
    }
}

// Selecting a row tells the board only during registration; otherwise the selection just marks the
// output that the delete button will use.
void TfrmMain::sGridSelectCell(int, int row)
{
    if (tag(btnDev) == 1 && tag(sGrid) != 1)
        SendCommand(core::cmdSelect(row));
}

void TfrmMain::btnDevClick()
{
    if (!CanSend())
        return; // the mode would change without the board being told
    // The button's tag is the registration mode itself: 1 while it is on. RecvOut and
    // sGridSelectCell read it there.
    if (tag(btnDev) != 1) {
        setTag(btnDev, 1);
        setTextColor(btnDev, platform::clr::Red);
        btnDev->setText("登録中");
        sGrid->setRow(1);
        SendCommand("Mode:DEV");
    } else {
        setTag(btnDev, 0);
        setTextColor(btnDev, windowTextColor());
        btnDev->setText("登録");
        SendCommand("Mode:STD");
    }
}

void TfrmMain::btnDelClick()
{
    if (!CanSend())
        return;
    setTag(btnDel, 1);
    // Read once, before the question: a report arriving while the question is open may move the
    // row, and the command must name the same output as the text the user agreed to.
    const int row = sGrid->row();
    frmMsg->lblMsg->setText(QString::asprintf("OUT No.%02d ", row) + "を削除します。");
    if (frmMsg->Ask(TfrmMsg::Role::Delete))
        SendCommand(core::cmdDelete(row));
    setTag(btnDel, 0);
}

// ---------------------------------------------------------------- output mode

void TfrmMain::RecvOutMode(const std::string& text)
{
    const core::OutMode m = core::outMode(text);
    // The order must match the flags in m.on, which are taken by index.
    platform::ToggleSwitch* const sw[] = {tgswInvert, tgswMomentary, tgswRadioButton, tgswPulse};
    for (int i = 0; i < 4; ++i) {
        // With the tag at 1 a click raised by setOn is ignored, so the board's own state is not
        // sent back to it.
        setTag(sw[i], 1);
        sw[i]->setOn(m.on[std::size_t(i)]);
        setTag(sw[i], 0);
    }
    edtPulseTime->setText(QString::number(m.pulseTime));
}

// Returns true if the click could not be sent and was undone, in which case the caller must stop.
bool TfrmMain::RevertUnsent(platform::ToggleSwitch* sw)
{
    if (CanSend())
        return false;
    // The switch goes back: it must not show a state the board was never told.
    setTag(sw, 1);
    sw->setOn(!sw->isOn());
    setTag(sw, 0);
    return true;
}

void TfrmMain::SwitchClick(platform::ToggleSwitch* sw, const char* command)
{
    // The tag is tested first: when RevertUnsent flips the switch back, the click this raises ends
    // here instead of reverting again.
    if (tag(sw) != 0 || RevertUnsent(sw))
        return;
    // The switch has already changed, so its new state is what goes out: inverting turned on sends
    // "Oi:1", turned off "Oi:0".
    SendCommand(std::string(command) + (sw->isOn() ? "1" : "0"));
}

void TfrmMain::tgswInvertClick() { SwitchClick(tgswInvert, "Oi:"); }
void TfrmMain::tgswMomentaryClick() { SwitchClick(tgswMomentary, "Om:"); }
void TfrmMain::tgswRadioButtonClick() { SwitchClick(tgswRadioButton, "Or:"); }

// The number read from the box is written back, so that the box shows the time actually sent even
// if something else was typed.
void TfrmMain::PulseOn()
{
    const int v = core::pulseTimeFromBox(toBoard(edtPulseTime->text()));
    SendCommand(core::cmdPulseOn(v));
    edtPulseTime->setText(QString::number(v));
}

// Kept apart from SwitchClick because the command for on carries the time from the box.
void TfrmMain::tgswPulseClick()
{
    if (tag(tgswPulse) != 0 || RevertUnsent(tgswPulse))
        return;
    if (tgswPulse->isOn())
        PulseOn();
    else
        SendCommand("Op:0");
}

void TfrmMain::edtPulseTimeKeyPress(char key)
{
    // Enter sends a changed time at once only if the pulse is already on; otherwise it waits in
    // the box until the switch is turned on.
    if (key == 13 && tgswPulse->isOn() && CanSend())
        PulseOn();
}

// ---------------------------------------------------------------- monitor pane

void TfrmMain::sBarDblClick()
{
    if (pnlRecvBase->isVisible()) {
        pnlClock->hide();
        setTag(tmClock, 0);
        Splitter->hide();
        pnlRecvBase->hide();
        btnSend->hide();
        cmbSend->hide();
        ckTmLog->hide();
        // The minimum height of 480 used with the monitor has to come down before the window
        // shrinks, as resize() would stop at it. Opening goes the other way round: it grows first
        // and raises the minimum last.
        SetWindowLimits(0, 0, BoardModel == 1 ? 300 : 325, 0);
        SetClientHeight(BaseClientHeight());
    } else if (ComParam.PortOpen) {
        pnlClock->show();
        // Set before the direct call of tmClockTimer below, which stops the timer and starts it
        // again only if the tag is 1.
        setTag(tmClock, 1);
        tmClock->start();
        // Stamp lines with the real time from the first message on, not the design text.
        tmClockTimer();
        pnlRecvBase->move(0, sBar->y() - pnlRecvBase->height());
        Splitter->move(0, pnlRecvBase->y() - Splitter->height());
        pnlRecvBase->show();
        Splitter->show();
        btnSend->show();
        cmbSend->show();
        ckTmLog->show();
        // Adds the height of the pane and its splitter, 180 + 4 = 184 at design size, so the grid
        // keeps its room as far as the window's maximum height allows.
        SetClientHeight(ClientHeight() + Splitter->height() + pnlRecvBase->height());
        SetWindowLimits(0, 0, 480, 0);
    }
}

void TfrmMain::tmClockTimer()
{
    // The timer is restarted by hand on each tick, so after the pane sets the tag to 0 the next
    // tick is the last.
    tmClock->stop();
    const QString now = QDateTime::currentDateTime().toString("yyyy.MM.dd hh:mm:ss");
    if (now != pnlClock->caption())
        pnlClock->setCaption(now);
    if (tag(tmClock) == 1)
        tmClock->start();
}

void TfrmMain::btnSendClick()
{
    if (!CanSend())
        return;
    SendCommand(toBoard(cmbSend->currentText()));
    AddSendHistory();
}

void TfrmMain::AddSendHistory()
{
    const QString t = cmbSend->currentText();
    // The comparison is exact, so abc and ABC are separate entries, and a text sent again is not
    // listed twice.
    for (int i = 0; i < cmbSend->count(); ++i)
        if (cmbSend->itemText(i) == t)
            return;
    cmbSend->addItem(t);
}

// Enter in the text box only moves the focus to the send button; a second Enter there sends the
// text.
void TfrmMain::cmbSendKeyPress(char key)
{
    if (key == 13)
        btnSend->setFocus();
}

void TfrmMain::btnClearClick()
{
    memoRecv->clearLines();
    sBar->setPanelText(0, "");
}

// An open port alone is not enough: during a scan it may be just a candidate being probed.
bool TfrmMain::CanSend() const { return !Probing() && ComParam.PortOpen; }

// Without a usable link the text is dropped silently, so handlers that change the display first
// test CanSend() themselves.
void TfrmMain::SendCommand(const std::string& text)
{
    if (CanSend())
        SendText(text);
}

// ---------------------------------------------------------------- what the link shows

void TfrmMain::AppendLog(const QString& line)
{
    // The log is emptied as a whole, not trimmed: once it holds 5001 lines, the next one starts it
    // afresh.
    if (memoRecv->lineCount() > 5000)
        memoRecv->clearLines();
    // The timestamp is the clock panel's caption, not a new reading of the time, so it is only as
    // fresh as the last tick.
    memoRecv->add(ckTmLog->isChecked() ? pnlClock->caption() + " " + line : line);
}

void TfrmMain::ShowPortName(const QString& name) { sBar->setPanelText(0, name); }

void TfrmMain::ShowStatus(int panel, const QString& text) { sBar->setPanelText(panel, text); }

// Each kind of hint has its own slot, and an empty text clears just that one. The tooltip joins
// the slots in use, one per line, so clearing the link hint leaves a save failure readable.
void TfrmMain::ShowHint(Hint which, const QString& text)
{
    hints_[int(which)] = text;
    QStringList shown;
    for (const QString& h : hints_)
        if (!h.isEmpty())
            shown << h;
    sBar->setToolTip(shown.join('\n'));
}
