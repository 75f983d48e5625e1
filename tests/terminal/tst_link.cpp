// The serial link end to end over pseudo-terminals: settings file, opening and sending,
// the receive thread's message assembly in every receive mode, the router, the lost
// line and the flags that end the receive thread.
#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "IniFile.h"
#include "Support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace std::string_literals;
Q_DECLARE_METATYPE(std::string)

class tst_link : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsWithDefaults();
    void roundTripsSettings();
    void keepsUnknownKeysAndComments();
    void survivesBrokenSettingsFile();
    void reportsFailedSave();
    void sendsFramedText();
    void sendWithoutPortWritesNothing();
    void failedOpenShowsDash();
    void failedOpenSaysWhy_data();
    void failedOpenSaysWhy();
    void failedReaderFailsOpen();
    void assemblesThroughThread_data();
    void assemblesThroughThread();
    void splitsOverlongMessage();
    void routesToDownloadWindow();
    void routesProbeAnswersOnly();
    void capsMainLog();
    void stampsLogLines();
    void lostLineClosesAndReports();
    void pullInMidMessage();
    void closeKeepsPortName();
    void stalledWriteEndsLink();
    void loaderErrorEndsLinkAtOnce();

private:
    void connectPort(const std::string& recvDlmt = "CRLF");
    std::unique_ptr<fx::ProgramDir> prog;
    std::unique_ptr<fx::Pty> pty;
};

void tst_link::init()
{
    prog = std::make_unique<fx::ProgramDir>();
    pty = std::make_unique<fx::Pty>();
    fx::createWindows();
}

void tst_link::cleanup()
{
    fx::destroyWindows();
    pty.reset();
    prog.reset();
}

void tst_link::connectPort(const std::string& recvDlmt)
{
    QVERIFY(prog->mapPort(5, pty->slavePath));
    ComParam.PortName = "COM5";
    ComParam.RecvDlmt = recvDlmt;
    QVERIFY(OpenPort(true));
    QVERIFY(ComParam.ThreadRunning);
}

void tst_link::startsWithDefaults()
{
    QCOMPARE(ComParam.PortName, "COM1"s);
    QCOMPARE(ComParam.BaudRate, 115200);
    QCOMPARE(ComParam.ByteSize, 8);
    QCOMPARE(ComParam.StopBits, 1);
    QCOMPARE(ComParam.Parity, "NONE"s);
    QCOMPARE(ComParam.SendHead, "NONE"s);
    QCOMPARE(ComParam.SendDlmt, "CRLF"s);
    QCOMPARE(ComParam.RecvHead, "NONE"s);
    QCOMPARE(ComParam.RecvDlmt, "CRLF"s);
    QCOMPARE(ComParam.RecvTout, 100u);
    QCOMPARE(HexFileName, ""s);
    QCOMPARE(AckLno, 15);
    QVERIFY(!ComParam.RtsControl);
    QVERIFY(ShowErrors);
}

void tst_link::roundTripsSettings()
{
    ComParam.PortName = "COM7";
    ComParam.BaudRate = 9600;
    ComParam.RecvHead = "odd one";
    ComParam.RtsControl = true;
    HexFileName = "/tmp/VMB-EnOcean ファーム.hex";
    AckLno = 40;
    frmMain->close(); // saves
    QFile f(QString::fromStdString(SettingsFileName()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Ten keys of COMPORT, then the two of FILE, in this order.
    const QStringList keys{"[COMPORT]",
                           "PortName=COM7",
                           "BaudRate=9600",
                           "ByteSize=8",
                           "StopBits=1",
                           "Parity__=NONE",
                           "SendHead=NONE",
                           "SendDlmt=CRLF",
                           "RecvHead=odd one",
                           "RecvDlmt=CRLF",
                           "RecvTout=100",
                           "[FILE]",
                           "HexFile_=/tmp/VMB-EnOcean ファーム.hex",
                           "AckLno__=40"};
    qsizetype at = 0;
    for (const QString& k : keys) {
        const qsizetype next = text.indexOf(k, at);
        QVERIFY2(next >= at, qPrintable("missing or out of order: " + k));
        at = next + k.size();
    }
    ComParam = {};
    LoadSettings();
    QCOMPARE(ComParam.PortName, "COM7"s);
    QCOMPARE(HexFileName, "/tmp/VMB-EnOcean ファーム.hex"s);
    QCOMPARE(AckLno, 40);
    QVERIFY(!ComParam.RtsControl); // RTS is never stored
}

void tst_link::keepsUnknownKeysAndComments()
{
    {
        QFile f(QString::fromStdString(SettingsFileName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("; written by hand\n[comport]\nbaudrate=0x2580\nparity__=odd\nExtra=1\n");
    }
    LoadSettings();
    QCOMPARE(ComParam.BaudRate, 9600);
    QCOMPARE(ComParam.Parity, "odd"s); // stored as it is; only "ODD" means odd parity
    SaveSettings();
    QFile f(QString::fromStdString(SettingsFileName()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("; written by hand\n"));
    QVERIFY(text.contains("Extra=1"));
    QCOMPARE(text.count("[FILE]"), 1);
}

void tst_link::survivesBrokenSettingsFile()
{
    {
        QFile f(QString::fromStdString(SettingsFileName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'x'));
        f.write("\n[COMPORT]\nBaudRate=abc\nPortName\n\0\xff\xfe=\n");
        f.write(QByteArray("\0\0\r\r\n", 5));
    }
    LoadSettings();
    QCOMPARE(ComParam.BaudRate, 115200);
    QCOMPARE(ComParam.PortName, "COM1"s);
}

void tst_link::reportsFailedSave()
{
    // A folder in the place of the settings file, and a file in the place of the user's
    // settings folder: as root no permission bit stops a write, these do.
    QVERIFY(QDir().mkpath(QString::fromStdString(SettingsFileName())));
    QVERIFY(QFile(prog->dir.filePath("config")).open(QIODevice::WriteOnly));
    ComParam.PortName = "COM9";
    SaveSettings();
    QCOMPARE(frmMain->sBar->panelText(1), "NG ... " + QString::fromStdString(SettingsFileName()));
    QVERIFY(!frmMain->sBar->toolTip().isEmpty()); // and why
    QCOMPARE(ComParam.PortName, "COM9"s);         // memory untouched
}

void tst_link::sendsFramedText()
{
    connectPort();
    SendText("Reset");
    QCOMPARE(pty->readUntil("\r\n"), "Reset\r\n"s);
    ComParam.SendHead = "STX";
    ComParam.SendDlmt = "ETX";
    SendText("Ver");
    QCOMPARE(pty->readUntil("\x03"), "\x02Ver\x03"s);
    QVERIFY(!ResponseSeen);
}

void tst_link::sendWithoutPortWritesNothing()
{
    ComParam.CommError = false;
    ResponseSeen = true;
    SendText("Ver");
    QVERIFY(ComParam.CommError);
    QVERIFY(!ResponseSeen);
}

void tst_link::failedOpenShowsDash()
{
    ShowErrors = false;
    ComParam.PortName = "COM42"; // nothing mapped
    QVERIFY(!OpenPort(true));
    QCOMPARE(frmMain->sBar->panelText(0), QString("---"));
    QVERIFY(ComParam.CommError);
    QVERIFY(!ComParam.PortOpen);
    ShowErrors = true;
    fx::ModalText box;
    QVERIFY(!OpenPort(true));
    QCOMPARE(box.text, QString("COM Open|INVALID HANDLE"));
}

void tst_link::failedOpenSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "No such port";
    QTest::newRow("busy") << "busy"
                          << "Port in use by another program";
    QTest::newRow("no permission") << "denied"
                                   << "Permission denied";
    QTest::newRow("not a terminal") << "file"
                                    << "Not a terminal";
}

// The box stays the class library's; the reason and the device behind the name go
// into the status bar's tooltip.
void tst_link::failedOpenSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    std::string device;
    std::unique_ptr<platform::SerialDevice> holder;
    if (kind == "busy") {
        device = pty->slavePath;
        holder = platform::openSerial(device, {});
        QVERIFY(holder);
    } else if (kind == "denied") {
        // Root passes permission bits, a read-only attribute of the kernel it does not.
        device = ::geteuid() == 0 ? "/sys/kernel/notes" : prog->path("locked");
        if (::geteuid() != 0) {
            QFile f(QString::fromStdString(device));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            ::chmod(device.c_str(), 0);
        }
        if (::access(device.c_str(), F_OK) != 0)
            QSKIP("no file that refuses writing");
    } else if (kind == "file") {
        device = prog->path("plain");
        QFile f(QString::fromStdString(device));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    if (!device.empty())
        QVERIFY(prog->mapPort(6, device));
    ComParam.PortName = "COM6";
    fx::ModalText box;
    QVERIFY(!OpenPort(true));
    QCOMPARE(box.text, QString("COM Open|INVALID HANDLE"));
    const QString hint = frmMain->sBar->toolTip();
    QVERIFY2(hint.startsWith("COM6"), qPrintable(hint));
    QVERIFY2(hint.endsWith(": " + reason), qPrintable(hint));
    if (!device.empty())
        QVERIFY2(hint.contains(QString::fromStdString(prog->path("ports/COM6"))), qPrintable(hint));
    QVERIFY(!ComParam.PortOpen);
    QVERIFY(!ComParam.ThreadRunning);

    // A later open that works takes the stale reason away.
    QVERIFY(prog->mapPort(6, pty->slavePath));
    holder.reset();
    QVERIFY(OpenPort(true));
    QCOMPARE(frmMain->sBar->toolTip(), QString());
}

// No wake-up descriptor for the reader: the open fails with a message, and no flag
// claims a running thread or an open port.
void tst_link::failedReaderFailsOpen()
{
    QVERIFY(prog->mapPort(5, pty->slavePath));
    ComParam.PortName = "COM5";
    fx::ModalText box;
    // Room for exactly one more descriptor: the port takes it, the reader finds none.
    const int next = ::dup(0);
    QVERIFY(next >= 0);
    ::close(next);
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(next) + 1;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    ShowErrors = false; // the box comes once the limit is back
    const bool opened = OpenPort(true);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(!opened);
    QVERIFY(!ComParam.PortOpen);
    QVERIFY(!ComParam.ThreadRunning);
    QVERIFY(!RecvThread);
    QCOMPARE(frmMain->sBar->panelText(0), QString("---"));

    // With the box: it says so, and the reason goes into the tooltip.
    ShowErrors = true;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    QTimer::singleShot(0, frmMain, [saved] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    QVERIFY(!OpenPort(true));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(box.text, QString("COM Open|INVALID HANDLE"));
    QVERIFY2(frmMain->sBar->toolTip().contains("receive thread"),
             qPrintable(frmMain->sBar->toolTip()));

    // The port is free again for a reader that can start.
    QVERIFY(OpenPort(true));
    QVERIFY(ComParam.ThreadRunning);
    pty->write("ok\r\n");
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1);
}

void tst_link::assemblesThroughThread_data()
{
    QTest::addColumn<QString>("dlmt");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("CRLF") << "CRLF"
                          << "OK\r\n"s << QByteArrayList{"OK"};
    QTest::newRow("CRLF empty line") << "CRLF"
                                     << "\r\n"s << QByteArrayList{"<CRLF>"};
    QTest::newRow("CRLF dot line") << "CRLF"
                                   << ".\r\nA\r\n"s << QByteArrayList{"A"};
    QTest::newRow("CRLF idle flush") << "CRLF"
                                     << "part"s << QByteArrayList{"part"};
    QTest::newRow("CR") << "CR"
                        << "OK\r"s << QByteArrayList{"OK 0Dh"};
    QTest::newRow("ETX") << "ETX"
                         << "OK\x03"s << QByteArrayList{"OK 03h"};
    QTest::newRow("LF") << "LF"
                        << "A\nB\n"s << QByteArrayList{"A 0Ah", "B 0Ah"};
    QTest::newRow("ALL") << "ALL"
                         << "OK\r\n"s << QByteArrayList{"OK 0Dh 0Ah"};
    QTest::newRow("NONE") << "NONE"
                          << "OK\r\n"s << QByteArrayList{"OK 0Dh 0Ah"};
    QTest::newRow("binary") << "CRLF"
                            << "\x00\xff\x1b[31m\r\n"s << QByteArrayList{" 00h \xff 1Bh [31m"};
}

void tst_link::assemblesThroughThread()
{
    QFETCH(QString, dlmt);
    QFETCH(std::string, bytes);
    QFETCH(QByteArrayList, lines);
    connectPort(dlmt.toStdString());
    pty->write(bytes);
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(frmMain->memoRecv->lineAt(i), QString::fromLocal8Bit(lines[i]));
}

void tst_link::splitsOverlongMessage()
{
    connectPort();
    pty->write(std::string(5000, 'x'));
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 2);
    QCOMPARE(frmMain->memoRecv->lineAt(0).size(), 4097);
    QCOMPARE(frmMain->memoRecv->lineAt(1).size(), 903);
}

void tst_link::routesToDownloadWindow()
{
    connectPort();
    // Its highest address lies in page 80.
    HexFileName = prog->path("VMB-EnOcean-80.hex");
    std::ofstream(HexFileName, std::ios::binary)
        << ":020000040001F9\r\n:013C0000AA19\r\n:00000001FF\r\n";
    frmDownload->pnlHex->setCaption(QString::fromStdString(HexFileName)); // as if just made
    frmDownload->show(); // its first showing reads the file's page count
    QCOMPARE(ErasePageCount, 80);
    bool started = false;
    fx::ModalAnswer prompt([&](QWidget* w) {
        started = w == frmMsg && fx::ui::click("btnStart");
        pty->write("VMA-EnOcean-C Ver.200718\r\nVMB-EnOcean-C -Loader\r\n");
    });
    QTest::mouseClick(frmDownload->btnDownload, Qt::LeftButton);
    QVERIFY(started); // the loader's announcement closed the prompt
    QCOMPARE(pty->readUntil("Download Ready ?\r\n"),
             "Reset\r\nErasePage:080\r\nDownload Ready ?\r\n"s);
    QTRY_COMPARE(frmDownload->memoRecv->lineCount(), 2);
    QCOMPARE(frmDownload->DownloadState(), 2);
    QCOMPARE(frmDownload->sBar->panelText(3), QString("VMB-EnOcean-C -Loader"));
    QCOMPARE(frmMain->memoRecv->lineCount(), 0);
    QCOMPARE(frmMain->gboxVMA->title(), QString("VMA-EnOcean-C Ver.200718")); // design caption
    QCOMPARE(BoardModel, 0);
    fx::ModalText outcome; // an exchange that fails before sending ends in "Failure"
    pty->write("flash error\r\n");
    QTRY_VERIFY(!ComParam.PortOpen); // the loader's error ends the thread, without a message
    QTRY_COMPARE(outcome.text, QString("Information|Failure"));
    QCOMPARE(frmDownload->DownloadState(), 0);
    frmDownload->hide();
}

void tst_link::routesProbeAnswersOnly()
{
    connectPort();
    windowLink().setLineOwner(LineOwner::Probe);
    pty->write("OUT:01 FFFF-FFFF\r\nVMB-EnOcean-C Ver.200718\r\n");
    QTRY_VERIFY(ResponseSeen);
    windowLink().setLineOwner(LineOwner::Main);
    pty->write("after\r\n");
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1); // nothing of the scan's time before it
    QCOMPARE(frmMain->memoRecv->lineAt(0), QString("after"));
    QCOMPARE(BoardModel, 0);
    QCOMPARE(frmMain->sGrid->cell(1, 1), QString());
}

void tst_link::capsMainLog()
{
    connectPort();
    std::string burst;
    for (int i = 0; i < 5001; ++i)
        burst += "line " + std::to_string(i) + "\r\n";
    pty->write(burst);
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->memoRecv->lineCount(), 5001, 10000);
    pty->write("next\r\n");
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1);
    QCOMPARE(frmMain->memoRecv->lineAt(0), QString("next"));
}

void tst_link::stampsLogLines()
{
    connectPort();
    frmMain->ckTmLog->setChecked(true);
    frmMain->pnlClock->setCaption("2026.12.20 10:00:00");
    pty->write("OUTPORT:0001\r\n");
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1);
    QCOMPARE(frmMain->memoRecv->lineAt(0), QString("2026.12.20 10:00:00 OUTPORT:0001"));
    QVERIFY(ResponseSeen);
    // The handlers got the text without the stamp: lamp 1 is on.
    QCOMPARE(frmMain->findChild<platform::LampPanel*>("pnlVMB_01")->color(), platform::clr::Red);
}

void tst_link::lostLineClosesAndReports()
{
    connectPort();
    ShowPortName();
    fx::ModalText box;
    pty->hangUp();
    QTRY_VERIFY(!ComParam.PortOpen);
    QVERIFY(!ComParam.ThreadRunning);
    QTRY_COMPARE(box.text,
                 QString("Error|COM5 has been disconnected.\n Reconnect the cable and run "
                         "COM Port Setup again."));
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM5"));
    QCOMPARE(frmDownload->sBar->panelText(0), QString("---"));

    // The next connection gets a working thread.
    pty = std::make_unique<fx::Pty>();
    connectPort();
    pty->write("again\r\n");
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1);
}

void tst_link::pullInMidMessage()
{
    connectPort();
    ShowErrors = false;
    pty->write("OUTPO");
    pty->hangUp();
    QTRY_VERIFY(!ComParam.PortOpen); // the reader has ended: nothing can reach the log now
    QCOMPARE(frmMain->memoRecv->lineCount(), 0); // the gathered bytes are dropped
}

void tst_link::closeKeepsPortName()
{
    connectPort();
    ShowPortName();
    frmDownload->sBar->setPanelText(0, "COM5");
    ClosePort();
    QVERIFY(!ComParam.PortOpen);
    QCOMPARE(frmMain->sBar->panelText(0), QString("COM5"));
    QCOMPARE(frmDownload->sBar->panelText(0), QString("---"));
    QVERIFY(OpenPort(false));
    ClosePort();
    QCOMPARE(frmMain->sBar->panelText(0), QString("---"));
}

// The far end stops reading: a write that makes no progress fails, and the reader
// hears of it at once, closes the port and reports the loss, with no byte from the
// board to wake it.
void tst_link::stalledWriteEndsLink()
{
    connectPort();
    fx::ModalText box;
    SendText(std::string(200000, 'x')); // far more than the pseudo-terminal buffers
    QVERIFY(ComParam.CommError);
    QTRY_VERIFY(!ComParam.PortOpen);
    QVERIFY(!ComParam.ThreadRunning);
    QTRY_COMPARE(box.text,
                 QString("Error|COM5 has been disconnected.\n Reconnect the cable and run "
                         "COM Port Setup again."));
    QCOMPARE(frmMain->btnConnect->text(), QString("接続"));

    // Nothing more goes to the line.
    QVERIFY(!pty->drain().empty()); // what the line took before it stalled
    SendText("Reset");
    QCOMPARE(pty->drain(), ""s);
}

// The transfer sets LoaderError on the GUI thread (a missing acknowledgement): the port
// closes at once and without a message.
void tst_link::loaderErrorEndsLinkAtOnce()
{
    connectPort();
    fx::ModalText box;
    QTimer::singleShot(0, frmMain, [] { LoaderError = true; });
    QTRY_VERIFY(!ComParam.PortOpen);
    QVERIFY(!ComParam.ThreadRunning);
    // Closed by the flag alone; any box would have been posted before this one.
    bool later = false;
    QTimer::singleShot(0, frmMain, [&] { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(box.text.isEmpty());

    // The next connection gets a working thread with the flag cleared.
    connectPort();
    QVERIFY(!LoaderError);
    pty->write("again\r\n");
    QTRY_COMPARE(frmMain->memoRecv->lineCount(), 1);
}

QTEST_MAIN(tst_link)
#include "tst_link.moc"
