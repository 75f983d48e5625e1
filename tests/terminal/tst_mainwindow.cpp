// The main window as a user drives it: clicks and keys on its controls, what that sends
// at the far end of a pseudo-terminal, the board report handlers, and its sizes.
#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "Support.h"
#include "Text.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::string_literals;
// Registers std::string with Qt's meta-type system, which QTest::addColumn needs for columns of
// that type. Text on the board's line is kept as std::string and widget text as QString, so a
// QFETCH has to name the same type as its column.
Q_DECLARE_METATYPE(std::string)

namespace {
// Looks the lamp up by object name, with the output number in two digits: lamp("VMB", 7) finds
// "pnlVMB_07". Numbers start at 1. findChild gives null for a name that does not exist, and the
// callers use the result unchecked.
platform::LampPanel* lamp(const char* group, int n)
{
    return frmMain->findChild<platform::LampPanel*>(QString::asprintf("pnl%s_%02d", group, n));
}
// Draws the lamps as text with output 1 leftmost, the reverse of how the report's hex digits read
// in binary: "OUTPORT:05" lights outputs 1 and 3 and gives "1010". A lamp in any colour but red
// counts as '0'.
QString lamps(const char* group, int count)
{
    QString s;
    for (int n = 1; n <= count; ++n)
        s += lamp(group, n)->color() == platform::clr::Red ? '1' : '0';
    return s;
}
// Reads the ButtonText role, since the callers ask about push buttons.
QColor textColor(QWidget* w) { return w->palette().color(QPalette::ButtonText); }
const std::string kIdent = "VMB-EnOcean-C Ver.200718\r\n";
} // namespace

// QtTest runs init and cleanup around each data row, so every case has new windows, a new program
// folder and a new pseudo-terminal mapped as COM5. The test plays the board: what it writes to pty
// the terminal receives, and what the terminal sends it reads back. Tests about the line go
// through connectByButton first; others hand a report straight to frmMain's Recv methods, which
// needs no connection. Reads consume the line, so each test must take what it caused before it
// checks the next step.
class tst_mainwindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsCompact();
    void clientSizes_data();
    void clientSizes();
    void keepsDeviceColumnFitted();
    void connectsAndDisconnects();
    void lostLineShowsDisconnected();
    void noBoardSaysWhy_data();
    void noBoardSaysWhy();
    void connectsToNamedPort_data();
    void connectsToNamedPort();
    void identifiesBoard_data();
    void identifiesBoard();
    void boardTextIsNoAccelerator_data();
    void boardTextIsNoAccelerator();
    void fillsRegistry_data();
    void fillsRegistry();
    void registrationMovesOnWithoutSending_data();
    void registrationMovesOnWithoutSending();
    void lightsLamps_data();
    void lightsLamps();
    void mirrorsOutputModeSilently();
    void switchesSendCommands_data();
    void switchesSendCommands();
    void pulseTimeRules_data();
    void pulseTimeRules();
    void enterInPulseBox();
    void controlsNamedInWords();
    void registrationMode_data();
    void registrationMode();
    void registrationSendsEveryMove_data();
    void registrationSendsEveryMove();
    void burstLeavesFinalStateOnScreen();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void nothingSentDuringScan();
    void monitorPane();
    void sendHistory();
    void sendsCodePage932();
    void logClear();
    void quitSavesThenCloses();

private:
    void connectByButton();
    // Needs an open port: without one a double click on the status bar does nothing, as
    // monitorPane checks.
    void openPane();
    // Proves that nothing went out before: a marker sent now is the first thing to come.
    void expectNothingSent();
    // Declared before pty, so that even without cleanup the line is closed before the program
    // folder goes.
    std::unique_ptr<fx::ProgramDir> prog;
    std::unique_ptr<fx::Pty> pty;
};

// The port is mapped before the windows exist, so they start with COM5 already in the program
// folder. Waiting for exposure matters because the tests click on real controls and compare
// laid-out sizes.
void tst_mainwindow::init()
{
    prog = std::make_unique<fx::ProgramDir>();
    pty = std::make_unique<fx::Pty>();
    QVERIFY(prog->mapPort(5, pty->slavePath));
    fx::createWindows();
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
}

void tst_mainwindow::cleanup()
{
    // The windows go first, while the line and the program folder they work with still exist.
    fx::destroyWindows();
    pty.reset();
    prog.reset();
}

// The board's answer waits on the line; the scan finds it on COM5 and sends "Reset".
void tst_mainwindow::connectByButton()
{
    // Written before the click because the scan runs inside it: the port is checked right after
    // the click with no wait. A failed check returns only from this helper; the calling test runs
    // on with the failure recorded.
    pty->write(kIdent);
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(ComParam.PortOpen);
    // Comparing the whole text shows one probe, then one "Reset", and nothing else. It also
    // empties the line, so the caller's next read starts with what the caller does.
    QCOMPARE(pty->readUntil("Reset\r\n"), "Ver\r\nReset\r\n"s);
}

void tst_mainwindow::openPane()
{
    QVERIFY(fx::ui::doubleClick("sBar"));
    QVERIFY(frmMain->pnlRecvBase->isVisible());
}

void tst_mainwindow::expectNothingSent()
{
    // Bytes keep their order on the line, so a stray command would show in front of the marker, as
    // in "Op:0\r\nmarker\r\n". This needs no waiting time to prove silence, but it does need an
    // open port.
    SendText("marker");
    QCOMPARE(pty->readUntil("marker\r\n"), "marker\r\n"s);
}

void tst_mainwindow::startsCompact()
{
    QCOMPARE(frmMain->windowTitle(),
             QString("KORVEL Pelmora for VMA/VMB-EnOcean [ Ver.20200801 ]"));
    QVERIFY(!frmMain->gboxVMA->isVisible());
    QVERIFY(!frmMain->gboxVMB->isVisible());
    QVERIFY(!frmMain->gboxDevID->isEnabled());
    QVERIFY(!frmMain->gboxOutMode->isEnabled());
    QVERIFY(!frmMain->pnlRecvBase->isVisible());
    QVERIFY(!frmMain->pnlClock->isVisible());
    QCOMPARE(frmMain->pnlTop->height(), 33);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));
    QCOMPARE(frmMain->sGrid->cell(0, 0), QString("OUT No."));
    QCOMPARE(frmMain->sGrid->cell(1, 0), QString("Device ID"));
    // The grid is addressed column first, then row. Row 0 holds the headings, so outputs 1 to 16
    // are rows 1 to 16.
    for (int r = 1; r <= 16; ++r) {
        QCOMPARE(frmMain->sGrid->cell(0, r), QString::asprintf("%6d", r));
        QCOMPARE(frmMain->sGrid->cell(1, r), QString());
    }
    QCOMPARE(frmMain->sGrid->row(), 1);
    QCOMPARE(frmMain->client->size(), QSize(464, 170)); // the design client area
    QCOMPARE(frmMain->edtPulseTime->text(), QString("999"));
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM10"));
}

// The area below the menu bar, at the height each state arranges and at the limits a
// user can drag the window to.
void tst_mainwindow::clientSizes_data()
{
    // The arranged height grows with the top panel: 170 - 33 leaves 137 for the rest, so VMA gets
    // 105 + 137 = 242. VMB is the exception: it opens at 480, and its base height of 131 + 137 =
    // 268 appears only after the pane closes, as monitorPane checks. The pane adds 184.
    QTest::addColumn<std::string>("ident");
    QTest::addColumn<bool>("pane");
    QTest::addColumn<int>("topHeight");
    QTest::addColumn<int>("arranged");
    QTest::addColumn<int>("smallest");
    QTest::newRow("no board") << ""s << false << 33 << 170 << 170;
    QTest::newRow("VMA") << "VMA-EnOcean-C Ver.200718"s << false << 105 << 242 << 240;
    QTest::newRow("VMB") << "VMB-EnOcean-C Ver.200718"s << false << 131 << 480 << 265;
    QTest::newRow("VMA with pane")
        << "VMA-EnOcean-C Ver.200718"s << true << 105 << 242 + 184 << 420;
}

void tst_mainwindow::clientSizes()
{
    QFETCH(std::string, ident);
    QFETCH(bool, pane);
    QFETCH(int, topHeight);
    QFETCH(int, arranged);
    QFETCH(int, smallest);
    if (!ident.empty())
        frmMain->RecvVer(ident);
    // The pane opens only on a connected port, so this case goes through the scan, while the
    // others just hand over the identification.
    if (pane) {
        connectByButton();
        frmMain->RecvVer(ident); // the scan's "Reset" brought no board; this one says VMA
        openPane();
    }
    QCOMPARE(frmMain->pnlTop->height(), topHeight);
    // Both lamp groups take the same place in the top panel, whichever of them is shown.
    QCOMPARE(frmMain->gboxVMB->y(), frmMain->gboxVMA->y());
    QTRY_COMPARE(frmMain->client->size(), QSize(464, arranged));
    // The layout stacks without gaps: grid right below the top panel, above the bar.
    QCOMPARE(frmMain->sGrid->y(), topHeight);
    // With the pane open, the splitter and the pane lie between grid and bar, so the grid no
    // longer reaches it.
    if (!pane)
        QCOMPARE(frmMain->sGrid->y() + frmMain->sGrid->height(), frmMain->sBar->y());
    // Asking for far too little and then far too much makes the window stop at its own limits. The
    // sizes are polled because a resize may take effect only once events are processed.
    frmMain->resize(1, 1);
    QTRY_COMPARE(frmMain->client->size(), QSize(464, smallest));
    frmMain->resize(2000, 2000);
    QTRY_COMPARE(frmMain->client->size(), QSize(584, 540));
}

void tst_mainwindow::keepsDeviceColumnFitted()
{
    // At the design width the grid leaves the right panel its 228 pixels.
    QCOMPARE(frmMain->sGrid->width(), 236);
    // The device column takes what is left of the grid: 236 - 54 for the number column - 24 = 158.
    // At a window width of 560 the grid is 332 wide and the column 254.
    QCOMPARE(frmMain->sGrid->colWidth(1), 158);
    frmMain->resize(560, frmMain->height());
    QTRY_COMPARE(frmMain->sGrid->width(), 560 - 228);
    QCOMPARE(frmMain->sGrid->colWidth(1), frmMain->sGrid->width() - 54 - 24);
    QCOMPARE(frmMain->sGrid->colWidth(0), 54);
}

void tst_mainwindow::connectsAndDisconnects()
{
    QSignalSpy selected(frmMain->sGrid, &platform::StringGrid::selectCell);
    frmMain->sGrid->setRow(4);
    connectByButton();
    QCOMPARE(frmMain->btnConnect->text(), QString("接続中"));
    QCOMPARE(textColor(frmMain->btnConnect), platform::clr::Blue);
    QVERIFY(frmMain->gboxDevID->isEnabled());
    QVERIFY(frmMain->gboxOutMode->isEnabled());
    QCOMPARE(frmMain->sGrid->row(), 1); // the grid was cleared, row 1 selected
    // One signal comes from setRow(4) above, the other from the return to row 1 on connecting.
    // Clearing the grid therefore reports its selection once, not once for each cell.
    QCOMPARE(selected.size(), 2);
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM5"));

    // The same button closes an open port.
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));
    // Disconnected, the button's text has the application's ordinary WindowText colour, although
    // it is read back through the button's ButtonText role.
    QCOMPARE(textColor(frmMain->btnConnect), QApplication::palette().color(QPalette::WindowText));
    QVERIFY(!frmMain->gboxDevID->isEnabled());
    QVERIFY(!frmMain->gboxOutMode->isEnabled());
}

// However the port closes, the button stops claiming a connection and the controls
// that send are shut; the lamps and the grid stay as they were.
void tst_mainwindow::lostLineShowsDisconnected()
{
    connectByButton();
    // Gives the test a visible lamp group and a filled cell, so that it can tell "left as they
    // were" from "cleared" after the line is lost.
    frmMain->RecvVer("VMB-EnOcean-C Ver.200718");
    frmMain->RecvOut("OUT:02 0412ABCD");
    fx::ModalText box;
    pty->hangUp();
    // The loss is noticed some time after the hang-up, hence the polling. The box watcher is
    // created before hangUp so that it is in place when the message appears.
    QTRY_VERIFY(!box.text.isEmpty());
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));
    QCOMPARE(textColor(frmMain->btnConnect), QApplication::palette().color(QPalette::WindowText));
    QVERIFY(!frmMain->gboxDevID->isEnabled());
    QVERIFY(!frmMain->gboxOutMode->isEnabled());
    QVERIFY(frmMain->gboxVMB->isVisible());
    QCOMPARE(frmMain->sGrid->cell(1, 2), QString("OUT:02 0412ABCD"));

    // Clicks that would send change nothing.
    fx::ui::click("btnDev");
    // The results of these clicks are left unchecked on purpose: the groups are disabled, and what
    // counts is that button and switch keep their state.
    fx::ui::click("tgswInvert");
    QCOMPARE(frmMain->btnDev->text(), QString("登録"));
    QVERIFY(!frmMain->tgswInvert->isOn());

    // The next click connects again, and the groups open with the port.
    pty = std::make_unique<fx::Pty>();
    // The new pseudo-terminal can have another device path, so COM5 has to be pointed at it before
    // the next scan.
    QVERIFY(prog->mapPort(5, pty->slavePath));
    connectByButton();
    QCOMPARE(frmMain->btnConnect->text(), QString("接続中"));
    QVERIFY(frmMain->gboxDevID->isEnabled());
    QVERIFY(frmMain->gboxOutMode->isEnabled());
}

// A click that finds no board says why in panel 1 when the user can do something about
// it; the next scan that finds the board clears it.
void tst_mainwindow::noBoardSaysWhy_data()
{
    QTest::addColumn<bool>("portThere");
    QTest::addColumn<QString>("why");
    QTest::newRow("no serial port")
        << false << "No serial port found: plug in the board's USB cable";
    QTest::newRow("a silent port") << true << "";
}

void tst_mainwindow::noBoardSaysWhy()
{
    QFETCH(bool, portThere);
    QFETCH(QString, why);
    // init has already mapped COM5, so the case without a port has to take it away again.
    if (!portThere)
        prog->unmapPort(5);
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmMain->sBar->panelText(1), why);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));
    // A port that exists but stays silent gets exactly one probe. Draining it here also matters
    // for later: connectByButton expects its own "Ver" to be the first text on the line.
    QCOMPARE(pty->drain(), portThere ? "Ver\r\n"s : ""s);

    QVERIFY(prog->mapPort(5, pty->slavePath));
    connectByButton();
    QCOMPARE(frmMain->sBar->panelText(1), QString());
}

// The port the command line names: connected as by the button, without the scan; one
// that does not open is reported and leaves the settings as they were.
void tst_mainwindow::connectsToNamedPort_data()
{
    // An empty name stands for the device path. QtTest calls the data function before init, when
    // no pseudo-terminal exists yet, so the path can be filled in only by the test itself.
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("opens");
    QTest::newRow("device path") << "" << true;
    QTest::newRow("COM name") << "COM5" << true;
    QTest::newRow("not there") << "COM7" << false;
}

void tst_mainwindow::connectsToNamedPort()
{
    QFETCH(QString, port);
    QFETCH(bool, opens);
    const std::string name = port.isEmpty() ? pty->slavePath : port.toStdString();
    // Set to a name that no row uses: the case that fails to open must find "COM1" still there,
    // and the cases that open must have replaced it.
    ComParam.PortName = "COM1";
    frmMain->sGrid->setCell(1, 3, "OUT:03 0412ABCD");
    fx::ModalText box;
    frmMain->ConnectTo(name);
    QCOMPARE(bool(ComParam.PortOpen), opens);
    QCOMPARE(frmMain->btnConnect->text(), QString(opens ? "接続中" : "接続"));
    QCOMPARE(frmMain->gboxDevID->isEnabled(), opens);
    if (opens) {
        QCOMPARE(ComParam.PortName, name);
        QCOMPARE(frmMain->sGrid->cell(1, 3), QString());     // cleared as after a scan
        QCOMPARE(pty->readUntil("Reset\r\n"), "Reset\r\n"s); // no probe before it
    } else {
        QTRY_COMPARE(box.text, QString("COM Open|INVALID HANDLE"));
        QCOMPARE(ComParam.PortName, "COM1"s);
    }
}

void tst_mainwindow::identifiesBoard_data()
{
    // The model number the text should lead to: 1 for VMA, 2 for VMB, 0 when neither word occurs
    // in it.
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("model");
    QTest::newRow("VMA") << "VMA-EnOcean-C Ver.200718"s << 1;
    QTest::newRow("VMB") << "VMB-EnOcean-C Ver.210101"s << 2;
    QTest::newRow("no model word") << "Ver 1.0 ready"s << 0;
}

void tst_mainwindow::identifiesBoard()
{
    QFETCH(std::string, text);
    QFETCH(int, model);
    // Moved away from row 1 first, because an identification selects row 1 again, even one that
    // names no model.
    frmMain->sGrid->setRow(5);
    frmMain->RecvVer(text);
    QCOMPARE(BoardModel, model);
    QCOMPARE(frmMain->sGrid->row(), 1);
    const QString caption = QString::fromStdString(text);
    // Compared as a yes or no in both directions: the group of the reported model must carry the
    // text, and the other group must not.
    QCOMPARE(frmMain->gboxVMA->title() == caption, model == 1);
    QCOMPARE(frmMain->gboxVMB->title() == caption, model == 2);
    // Text without a model word leaves the VMA group with the title it was designed with.
    if (model == 0)
        QCOMPARE(frmMain->gboxVMA->title(), QString("VMA-EnOcean-C Ver.200718"));
}

// The board's own words are the lamp group's title, every '&' and '<' of them.
void tst_mainwindow::boardTextIsNoAccelerator_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("VMB, ampersand") << "VMB-EnOcean-C A&B Ver.200718"s;
    QTest::newRow("VMA, markup and entity") << "VMA-EnOcean-C <b>x</b> &amp; Ver.1"s;
}

void tst_mainwindow::boardTextIsNoAccelerator()
{
    QFETCH(std::string, text);
    connectByButton();
    // Sent over the line and not handed to RecvVer, so the text passes through the receiving side
    // as a real answer does.
    pty->write(text + "\r\n"); // the board's answer to "Reset"
    QGroupBox* group = core::contains(text, "VMA") ? frmMain->gboxVMA : frmMain->gboxVMB;
    QTRY_VERIFY(group->isVisible());
    const QString shown = QString::fromStdString(text);
    // A group box takes '&' in its title as a shortcut mark, so title() may differ from what the
    // user reads. The accessible name has the marks resolved and must equal the board's text.
    QCOMPARE(QAccessible::queryAccessibleInterface(group)->text(QAccessible::Name), shown);
    // Left as a shortcut mark, "A&B" would make Alt+B the group's key.
    QVERIFY(QKeySequence::mnemonic(group->title()).isEmpty());
}

void tst_mainwindow::fillsRegistry_data()
{
    // Row 0 is the heading, which the loops in the test never visit, so it means that no cell may
    // change. An empty cell text means the report clears that row.
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("cell");
    QTest::newRow("registered") << "OUT:03 0412ABCD"s << 3 << "OUT:03 0412ABCD";
    QTest::newRow("none registered") << "OUT:03 FFFF-FFFF"s << 3 << "";
    QTest::newRow("FFFF-FFFF anywhere") << "OUT:04 x FFFF-FFFF y"s << 4 << "";
    QTest::newRow("17 ignored") << "OUT:17 0412ABCD"s << 0 << "";
    QTest::newRow("00 ignored") << "OUT:00 0412ABCD"s << 0 << "";
    QTest::newRow("no number ignored") << "OUT:ab 0412ABCD"s << 0 << "";
}

void tst_mainwindow::fillsRegistry()
{
    QFETCH(std::string, text);
    QFETCH(int, row);
    QFETCH(QString, cell);
    // Filling each row first makes a cleared cell different from one that was not touched, and
    // shows a report landing in the wrong row.
    for (int r = 1; r <= 16; ++r)
        frmMain->sGrid->setCell(1, r, "old");
    frmMain->RecvOut(text);
    for (int r = 1; r <= 16; ++r)
        QCOMPARE(frmMain->sGrid->cell(1, r), r == row ? cell : QString("old"));
}

void tst_mainwindow::registrationMovesOnWithoutSending_data()
{
    // VMA has 4 outputs and VMB 16, so after row 4 the selection returns to 1 on VMA but goes on
    // to 5 on VMB.
    QTest::addColumn<std::string>("ident");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("next");
    QTest::newRow("VMA 4 wraps") << "VMA-EnOcean"s << 4 << 1;
    QTest::newRow("VMB 16 wraps") << "VMB-EnOcean"s << 16 << 1;
    QTest::newRow("VMB 4 moves on") << "VMB-EnOcean"s << 4 << 5;
}

void tst_mainwindow::registrationMovesOnWithoutSending()
{
    QFETCH(std::string, ident);
    QFETCH(int, selected);
    QFETCH(int, next);
    connectByButton();
    // The identification comes before the button because it selects row 1; entering registration
    // mode from there sends "Mode:DEV" with no "Dno" in front.
    frmMain->RecvVer(ident + " Ver.1");
    QVERIFY(fx::ui::click("btnDev"));
    QVERIFY(fx::ui::clickRow("sGrid", selected));
    // Output numbers on the line start at 0: row 16 goes out as "Dno:15".
    QCOMPARE(pty->readUntil("Mode:DEV\r\n" + ("Dno:" + core::zeroPad(selected - 1, 2)) + "\r\n"),
             "Mode:DEV\r\nDno:" + core::zeroPad(selected - 1, 2) + "\r\n");
    // The report for the selected output moves the selection on. Unlike a click on a row, this
    // move must send no "Dno", which the check at the end proves.
    frmMain->RecvOut("OUT:" + core::zeroPad(selected, 2) + " 0412ABCD");
    QCOMPARE(frmMain->sGrid->row(), next);
    // A report for another output leaves the selection.
    frmMain->RecvOut("OUT:09 0412ABCD");
    QCOMPARE(frmMain->sGrid->row(), next);
    expectNothingSent();
}

void tst_mainwindow::lightsLamps_data()
{
    // The expected row is the highest output that is on, since the selection passes through the
    // lit outputs from the lowest up: 8001 is outputs 1 and 16 and ends on 16. A report that is
    // not hex moves nothing, so the row stays at the 7 set by the test.
    QTest::addColumn<int>("model");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("vma");
    QTest::addColumn<QString>("vmb");
    QTest::addColumn<int>("row");
    QTest::newRow("VMA 0F") << 1 << "OUTPORT:0F"s
                            << "1111" << QString(16, '0') << 4;
    QTest::newRow("VMA 05") << 1 << "OUTPORT:05"s
                            << "1010" << QString(16, '0') << 3;
    QTest::newRow("VMB 8001") << 2 << "OUTPORT:8001"s
                              << "0000"
                              << "1000000000000001" << 16;
    QTest::newRow("no model reads VMB") << 0 << "OUTPORT:0003"s
                                        << "0000"
                                        << "1100000000000000" << 2;
    QTest::newRow("not hex all off") << 2 << "OUTPORT:zz"s
                                     << "0000" << QString(16, '0') << 7;
}

void tst_mainwindow::lightsLamps()
{
    QFETCH(int, model);
    QFETCH(std::string, text);
    QFETCH(QString, vma);
    QFETCH(QString, vmb);
    QFETCH(int, row);
    if (model)
        frmMain->RecvVer(model == 1 ? "VMA-EnOcean" : "VMB-EnOcean");
    frmMain->RecvOutPort("OUTPORT:FFFF"); // all on first, so "off" is seen
    // The report with all outputs on has moved the selection too, so it is put on a known row
    // before the report under test.
    frmMain->sGrid->setRow(7);
    frmMain->RecvOutPort(text);
    if (model == 1)
        QCOMPARE(lamps("VMA", 4), vma);
    else
        QCOMPARE(lamps("VMB", 16), vmb);
    QCOMPARE(frmMain->sGrid->row(), row);
}

void tst_mainwindow::mirrorsOutputModeSilently()
{
    connectByButton();
    // The four digits are invert, momentary, radio button and pulse, in that order, and the number
    // after the comma is the pulse time.
    frmMain->RecvOutMode("OUTMODE:1010,250");
    QVERIFY(frmMain->tgswInvert->isOn());
    QVERIFY(!frmMain->tgswMomentary->isOn());
    QVERIFY(frmMain->tgswRadioButton->isOn());
    QVERIFY(!frmMain->tgswPulse->isOn());
    QCOMPARE(frmMain->edtPulseTime->text(), QString("250"));
    frmMain->RecvOutMode("OUTMODE:0101");
    QVERIFY(frmMain->tgswPulse->isOn());
    // A report without a time puts 30 in the box; the 250 from the report before does not stay.
    QCOMPARE(frmMain->edtPulseTime->text(), QString("30"));
    QCOMPARE(platform::tag(frmMain->tgswPulse), 0);
    // Setting the switches from a report must not count as the user switching them, or the board
    // would get its own settings back as commands.
    expectNothingSent();
}

void tst_mainwindow::switchesSendCommands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::string>("on");
    QTest::addColumn<std::string>("off");
    QTest::newRow("invert") << "tgswInvert"
                            << "Oi:1\r\n"s
                            << "Oi:0\r\n"s;
    QTest::newRow("momentary") << "tgswMomentary"
                               << "Om:1\r\n"s
                               << "Om:0\r\n"s;
    QTest::newRow("radio") << "tgswRadioButton"
                           << "Or:1\r\n"s
                           << "Or:0\r\n"s;
    QTest::newRow("pulse") << "tgswPulse"
                           << "Op:1,030\r\n"s
                           << "Op:0\r\n"s;
}

void tst_mainwindow::switchesSendCommands()
{
    QFETCH(QString, name);
    QFETCH(std::string, on);
    QFETCH(std::string, off);
    connectByButton();
    // Replaces the initial 999, so that the pulse row also shows the padding to three digits. The
    // time goes out only when pulse is switched on; "Op:0" has none.
    frmMain->edtPulseTime->setText("30");
    QVERIFY(fx::ui::click(name));
    QVERIFY(frmMain->findChild<platform::ToggleSwitch*>(name)->isOn());
    QCOMPARE(pty->readUntil("\r\n"), on);
    QVERIFY(fx::ui::click(name));
    QCOMPARE(pty->readUntil("\r\n"), off);
}

void tst_mainwindow::pulseTimeRules_data()
{
    // The correction happens when pulse is switched on, not while typing: 3 is raised to 5, and
    // letters become 30. Three digits is a least width and not a limit, so 42 is sent as 042 but
    // 1500 in full. The box shows the corrected number without the zeros.
    QTest::addColumn<QString>("box");
    QTest::addColumn<std::string>("sent");
    QTest::addColumn<QString>("after");
    QTest::newRow("below 5") << "3"
                             << "Op:1,005\r\n"s
                             << "5";
    QTest::newRow("letters") << "abc"
                             << "Op:1,030\r\n"s
                             << "30";
    QTest::newRow("four digits") << "1500"
                                 << "Op:1,1500\r\n"s
                                 << "1500";
    QTest::newRow("padded") << "42"
                            << "Op:1,042\r\n"s
                            << "42";
}

void tst_mainwindow::pulseTimeRules()
{
    QFETCH(QString, box);
    QFETCH(std::string, sent);
    QFETCH(QString, after);
    connectByButton();
    frmMain->edtPulseTime->clear();
    QVERIFY(fx::ui::type("edtPulseTime", box));
    QVERIFY(fx::ui::click("tgswPulse"));
    QCOMPARE(pty->readUntil("\r\n"), sent);
    QCOMPARE(frmMain->edtPulseTime->text(), after);
}

void tst_mainwindow::enterInPulseBox()
{
    connectByButton();
    frmMain->edtPulseTime->clear();
    QVERIFY(fx::ui::type("edtPulseTime", "77"));
    QVERIFY(fx::ui::key("edtPulseTime", Qt::Key_Return)); // pulse off: Enter only edits
    expectNothingSent();
    // A report turns pulse on without sending, so the next command on the line can come only from
    // the Enter key.
    frmMain->RecvOutMode("OUTMODE:0001,77"); // the board reports pulse on
    QVERIFY(fx::ui::key("edtPulseTime", Qt::Key_Return));
    QCOMPARE(pty->readUntil("\r\n"), "Op:1,077\r\n"s);
}

// A screen reader names every control in words, not by its internal name.
void tst_mainwindow::controlsNamedInWords()
{
    // Joined into one string so that a failure prints the names of the controls concerned.
    QCOMPARE(fx::controlsWithoutWords(frmMain).join(", "), QString());
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(frmMain->edtPulseTime);
    QVERIFY(box);
    QCOMPARE(box->text(QAccessible::Name), QString("Pulse time (mS)")); // not "Output Mode"
}

void tst_mainwindow::registrationMode_data()
{
    // Entering registration mode always starts at output 1. From row 5 the selection has to move,
    // which sends "Dno:00" before the mode command; on row 1 there is no move and only "Mode:DEV"
    // goes out.
    QTest::addColumn<int>("selected");
    QTest::addColumn<std::string>("sent");
    QTest::newRow("row 5 selects output 1") << 5 << "Dno:00\r\nMode:DEV\r\n"s;
    QTest::newRow("row 1 already") << 1 << "Mode:DEV\r\n"s;
}

void tst_mainwindow::registrationMode()
{
    QFETCH(int, selected);
    QFETCH(std::string, sent);
    connectByButton();
    QVERIFY(fx::ui::clickRow("sGrid", selected));
    QCOMPARE(frmMain->sGrid->row(), selected);
    expectNothingSent(); // registration off: selecting sends nothing
    QVERIFY(fx::ui::click("btnDev"));
    QCOMPARE(frmMain->btnDev->text(), QString("登録中"));
    QCOMPARE(textColor(frmMain->btnDev), platform::clr::Red);
    QCOMPARE(pty->readUntil("Mode:DEV\r\n"), sent);
    // With registration on, a click on a row does send: row 9 is output number 8 on the line.
    QVERIFY(fx::ui::clickRow("sGrid", 9));
    QCOMPARE(pty->readUntil("\r\n"), "Dno:08\r\n"s);
    QVERIFY(fx::ui::click("btnDev"));
    QCOMPARE(frmMain->btnDev->text(), QString("登録"));
    QCOMPARE(pty->readUntil("\r\n"), "Mode:STD\r\n"s);
}

// Reports that reach the window together still move the row one by one, and in
// registration mode every move tells the board, in the order of the reports.
void tst_mainwindow::registrationSendsEveryMove_data()
{
    // Registration starts on row 1. In the first set 0004 moves to row 3 (Dno:02), its repeat
    // moves nothing, and 0010, 0001 and 8000 give 04, 00 and 15. In the second, 0112 is outputs 2,
    // 5 and 9, so three moves, and 0100 finds row 9 already selected. In the third, "OUT:04" moves
    // the selection from row 4 to 5 without sending, so the next 0008 has to go back to row 4 and
    // sends "Dno:03" again.
    QTest::addColumn<std::string>("reports");
    QTest::addColumn<std::string>("sent");
    QTest::newRow("one output a report")
        << "OUTPORT:0004\r\nOUTPORT:0004\r\nOUTPORT:0010\r\nOUTPORT:0001\r\nOUTPORT:8000\r\n"s
        << "Dno:02\r\nDno:04\r\nDno:00\r\nDno:15\r\n"s;
    QTest::newRow("several outputs in a report, lowest first")
        << "OUTPORT:0112\r\nOUTPORT:0100\r\n"s
        << "Dno:01\r\nDno:04\r\nDno:08\r\n"s;
    QTest::newRow("the registered output moves on silently")
        << "OUTPORT:0008\r\nOUT:04 0x0412AB04\r\nOUTPORT:0008\r\n"s
        << "Dno:03\r\nDno:03\r\n"s;
}

void tst_mainwindow::registrationSendsEveryMove()
{
    QFETCH(std::string, reports);
    QFETCH(std::string, sent);
    connectByButton();
    // Makes all 16 outputs valid; it must come before the button, as it selects row 1.
    frmMain->RecvVer("VMB-EnOcean-C Ver.200718");
    QVERIFY(fx::ui::click("btnDev"));
    QCOMPARE(pty->readUntil("Mode:DEV\r\n"), "Mode:DEV\r\n"s);
    pty->write(reports); // one write: the receive thread reads them in as few passes as it can
    QCOMPARE(pty->readUntil(sent), sent);
    expectNothingSent();
}

// A flood of board reports is painted once a while; once it is over, the screen shows the
// lamps and the grid's current row as the last reports left them.
void tst_mainwindow::burstLeavesFinalStateOnScreen()
{
    // The checks below compare what really is on the screen, so they are skipped on platforms
    // other than xcb.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("reads the screen's pixels (run under xvfb-run with the xcb platform)");
    connectByButton();
    frmMain->RecvVer("VMB-EnOcean-C Ver.200718");
    std::string burst;
    // 6000 lines, each pair lighting one output alone and then registering that same output, so
    // lamps, cells and selection keep changing until the end.
    for (int i = 0; i < 3000; ++i) {
        burst += QString::asprintf("OUTPORT:%04X\r\n", 1u << (i % 16)).toStdString();
        burst += QString::asprintf("OUT:%02d 0x0412%04X\r\n", i % 16 + 1, i).toStdString();
    }
    const unsigned finalMask = 0x0A05; // outputs 1, 3, 10 and 12: row 12
    burst += QString::asprintf("OUTPORT:%04X\r\nOUT:07 0x0412FFFE\r\n", finalMask).toStdString();
    pty->write(burst);
    // This is the last line of the burst, and its value occurs nowhere earlier: the loop's highest
    // is 2999, or 0BB7. Once the cell shows it, the reports before it are handled too, so the row
    // can be checked without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->sGrid->cell(1, 7), QString("OUT:07 0x0412FFFE"), 10000);
    QCOMPARE(frmMain->sGrid->row(), 12);

    // Takes the pixels from the screen. Grabbing the widget would paint it anew and hide an update
    // that never arrived.
    const auto onScreen = [](QWidget* w) {
        const QPoint at = w->mapTo(frmMain, QPoint(0, 0));
        return frmMain->screen()
            ->grabWindow(frmMain->winId(), at.x(), at.y(), w->width(), w->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    for (int n = 1; n <= 16; ++n) {
        const QColor want =
            finalMask & (1u << (n - 1)) ? platform::clr::Red : platform::clr::Silver;
        QTRY_COMPARE(onScreen(lamp("VMB", n)).pixelColor(3, 3), want);
    }
    QWidget* cells = frmMain->sGrid->viewport();
    // currentRow counts from 0 without the heading, so row 12 is 11 here.
    QTRY_COMPARE(frmMain->sGrid->currentRow(), 11);
    // Here the widget is painted anew on purpose: the screen must come to equal that picture. Both
    // are converted to one format because images of different formats do not compare equal.
    QTRY_COMPARE(onScreen(cells), cells->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void tst_mainwindow::deleteConfirmation_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<std::string>("sent");
    QTest::newRow("delete") << true << "Del:06\r\n"s;
    QTest::newRow("cancel") << false << ""s;
}

void tst_mainwindow::deleteConfirmation()
{
    QFETCH(bool, confirm);
    QFETCH(std::string, sent);
    connectByButton();
    QVERIFY(fx::ui::clickRow("sGrid", 7));
    QString shown;
    bool clicked = false;
    // Set up before the click because the delete button returns only when the dialog is closed.
    // The button's tag is read while the dialog is open, where it must be 1, and checked to be 0
    // again afterwards.
    fx::ModalAnswer answer([&](QWidget* w) {
        shown = w->windowTitle() + "|" + frmMsg->lblMsg->text() + "|" + frmMsg->btnStart->text() +
                "|" + frmMsg->btnCancel->text() + "|" +
                QString::number(platform::tag(frmMain->btnDel));
        clicked = fx::ui::click(confirm ? "btnStart" : "btnCancel");
    });
    QVERIFY(fx::ui::click("btnDel"));
    // Without this, a dialog that never appeared could pass for a cancelled one.
    QVERIFY(clicked);
    QCOMPARE(shown, QString("Download|OUT No.07 を削除します。|Delete|Cancel|1"));
    QCOMPARE(platform::tag(frmMain->btnDel), 0);
    SendText("marker");
    // The marker serves both cases: after a cancel it must come first, after a delete "Del:06"
    // stands before it, row 7 counted from 0.
    QCOMPARE(pty->readUntil("marker\r\n"), sent + "marker\r\n");
    QCOMPARE(frmMain->sGrid->cell(1, 7), QString()); // the grid waits for the board's report
}

// While a scan has a candidate port open, nothing the user does goes to it: not the
// grid's selection in registration mode, not the controls the closed port shut.
void tst_mainwindow::nothingSentDuringScan()
{
    connectByButton();
    // Registration mode stays on when the line is lost, so a click on a row during the scan would
    // send a "Dno" if the scan did not hold it back.
    QVERIFY(fx::ui::click("btnDev"));
    QCOMPARE(pty->readUntil("Mode:DEV\r\n"), "Mode:DEV\r\n"s);
    ShowErrors = false; // the lost line's box is another test's
    pty->hangUp();
    QTRY_VERIFY(!ComParam.PortOpen);

    fx::Pty stranger;
    // The scan must meet a port that never answers, and COM5 is taken away so that it finds no
    // other. The port then stays open for a while as a mere candidate.
    QVERIFY(prog->mapPort(3, stranger.slavePath));
    prog->unmapPort(5);
    const bool invertBefore = frmMain->tgswInvert->isOn();
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    // The timer fires while the click below is still scanning, because the scan lets events
    // through. It acts once, and only when COM3 is open and being probed; earlier or later the
    // clicks would prove nothing.
    connect(&poll, &QTimer::timeout, [&] {
        if (acted || !Probing() || !ComParam.PortOpen || ComParam.PortName != "COM3")
            return;
        acted = true;
        poll.stop();
        fx::ui::click("tgswInvert");
        fx::ui::click("tgswPulse");
        fx::ui::clickRow("sGrid", 6);
        fx::ui::click("btnDev");
    });
    poll.start();
    QVERIFY(fx::ui::click("btnConnect"));
    // Shows that the clicks did fall within the scan; otherwise the checks below would pass
    // without having tested anything.
    QVERIFY(acted);
    QVERIFY(!ComParam.PortOpen); // the stranger never answered; the scan is over
    QCOMPARE(stranger.drain(), "Ver\r\n"s);
    QCOMPARE(frmMain->tgswInvert->isOn(), invertBefore);
    QVERIFY(!frmMain->tgswPulse->isOn());
    QCOMPARE(frmMain->btnDev->text(), QString("登録中"));
}

void tst_mainwindow::monitorPane()
{
    QVERIFY(fx::ui::doubleClick("sBar"));
    QVERIFY(!frmMain->pnlRecvBase->isVisible()); // not connected: nothing happens

    connectByButton();
    frmMain->RecvVer("VMA-EnOcean-C Ver.200718");
    openPane();
    QVERIFY(frmMain->Splitter->isVisible());
    QVERIFY(frmMain->pnlClock->isVisible());
    QVERIFY(frmMain->ckTmLog->isVisible());
    QVERIFY(frmMain->cmbSend->isVisible());
    QCOMPARE(platform::tag(frmMain->tmClock), 1);
    // Checked without a wait: opening the pane must itself replace the designed caption with the
    // time, not leave it to a later tick.
    QVERIFY(frmMain->pnlClock->caption() != QString("2020.07.19 23:45:56"));
    QTRY_COMPARE(frmMain->pnlRecvBase->y() + frmMain->pnlRecvBase->height(), frmMain->sBar->y());
    // Together with the line above this fixes the order from the top: splitter, pane, status bar,
    // with no gaps.
    QCOMPARE(frmMain->Splitter->y() + frmMain->Splitter->height(), frmMain->pnlRecvBase->y());

    QVERIFY(fx::ui::doubleClick("sBar"));
    QVERIFY(!frmMain->pnlRecvBase->isVisible());
    QVERIFY(!frmMain->pnlClock->isVisible());
    QCOMPARE(platform::tag(frmMain->tmClock), 0);
    QTRY_COMPARE(frmMain->ClientHeight(), 242);

    // On a VMB board closing the pane also shrinks to the base height, not to 480.
    frmMain->RecvVer("VMB-EnOcean-C Ver.200718");
    // The identification arranges the VMB board at 480 again; closing the pane then goes to 268,
    // which is 170 plus the 98 by which the top panel has grown. Dragging can still take it down
    // to 265.
    QCOMPARE(frmMain->ClientHeight(), 480);
    openPane();
    QVERIFY(fx::ui::doubleClick("sBar"));
    QTRY_COMPARE(frmMain->ClientHeight(), 268);
    frmMain->resize(frmMain->width(), 1);
    QTRY_COMPARE(frmMain->ClientHeight(), 265);
}

void tst_mainwindow::sendHistory()
{
    connectByButton();
    openPane();
    // The repeated "abc" is sent again but kept once, while "ABC" is an entry of its own because
    // case counts: three lines go out and two entries remain.
    for (const char* t : {"abc", "abc", "ABC"}) {
        frmMain->cmbSend->setEditText("");
        QVERIFY(fx::ui::type("cmbSend", t));
        QVERIFY(fx::ui::click("btnSend"));
    }
    QCOMPARE(frmMain->cmbSend->count(), 2);
    QCOMPARE(pty->readUntil("ABC\r\n"), "abc\r\nabc\r\nABC\r\n"s);

    // Enter moves on to the button, it does not send; Enter on the button does.
    frmMain->cmbSend->setEditText("");
    QVERIFY(fx::ui::type("cmbSend", "xyz"));
    QVERIFY(fx::ui::key("cmbSend", Qt::Key_Return));
    QTRY_VERIFY(frmMain->btnSend->hasFocus());
    expectNothingSent();
    // Sent straight to the button, which has the focus after the first Enter.
    QTest::keyClick(frmMain->btnSend, Qt::Key_Return);
    QCOMPARE(pty->readUntil("\r\n"), "xyz\r\n"s);
}

// Typed text goes out in code page 932, board text comes in from it; a character the
// code page lacks goes out as "?".
void tst_mainwindow::sendsCodePage932()
{
    connectByButton();
    openPane();
    frmMain->cmbSend->setEditText("");
    QVERIFY(fx::ui::type("cmbSend", "日本語①😀"));
    QCOMPARE(frmMain->cmbSend->currentText(), QString("日本語①😀"));
    QVERIFY(fx::ui::click("btnSend"));
    // Three kanji and the circled digit take two bytes each. The emoji is two UTF-16 units in the
    // box but one character, so it must become a single "?".
    QCOMPARE(pty->readUntil("\r\n"), "\x93\xfa\x96\x7b\x8c\xea\x87\x40?\r\n"s);

    pty->write("\x93\xfa\x96\x7b \xb1\xb2\r\n"); // two-byte kanji, then half-width kana
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1);
    QCOMPARE(frmMain->memoRecv->lineAt(0), QString("日本 ｱｲ"));
    // The identification passes through the same conversion, so the title shows the katakana and
    // not the raw bytes.
    pty->write("VMA-EnOcean-C \x83\x65\x83\x58\x83\x67 Ver.1\r\n");
    QTRY_COMPARE(frmMain->gboxVMA->title(), QString("VMA-EnOcean-C テスト Ver.1"));
}

void tst_mainwindow::logClear()
{
    connectByButton();
    openPane();
    // Put into the log directly, so the test does not depend on anything being received.
    frmMain->memoRecv->add("x");
    QVERIFY(fx::ui::click("btnClear"));
    QCOMPARE(frmMain->memoRecv->lineCount(), 0);
    // Clearing the log also empties panel 0, which showed the port name after connecting.
    QCOMPARE(frmMain->sBar->panelText(0), QString());
}

void tst_mainwindow::quitSavesThenCloses()
{
    connectByButton();
    frmMain->mmQuit->trigger();
    QVERIFY(!frmMain->isVisible());
    QVERIFY(!ComParam.PortOpen);
    QVERIFY(QFile::exists(QString::fromStdString(SettingsFileName())));
    // Emptied so that the name found after LoadSettings can come only from the file written on
    // quitting.
    ComParam.PortName.clear();
    LoadSettings();
    QCOMPARE(ComParam.PortName, "COM5"s);
}

// Supplies main with an application object for the widgets. The include after it is needed because
// a Q_OBJECT class defined in a .cpp file must have its generated code compiled with it.
QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
