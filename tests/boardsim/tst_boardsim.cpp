// The built boardsim program over a real pseudo-terminal, opened as the terminal opens a
// port. Scripts of steps keep the cases in tables:
//   "> TEXT"  send TEXT and CR LF            "= BYTES" send bytes as they are
//   "< TEXT"  the next message is TEXT       "~ TEXT"  skip messages up to one containing TEXT
//   "! CMD"   control command on stdin       "T TEXT"  wait until the transcript shows TEXT
//   "hex A-B" send lines A..B of the test HEX file
//   "HUP"     the line hangs up (pulled cable)
#include "SimHex.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000; // upper bound only; every wait ends at its event

// The terminal's side of the line.
class TermPort {
public:
    // The destructor closes the port too, so a test that leaves early through a failed check still
    // gives up its locks.
    ~TermPort() { close(); }

    // Closes an earlier connection first, so one object can open the port again after a hang-up.
    // On a false return after the open itself worked, the descriptor stays in fd_ until the next
    // open(), close() or the destructor releases it.
    bool open(const QString& path)
    {
        close();
        fd_ =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Both locks are taken: flock() keeps out programs that ask for the same lock, and
        // TIOCEXCL makes further opens of the terminal fail for ordinary users. LOCK_NB turns a
        // held lock into a failure at once instead of a wait.
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd_, TIOCEXCL) != 0)
            return false;
        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B115200);
        return ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }

    // The exclusive mark belongs to the terminal and not to this descriptor, so it is lifted while
    // the descriptor is still valid; otherwise it could outlast the close as long as another
    // process holds the terminal open. The flock() lock goes with the descriptor. Calling this on
    // a closed port does nothing.
    void close()
    {
        if (fd_ < 0)
            return;
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
        // Bytes left from the old connection would otherwise be taken as the first message after a
        // reopen.
        buf_.clear();
    }

    // Sends all the bytes or reports failure. The descriptor does not block, so a long block may
    // go out in several pieces, each after a wait for room. The time limit holds for each wait,
    // not for the whole block.
    bool write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, kWaitMs) != 1 || !(p.revents & POLLOUT))
                return false;
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            // EAGAIN and EINTR count as no progress: n is -1, nothing is added, and the loop goes
            // back to poll().
            done += std::max<ssize_t>(n, 0);
        }
        return true;
    }

    // The next message ended by CR LF, without it; false at a hang-up or the deadline.
    bool message(QByteArray& m)
    {
        // One deadline covers all the reads of this message, so bytes that trickle in without a CR
        // LF cannot prolong the wait.
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            // The search covers the whole buffer after each read, so a CR LF split between two
            // reads is still found.
            const qsizetype e = buf_.indexOf("\r\n");
            if (e >= 0) {
                m = buf_.left(e);
                // What follows the CR LF stays for the next call. With "A\r\nB" buffered, e is 1,
                // the message is "A", three bytes go and "B" remains. A CR LF at the front gives
                // an empty message, which counts as a success and is what the step "< " expects.
                buf_.remove(0, e + 2);
                return true;
            }
            if (!fill(deadline))
                return false;
        }
    }

    // Reads until nothing more comes. fill() fails both at a hang-up and at the deadline, so hup_
    // and not the end of the loop gives the answer.
    bool hungUp()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (fill(deadline)) {
        }
        return hup_;
    }

private:
    // Moves one read's worth of bytes into buf_. False means that no bytes were added: deadline,
    // hang-up or error.
    bool fill(const QDeadlineTimer& deadline)
    {
        pollfd p{fd_, POLLIN, 0};
        // An expired deadline gives 0, so poll() looks once without waiting.
        if (::poll(&p, 1, int(deadline.remainingTime())) != 1)
            return false;
        char b[4096];
        // Reading comes before the look at POLLHUP, because both flags can be set together: bytes
        // still pending at a hang-up are delivered first, and the hang-up is noted once a read
        // brings none.
        const ssize_t n = (p.revents & POLLIN) ? ::read(fd_, b, sizeof b) : -1;
        if (n > 0) {
            buf_.append(b, n);
            return true;
        }
        if (p.revents & POLLHUP)
            hup_ = true;
        return false;
    }

    int fd_ = -1;
    QByteArray buf_;
    bool hup_ = false;
};

// One boardsim process with its link in a temporary folder; the transcript comes on stderr.
class SimRun {
public:
    // Declared before the process, so it is destroyed after it: the folder goes when nothing runs
    // in it any more.
    QTemporaryDir dir;
    QProcess proc;

    // Ends a process that a failed test left behind. kill() gives it no chance to tidy up, but its
    // link lies in the temporary folder and goes with that.
    ~SimRun()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(kWaitMs);
        }
    }
    QString link() const { return dir.filePath("COM3"); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // Returns once the program has printed its first full line, so the link can be opened right
    // after. A process that ends without that line makes waitForReadyRead() fail, and start()
    // returns false; linkLifecycle() relies on this.
    bool start(QStringList args)
    {
        args << "--link" << link() << "--transcript"
             << "-";
        proc.start(BOARDSIM_PATH, args);
        if (!proc.waitForStarted(kWaitMs))
            return false;
        while (!stdout_.contains('\n')) {
            if (!proc.waitForReadyRead(kWaitMs))
                return false;
            stdout_ += proc.readAllStandardOutput();
        }
        // Just the start of the line is compared, as the number of the pseudo-terminal differs
        // from run to run.
        return stdout_.startsWith("ready " + QFile::encodeName(link()) + " -> /dev/pts/");
    }

    // Waits until the line has gone into the pipe, which also makes QProcess write it, as no event
    // loop runs here. It does not wait for the board to act on it; a script that needs this
    // follows with a "T" step.
    void control(const QByteArray& line)
    {
        proc.write(line + "\n");
        proc.waitForBytesWritten(kWaitMs);
    }

    // Waits for the next occurrence of `needle` in the transcript after the last one found.
    bool waitTranscript(const QByteArray& needle)
    {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            // Takes in what has already arrived before searching, so a text that came earlier is
            // found without waiting.
            transcript_ += proc.readAllStandardError();
            const qsizetype at = transcript_.indexOf(needle, seen_);
            if (at >= 0) {
                // The next search starts behind this match. Waiting twice for "line up" therefore
                // asks for two separate occurrences.
                seen_ = at + needle.size();
                return true;
            }
            // waitForReadyRead() watches the current read channel alone, so it is switched to
            // standard error for the wait and then put back for readers of standard output.
            proc.setReadChannel(QProcess::StandardError);
            const bool more = proc.waitForReadyRead(int(deadline.remainingTime()));
            proc.setReadChannel(QProcess::StandardOutput);
            if (!more)
                return false;
        }
    }

    // Everything collected so far, without moving seen_: looking at the transcript takes no match
    // away from a later waitTranscript().
    QByteArray transcript()
    {
        transcript_ += proc.readAllStandardError();
        return transcript_;
    }

    // Asks the process to end with SIGTERM and returns its exit code. A timeout, a death by signal
    // or a process that had already finished gives -1, so a result of 0 shows that the program
    // handled the request and left by itself.
    int stop()
    {
        proc.terminate();
        if (!proc.waitForFinished(kWaitMs))
            return -1;
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }

private:
    QByteArray stdout_, transcript_;
    qsizetype seen_ = 0;
};

// lstat() looks at the link itself, so a link whose target is gone still counts as existing.
// QFile::exists() would follow it and report false.
bool linkExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QByteArray bytesOf(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The test firmware: two pages, a blank line (sent and counted like any line), the
// end-of-file record as line 10. Also the flash it must leave.
struct TestHex {
    QList<QByteArray> lines;
    // Starts as erased flash, two pages of 1024 bytes of 0xFF; data() overwrites the parts that
    // the records cover.
    QByteArray image = QByteArray(2048, char(0xFF));

    TestHex()
    {
        using boardsim::hexRecordText;
        // Adds one data record and puts the same bytes into the image, which keeps the two in
        // step. at + n must stay within 2048, or replace() would make the image longer.
        auto data = [&](std::uint16_t at, int n) {
            std::vector<std::uint8_t> d;
            d.reserve(std::size_t(n));
            // The values depend on address and position, so data written to a wrong place shows
            // up. At 0x0010 the byte with i = 2 is 48 + 14 + 1 = 63, or 0x3F; larger sums wrap at
            // 256.
            for (int i = 0; i < n; ++i)
                d.push_back(std::uint8_t(at * 3 + i * 7 + 1));
            image.replace(at, n, bytesOf(d));
            lines << QByteArray::fromStdString(hexRecordText(0, at, d));
        };
        lines << QByteArray::fromStdString(hexRecordText(4, 0, {0, 0}));
        data(0x0000, 16);
        data(0x0010, 16);
        data(0x0020, 16);
        lines << QByteArray();
        // These three records touch the page edges: the last 16 bytes of the first page, the first
        // 16 of the second and the last 16 of the image.
        data(0x03F0, 16);
        data(0x0400, 16);
        data(0x07F0, 16);
        // Shorter than the others and out of address order, so the loader cannot count on full,
        // rising records.
        data(0x0100, 8);
        lines << QByteArray::fromStdString(hexRecordText(1, 0, {}));
    }
};

// Runs a script; on failure says which step and what came instead.
QString runScript(SimRun& sim, TermPort& port, const QList<QByteArray>& script)
{
    // Built once and shared by all scripts. Scripts number its lines from 1.
    static const TestHex hex;
    for (int i = 0; i < script.size(); ++i) {
        const QByteArray& step = script[i];
        const QByteArray arg = step.mid(2);
        // Steps are counted from 1, and the text is cut at 80 bytes because some steps hold
        // thousands.
        const QString where =
            QString("step %1 \"%2\": ").arg(i + 1).arg(QString::fromLatin1(step.left(80)));
        bool ok = true;
        QString got;
        if (step.startsWith("> ")) {
            ok = port.write(arg + "\r\n");
        } else if (step.startsWith("= ")) {
            ok = port.write(arg);
        } else if (step.startsWith("< ")) {
            QByteArray m;
            // The very next message must match in full, so an unexpected extra message fails the
            // step instead of being skipped.
            const bool any = port.message(m);
            ok = any && m == arg;
            got = any ? "got \"" + QString::fromLatin1(m.left(80)) + "\"" : "no message";
        } else if (step.startsWith("~ ")) {
            QByteArray m;
            // Ends with ok true at the first message that contains the text, or with ok false when
            // message() gives up.
            while ((ok = port.message(m)) && !m.contains(arg)) {
            }
        } else if (step.startsWith("! ")) {
            sim.control(arg);
        } else if (step.startsWith("T ")) {
            ok = sim.waitTranscript(arg);
            got = "transcript:\n" + QString::fromLatin1(sim.transcript().right(2000));
        } else if (step.startsWith("hex ")) {
            // "hex 5-8" sends lines[4] to lines[7]; both ends count. A blank line goes out as a
            // bare CR LF.
            const QList<QByteArray> range = step.mid(4).split('-');
            for (int k = range[0].toInt(); ok && k <= range[1].toInt(); ++k)
                ok = port.write(hex.lines[k - 1] + "\r\n");
        } else if (step == "HUP") {
            ok = port.hungUp();
        } else {
            return where + "bad step";
        }
        if (!ok)
            return where + got;
    }
    return {};
}

// Each string ends at its first zero byte, so a step that contains zeros needs a QByteArray with
// an explicit length instead.
QList<QByteArray> lines(std::initializer_list<const char*> l)
{
    QList<QByteArray> r;
    for (auto s : l)
        r << QByteArray(s);
    return r;
}

} // namespace

// Qt Test runs the private slots as tests. A slot named with _data fills the table for the slot of
// the same name, which then runs once per row.
class TestBoardSim : public QObject {
    Q_OBJECT

private slots:
    void protocol_data();
    void protocol();
    void download_data();
    void download();
    void hangupAndPlug();
    void pulledCableThenUpdate();
    void firmwareTools();
    void stateSurvivesRestart();
    void linkLifecycle();
    void commandLine();
};

// A row gives the program's options, the script and the answer to a last "Ver" that protocol()
// adds. Rows whose options name no model expect VMB answers.
void TestBoardSim::protocol_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<QByteArray>("afterVer"); // what a final "Ver" brings: nothing else came

    const QByteArray vmaId = "VMA-EnOcean-C Ver.200718", vmbId = "VMB-EnOcean-C Ver.200718";
    QTest::newRow("Ver") << QStringList{"--model", "VMA"}
                         << lines({"> Ver", "< VMA-EnOcean-C Ver.200718"}) << vmaId;
    QTest::newRow("version text") << QStringList{"--version-text", "VMB-EnOcean-C Ver.210101"}
                                  << lines({"> Ver", "< VMB-EnOcean-C Ver.210101"})
                                  << QByteArray("VMB-EnOcean-C Ver.210101");
    // Three ways of marking a command's end, sent byte for byte, must bring the same answer. When
    // adding commands, note that a \x escape swallows all hex digits after it: the V of Ver ends
    // it, but a command starting with D would need a split string.
    QTest::newRow("framing variants")
        << QStringList{}
        << lines({"= \x02Ver\x03", "< VMB-EnOcean-C Ver.200718", "= \x01Ver\r",
                  "< VMB-EnOcean-C Ver.200718", "= Ver\n", "< VMB-EnOcean-C Ver.200718"})
        << vmbId;
    QTest::newRow("reset") << QStringList{"--model",    "VMA",          "--loader-wait", "50",
                                          "--register", "2=0x0412ABCD", "--outmode",     "0100,045"}
                           << lines({"> Reset", "< ", "< VMA-EnOcean-C -Loader Ver.1.00",
                                     "< VMA-EnOcean-C Ver.200718", "< OUT:01 FFFF-FFFF",
                                     "< OUT:02 0x0412ABCD", "< OUT:03 FFFF-FFFF",
                                     "< OUT:04 FFFF-FFFF", "< OUTMODE:0100,045", "< OUTPORT:00"})
                           << vmaId;
    // Commands count outputs from 0, while --register and the OUT messages count from 1: Del:15
    // clears register 16.
    QTest::newRow("delete") << QStringList{"--register", "16=0x01020304"}
                            << lines({"> Del:15", "< OUT:16 FFFF-FFFF"}) << vmbId;
    // Each command changes one digit of OUTMODE and leaves the rest: Oi the first, Om the second,
    // Or the third, Op the fourth. Op:1,250 also sets the number after the comma, and Op:0 leaves
    // that at 250.
    QTest::newRow("output mode") << QStringList{}
                                 << lines({"> Oi:1", "< OUTMODE:1000,030", "< OUTPORT:FFFF",
                                           "> Om:1", "< OUTMODE:1100,030", "> Or:1",
                                           "< OUTMODE:1110,030", "> Op:1,250", "< OUTMODE:1111,250",
                                           "> Op:0", "< OUTMODE:1110,250"})
                                 << vmbId;
    // No answer is expected to any of these inputs, so the added "Ver" must bring the first
    // message. The last entry gives its length, 6, because it contains zero bytes.
    QTest::newRow("bad input is ignored")
        << QStringList{}
        << (lines({"> Foo", "> Dno:xx", "> Del:99", "> Op:1,abc", "= \xff\x80\x7f\r\n"})
            << "= " + QByteArray(10000, 'A') + "\r\n"
            << QByteArray("= \0\0\0\n", 6))
        << vmbId;
    QTest::newRow("unknown reply")
        << QStringList{"--unknown-reply", "NG"} << lines({"> Foo", "< NG"}) << vmbId;
    // Commands travel over the line and control commands over standard input, so one could
    // overtake the other. The "T" steps wait until the board has logged the command before the
    // next control command goes out. The first press brings OUTPORT:02, the release no message,
    // and the second press OUTPORT:00.
    QTest::newRow("teach and press")
        << QStringList{"--model", "VMA"}
        << lines({"> Mode:DEV", "> Dno:01", "T < Dno:01", "! teach 0x0412ABCD",
                  "< OUT:02 0x0412ABCD", "> Mode:STD", "T < Mode:STD", "! press 0x0412ABCD",
                  "< OUTPORT:02", "! release 0x0412ABCD", "! press 0x0412ABCD", "< OUTPORT:00"})
        << vmaId;
    QTest::newRow("board message from control")
        << QStringList{} << lines({"! send OUT:17 odd", "< OUT:17 odd"}) << vmbId;
    // With echo on, the first message after the added "Ver" is the command itself, hence the
    // different last column.
    QTest::newRow("echo") << QStringList{"--echo"}
                          << lines({"> Ver", "< Ver", "< VMB-EnOcean-C Ver.200718"})
                          << QByteArray("Ver");
    // The answer appears in the transcript but not on the line. Waiting for "# silent off" makes
    // sure that Del:00 is not handled while the board is still silent.
    QTest::newRow("silent") << QStringList{"--silent"}
                            << lines({"> Ver", "T silent, not sent: VMB-EnOcean-C Ver.200718",
                                      "! silent off", "T # silent off", "> Del:00",
                                      "< OUT:01 FFFF-FFFF"})
                            << vmbId;
    // The long message has 5000 characters, more than the 4096 that one read in fill() can take.
    // The "~" step skips the rest of the start-up messages up to OUTPORT, the last one, so that
    // the added "Ver" finds its answer next.
    QTest::newRow("long line") << QStringList{"--long-line", "--loader-wait", "50"}
                               << (QList<QByteArray>{"> Reset"}
                                   << "< " + QByteArray("0123456789").repeated(500) << "< "
                                   << "< VMB-EnOcean-C -Loader Ver.1.00"
                                   << "~ OUTPORT:")
                               << vmbId;
    // The "~" steps ask for messages that contain a landmark, so the case does not depend on the
    // exact bytes around it.
    QTest::newRow("noise") << QStringList{"--noise=48", "--seed", "7", "--loader-wait", "50"}
                           << lines({"> Reset", "~ -Loader", "~ OUTPORT:", "T # noise (fault)"})
                           << vmbId;
}

void TestBoardSim::protocol()
{
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, script);
    QFETCH(QByteArray, afterVer);
    SimRun sim;
    QVERIFY(sim.start(args));
    TermPort port;
    QVERIFY(port.open(sim.link()));
    // Any message that the row's script did not account for would arrive before this version text
    // and fail the step.
    script << "> Ver"
           << "< " + afterVer;
    const QString failure = runScript(sim, port, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(sim.stop(), 0);
}

// Rows with compareImage true run the update to its end, and download() then checks the flash
// files; the others stop at a fault, where the flash is incomplete.
void TestBoardSim::download_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("script");
    QTest::addColumn<bool>("compareImage");

    // Up to the loader's request for the file.
    const QList<QByteArray> erase =
        lines({"> Reset", "< ", "< VMB-EnOcean-C -Loader Ver.1.00", "> ErasePage:002",
               "> Download Ready ?", "< Erase Page No.000", "< Erase Page No.001",
               "< Please send [.hex] file", "> AckLno:004"});
    auto full = [&](const char* ack, const QList<QByteArray>& afterFirstBlock = {}) {
        const QByteArray a = QByteArray("< ") + ack;
        return erase + QList<QByteArray>{a, "hex 1-4", a} + afterFirstBlock +
               QList<QByteArray>{"hex 5-8",
                                 a,
                                 "hex 9-10",
                                 "! loaderwait 20",
                                 "T # loaderwait 20",
                                 "> Reset",
                                 "< ",
                                 "< VMB-EnOcean-C -Loader Ver.1.00",
                                 "< VMB-EnOcean-C Ver.200718"};
    };

    QTest::newRow("complete") << QStringList{} << full("") << true;
    QTest::newRow("at line speed with flash timing")
        << QStringList{"--line-speed", "115200", "--flash-timing"} << full("") << true;
    QTest::newRow("dot acknowledgements") << QStringList{"--dot-ack"} << full(".") << true;
    QTest::newRow("late acknowledgement")
        << QStringList{"--ack-delay", "1:200"} << full("", {"T # ack 1, delayed 200 ms"}) << true;
    // After eight lines one acknowledgement arrives instead of two. The "Ver" then shows that no
    // second one follows and that the loader still answers, not the application.
    QTest::newRow("dropped acknowledgement")
        << QStringList{"--ack-drop", "1"}
        << erase + lines({"< ", "hex 1-4", "hex 5-8", "< ", "> Ver",
                          "< VMB-EnOcean-C -Loader Ver.1.00"})
        << false;
    QTest::newRow("error at line 3")
        << QStringList{"--error-at-line", "3"}
        << erase + lines({"< ", "hex 1-3", "< Flash write error at line 3"}) << false;
    QTest::newRow("bad record") << QStringList{}
                                << erase + lines({"< ", "hex 1-1", "> :0400000001020304F1",
                                                  "< HEX record error at line 2: checksum error"})
                                << false;
    // Pages count from 0: page 000 is erased and reported, and the failure comes at the second
    // one.
    QTest::newRow("error while erasing")
        << QStringList{"--error-on-erase=1"}
        << lines({"> Reset", "< ", "< VMB-EnOcean-C -Loader Ver.1.00", "> ErasePage:002",
                  "> Download Ready ?", "< Erase Page No.000", "< Flash erase error (page 001)"})
        << false;
    QTest::newRow("cable pulled at line 2")
        << QStringList{"--hangup-at-line", "2"} << erase + lines({"< ", "hex 1-2", "HUP"}) << false;
}

void TestBoardSim::download()
{
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, script);
    QFETCH(bool, compareImage);
    SimRun sim;
    // A loader wait no busy machine misses; the last reset shortens it by control.
    QVERIFY(sim.start(args << "--loader-wait"
                           << "10000"
                           << "--image-out" << sim.path("flash")));
    TermPort port;
    QVERIFY(port.open(sim.link()));
    const QString failure = runScript(sim, port, script);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (!compareImage)
        return;

    const TestHex hex;
    QFile bin(sim.path("flash.bin"));
    QVERIFY(bin.open(QIODevice::ReadOnly));
    QCOMPARE(bin.readAll(), hex.image);
    // The HEX copy holds exactly the written bytes.
    QFile hexFile(sim.path("flash.hex"));
    QVERIFY(hexFile.open(QIODevice::ReadOnly));
    // Rebuilds the flash from the HEX copy alone, on two fresh pages, to compare it with the
    // expected image.
    boardsim::FlashImage back(2);
    for (const QByteArray& l : hexFile.readAll().split('\n')) {
        if (l.trimmed().isEmpty())
            continue;
        auto rec = boardsim::parseHexRecord(l.trimmed().toStdString());
        QVERIFY(rec);
        // Records of other types carry no flash data. The offset alone is enough as an address,
        // since the image ends at 0x0800, far below 64 KiB.
        if (rec->type == 0)
            QVERIFY(back.write(rec->offset, rec->data));
    }
    QCOMPARE(bytesOf(back.bytes()), hex.image);
    // Three addresses in gaps: right after the record at 0x0020, right after the eight bytes at
    // 0x0100, and in the middle of the second page. Comparing bytes would not tell a gap from
    // written 0xFF.
    for (int a : {0x0030, 0x0108, 0x0500})
        QVERIFY(!back.written(std::uint32_t(a)));
}

void TestBoardSim::hangupAndPlug()
{
    SimRun sim;
    QVERIFY(sim.start({}));
    TermPort port;
    QVERIFY(port.open(sim.link()));
    QString failure = runScript(sim, port, lines({"! hangup", "HUP"}));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The link must already be gone when the terminal side sees the hang-up.
    QVERIFY(!linkExists(sim.link()));
    port.close();

    // This takes the "line up" of the program's start, so that the next wait can be met only by
    // the one that "plug" causes.
    QVERIFY(sim.waitTranscript("line up"));
    sim.control("plug");
    QVERIFY(sim.waitTranscript("line up"));
    QVERIFY(port.open(sim.link()));
    failure = runScript(sim, port, lines({"> Ver", "< VMB-EnOcean-C Ver.200718"}));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// What boardsim's tool modes print, and their exit code.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};
// Runs the program to its end without a link or control commands. The exit code stays -1 if it
// does not start, crashes or takes too long, which none of the expected codes equals.
ToolRun runTool(const QStringList& args)
{
    QProcess p;
    p.start(BOARDSIM_PATH, args);
    ToolRun r;
    if (p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    return r;
}

void TestBoardSim::pulledCableThenUpdate()
{
    SimRun sim;
    QVERIFY(sim.start({"--hangup-at-line", "2", "--replug-after", "50", "--loader-wait", "10000",
                       "--image-out", sim.path("flash")}));
    // Uses up the first "line up"; the later wait then needs the one after the replug.
    QVERIFY(sim.waitTranscript("line up"));
    TermPort port;
    QVERIFY(port.open(sim.link()));
    // Runs twice, first on a board with its application and then on one left erased. The "~" steps
    // skip whatever each of them sends before the landmarks.
    const QList<QByteArray> erase =
        lines({"> Reset", "~ -Loader", "> ErasePage:002", "> Download Ready ?",
               "~ Please send [.hex] file", "> AckLno:004", "< "});
    QString failure = runScript(sim, port, erase + lines({"hex 1-2", "HUP"}));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    port.close();

    // The cable back in by itself: the erased board waits in its loader, and the same
    // exchange now runs to the end.
    QVERIFY(sim.waitTranscript("line up"));
    QVERIFY(port.open(sim.link()));
    failure = runScript(
        sim, port,
        erase + lines({"hex 1-4", "< ", "hex 5-8", "< ", "hex 9-10", "T image complete",
                       "! loaderwait 20", "T # loaderwait 20", "> Reset", "< ",
                       "< VMB-EnOcean-C -Loader Ver.1.00", "< VMB-EnOcean-C Ver.200718"}));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(sim.transcript().contains("no valid application: staying in the loader"));

    // Byte for byte the flash an ideal update with the same file leaves.
    QFile file(sim.path("test.hex"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const QByteArray& l : TestHex().lines)
        file.write(l + "\r\n");
    file.close();
    // The same four-line acknowledgement as AckLno:004 above, but run as a tool, without the
    // interrupted first attempt.
    const ToolRun ideal = runTool(
        {"--flash-file", file.fileName(), "--ack-lines", "4", "--image-out", sim.path("expected")});
    QCOMPARE(ideal.exitCode, 0);
    QFile got(sim.path("flash.bin")), want(sim.path("expected.bin"));
    QVERIFY(got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly));
    const QByteArray flashed = got.readAll();
    QCOMPARE(flashed, want.readAll());
    // The two files agreeing is not enough, as both could be wrong in the same way; the image
    // built by the test settles it.
    QCOMPARE(flashed, TestHex().image);
}

void TestBoardSim::firmwareTools()
{
    QTemporaryDir dir;
    // The version 200801 in this name is the one expected in the identification after the update.
    const QString fw = dir.filePath("VMB-EnOcean-C_Ver200801.hex");
    QCOMPARE(runTool({"--write-firmware", fw}).exitCode, 0);
    QFile f(fw);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith(":020000040000FA\r\n"));
    QVERIFY(text.endsWith("\r\n:00000001FF\r\n"));

    // Updating with it at 115200 bit/s: the floor figures, and the board's new version.
    const ToolRun run = runTool({"--flash-file", fw, "--line-speed", "115200", "--flash-timing",
                                 "--ack-lines", "15", "--image-out", dir.filePath("flash")});
    QCOMPARE(run.exitCode, 0);
    // value() gives an empty array for a line that is not there, so short output fails a
    // comparison instead of stopping the test with an index error.
    const QList<QByteArray> out = run.out.split('\n');
    QCOMPARE(out.value(0), QByteArray("pages 3"));
    // Compared by its beginning, which leaves the later digits open.
    QVERIFY(out.value(2).startsWith("erase 0.06"));
    QVERIFY(out.value(3).startsWith("transfer "));
    QCOMPARE(out.value(4), QByteArray("identification VMB-EnOcean-C Ver.200801"));
    QVERIFY(QFileInfo(dir.filePath("flash.bin")).size() == 3 * 1024);

    // A file the loader refuses.
    QFile bad(dir.filePath("bad.hex"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(":020000040000FA\r\n:0400000001020304F1\r\n:00000001FF\r\n");
    bad.close();
    const ToolRun refused = runTool({"--flash-file", bad.fileName()});
    // Exit code 1 stands for a file that was read but refused; the missing file below gives 2.
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.out.contains("error: HEX record error at line 2: checksum error"),
             refused.out.constData());
    QCOMPARE(runTool({"--flash-file", dir.filePath("missing.hex")}).exitCode, 2);
}

void TestBoardSim::stateSurvivesRestart()
{
    QTemporaryDir keep;
    // Lies in a folder of its own, because each SimRun removes its folder when it goes and the
    // state has to outlive the first one.
    const QString state = keep.filePath("board.state");
    {
        SimRun sim;
        QVERIFY(sim.start({"--model", "VMA", "--state", state}));
        TermPort port;
        QVERIFY(port.open(sim.link()));
        const QString failure =
            runScript(sim, port,
                      lines({"> Mode:DEV", "> Dno:02", "T < Dno:02", "! teach 0x0412ABCD",
                             "< OUT:03 0x0412ABCD", "> Op:1,120", "< OUTMODE:0001,120"}));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A clean end is checked before the second process starts on the same state file.
        QCOMPARE(sim.stop(), 0);
    }
    SimRun again;
    QVERIFY(again.start({"--state", state, "--loader-wait", "20"})); // model comes from the file
    TermPort port;
    QVERIFY(port.open(again.link()));
    // The start-up messages after a reset show what was restored: the sender taught under Dno:02
    // stands in register 3, and the mode set by Op:1,120 is back.
    const QString failure =
        runScript(again, port,
                  lines({"> Reset", "< ", "< VMA-EnOcean-C -Loader Ver.1.00",
                         "< VMA-EnOcean-C Ver.200718", "< OUT:01 FFFF-FFFF", "< OUT:02 FFFF-FFFF",
                         "< OUT:03 0x0412ABCD", "< OUT:04 FFFF-FFFF", "< OUTMODE:0001,120"}));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestBoardSim::linkLifecycle()
{
    {
        SimRun sim;
        // The link points nowhere, yet its name is taken; start() succeeds only if the program
        // replaces it.
        QVERIFY(QFile::link("/nonexistent/ttyX", sim.link())); // left over from a crash
        QVERIFY(sim.start({"--ready-file", sim.path("ready")}));
        const QString slave = QFileInfo(sim.link()).symLinkTarget();
        QVERIFY(slave.startsWith("/dev/pts/"));
        QFile ready(sim.path("ready"));
        QVERIFY(ready.open(QIODevice::ReadOnly));
        QCOMPARE(ready.readAll(), QFile::encodeName(slave) + "\n");

        // End of standard input alone does not end the board.
        sim.proc.closeWriteChannel();
        TermPort port;
        QVERIFY(port.open(sim.link()));
        const QString failure = runScript(
            sim, port,
            lines({"T end of standard input: serving on", "> Ver", "< VMB-EnOcean-C Ver.200718"}));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(sim.stop(), 0);
        // A normal end removes both the link and the ready file.
        QVERIFY(!linkExists(sim.link()));
        QVERIFY(!QFile::exists(sim.path("ready")));
    }
    {
        SimRun sim;
        QVERIFY(sim.start({"--exit-on-eof"}));
        sim.proc.closeWriteChannel();
        QVERIFY(sim.proc.waitForFinished(kWaitMs));
        QCOMPARE(sim.proc.exitCode(), 0);
        QVERIFY(!linkExists(sim.link()));
    }
    {
        SimRun sim;
        QFile plain(sim.link());
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(!sim.start({}));
        // waitForFinished() returns false for a process that has already ended, so the state is
        // looked at first.
        QVERIFY(sim.proc.state() == QProcess::NotRunning || sim.proc.waitForFinished(kWaitMs));
        QCOMPARE(sim.proc.exitCode(), 1);
        QVERIFY(QFileInfo(sim.link()).isFile()); // not ours to replace
    }
}

void TestBoardSim::commandLine()
{
    QProcess p;
    p.start(BOARDSIM_PATH, {"--help"});
    QVERIFY(p.waitForFinished(kWaitMs));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray help = p.readAllStandardOutput();
    for (const char* word : {"--link", "--exit-on-eof", "teach ID", "hangup"})
        QVERIFY2(help.contains(word), word);
    // The same QProcess can be started again because the previous run has been waited for.
    for (const char* version : {"--version", "-V"}) {
        p.start(BOARDSIM_PATH, {version});
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("boardsim 20"));
    }
    // The delay needs a pair such as 1:200, so a lone 5 is a usage error, with exit code 2.
    p.start(BOARDSIM_PATH, {"--link", "x", "--ack-delay", "5"});
    QVERIFY(p.waitForFinished(kWaitMs));
    QCOMPARE(p.exitCode(), 2);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestBoardSim)
#include "tst_boardsim.moc"
