// The terminal installed like a Linux program: its command line, where it keeps its
// settings when its own folder cannot be written, and the ports a user may not open.
// The cases that need a refused permission run the windows as the user nobody (through
// the terminal helper), since root passes every file mode.
#include "BoardSim.h"
#include "IniFile.h"
#include "Pty.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using Links = QMap<QString, QString>; // ports/ entry -> where it points

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) &&
           f.write(content) == content.size();
}

bool symlinkTo(const QString& target, const QString& at)
{
    return QDir().mkpath(QFileInfo(at).path()) &&
           ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// "key=value" lines of the helper.
QMap<QString, QString> fields(const QByteArray& out)
{
    QMap<QString, QString> m;
    for (const QByteArray& line : out.split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            m[QString::fromUtf8(line.left(eq))] =
                QString::fromUtf8(line.mid(eq + 1)).replace("\\n", "\n");
    return m;
}

QString readKey(const QString& file, const char* key)
{
    return QString::fromStdString(
        platform::IniFile(file.toStdString()).readString("COMPORT", key, "(none)"));
}

// Whether pid has a handler for sig: the terminal is ready for it.
bool catches(qint64 pid, int sig)
{
    QFile status("/proc/" + QString::number(pid) + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

} // namespace

class tst_options : public QObject {
    Q_OBJECT
private slots:
    void init();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void listsPorts_data();
    void listsPorts();
    void settingsWhereTheyCanBeSaved_data();
    void settingsWhereTheyCanBeSaved();
    void namesRefusedPort_data();
    void namesRefusedPort();
    void connectsToPortNamed_data();
    void connectsToPortNamed();
    void badPortArguments_data();
    void badPortArguments();
    void endSignalSavesSettings_data();
    void endSignalSavesSettings();

private:
    // Runs the terminal, copied into the program folder, without any display.
    struct Run {
        int exitCode = -1;
        QByteArray out, err;
    };
    Run pelmora(const QStringList& args, const QProcessEnvironment& env);
    // No display, unless the windows are to run offscreen.
    QProcessEnvironment environment(bool windows = false) const;
    // A USB tty of a fake kernel: the /dev node, its class link, the USB device above it.
    void usbTty(const QString& name, const QString& usbDevice, const QString& iface,
                const QMap<QString, QByteArray>& attributes);
    std::unique_ptr<QTemporaryDir> root;
    QString prog, dev, sys, config;
};

void tst_options::init()
{
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    QVERIFY(helper::openTo(root->path(), 0755)); // nobody runs the program from here
    prog = root->filePath("prog");
    dev = root->filePath("dev");
    sys = root->filePath("sys");
    config = root->filePath("home/.config");
    QVERIFY(QDir().mkpath(prog) && QDir().mkpath(dev) && QDir().mkpath(sys));
    QVERIFY(QDir().mkpath(root->filePath("home")));
    QVERIFY(helper::openTo(root->filePath("home"), 0777));
}

QProcessEnvironment tst_options::environment(bool windows) const
{
    QProcessEnvironment env;
    if (windows)
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", root->filePath("home"));
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("PLATFORM_SYSFS_ROOT", sys);
    env.insert("PLATFORM_DEV_ROOT", dev);
    return env;
}

tst_options::Run tst_options::pelmora(const QStringList& args, const QProcessEnvironment& env)
{
    const QString copy = prog + "/Pelmora";
    if (!QFile::exists(copy) && !QFile::copy(PELMORA_PATH, copy))
        return {};
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(copy, args);
    Run r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void tst_options::usbTty(const QString& name, const QString& usbDevice, const QString& iface,
                         const QMap<QString, QByteArray>& attributes)
{
    QVERIFY(writeFile(dev + "/" + name, {}));
    const QString usb = "devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice;
    QVERIFY(QDir().mkpath(sys + "/" + usb + "/" + iface + "/tty/" + name));
    for (auto a = attributes.begin(); a != attributes.end(); ++a)
        QVERIFY(writeFile(sys + "/" + usb + "/" + a.key(), a.value() + "\n"));
    QVERIFY(symlinkTo("../../../" + usb + "/" + iface, sys + "/class/tty/" + name + "/device"));
}

// No display is set: these must answer before anything of the windows starts.
void tst_options::answersWithoutWindow_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << "KORVEL Pelmora for VMA/VMB-EnOcean Ver.20200801\n"
                             << "";
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "Usage: Pelmora [--help | --version | "
                             "--list-ports]\n"
                          << "";
    QTest::newRow("-V") << QStringList{"-V"} << 0
                        << "KORVEL Pelmora for VMA/VMB-EnOcean Ver.20200801\n"
                        << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: Pelmora ["
                        << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "Pelmora: unknown option --frobnicate\n";
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << ""
                                          << "Pelmora: unknown option -x\n";
    QTest::newRow("unknown option after a Qt one")
        << QStringList{"-platform", "offscreen", "-frobnicate"} << 2 << ""
        << "Pelmora: unknown option -frobnicate\n";
}

void tst_options::answersWithoutWindow()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = pelmora(args, environment());
    QCOMPARE(r.exitCode, exitCode);
    const auto begins = [](const QByteArray& got, const QString& want) {
        return want.isEmpty() ? got.isEmpty() : got.startsWith(want.toUtf8());
    };
    QVERIFY2(begins(r.out, out), r.out.constData());
    QVERIFY2(begins(r.err, err), r.err.constData());
    if (args[0] == "--help" || args[0] == "-h")
        for (const char* option : {"--help", "--version", "--list-ports", "XDG_CONFIG_HOME",
                                   "--flash", "--scan", "--port", "--all", "--json"})
            QVERIFY2(r.out.contains(option), option);
}

void tst_options::listsPorts_data()
{
    QTest::addColumn<Links>("ports");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("USB devices in COM order")
        << Links{}
        << QStringList{"COM1  @dev/ttyACM0  04d8:00dd  MCP2221 USB-I2C/UART Combo  0001234567",
                       "COM2  @dev/ttyUSB0  @dev/serial/by-id/usb-FTDI_FT232R-if00-port0  "
                       "0403:6001"};
    QTest::newRow("ports folder, a dangling entry said")
        << Links{{"COM2", "@dev/ttyUSB0"}, {"COM5", "@dev/ttyACM7"}}
        << QStringList{"COM2  @dev/ttyUSB0  @dev/serial/by-id/usb-FTDI_FT232R-if00-port0  "
                       "0403:6001",
                       "COM5  @dev/ttyACM7  (broken link)"};
    QTest::newRow("no COM entry") << Links{{"README", "@dev/ttyACM0"}} << QStringList{};
}

void tst_options::listsPorts()
{
    QFETCH(Links, ports);
    QFETCH(QStringList, lines);
    usbTty("ttyACM0", "1-2", "1-2:1.2",
           {{"idVendor", "04d8"},
            {"idProduct", "00dd"},
            {"product", "MCP2221 USB-I2C/UART Combo"},
            {"serial", "0001234567"}});
    usbTty("ttyUSB0", "1-3", "1-3:1.0/ttyUSB0", {{"idVendor", "0403"}, {"idProduct", "6001"}});
    QVERIFY(symlinkTo("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0"));
    for (auto p = ports.begin(); p != ports.end(); ++p)
        QVERIFY(symlinkTo(QString(p.value()).replace("@dev", dev), prog + "/ports/" + p.key()));
    const Run r = pelmora({"--list-ports"}, environment());
    QCOMPARE(r.exitCode, 0);
    QStringList want;
    for (const QString& l : lines)
        want << QString(l).replace("@dev", dev);
    QCOMPARE(QString::fromUtf8(r.out), want.isEmpty() ? QString() : want.join('\n') + '\n');
    QCOMPARE(r.err.isEmpty(), !lines.isEmpty()); // an empty listing says why on stderr
}

// An installed program cannot write its own folder: the settings go to the user's.
void tst_options::settingsWhereTheyCanBeSaved_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // 0: no settings file beside the program
    QTest::addColumn<bool>("configIsFile");
    QTest::addColumn<QString>("savedTo"); // "beside", "user" or "" (the save failed)
    QTest::addColumn<bool>("foreign");    // the file beside belongs to another user
    QTest::newRow("read-only program folder") << 0555 << 0 << false << "user" << false;
    QTest::newRow("read-only settings file beside") << 0777 << 0444 << false << "user" << false;
    QTest::newRow("writable settings file beside") << 0777 << 0666 << false << "beside" << false;
    QTest::newRow("user folder cannot be made") << 0555 << 0 << true << "" << false;
    QTest::newRow("another user's file beside") << 0777 << 0666 << false << "user" << true;
}

void tst_options::settingsWhereTheyCanBeSaved()
{
    SKIP_UNLESS_UNPRIVILEGED();
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, configIsFile);
    QFETCH(QString, savedTo);
    QFETCH(bool, foreign);
    if (foreign && !helper::isRoot())
        QSKIP("only root can give a test file to another user");
    const QString beside = prog + "/Pelmora.ini";
    const QString user = config + "/Pelmora/Pelmora.ini";
    if (fileMode) {
        QVERIFY(writeFile(beside, "[COMPORT]\nBaudRate=9600\n"));
        QVERIFY(helper::openTo(beside, mode_t(fileMode)));
        if (!foreign)
            QVERIFY(helper::giveToHelperUser(beside));
    }
    if (configIsFile)
        QVERIFY(writeFile(config, "not a folder"));
    QVERIFY(helper::openTo(prog, mode_t(folderMode)));
    const helper::Result r = helper::run({"save", prog + "/Pelmora"}, true, environment(true));
    QVERIFY(helper::openTo(prog, 0755));
    QVERIFY2(r.finished && r.exitCode == 0, r.out.constData());
    const auto shown = fields(r.out);
    if (savedTo.isEmpty()) {
        QCOMPARE(shown["status"], "NG ... " + user);
        QVERIFY2(shown["tip"].contains("not a folder"), qPrintable(shown["tip"]));
        QVERIFY(!QFile::exists(beside));
        return;
    }
    const QString file = savedTo == "user" ? user : beside;
    QCOMPARE(shown["file"], file);
    QCOMPARE(shown["status"], QString());
    // The status bar's hint says why the file beside the program was passed over.
    QCOMPARE(shown["tip"].contains("belongs to another user; the settings are kept in " + config +
                                   "/Pelmora"),
             foreign);
    QCOMPARE(readKey(file, "PortName"), QString("COM9"));
    // What the file beside the program held is carried over, and that file is left alone.
    QCOMPARE(readKey(file, "BaudRate"), QString(fileMode ? "9600" : "115200"));
    if (savedTo == "user")
        QCOMPARE(readKey(beside, "PortName"), QString("(none)"));
    else
        QVERIFY(!QFile::exists(user));
}

// A port that refuses the user: named in the status bar by the scan, on the port box by
// the setup dialog's listing, with the group the device itself belongs to as the one to
// join; a port that is simply missing says there is none. When the device's mode shuts
// its group out too, joining it would not help, and no hint is given.
void tst_options::namesRefusedPort_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("mode");      // of the device; the owner may never open it
    QTest::addColumn<QString>("group"); // the device is given to it, "" keeps its own
    QTest::newRow("scan, refused") << "scan" << true << 0060 << "";
    QTest::newRow("scan, refused, group dialout") << "scan" << true << 0060 << "dialout";
    QTest::newRow("scan, refused, group shut out") << "scan" << true << 0 << "";
    QTest::newRow("scan, missing") << "scan" << false << 0060 << "";
    QTest::newRow("listing, refused") << "list" << true << 0060 << "";
}

void tst_options::namesRefusedPort()
{
    SKIP_UNLESS_UNPRIVILEGED();
    QFETCH(QString, command);
    QFETCH(bool, refused);
    QFETCH(int, mode);
    QFETCH(QString, group);
    fx::Pty pty;
    QVERIFY(pty.ok());
    const QString device = QString::fromStdString(pty.slavePath);
    if (!group.isEmpty()) {
        const ::group* g = ::getgrnam(group.toLocal8Bit().constData());
        if (!g || !helper::isRoot())
            QSKIP("only root gives a device to a group of its choice");
        QVERIFY(::chown(pty.slavePath.c_str(), uid_t(-1), g->gr_gid) == 0);
    }
    QVERIFY(helper::openTo(device, mode_t(mode))); // nobody is not in the device's group
    struct stat st {};
    QVERIFY(::stat(pty.slavePath.c_str(), &st) == 0);
    const ::group* own = ::getgrgid(st.st_gid);
    QVERIFY(own);
    const QString hint =
        mode ? "Add your user to the group " + QString(own->gr_name) + " and log in again"
             : QString();
    if (!group.isEmpty())
        QCOMPARE(QString(own->gr_name), group);
    QVERIFY(symlinkTo(refused ? device : dev + "/gone", prog + "/ports/COM1"));
    const helper::Result r = helper::run({command, prog + "/Pelmora"}, true, environment(true));
    QVERIFY2(r.finished && r.exitCode == 0, r.out.constData());
    const auto shown = fields(r.out);
    if (command == "scan") {
        QCOMPARE(shown["status"], refused ? "Permission denied: " + device
                                          : "No serial port found: plug in the board's USB cable");
        QCOMPARE(shown["tip"], refused ? hint : QString());
        QCOMPARE(shown["box"], QString()); // no message box
    } else {
        QCOMPARE(shown["ports"], QString("0"));
        QVERIFY2(shown["porttip"].contains("Permission denied: " + device + "\n" + hint),
                 qPrintable(shown["porttip"]));
    }
}

// A port on the command line is connected to at once, as the connection button would but
// without the scan: the board hears "Reset" and never the scan's probe.
void tst_options::connectsToPortNamed_data()
{
    QTest::addColumn<bool>("byDevice");
    QTest::newRow("device path") << true;
    QTest::newRow("COM name") << false;
}

void tst_options::connectsToPortNamed()
{
    QFETCH(bool, byDevice);
    fx::ProgramDir where;
    fx::Board board(where, 4);
    const QString copy = QString::fromStdString(where.path("Pelmora"));
    QVERIFY(QFile::copy(PELMORA_PATH, copy));
    const QString device =
        QFileInfo(QString::fromStdString(where.path("ports/COM4"))).symLinkTarget();
    QVERIFY(device.startsWith("/dev/"));
    QProcess p;
    QProcessEnvironment env = environment(true);
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(where.path("config")));
    p.setProcessEnvironment(env);
    p.start(copy, {byDevice ? device : "COM4"});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!board.received().isEmpty(), 10000);
    QCOMPARE(board.received(), QStringList{"Reset"});
    QCOMPARE(p.state(), QProcess::Running); // the window stays
    // Ended as a close of the window: the port it connected to is the one kept.
    QTRY_VERIFY_WITH_TIMEOUT(catches(p.processId(), SIGTERM), 30000);
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(readKey(QString::fromStdString(where.path("Pelmora.ini")), "PortName"),
             byDevice ? device : QString("COM4"));
}

// What is left once Qt's own options are out must name one port and nothing else.
void tst_options::badPortArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("short option") << QStringList{"-x"} << "Pelmora: unknown option -x\n";
    QTest::newRow("two ports") << QStringList{"COM1", "COM2"}
                               << "Pelmora: one port only, not also COM2\n";
    QTest::newRow("Qt's option and two ports")
        << QStringList{"-platform", "offscreen", "COM1", "COM2"}
        << "Pelmora: one port only, not also COM2\n";
}

void tst_options::badPortArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Run r = pelmora(args, environment(true));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith(err.toUtf8()), r.err.constData());
}

// The end of a session, a kill or Ctrl-C in the shell: the settings are saved as by a
// close of the window, and the program ends as well as it would then.
void tst_options::endSignalSavesSettings_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_options::endSignalSavesSettings()
{
    QFETCH(int, sig);
    const QString settings = prog + "/Pelmora.ini";
    QVERIFY(writeFile(settings, "[COMPORT]\nPortName=COM7\n"));
    const QString copy = prog + "/Pelmora";
    QVERIFY(QFile::copy(PELMORA_PATH, copy));
    QProcess p;
    p.setProcessEnvironment(environment(true));
    p.start(copy, {});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(catches(p.processId(), sig), 30000);
    // What the file then holds comes from the program's save, not from the start.
    QVERIFY(QFile::remove(settings));
    QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(readKey(settings, "PortName"), QString("COM7"));
    QCOMPARE(readKey(settings, "BaudRate"), QString("115200"));
}

QTEST_MAIN(tst_options)
#include "tst_options.moc"
