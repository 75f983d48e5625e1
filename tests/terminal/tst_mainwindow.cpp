// The main window: its initial state and size rules, the board report handlers, and
// what the user's actions send, checked at the far end of a pseudo-terminal.
#include "Fixture.h"
#include "Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

using namespace std::string_literals;
Q_DECLARE_METATYPE(std::string)

namespace {
platform::LampPanel* lamp(const char* group, int n)
{
    return frmMain->findChild<platform::LampPanel*>(QString::asprintf("pnl%s_%02d", group, n));
}
QString lamps(const char* group, int count)
{
    QString s;
    for (int n = 1; n <= count; ++n)
        s += lamp(group, n)->color() == platform::clr::Red ? '1' : '0';
    return s;
}
} // namespace

class tst_mainwindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsCompact();
    void arrangesForModel_data();
    void arrangesForModel();
    void keepsDeviceColumnFitted();
    void identifiesBoard_data();
    void identifiesBoard();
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
    void registrationMode_data();
    void registrationMode();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void monitorPane();
    void sendHistory();
    void logClear();
    void closingSavesThenCloses();

private:
    void connectPort();
    std::unique_ptr<fx::ProgramDir> prog;
    std::unique_ptr<fx::Pty> pty;
};

void tst_mainwindow::init()
{
    prog = std::make_unique<fx::ProgramDir>();
    pty = std::make_unique<fx::Pty>();
    fx::createWindows();
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
}

void tst_mainwindow::cleanup()
{
    fx::destroyWindows();
    BoardModel = 0;
    pty.reset();
    prog.reset();
}

void tst_mainwindow::connectPort()
{
    prog->mapPort(5, pty->slavePath);
    ComParam.PortName = "COM5";
    QVERIFY(OpenPort(true));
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
    for (int r = 1; r <= 16; ++r) {
        QCOMPARE(frmMain->sGrid->cell(0, r), QString::asprintf("%6d", r));
        QCOMPARE(frmMain->sGrid->cell(1, r), QString());
    }
    QCOMPARE(frmMain->sGrid->row(), 1);
    QCOMPARE(frmMain->minimumHeight(), 230);
    QCOMPARE(frmMain->maximumHeight(), 600);
    QCOMPARE(frmMain->minimumWidth(), 480);
    QCOMPARE(frmMain->maximumWidth(), 600);
    QCOMPARE(frmMain->edtPulseTime->text(), QString("999"));
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM10"));
}

void tst_mainwindow::arrangesForModel_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("topHeight");
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("minHeight");
    QTest::newRow("none") << 0 << 33 << 170 << 230;
    QTest::newRow("VMA") << 1 << 105 << 242 << 300;
    QTest::newRow("VMB") << 2 << 131 << 480 << 325;
}

void tst_mainwindow::arrangesForModel()
{
    QFETCH(int, model);
    QFETCH(int, topHeight);
    QFETCH(int, clientHeight);
    QFETCH(int, minHeight);
    BoardModel = model;
    frmMain->ArrangeLayout();
    QCOMPARE(frmMain->pnlTop->height(), topHeight);
    QCOMPARE(frmMain->minimumHeight(), minHeight);
    QCOMPARE(frmMain->gboxVMA->isVisible(), model == 1);
    QCOMPARE(frmMain->gboxVMB->isVisible(), model == 2);
    QCOMPARE(frmMain->gboxVMB->y(), frmMain->gboxVMA->y());
    if (model == 2) {
        QCOMPARE(frmMain->ClientHeight(), clientHeight);
    } else {
        QCOMPARE(frmMain->BaseClientHeight(), clientHeight);
        // The minimum height may hold the window taller than asked for, never shorter.
        QCOMPARE(frmMain->ClientHeight(),
                 std::max(clientHeight, minHeight - frmMain->menuBar()->sizeHint().height()));
    }
    // The layout stacks without gaps: grid right below the top panel, above the bar.
    QTRY_COMPARE(frmMain->sGrid->y(), topHeight);
    QCOMPARE(frmMain->sGrid->y() + frmMain->sGrid->height(), frmMain->sBar->y());
}

void tst_mainwindow::keepsDeviceColumnFitted()
{
    frmMain->resize(590, frmMain->height());
    QTRY_COMPARE(frmMain->sGrid->colWidth(1),
                 frmMain->sGrid->width() - frmMain->sGrid->colWidth(0) - 24);
    QCOMPARE(frmMain->sGrid->colWidth(0), 54);
    frmMain->resize(200, frmMain->height());
    QCOMPARE(frmMain->width(), 480);
    frmMain->resize(900, 900);
    QCOMPARE(frmMain->width(), 600);
    QCOMPARE(frmMain->height(), 600);
}

void tst_mainwindow::identifiesBoard_data()
{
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
    frmMain->sGrid->setRow(5);
    frmMain->RecvVer(text);
    QCOMPARE(BoardModel, model);
    QCOMPARE(frmMain->sGrid->row(), 1);
    const QString caption = QString::fromStdString(text);
    QCOMPARE(frmMain->gboxVMA->title() == caption, model == 1);
    QCOMPARE(frmMain->gboxVMB->title() == caption, model == 2);
    if (model == 0)
        QCOMPARE(frmMain->gboxVMA->title(), QString("VMA-EnOcean-C Ver.200718"));
}

void tst_mainwindow::fillsRegistry_data()
{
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
    for (int r = 1; r <= 16; ++r)
        frmMain->sGrid->setCell(1, r, "old");
    frmMain->RecvOut(text);
    for (int r = 1; r <= 16; ++r)
        QCOMPARE(frmMain->sGrid->cell(1, r), r == row ? cell : QString("old"));
}

void tst_mainwindow::registrationMovesOnWithoutSending_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("next");
    QTest::newRow("VMA 4 wraps") << 1 << 4 << 1;
    QTest::newRow("VMB 16 wraps") << 2 << 16 << 1;
    QTest::newRow("VMB 4 moves on") << 2 << 4 << 5;
}

void tst_mainwindow::registrationMovesOnWithoutSending()
{
    QFETCH(int, model);
    QFETCH(int, selected);
    QFETCH(int, next);
    connectPort();
    BoardModel = model;
    frmMain->sGrid->setRow(selected);
    platform::setTag(frmMain->btnDev, 1);
    frmMain->RecvOut("OUT:" + core::zeroPad(selected, 2) + " 0412ABCD");
    QCOMPARE(frmMain->sGrid->row(), next);
    QCOMPARE(pty->drain(100), ""s);
    // A report for another output leaves the selection.
    frmMain->RecvOut("OUT:09 0412ABCD");
    QCOMPARE(frmMain->sGrid->row(), next);
}

void tst_mainwindow::lightsLamps_data()
{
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
    BoardModel = model;
    frmMain->sGrid->setRow(7);
    frmMain->RecvOutPort("OUTPORT:FFFF"); // all on first, so "off" is seen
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
    connectPort();
    frmMain->RecvOutMode("OUTMODE:1010,250");
    QVERIFY(frmMain->tgswInvert->isOn());
    QVERIFY(!frmMain->tgswMomentary->isOn());
    QVERIFY(frmMain->tgswRadioButton->isOn());
    QVERIFY(!frmMain->tgswPulse->isOn());
    QCOMPARE(frmMain->edtPulseTime->text(), QString("250"));
    frmMain->RecvOutMode("OUTMODE:0101");
    QVERIFY(frmMain->tgswPulse->isOn());
    QCOMPARE(frmMain->edtPulseTime->text(), QString("30"));
    QCOMPARE(pty->drain(100), ""s);
    QCOMPARE(platform::tag(frmMain->tgswPulse), 0);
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
    connectPort();
    frmMain->gboxOutMode->setEnabled(true);
    frmMain->edtPulseTime->setText("30");
    auto* sw = frmMain->findChild<platform::ToggleSwitch*>(name);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(10, sw->height() / 2));
    QVERIFY(sw->isOn());
    QCOMPARE(pty->readUntil("\r\n"), on);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(10, sw->height() / 2));
    QCOMPARE(pty->readUntil("\r\n"), off);
}

void tst_mainwindow::pulseTimeRules_data()
{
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
    connectPort();
    frmMain->edtPulseTime->setText(box);
    frmMain->tgswPulse->setOn(true);
    QCOMPARE(pty->readUntil("\r\n"), sent);
    QCOMPARE(frmMain->edtPulseTime->text(), after);
}

void tst_mainwindow::enterInPulseBox()
{
    connectPort();
    frmMain->gboxOutMode->setEnabled(true);
    frmMain->edtPulseTime->setText("77");
    QTest::keyClick(frmMain->edtPulseTime, Qt::Key_Return);
    QCOMPARE(pty->drain(100), ""s); // pulse off: Enter only edits
    platform::setTag(frmMain->tgswPulse, 1);
    frmMain->tgswPulse->setOn(true); // as a report would set it
    platform::setTag(frmMain->tgswPulse, 0);
    QTest::keyClick(frmMain->edtPulseTime, Qt::Key_Return);
    QCOMPARE(pty->readUntil("\r\n"), "Op:1,077\r\n"s);
}

void tst_mainwindow::registrationMode_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<std::string>("sent");
    QTest::newRow("row 5 selects output 1") << 5 << "Dno:00\r\nMode:DEV\r\n"s;
    QTest::newRow("row 1 already") << 1 << "Mode:DEV\r\n"s;
}

void tst_mainwindow::registrationMode()
{
    QFETCH(int, selected);
    QFETCH(std::string, sent);
    connectPort();
    frmMain->sGrid->setRow(selected);
    QCOMPARE(pty->drain(50), ""s); // registration off: selecting sends nothing
    frmMain->btnDevClick();
    QCOMPARE(frmMain->btnDev->text(), QString("登録中"));
    QCOMPARE(frmMain->btnDev->palette().color(QPalette::ButtonText), platform::clr::Red);
    QCOMPARE(pty->readUntil("Mode:DEV\r\n"), sent);
    frmMain->sGrid->setRow(9);
    QCOMPARE(pty->readUntil("\r\n"), "Dno:08\r\n"s);
    frmMain->btnDevClick();
    QCOMPARE(frmMain->btnDev->text(), QString("登録"));
    QCOMPARE(pty->readUntil("\r\n"), "Mode:STD\r\n"s);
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
    connectPort();
    frmMain->sGrid->setRow(7);
    QString shown;
    fx::onNextModal([&](QWidget* w) {
        shown = w->windowTitle() + "|" + frmMsg->lblMsg->text() + "|" + frmMsg->btnStart->text() +
                "|" + frmMsg->btnCancel->text() + "|" +
                QString::number(platform::tag(frmMain->btnDel));
        (confirm ? frmMsg->btnStart : frmMsg->btnCancel)->click();
    });
    frmMain->btnDelClick();
    QCOMPARE(shown, QString("Download|OUT No.07 を削除します。|Delete|Cancel|1"));
    QCOMPARE(platform::tag(frmMain->btnDel), 0);
    QCOMPARE(pty->drain(100), sent);
    QCOMPARE(frmMain->sGrid->cell(1, 7), QString()); // the grid waits for the board's report
}

void tst_mainwindow::monitorPane()
{
    frmMain->sBarDblClick();
    QVERIFY(!frmMain->pnlRecvBase->isVisible()); // not connected: nothing happens

    connectPort();
    BoardModel = 1;
    frmMain->ArrangeLayout();
    frmMain->sBarDblClick();
    QVERIFY(frmMain->pnlRecvBase->isVisible());
    QVERIFY(frmMain->Splitter->isVisible());
    QVERIFY(frmMain->pnlClock->isVisible());
    QVERIFY(frmMain->ckTmLog->isVisible());
    QVERIFY(frmMain->cmbSend->isVisible());
    QCOMPARE(frmMain->minimumHeight(), 480);
    QCOMPARE(platform::tag(frmMain->tmClock), 1);
    QVERIFY(frmMain->pnlClock->caption() != QString("2020.07.19 23:45:56"));
    QTRY_COMPARE(frmMain->pnlRecvBase->y() + frmMain->pnlRecvBase->height(), frmMain->sBar->y());
    QCOMPARE(frmMain->Splitter->y() + frmMain->Splitter->height(), frmMain->pnlRecvBase->y());

    frmMain->sBarDblClick();
    QVERIFY(!frmMain->pnlRecvBase->isVisible());
    QVERIFY(!frmMain->pnlClock->isVisible());
    QCOMPARE(platform::tag(frmMain->tmClock), 0);
    QCOMPARE(frmMain->minimumHeight(), 300);

    // On a VMB board closing the pane also shrinks to the base height, not to 480.
    BoardModel = 2;
    frmMain->ArrangeLayout();
    frmMain->sBarDblClick();
    frmMain->sBarDblClick();
    QCOMPARE(frmMain->minimumHeight(), 325);
    QCOMPARE(frmMain->ClientHeight(),
             std::max(frmMain->BaseClientHeight(), 325 - frmMain->menuBar()->sizeHint().height()));
}

void tst_mainwindow::sendHistory()
{
    connectPort();
    frmMain->sBarDblClick();
    for (const char* t : {"abc", "abc", "ABC"}) {
        frmMain->cmbSend->setEditText(t);
        frmMain->btnSendClick();
    }
    QCOMPARE(frmMain->cmbSend->count(), 2);
    QCOMPARE(pty->readUntil("ABC\r\n"), "abc\r\nabc\r\nABC\r\n"s);

    frmMain->cmbSend->setEditText("日本語");
    frmMain->cmbSend->setFocus();
    QTest::keyClick(frmMain->cmbSend, Qt::Key_Return);
    QCOMPARE(pty->drain(100), ""s); // Enter moves on to the button, it does not send
    QTRY_VERIFY(frmMain->btnSend->hasFocus());
    QTest::keyClick(frmMain->btnSend, Qt::Key_Return);
    QCOMPARE(pty->readUntil("\r\n"), QString("日本語\r\n").toLocal8Bit().toStdString());
}

void tst_mainwindow::logClear()
{
    frmMain->memoRecv->add("x");
    frmMain->sBar->setPanelText(0, "COM5");
    frmMain->btnClearClick();
    QCOMPARE(frmMain->memoRecv->lineCount(), 0);
    QCOMPARE(frmMain->sBar->panelText(0), QString());
}

void tst_mainwindow::closingSavesThenCloses()
{
    connectPort();
    ComParam.PortName = "COM5";
    frmMain->close();
    QVERIFY(!ComParam.PortOpen);
    QVERIFY(QFile::exists(QString::fromStdString(SettingsFileName())));
    ComParam.PortName.clear();
    LoadSettings();
    QCOMPARE(ComParam.PortName, "COM5"s);
}

QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
