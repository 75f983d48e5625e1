// Working with a board end to end: the virtual board on a pseudo-terminal mapped as a COM
// port, driven through the main window as a technician would.
#include "BoardSim.h"
#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "Support.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

using namespace std::string_literals;

using fx::Board;

namespace {

// Records whether any modal window appeared.
struct ModalWatch {
    // Closes each modal window it meets, so that an unexpected box fails a check on seen instead
    // of holding the test for good. Unlike fx::ModalAnswer it keeps running after the first one.
    ModalWatch()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                seen = true;
                w->close();
            }
        });
        timer.start();
    }
    QTimer timer;
    bool seen = false;
};

// The connection button shows an open link by the colour of its text.
bool isBlue(QWidget* w) { return w->palette().color(QPalette::ButtonText) == platform::clr::Blue; }

} // namespace

// Each test gets a fresh folder, fresh windows and a cleared link from init() and cleanup(). A
// test creates its Board first, which puts the virtual board behind a COM number, and then calls
// connectBoard() or clicks the button itself.
class tst_board : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scanSkipsSilentPort();
    void noBoardRestoresSettings();
    void lampsFollowTransmitters();
    void registersTransmitter();
    void deletesRegistration_data();
    void deletesRegistration();
    void switchesAndReports();
    void cablePullThenReconnect();
    void disconnectKeepsScreen();
    void closeDuringScanSavesOldSettings();

private:
    void connectBoard();
    std::unique_ptr<fx::ProgramDir> prog;
};

void tst_board::init()
{
    // The folder comes before the windows, so ProgramPath already points into it when they are
    // created.
    prog = std::make_unique<fx::ProgramDir>();
    fx::createWindows();
    frmMain->show();
}

void tst_board::cleanup()
{
    fx::destroyWindows();
    BoardModel = 0;
    // The folder goes last: destroyWindows() still closes a port that was opened through a link in
    // it.
    prog.reset();
}

// Needs a Board that is already mapped. The scan runs inside the click, so PortOpen can be checked
// right after it; the board's report arrives later through the event loop and has to be waited
// for.
void tst_board::connectBoard()
{
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(ComParam.PortOpen);
    // The board's start-up report ends with its output states.
    QTRY_VERIFY_WITH_TIMEOUT(frmMain->memoRecv->allText().contains("OUTPORT:"), 5000);
    QVERIFY(BoardModel != 0);
}

// Two ports exist: COM3, where nobody answers, and COM7 with the board. The scan has to give up on
// the first and settle on the second.
void tst_board::scanSkipsSilentPort()
{
    fx::Pty silent;
    QVERIFY(prog->mapPort(3, silent.slavePath));
    Board board(*prog, 7);
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(ComParam.PortOpen);
    QCOMPARE(ComParam.PortName, "COM7"s);
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM7"));
    QCOMPARE(frmDownload->sBar->panelText(0), QString("COM7"));
    QCOMPARE(silent.drain(), "Ver\r\n"s); // COM3 was asked and given up on
    QCOMPARE(frmMain->btnConnect->text(), QString("接続中"));
    QVERIFY(isBlue(frmMain->btnConnect));
    QVERIFY(frmMain->gboxDevID->isEnabled());
    QVERIFY(frmMain->gboxOutMode->isEnabled());
    QCOMPARE(frmMain->sGrid->row(), 1);
    // "Reset" follows; the board restarts and fills the window. The loader's
    // announcement names the model too, and the group's design caption is the
    // application's own identification, so wait for that line in the log.
    QTRY_VERIFY_WITH_TIMEOUT(
        frmMain->memoRecv->allText().split('\n').contains("VMB-EnOcean-C Ver.200718"), 5000);
    QCOMPARE(frmMain->gboxVMB->title(), QString("VMB-EnOcean-C Ver.200718"));
    QCOMPARE(BoardModel, 2);
    QVERIFY(frmMain->gboxVMB->isVisible());
    // value() gives an empty string while the entry is still to come, so the check can be repeated
    // until the command is there.
    QTRY_COMPARE(board.received().value(1), QString("Reset"));
    QCOMPARE(board.received().value(0), QString("Ver"));
}

void tst_board::noBoardRestoresSettings()
{
    ::mkdir(prog->path("ports").c_str(), 0755);
    // Set by hand before the scan, so that the old settings can be told from whatever the scan
    // tried in their place.
    ComParam.BaudRate = 38400;
    ComParam.PortName = "/dev/null-not-a-port";
    ModalWatch watch;
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(ComParam.PortName, "/dev/null-not-a-port"s);
    QCOMPARE(ComParam.BaudRate, 38400);
    QVERIFY(ShowErrors);
    QVERIFY(!Probing());
    // A scan that finds nothing must end without a message; the button's caption is the only
    // notice checked here.
    QVERIFY(!watch.seen);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));
    QVERIFY(!frmMain->gboxDevID->isEnabled());
}

// Follows output 16 through a whole cycle: the press turns its lamp red, the release and the other
// transmitter's press leave it red, and the second press, sent as a click, turns it silver.
void tst_board::lampsFollowTransmitters()
{
    Board board(*prog, 2, {"--register", "1=0x0412AB01", "--register", "16=0x0412AB10"});
    connectBoard();
    auto* lamp1 = frmMain->findChild<platform::LampPanel*>("pnlVMB_01");
    auto* lamp16 = frmMain->findChild<platform::LampPanel*>("pnlVMB_16");
    // Waits for the registration to show in the grid before the first press is sent.
    QTRY_COMPARE(frmMain->sGrid->cell(1, 16), QString("OUT:16 0x0412AB10"));
    board.control("press 0x0412AB10");
    QTRY_COMPARE(lamp16->color(), platform::clr::Red);
    QCOMPARE(frmMain->sGrid->row(), 16);
    board.control("release 0x0412AB10");
    board.control("press 0x0412AB01");
    QTRY_COMPARE(lamp1->color(), platform::clr::Red);
    QCOMPARE(lamp16->color(), platform::clr::Red); // alternate: stays on until pressed again
    board.control("release 0x0412AB01");
    board.control("click 0x0412AB10");
    QTRY_COMPARE(lamp16->color(), platform::clr::Silver);
}

void tst_board::registersTransmitter()
{
    Board board(*prog, 2);
    connectBoard();
    QTRY_COMPARE(board.received().size(), 2); // Ver, Reset
    QVERIFY(fx::ui::click("btnDev"));
    QTRY_VERIFY(board.received().contains("Mode:DEV"));
    QVERIFY(fx::ui::clickRow("sGrid", 5));
    // The board counts from 0 and the grid from 1, so row 5 is sent as "04".
    QTRY_VERIFY(board.received().contains("Dno:04"));
    board.control("teach 0x0412AB05");
    QTRY_COMPARE(frmMain->sGrid->cell(1, 5), QString("OUT:05 0x0412AB05"));
    QCOMPARE(frmMain->sGrid->row(), 6); // moved on without telling the board
    QVERIFY(fx::ui::click("btnDev"));
    QTRY_COMPARE(board.received().last(), QString("Mode:STD"));
    // Commands arrive in order: with "Mode:STD" already here, a "Dno:05" sent when the row moved
    // on would be in the list.
    QCOMPARE(board.received().count("Dno:05"), 0);
}

void tst_board::deletesRegistration_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void tst_board::deletesRegistration()
{
    QFETCH(bool, confirm);
    Board board(*prog, 2, {"--register", "7=0x0412AB07"});
    connectBoard();
    QTRY_COMPARE(frmMain->sGrid->cell(1, 7), QString("OUT:07 0x0412AB07"));
    QVERIFY(fx::ui::clickRow("sGrid", 7));
    // Has to exist before the click on btnDel, which does not return until the confirmation is
    // closed; the answer is given from inside that wait.
    fx::ModalAnswer answer([&](QWidget*) { fx::ui::click(confirm ? "btnStart" : "btnCancel"); });
    QVERIFY(fx::ui::click("btnDel"));
    QVERIFY(answer.answered());
    if (confirm) {
        QTRY_COMPARE(frmMain->sGrid->cell(1, 7), QString());
        // Row 7 of the grid is number 06 for the board.
        QVERIFY(board.received().contains("Del:06"));
    } else {
        // The board has the next command and nothing between.
        const QStringList before = board.received();
        QVERIFY(fx::ui::click("tgswInvert"));
        // Compares the whole list, so a "Del:06" sent in spite of the cancel would show up ahead
        // of "Oi:1".
        QTRY_COMPARE(board.received(), before + QStringList{"Oi:1"});
        QCOMPARE(frmMain->sGrid->cell(1, 7), QString("OUT:07 0x0412AB07"));
    }
}

void tst_board::switchesAndReports()
{
    Board board(*prog, 2);
    connectBoard();
    // Until this report is in, the switches do not show the board's state, and its late arrival
    // could set them back after the clicks.
    QTRY_VERIFY(frmMain->edtPulseTime->text() == "30"); // the board's OUTMODE: arrived
    // Marks where this test's own commands begin: with Ver and Reset received it is 2, and mid(2)
    // leaves out just those two.
    const int before = int(board.received().size());
    for (const char* name : {"tgswInvert", "tgswMomentary", "tgswRadioButton"})
        QVERIFY(fx::ui::click(name));
    // type() appends, so without this the edit would hold "30250".
    frmMain->edtPulseTime->clear();
    QVERIFY(fx::ui::type("edtPulseTime", "250"));
    // Clicked after the typing because the command carries the time along, as in "Op:1,250".
    QVERIFY(fx::ui::click("tgswPulse"));
    QTRY_COMPARE(board.received().mid(before), (QStringList{"Oi:1", "Om:1", "Or:1", "Op:1,250"}));
    // The board reports each change; mirroring a report sends nothing back.
    QTRY_VERIFY(frmMain->memoRecv->allText().endsWith("OUTMODE:1111,250"));
    // Counted before the reset, so that the wait ends on a new report and the checks below see
    // what the restarted board sent, not what was on screen before.
    const qsizetype reports = frmMain->memoRecv->allText().count("OUTMODE:");
    board.control("reset");
    QTRY_VERIFY_WITH_TIMEOUT(frmMain->memoRecv->allText().count("OUTMODE:") > reports, 5000);
    QVERIFY(frmMain->tgswPulse->isOn());
    QCOMPARE(frmMain->edtPulseTime->text(), QString("250"));
    // The next command reaches the board with nothing before it.
    QVERIFY(fx::ui::click("tgswInvert"));
    // Four commands from the switches and this one; an echo of the mirrored reports would make it
    // more.
    QTRY_COMPARE(board.received().size(), before + 5);
    QCOMPARE(board.received().last(), QString("Oi:0"));
}

void tst_board::cablePullThenReconnect()
{
    Board board(*prog, 4, {"--replug-after", "100"});
    connectBoard();
    // In place before the hang-up, because the box opens from the event loop while the checks
    // below are waiting.
    fx::ModalText box;
    board.control("hangup");
    QTRY_VERIFY(!ComParam.PortOpen);
    QTRY_VERIFY(box.text.startsWith("Error|COM4 has been disconnected."));
    QCOMPARE(frmMain->btnConnect->text(), QString("接続")); // the loss shows on the button
    // The first "line up" is from the board's start; scanning before the second could find no port
    // to open.
    QTRY_COMPARE(board.notes().count("line up"), 2);        // the cable goes back in
    QVERIFY(fx::ui::click("btnConnect"));                   // scans again
    QVERIFY(ComParam.PortOpen);
    QCOMPARE(ComParam.PortName, "COM4"s);
}

void tst_board::disconnectKeepsScreen()
{
    Board board(*prog, 2, {"--register", "3=0x0412AB03"});
    connectBoard();
    QTRY_COMPARE(frmMain->sGrid->cell(1, 3), QString("OUT:03 0x0412AB03"));
    // With the port open the same button disconnects.
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));
    QVERIFY(!frmMain->gboxOutMode->isEnabled());
    QVERIFY(frmMain->gboxVMB->isVisible());
    QCOMPARE(frmMain->sGrid->cell(1, 3), QString("OUT:03 0x0412AB03"));
    // The model stays known along with the grid and the board's group; only the controls that need
    // a link are disabled.
    QCOMPARE(BoardModel, 2);
}

void tst_board::closeDuringScanSavesOldSettings()
{
    fx::Pty silent;
    QVERIFY(prog->mapPort(3, silent.slavePath));
    // A name that no port here has, so it can come back only from the settings held before the
    // scan.
    ComParam.PortName = "COM42";
    // Fires inside the click below, since the scan keeps the event loop running while it waits for
    // COM3.
    QTimer::singleShot(100, frmMain, [] {
        frmMain->close();            // arrives while COM3 is being waited on
        fx::ui::click("btnConnect"); // a second click during the scan is ignored
    });
    QVERIFY(fx::ui::click("btnConnect"));
    QVERIFY(!Probing());
    // The close asked for during the scan takes effect after it, hence the wait.
    QTRY_VERIFY(!frmMain->isVisible());
    QVERIFY(!ComParam.PortOpen);
    // Emptied so that the name compared below must come from the settings file and not from
    // memory.
    ComParam.PortName.clear();
    LoadSettings();
    QCOMPARE(ComParam.PortName, "COM42"s);
}

QTEST_MAIN(tst_board)
#include "tst_board.moc"
