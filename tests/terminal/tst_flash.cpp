// Pelmora --flash and --scan as a technician runs them: the real program, without any
// display, against virtual boards on pseudo-terminals mapped as COM ports of its folder.
#include "BoardSim.h"
#include "Support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

class tst_flash : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void usageErrors_data();
    void usageErrors();
    void refusesFile_data();
    void refusesFile();
    void updatesBench();
    void reportsEveryBoardAsJson();
    void namedPortWithoutAnswer();
    void interruptCancelsAtNextLine_data();
    void interruptCancelsAtNextLine();
    void scanListsBoards();
    void namesPortRefusedForPermission();

private:
    struct Run {
        int exitCode = -1;
        QStringList out; // its lines
        QString err;
    };
    void startPelmora(QProcess& p, const QStringList& args);
    Run pelmora(const QStringList& args);
    QString file(const QString& name) const
    {
        return QString::fromStdString(prog->path(name.toStdString()));
    }
    // The image a board flashed, or "" when it has none within the wait.
    QByteArray image(int com);
    QByteArray reference; // the flash an ideal terminal leaves with the firmware file
    std::unique_ptr<fx::ProgramDir> prog;
    QString firmware;
};

void tst_flash::init()
{
    prog = std::make_unique<fx::ProgramDir>();
    firmware = file("fw.hex");
    QProcess w;
    w.start(BOARDSIM_PATH, {"--write-firmware", firmware, "--fw-version", "201010"});
    QVERIFY(w.waitForFinished() && w.exitCode() == 0);
    if (reference.isEmpty()) {
        QProcess ideal;
        ideal.start(BOARDSIM_PATH, {"--flash-file", firmware, "--image-out", file("ref")});
        QVERIFY(ideal.waitForFinished() && ideal.exitCode() == 0);
        reference = readAll(file("ref.bin"));
        QVERIFY(!reference.isEmpty());
    }
    QVERIFY(QFile::copy(PELMORA_PATH, file("Pelmora")));
}

void tst_flash::cleanup() { prog.reset(); }

void tst_flash::startPelmora(QProcess& p, const QStringList& args)
{
    // No display of any kind: the updater must not need one.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    // A sanitizer build's child reads the suppressions of uninstrumented Qt as the test does.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(name, qEnvironmentVariable(name));
    env.insert("HOME", file("config"));
    env.insert("XDG_CONFIG_HOME", file("config"));
    p.setProcessEnvironment(env);
    p.start(file("Pelmora"), args);
}

tst_flash::Run tst_flash::pelmora(const QStringList& args)
{
    QProcess p;
    startPelmora(p, args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray tst_flash::image(int com)
{
    const QString bin = file("img" + QString::number(com) + ".bin");
    (void)QTest::qWaitFor([&] { return QFile::exists(bin); }, 5000);
    return readAll(bin);
}

void tst_flash::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("no board named") << QStringList{"--flash", "fw.hex"} << "--port NAME";
    QTest::newRow("file missing") << QStringList{"--flash"} << "--flash needs a value";
    QTest::newRow("ack zero") << QStringList{"--flash", "fw.hex", "--all", "--ack", "0"}
                              << "--ack takes";
    QTest::newRow("ack not a number")
        << QStringList{"--flash", "fw.hex", "--all", "--ack=15x"} << "--ack takes";
    QTest::newRow("flash and scan")
        << QStringList{"--flash", "fw.hex", "--scan"} << "do not go together";
    QTest::newRow("port alone") << QStringList{"--port", "COM1"} << "go with --flash";
    QTest::newRow("window option")
        << QStringList{"--scan", "--style", "Fusion"} << "unknown option --style";
    QTest::newRow("no board found")
        << QStringList{"--flash", "fw.hex", "--all"} << "no board found";
}

void tst_flash::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    for (QString& a : args)
        if (a == "fw.hex")
            a = firmware;
    const Run r = pelmora(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// A file that cannot be what the board is to get: refused before any board is touched;
// only record errors give way to --force, and then the loader has the last word.
void tst_flash::refusesFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("bad checksum") << "checksum" << false << 3 << "line 2";
    QTest::newRow("bad checksum, forced") << "checksum" << true << 1 << "line 2";
    QTest::newRow("FIFO") << "fifo" << true << 3 << "a named pipe, not a file";
    QTest::newRow("folder") << "folder" << true << 3 << "a folder, not a file";
    QTest::newRow("missing") << "missing" << false << 3 << "No such file";
    QTest::newRow("no record") << "text" << true << 3 << "no record to send";
    QTest::newRow("empty") << "empty" << true << 3 << "empty";
}

void tst_flash::refusesFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, force);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    fx::Board board(*prog, 1);
    QString path = file("bad.hex");
    if (kind == "checksum") {
        QByteArray hex = readAll(firmware);
        const qsizetype second = hex.indexOf('\n') + 1;
        const qsizetype end = hex.indexOf('\r', second);
        hex[end - 1] = hex[end - 1] == '0' ? '1' : '0'; // the second line's checksum
        QVERIFY(writeFile(path, hex));
    } else if (kind == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "text") {
        QVERIFY(writeFile(path, "firmware\r\n"));
    } else if (kind == "empty") {
        QVERIFY(writeFile(path, ""));
    }
    QStringList args{"--flash", path, "--port", "COM1"};
    if (force)
        args << "--force";
    const Run r = pelmora(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    const QStringList got = board.received();
    if (exitCode == 3) {
        QVERIFY2(got.isEmpty(), qPrintable(got.join('|')));
    } else {
        QVERIFY2(r.out.filter("COM1: Failure").size() == 1, qPrintable(r.out.join('\n')));
        QVERIFY(got.contains("ErasePage:003"));
    }
}

// Four boards at once, one losing its cable and one whose loader fails: the other two
// are flashed byte for byte, the two failed ones are named last.
void tst_flash::updatesBench()
{
    fx::Board b1(*prog, 1, {"--image-out", file("img1")});
    fx::Board b2(*prog, 2, {"--image-out", file("img2")});
    fx::Board b3(*prog, 3, {"--image-out", file("img3"), "--hangup-at-line", "40"});
    fx::Board b4(*prog, 4, {"--image-out", file("img4"), "--error-at-line", "30"});
    const Run r = pelmora({"--flash", firmware, "--all"});
    const QString out = r.out.join('\n');
    QCOMPARE(r.exitCode, 1);
    for (int com = 1; com <= 4; ++com) {
        const QString port = "COM" + QString::number(com);
        QCOMPARE(r.out
                     .filter(QRegularExpression("^" + port +
                                                " \\(.*\\): found VMB-EnOcean-C "
                                                "Ver\\.200718$"))
                     .size(),
                 1);
        QVERIFY2(r.out.contains(port + ": erasing 3 pages"), qPrintable(out));
        const QString outcome = com <= 2 ? "Completed" : com == 3 ? "Cancel" : "Failure";
        QVERIFY2(r.out.filter(QRegularExpression("^" + port + ": " + outcome +
                                                 ", \\d+ lines, \\d+ bytes in [0-9.]+ s, "
                                                 "[0-9.]+ kbit/s"))
                         .size() == 1,
                 qPrintable(out));
    }
    QVERIFY2(r.out.contains("COM1: 100 %"), qPrintable(out));
    const QString stays = "; the board stays in its loader until an update completes";
    QVERIFY2(
        r.out.filter("COM4: Failure").value(0).endsWith("Flash write error at line 30" + stays),
        qPrintable(out));
    QVERIFY2(r.out.filter("COM3: Cancel").value(0).endsWith("the line was lost" + stays),
             qPrintable(out));
    QCOMPARE(r.out.last(),
             "Pelmora: 2 of 4 boards updated; not updated: COM3 (Cancel), COM4 (Failure)");
    QCOMPARE(image(1), reference);
    QCOMPARE(image(2), reference);
    QVERIFY(b3.notes().contains("cable pulled (fault)"));
}

// The same run for a program: every line one JSON object, every board "Completed".
void tst_flash::reportsEveryBoardAsJson()
{
    std::vector<std::unique_ptr<fx::Board>> boards;
    for (int com = 1; com <= 4; ++com)
        boards.push_back(std::make_unique<fx::Board>(
            *prog, com, QStringList{"--image-out", file("img" + QString::number(com))}));
    const Run r = pelmora({"--flash", firmware, "--all", "--json", "--ack", "7"});
    QCOMPARE(r.exitCode, 0);
    QMap<QString, QStringList> events; // port -> its events in order
    QJsonObject last;
    for (const QString& line : r.out) {
        const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8());
        QVERIFY2(d.isObject(), qPrintable(line));
        last = d.object();
        const QString event = last["event"].toString();
        events[last["port"].toString()] << event;
        if (event == "outcome") {
            QCOMPARE(last["outcome"].toString(), QString("Completed"));
            QVERIFY(last["lines"].toInt() > 100 && last["bytes"].toDouble() > 0);
        }
    }
    QCOMPARE(last["event"].toString(), QString("summary"));
    QCOMPARE(last["updated"].toInt(), 4);
    for (int com = 1; com <= 4; ++com) {
        const QStringList e = events["COM" + QString::number(com)];
        QCOMPARE(e.first(), QString("found"));
        QCOMPARE(e.count("progress"), 10);
        QCOMPARE(e.last(), QString("outcome"));
        QCOMPARE(image(com), reference);
        QVERIFY(boards[com - 1]->received().contains("AckLno:007"));
    }
}

// A port the user named that is no board is reported, and so is a board whose loader
// never announces itself after the reset; the board beside them is updated.
void tst_flash::namedPortWithoutAnswer()
{
    fx::Board good(*prog, 1);
    fx::Board silent(*prog, 2, {"--silent"});
    fx::Board noLoader(*prog, 3, {"--loader-text", "VMB-EnOcean-C Boot"});
    const Run r =
        pelmora({"--flash", firmware, "--port", "COM1", "--port", "COM2", "--port", "COM3"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.filter(QRegularExpression("^COM[23] \\(.*\\): no answer$")).size() == 2,
             qPrintable(r.out.join('\n')));
    QCOMPARE(r.out.last(), "Pelmora: 1 of 3 boards updated; not updated: COM2 (no answer), "
                           "COM3 (no answer)");
    QVERIFY(!silent.received().contains("Reset")); // it was only asked who it is
    QVERIFY(noLoader.received().contains("Reset"));
    QVERIFY(noLoader.received().filter("ErasePage").isEmpty());
}

void tst_flash::interruptCancelsAtNextLine_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A signal while sending: the update ends at its next line, the board is not reset into a
// half-written image, and the exit status says why it ended.
void tst_flash::interruptCancelsAtNextLine()
{
    QFETCH(int, sig);
    fx::Board board(*prog, 1, {"--line-speed", "9600", "--loader-wait", "1000"});
    QProcess p;
    startPelmora(p, {"--flash", firmware, "--port", "COM1"});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("COM1: 10 %"), 20000);
    ::kill(pid_t(p.processId()), sig);
    QVERIFY(p.waitForFinished(10000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 128 + sig);
    QVERIFY2(out.contains("COM1: Cancel, "), out.constData());
    QVERIFY2(out.contains(" kbit/s: interrupted; the board stays in its loader until an update "
                          "completes\n"),
             out.constData());
    QVERIFY2(out.contains("not updated: COM1 (Cancel)"), out.constData());
    const QStringList got = board.received();
    QCOMPARE(got.count("Reset"), 1); // the one that started the loader
    QVERIFY(!got.contains(":00000001FF"));
}

void tst_flash::scanListsBoards()
{
    fx::Board vma(*prog, 2, {"--model", "VMA"});
    fx::Board vmb(*prog, 5);
    fx::Board silent(*prog, 7, {"--silent"});
    const Run r = pelmora({"--scan"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 2);
    QVERIFY2(QRegularExpression("^COM2  /dev/\\S+  VMA-EnOcean-C Ver\\.200718$")
                 .match(r.out[0])
                 .hasMatch(),
             qPrintable(r.out[0]));
    QVERIFY2(r.out[1].startsWith("COM5  /dev/") && r.out[1].endsWith("  VMB-EnOcean-C Ver.200718"),
             qPrintable(r.out[1]));
    QVERIFY(!vma.received().contains("Reset")); // a scan changes nothing on a board

    // A port named by its device path.
    const QString device = QFileInfo(file("ports/COM5")).canonicalFilePath();
    const Run byPath = pelmora({"--scan", "--port", device});
    QCOMPARE(byPath.exitCode, 0);
    QCOMPARE(byPath.out, QStringList{device + "  VMB-EnOcean-C Ver.200718"});
}

// A port the user may not open is named with what to do about it.
void tst_flash::namesPortRefusedForPermission()
{
    fx::Pty pty;
    QVERIFY(pty.ok());
    QVERIFY(prog->mapPort(1, pty.slavePath));
    // Its group may open it, the user may not: the hint names that group.
    QVERIFY(::chmod(pty.slavePath.c_str(), 0660) == 0);
    struct stat st {};
    QVERIFY(::stat(pty.slavePath.c_str(), &st) == 0);
    const group* g = ::getgrgid(st.st_gid);
    QVERIFY(g);
    QProcess p;
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("XDG_CONFIG_HOME", file("config"));
    p.setProcessEnvironment(env);
    const QStringList args{"--flash", firmware, "--port", "COM1"};
    if (::geteuid() == 0) {
        // root passes every file mode: run as nobody, from a folder nobody may enter.
        const passwd* pw = ::getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (!pw || setpriv.isEmpty())
            QSKIP("running as root without the user nobody or setpriv");
        QVERIFY(::chmod(QFile::encodeName(prog->dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(firmware).constData(), 0644) == 0);
        p.start(setpriv, QStringList{"--reuid=" + QString::number(pw->pw_uid),
                                     "--regid=" + QString::number(pw->pw_gid), "--clear-groups",
                                     "--", file("Pelmora")} +
                             args);
    } else {
        p.start(file("Pelmora"), args);
    }
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 2); // the only board named could not be reached
    QVERIFY2(out.contains("COM1 (" + QString::fromStdString(pty.slavePath) +
                          "): Permission denied. Add your user to the group " +
                          QString::fromLocal8Bit(g->gr_name) + " and log in again\n"),
             qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_flash)
#include "tst_flash.moc"
