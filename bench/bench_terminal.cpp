// The terminal's benchmarks, one case per run so that every figure starts from a fresh
// process: bench_terminal idle|traffic|burst|memory|scan|stall|startup.
//
// Board traffic comes from a child forked before anything else exists: it writes the
// pseudo-terminal master while this process runs the real windows, receive thread and
// router, so getrusage(RUSAGE_SELF) here is the terminal's own cost.
#include "BenchCommon.h"
#include "Support.h"

#include "Application.h"

#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "Memo.h"
#include "Widgets.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// posix_spawn() takes the environment as an explicit argument. Handing this one on gives the
// spawned programs the bench's own settings, QT_QPA_PLATFORM among them.
extern char** environ;

using bench::ms;
using bench::nowNs;

using bench::num;
using bench::selfDir;

namespace {

// Reads a positive whole number from the environment. Unset, empty, zero, negative and partly
// numeric values such as "20s" all give the fallback, so callers get a number above zero as long
// as their fallback is one.
long long envNumber(const char* name, long long fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    // strtoll() stops at the first character it cannot use; *end is the terminator only if the
    // whole value was a number.
    return end && *end == '\0' && n > 0 ? n : fallback;
}

// Repeats write() until all n bytes are out, because a pseudo-terminal or pipe may take only a
// part at a time. A signal in between is retried. A result of zero counts as failure, as it would
// otherwise loop for ever. On false, some of the bytes may already have gone out.
bool writeAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// The counterpart of writeAll() for fixed-size records. End of file before n bytes is a failure,
// which is how the feeder's child notices that the parent has closed its end or died.
bool readAll(int fd, void* buf, std::size_t n)
{
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// ---------------------------------------------------------------- the far end

using Pty = fx::Pty;

// The board's side of the traffic, in a child process of its own.
struct FeedCmd {
    // Quit comes first and is the default, so a default-constructed command is the one that ends
    // the child; the destructor of Feeder relies on that.
    enum Kind : int { Quit, Paced, Burst } kind = Quit;
    long long first = 0; // sequence number of the first message
    long long count = 0;
    // Picoseconds keep the rounding small: 287.5 messages a second are 3478260869 ps apart, while
    // whole nanoseconds would drop 0.87 ns with each message.
    long long periodPs = 0; // Paced: one message every periodPs picoseconds
};
// The child's report on one command, sent back as raw bytes like FeedCmd. Both ends are the same
// program image, so the layouts agree; neither struct may gain a member that owns memory or holds
// a pointer.
struct FeedDone {
    long long bytes = 0;
    // Both times are CLOCK_MONOTONIC readings taken in the child. That clock is common to all
    // processes, so the parent can compare them with its own.
    long long startNs = 0;
    long long endNs = 0;
    // 0 when a write to the master failed; the child then stops the command early but still
    // reports.
    int ok = 0;
};

// Owns the child process and two pipes: commands go down one, one FeedDone per command comes back
// on the other. The order of calls is construct, watch() once an event loop can run, then start()
// and wait for done before the next start(). The notifier's handler captures this, so the object
// must stay where it was built.
class Feeder {
public:
    // Forks at once: call it before any thread exists.
    explicit Feeder(int master)
    {
        int c[2], d[2];
        // Close-on-exec matters for the parent, which later may spawn other programs: an inherited
        // write end would keep the child from seeing end of file. The fork itself is unaffected,
        // as it does not exec.
        if (::pipe2(c, O_CLOEXEC) != 0 || ::pipe2(d, O_CLOEXEC) != 0)
            return;
        // A failed pipe or fork leaves pid_ at or below zero, which ok() reports. Each side then
        // closes the ends it does not use; if the child kept the command pipe's write end, its
        // read would never end when the parent goes away.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(c[1]);
            ::close(d[0]);
            // serve() returns on Quit, on a closed command pipe or when a report cannot be
            // written. _exit() then leaves without running the exit handlers or flushing the stdio
            // buffers copied from the parent.
            serve(master, c[0], d[1]);
            ::_exit(0);
        }
        ::close(c[0]);
        ::close(d[1]);
        cmdFd_ = c[1];
        doneFd_ = d[0];
    }
    ~Feeder()
    {
        if (pid_ > 0) {
            // Between a start() and its report the child is not reading commands, so a Quit would
            // go unnoticed and waitpid() would hang. An idle child gets the Quit and leaves by
            // itself. Either way it is reaped here, so no zombie stays behind.
            if (started_ && !done) { // may be stuck in a write nobody reads any more
                ::kill(pid_, SIGKILL);
            } else {
                FeedCmd q;
                (void)!::write(cmdFd_, &q, sizeof q);
            }
            ::close(cmdFd_);
            ::waitpid(pid_, nullptr, 0);
            ::close(doneFd_);
        }
    }
    bool ok() const { return pid_ > 0; }
    void start(const FeedCmd& c)
    {
        // done is cleared before the command is written, so that a waiter cannot take the previous
        // command's report for this one's. started_ stays set from the first command on; the
        // destructor reads the two together.
        started_ = true;
        done = false;
        (void)!::write(cmdFd_, &c, sizeof c);
    }
    // Once the event loop runs: done and last become valid when the child reports.
    void watch()
    {
        notifier_ = std::make_unique<QSocketNotifier>(doneFd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            // The child writes the report in one go and it is small, so this read on the GUI
            // thread does not hold the event loop for long.
            done = readAll(doneFd_, &last, sizeof last);
            // A report cut short means the child is gone. It is marked as finished but not ok, so
            // that the run counts as failed instead of as still being fed.
            if (!done)
                last.ok = 0, done = true;
        });
    }
    bool done = false;
    FeedDone last;

private:
    // The child's whole life: one command in, the traffic out, one report back. It uses only plain
    // descriptors and the line generator and no Qt object, since it has neither an application
    // object nor an event loop.
    static void serve(int master, int cmdFd, int doneFd)
    {
        std::vector<char> buf;
        FeedCmd c;
        while (readAll(cmdFd, &c, sizeof c) && c.kind != FeedCmd::Quit) {
            FeedDone d;
            d.ok = 1;
            d.startNs = nowNs();
            if (c.kind == FeedCmd::Paced) {
                for (long long i = 0; i < c.count && d.ok; ++i) {
                    // Each deadline is counted from the start and not from the previous message,
                    // so delays do not add up: a message that comes late is followed by quicker
                    // ones until the schedule is met again. With the default rate, message 1000 is
                    // due 3478260869 ns, about 3.48 s, after the start.
                    const long long due = d.startNs + i * c.periodPs / 1000;
                    const timespec ts{time_t(due / 1000000000LL), long(due % 1000000000LL)};
                    // clock_nanosleep() returns the error itself and leaves errno alone. As the
                    // deadline is absolute, going back to sleep after a signal does not lengthen
                    // the wait.
                    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                    }
                    const std::string l = bench::line(c.first + i);
                    d.ok = writeAll(master, l.data(), l.size());
                    d.bytes += static_cast<long long>(l.size());
                }
            } else {
                // As fast as the pseudo-terminal takes it: large blocking writes.
                const long long perChunk = 1638; // 65520 bytes
                // The last chunk is cut to what is left: 20000 messages make 12 chunks of 1638 and
                // one of 344. The lines are built in between the writes, so that cost falls on the
                // child and not on the terminal's figures.
                for (long long i = 0; i < c.count && d.ok; i += perChunk) {
                    buf.clear();
                    for (long long k = i; k < std::min(c.count, i + perChunk); ++k) {
                        const std::string l = bench::line(c.first + k);
                        buf.insert(buf.end(), l.begin(), l.end());
                    }
                    d.ok = writeAll(master, buf.data(), buf.size());
                    d.bytes += static_cast<long long>(buf.size());
                }
            }
            // Taken when the last write returned. Bytes may still wait in the pseudo-terminal
            // then, so the end of feeding is not the end of logging; waitLogged() checks both.
            d.endNs = nowNs();
            if (!writeAll(doneFd, reinterpret_cast<const char*>(&d), sizeof d))
                return;
        }
    }
    pid_t pid_ = -1;
    bool started_ = false;
    int cmdFd_ = -1;
    int doneFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// ---------------------------------------------------------------- the terminal

// How late a 10 ms timer of the GUI thread fires: the window's responsiveness.
class LatencyProbe {
public:
    LatencyProbe()
    {
        // Qt's default coarse timer may be off by 5 % of its interval and would blur the figure;
        // the precise type aims at the millisecond.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        // The first gap is counted from here, so a block before the first timeout is seen as well.
        // maxGap_ is not cleared, which is why each measurement makes a probe of its own.
        last_ = nowNs();
        timer_.start();
    }
    void stop()
    {
        tick(); // a GUI thread blocked at the very end counts too
        timer_.stop();
    }
    // Lateness is the longest gap less the 10 ms interval: a gap of 34 ms is 24 ms late. A longest
    // gap below 10 ms, as in a very short run, gives 0 instead of a negative value.
    double maxLateMs() const { return std::max(0.0, ms(maxGap_) - 10.0); }
    double maxGapMs() const { return ms(maxGap_); }

private:
    void tick()
    {
        const long long n = nowNs();
        maxGap_ = std::max(maxGap_, n - last_);
        last_ = n;
    }
    QTimer timer_;
    long long last_ = 0;
    long long maxGap_ = 0;
};

using ProgramFolder = fx::ProgramDir;

void destroyWindows() { fx::destroyWindows(); }

// The predicate never holds, so the event loop runs for the full time and pending paints, timers
// and queued calls are worked off before a figure is taken.
void settle(int msTime)
{
    platform::waitInEventLoop([] { return false; }, msTime);
}

// 26 bytes with CR and LF, the count benchScan() uses for the line time of an identification. It
// is sent both before and after the connect click.
const char* const kIdent = "VMB-EnOcean-C Ver.200718\r\n";

// Connects as the user does, with the identification already waiting on the line, then
// lets the board introduce itself once more after the scan so the VMB lamps are shown.
bool connectBoard(const Pty& pty, const char* benchName)
{
    if (!writeAll(pty.master, kIdent, std::strlen(kIdent)))
        return false;
    // The answer has to be in the line before the click, because nothing at the far end reacts to
    // the scan here: the pseudo-terminal has no board behind it.
    fx::ui::click("btnConnect");
    // Checks all three effects of a good scan. The port has to be COM7, the number under which
    // connectedOnCom7() mapped the slave; another name would mean that something else was
    // measured.
    if (!ComParam.PortOpen || !ComParam.ThreadRunning || ComParam.PortName != "COM7") {
        bench::note(benchName, "the scan did not end open on COM7");
        return false;
    }
    if (!writeAll(pty.master, kIdent, std::strlen(kIdent)))
        return false;
    // The second identification travels through the receive thread and shows up as BoardModel only
    // when the event loop runs, hence the wait of up to 5 s.
    if (!platform::waitInEventLoop([] { return BoardModel == 2; }, 5000)) {
        bench::note(benchName, "the identification was not shown");
        return false;
    }
    // Starts the log at zero lines. waitLogged() and logMatches() count from message 0 and would
    // be wrong by the identification lines otherwise.
    frmMain->memoRecv->clearLines();
    return true;
}

// For diagnosis, BENCH_PANE=hidden keeps the monitor pane closed: the log still takes
// (and lays out) every line but is never painted.
bool openPane()
{
    const char* pane = std::getenv("BENCH_PANE");
    if (pane && std::strcmp(pane, "hidden") == 0)
        return true;
    // The pane opens by a double click on the status bar, as for the user. The visibility is
    // checked because a pane that stayed shut would give figures without the cost of painting.
    fx::ui::doubleClick("sBar");
    return frmMain->memoRecv->isVisible();
}

// Waits until the main log holds what `total` messages since it was cleared leave there
// and the feeder has written them all; gives up when nothing moves for 20 s.
bool waitLogged(const char* benchName, Feeder& feeder, long long total)
{
    // The log may keep fewer lines than were fed, so the target is what loggedAfter() predicts and
    // not total itself.
    const long long want = bench::loggedAfter(total);
    platform::Memo* memo = frmMain->memoRecv;
    for (;;) {
        const int before = memo->lineCount();
        const bool finished = feeder.done;
        // Both conditions are needed: the line count alone could be right for a moment while more
        // is on its way, and the feeder can be done while lines are still queued. The result then
        // depends on whether the child's writes all succeeded.
        if (platform::waitInEventLoop([&] { return feeder.done && memo->lineCount() == want; },
                                      20000))
            return feeder.last.ok != 0;
        // A 20 s round without success is not yet a failure. Only if neither the line count nor
        // the feeder's state differs from the start of the round is the run given up, so a slow
        // run, under valgrind for instance, gets as many rounds as it needs.
        if (memo->lineCount() == before && feeder.done == finished) {
            bench::note(benchName,
                        QString("stalled: log %1 lines (want %2), feeder %3, port open %4")
                            .arg(memo->lineCount())
                            .arg(want)
                            .arg(feeder.done ? "done" : "busy")
                            .arg(bool(ComParam.PortOpen)));
            return false;
        }
    }
}

// The log after `total` messages numbered from 0: the last loggedAfter(total) of them.
bool logMatches(long long total, QString* why)
{
    // Compares against text generated anew from the sequence numbers, so a lost, doubled, swapped
    // or damaged line is found. If 3 of 10 messages are kept, the lines must be numbers 7, 8 and
    // 9. *why is written only on failure.
    const long long kept = bench::loggedAfter(total);
    QString want;
    want.reserve(int(kept * 39));
    for (long long s = total - kept; s < total; ++s) {
        if (!want.isEmpty())
            want += QChar('\n');
        want += QString::fromStdString(bench::message(s));
    }
    const QString have = frmMain->memoRecv->allText();
    // The count goes first, as it gives the clearer message: after a lost line, every later line
    // would differ too.
    if (frmMain->memoRecv->lineCount() != kept) {
        *why = QString("log holds %1 lines, expected %2")
                   .arg(frmMain->memoRecv->lineCount())
                   .arg(kept);
        return false;
    }
    // The texts are split into lines only on a mismatch, to name the first line that differs; the
    // normal case costs a single comparison.
    if (have != want) {
        const QStringList h = have.split('\n'), w = want.split('\n');
        for (int i = 0; i < std::min(h.size(), w.size()); ++i)
            if (h[i] != w[i]) {
                *why = QString("log line %1 is \"%2\", expected \"%3\"").arg(i).arg(h[i], w[i]);
                return false;
            }
        *why = "log text differs in length";
        return false;
    }
    return true;
}

// What the fed lines are, for the figure's label.
QString mixName()
{
    switch (bench::messageKind) {
    case 0: return "OUT: reports";
    case 1: return "OUTPORT: reports";
    case 2: return "text lines";
    default: return "1/3 OUT:, 1/3 OUTPORT:, 1/3 text";
    }
}

// Who woke up and ran, by kind of thread: the GUI thread, the receive thread and Qt's
// pooled workers (the raster engine's fill helpers).
void noteThreads(const char* benchName, const std::vector<bench::ThreadStat>& before,
                 const std::vector<bench::ThreadStat>& after, double seconds)
{
    // The earlier snapshot by thread id, so that each thread's own counters can be subtracted. A
    // thread born in between has no entry and counts from zero; one that ended in between is
    // missing from the later snapshot and is left out.
    std::map<int, bench::ThreadStat> b;
    for (const auto& t : before)
        b[t.tid] = t;
    struct Group {
        int threads = 0;
        long long switches = 0, runNs = 0;
    };
    std::map<QString, Group> groups;
    const int pid = int(::getpid());
    for (const auto& t : after) {
        const auto it = b.find(t.tid);
        // The main thread is the one whose id equals the process id. Linux gives a new thread its
        // creator's name, so a thread that sets none still reads "bench_terminal". The kernel
        // keeps 15 characters of a name, and "Thread (pooled)" just fits; a renamed executable
        // would fall through to the last case.
        QString kind = t.tid == pid                  ? QString("GUI thread")
                       : t.name == "Thread (pooled)" ? QString("Qt pooled threads")
                       : t.name == "bench_terminal"  ? QString("receive thread")
                                                     : QString::fromStdString(t.name);
        Group& g = groups[kind];
        ++g.threads;
        g.switches += t.switches - (it == b.end() ? 0 : it->second.switches);
        g.runNs += t.runNs - (it == b.end() ? 0 : it->second.runNs);
    }
    for (const auto& [kind, g] : groups)
        bench::note(benchName, QString("%1 (%2): %3 context switches (%4/s), %5 ms on CPU "
                                       "(schedstat, with the bench's /proc reads)")
                                   .arg(kind)
                                   .arg(g.threads)
                                   .arg(g.switches)
                                   .arg(num(double(g.switches) / seconds, 1))
                                   .arg(num(ms(g.runNs), 1)));
}

// The windows shown and connected to the far end, mapped as COM7.
bool connectedOnCom7(const char* benchName, ProgramFolder& prog, Pty& pty)
{
    return prog.mapPort(7, pty.slavePath) && bench::showWindows() && connectBoard(pty, benchName);
}

// Whether every message fed reached the log whole; says what went wrong otherwise.
bool loggedIntact(const char* benchName, bool logged, long long total)
{
    // The text is compared only when logging completed; after a stall it would differ anyway and
    // hide the real cause.
    QString why;
    if (logged && logMatches(total, &why))
        return true;
    bench::note(benchName,
                "messages lost or garbled: " + (logged ? why : QString("feed did not complete")));
    return false;
}

// ---------------------------------------------------------------- cases

// One quiet spell of the connected terminal: CPU share and wakeups of every thread.
void measureIdle(const char* benchName, long long seconds, bool paneOpen)
{
    const char* const where = paneOpen ? "pane open" : "pane hidden";
    // Lets the connecting and any repaint die down first, so that their work is not counted as
    // idle cost.
    settle(1000);
    // The thread snapshots lie outside the usage readings on both sides. Reading /proc costs CPU
    // and switches, which this order keeps out of du; they do show up in noteThreads().
    const auto threads0 = bench::threadStats();
    const bench::Usage u0 = bench::usage();
    const long long t0 = nowNs();
    QEventLoop loop;
    // A plain loop with one timer adds exactly one wakeup of the bench's own, the one subtracted
    // below. A wait that looked at a condition at intervals could add more and spoil the count.
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const long long t1 = nowNs();
    const bench::Usage du = bench::usage() - u0;
    const auto threads1 = bench::threadStats();
    const double wall = double(t1 - t0) / 1e9;
    // Nanoseconds of CPU over nanoseconds of wall time, all threads together, so 100 % is one
    // core. The limit of 0.005 % with the pane hidden allows 1 ms of CPU in 20 s.
    const double cpuPct = 100.0 * double(du.cpuNs) / double(t1 - t0);
    // One wakeup is the bench's own end-of-measure timer.
    const long long own = du.switches() > 0 ? du.switches() - 1 : 0;
    const double perSecond = double(own) / wall;
    if (paneOpen) {
        // The clock in the status bar ticks once a second; nothing else may fire.
        bench::result(benchName, QString("CPU, %1 s, port open, %2").arg(seconds).arg(where),
                      num(cpuPct, 4) + " %", "-", "info");
        // One extra tick is allowed, since the interval can catch one more than its length in
        // seconds: over 20 s the limit is 1.05/s, or 21 wakeups.
        bench::result(benchName, QString("wakeups, %1 (context switches, all threads)").arg(where),
                      num(perSecond, 2) + "/s (" + QString::number(own) + " in " + num(wall, 1) +
                          " s)",
                      "<= 1/s (the clock)", perSecond <= 1.0 + 1.0 / wall);
    } else {
        bench::result(benchName, QString("CPU, %1 s, port open, %2").arg(seconds).arg(where),
                      num(cpuPct, 4) + " %", "0.00 % (< 0.005 %)", cpuPct < 0.005);
        bench::result(benchName, QString("wakeups, %1 (context switches, all threads)").arg(where),
                      num(perSecond, 2) + "/s (" + QString::number(own) + " in " + num(wall, 1) +
                          " s)",
                      "0 periodic (<= 1 in all)", own <= 1);
    }
    bench::note(benchName, QString("%1: %2 voluntary + %3 involuntary switches, incl. 1 of the "
                                   "bench's end timer; %4 ms CPU")
                               .arg(where)
                               .arg(du.voluntary)
                               .arg(du.involuntary)
                               .arg(num(ms(du.cpuNs), 3)));
    noteThreads(benchName, threads0, threads1, wall);
}

// Measures the same connected window twice, first with the monitor pane still closed and then
// after openPane(), so that the status bar's clock shows up as the difference. A return of 2 means
// here, as in the other cases, that nothing valid could be measured; a missed limit does not
// change the return value.
int benchIdle(Pty& pty)
{
    const char* const B = "1 idle";
    ProgramFolder prog;
    if (!connectedOnCom7(B, prog, pty))
        return 2;
    const long long seconds = envNumber("BENCH_IDLE_SECONDS", 20);
    measureIdle(B, seconds, false);
    if (!openPane())
        return 2;
    measureIdle(B, seconds, true);
    destroyWindows();
    return 0;
}

int benchTraffic(Pty& pty, Feeder& feeder)
{
    const char* const B = "2 traffic";
    ProgramFolder prog;
    if (!connectedOnCom7(B, prog, pty) || !openPane())
        return 2;
    // Must come after the application object exists, as a socket notifier works through its
    // thread's event dispatcher.
    feeder.watch();
    const long long seconds = envNumber("BENCH_TRAFFIC_SECONDS", 10);
    // 115200 bit/s carry 11 520 bytes a second: 287.5 messages of 40 bytes. A lower rate
    // (messages per 1000 s) is for profiling under valgrind, which cannot keep up.
    const long long milliRate = envNumber("BENCH_TRAFFIC_MILLIRATE", 287500);
    // The rate is in messages per 1000 s, so 10 s at 287500 give 2875 messages.
    const long long count = seconds * milliRate / 1000;
    settle(1000);
    const auto threads0 = bench::threadStats();
    const bench::Usage u0 = bench::usage();
    const long long t0 = nowNs();
    // 1000 s are 10^15 ps, so dividing by the messages per 1000 s gives the period: 3478260869 ps
    // for 287500.
    feeder.start({FeedCmd::Paced, 0, count, 1000000000000000LL / milliRate});
    const bool logged = waitLogged(B, feeder, count);
    settle(100); // the last flush and paint
    const long long t1 = nowNs();
    const bench::Usage du = bench::usage() - u0;
    const auto threads1 = bench::threadStats();
    // The figures are reported only for a complete and correct log; a terminal that dropped
    // messages would look cheaper than it is.
    if (!loggedIntact(B, logged, count))
        return 2;
    const double feedS = double(feeder.last.endNs - feeder.last.startNs) / 1e9;
    const double wall = double(t1 - t0) / 1e9;
    const double cpuPct = 100.0 * double(du.cpuNs) / double(t1 - t0);
    bench::result(B,
                  QString("CPU at %1 B/s (%2 msgs of 40 B in %3 s, %4), log visible")
                      .arg(milliRate * 40 / 1000)
                      .arg(count)
                      .arg(num(feedS, 2))
                      .arg(mixName()),
                  num(cpuPct, 2) + " %", "<= 2 %", cpuPct <= 2.0);
    // 2 % of a second shared by 287.5 messages is 69.6 us each. Unlike the percentage, this figure
    // can still be compared when the rate is lowered.
    bench::result(
        B, "terminal CPU per message", num(double(du.cpuNs) / 1000.0 / double(count), 1) + " us",
        "<= 69.6 us (2 % at 287.5 msg/s)", double(du.cpuNs) / 1000.0 / double(count) <= 69.6);
    bench::result(B, "wakeups during traffic (all threads)",
                  num(double(du.switches()) / wall, 1) + "/s", "-", "info");
    noteThreads(B, threads0, threads1, wall);
    destroyWindows();
    return 0;
}

int benchBurst(Pty& pty, Feeder& feeder)
{
    const char* const B = "3 burst";
    ProgramFolder prog;
    if (!connectedOnCom7(B, prog, pty) || !openPane())
        return 2;
    feeder.watch();
    const long long count = envNumber("BENCH_BURST_MESSAGES", 20000);
    settle(500);
    LatencyProbe probe;
    const auto threads0 = bench::threadStats();
    const bench::Usage u0 = bench::usage();
    const long long t0 = nowNs();
    // The probe runs before the feeder is told to start, so that a block caused by the very first
    // bytes is caught.
    probe.start();
    feeder.start({FeedCmd::Burst, 0, count, 0});
    const bool logged = waitLogged(B, feeder, count);
    // Taken before the settling, so the wall time ends with the last line logged. The CPU figure
    // below includes the settling and with it the last flush and paint.
    const long long tLogged = nowNs();
    settle(100);
    probe.stop();
    const bench::Usage du = bench::usage() - u0;
    const auto threads1 = bench::threadStats();
    QString why;
    // Unlike the other fed cases, this one goes on after a loss, because the number of bytes lost
    // is itself one of its results.
    const bool intact = logged && logMatches(count, &why);
    if (!intact)
        bench::note(B, "messages lost or garbled: " +
                           (logged ? why : QString("feed did not complete")));
    // Missing lines times the bytes of a line, but at least one line: a log with the right count
    // and wrong text must not be reported as 0 B.
    const long long lostBytes =
        intact
            ? 0
            : std::max<long long>(bench::loggedAfter(count) - frmMain->memoRecv->lineCount(), 1) *
                  bench::kLineBytes;
    const double cpuS = double(du.cpuNs) / 1e9;
    bench::result(B,
                  QString("bytes lost, %1 msgs (%2) routed and logged").arg(count).arg(mixName()),
                  QString::number(lostBytes) + " B", "0 B", lostBytes == 0);
    bench::result(B, "terminal CPU for the burst", num(cpuS, 3) + " s", "<= 0.07 s", cpuS <= 0.07);
    bench::result(B, "wall time, first byte to last line logged", num(ms(tLogged - t0), 0) + " ms",
                  "-", "info");
    bench::result(B, "window latency (10 ms timer, max late)",
                  num(probe.maxLateMs(), 1) + " ms (max gap " + num(probe.maxGapMs(), 1) + " ms)",
                  "<= 50 ms", probe.maxLateMs() <= 50.0);
    noteThreads(B, threads0, threads1, double(nowNs() - t0) / 1e9);
    destroyWindows();
    return 0;
}

int benchMemory(Pty& pty, Feeder& feeder)
{
    const char* const B = "4 memory";
    ProgramFolder prog;
    if (!connectedOnCom7(B, prog, pty))
        return 2;
    feeder.watch();
    settle(1000);
    // Read before the pane is opened, so this is the cost of the connected program without a
    // painted log.
    const long long rssStart = bench::rssKb();
    // For finding what the start costs: the mappings as they stand at this figure.
    if (const char* to = std::getenv("BENCH_SMAPS")) {
        QFile in("/proc/self/smaps"), out(QString::fromLocal8Bit(to));
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(in.readAll());
    }
    bench::result(B, "VmRSS after start, port open", num(double(rssStart) / 1024.0, 1) + " MB",
                  "<= 30 MB", rssStart <= 30 * 1024);
    if (!openPane())
        return 2;
    const long long total = envNumber("BENCH_MESSAGES", 1000000);
    // Growth is measured from here and not from the start, so that one-time costs, such as the
    // first fill of the log and the first paint, are not taken for a leak.
    const long long first = std::min<long long>(10000, total);
    feeder.start({FeedCmd::Burst, 0, first, 0});
    if (!waitLogged(B, feeder, first))
        return 2;
    settle(300);
    const long long rss1 = bench::rssKb();
    const long long t0 = nowNs();
    const bench::Usage u0 = bench::usage();
    // Goes on with the next sequence number, so that the whole run is numbered from 0 and one
    // check at the end covers both parts.
    feeder.start({FeedCmd::Burst, first, total - first, 0});
    const bool logged = waitLogged(B, feeder, total);
    const long long t1 = nowNs();
    const bench::Usage du = bench::usage() - u0;
    settle(300);
    // The log is compared only after this reading: logMatches() builds two copies of its text,
    // which would otherwise raise the figure.
    const long long rss2 = bench::rssKb();
    if (!loggedIntact(B, logged, total))
        return 2;
    bench::result(B, QString("VmRSS after %1 msgs, log visible").arg(first),
                  num(double(rss1) / 1024.0, 1) + " MB", "-", "info");
    bench::result(B, QString("VmRSS after %1 msgs").arg(total),
                  num(double(rss2) / 1024.0, 1) + " MB", "-", "info");
    const double growth = double(rss2 - rss1) / 1024.0;
    // Both readings are in KB, divided by 1024 for the MB of the limit.
    bench::result(B, QString("growth %1 -> %2 msgs").arg(first).arg(total), num(growth, 1) + " MB",
                  "<= 10 MB", growth <= 10.0);
    const double s = double(t1 - t0) / 1e9;
    bench::result(B,
                  QString("time for the %1 msgs after the first %2").arg(total - first).arg(first),
                  QString("%1 s (%2 msgs/s, %3 us CPU/msg)")
                      .arg(num(s, 1))
                      .arg(num(double(total - first) / s, 0))
                      .arg(num(double(du.cpuNs) / 1000.0 / double(total - first), 1)),
                  "-", "info");
    destroyWindows();
    return 0;
}

// ---- port scan

pid_t spawnBoard(const std::vector<std::string>& args, int* out)
{
    // The caller owns the read end passed back in *out, and also the child, which it has to stop
    // and reap. If the pipe cannot be made, *out stays untouched.
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy on descriptor 1 loses the close-on-exec flag, while both original ends keep it, so
    // the board holds nothing but its standard output.
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn() wants a list ended by a null pointer. The entries point into args, which
    // outlives the call, and argv[0] has to be a path, since this variant does not search PATH.
    // After that the parent's write end is closed, so that a board which dies early gives the
    // reader end of file and not an endless wait.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    *out = p[0];
    return pid;
}

// Seconds of the first transcript line of direction dir containing text, from `after` on.
double transcriptTime(const QString& file, char dir, const QString& text, double after)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // A line is taken as seconds, a space, one direction character, one more character and the
        // text: in "1.25 < Reset" the gap is at 4, the direction at 5 and the text begins at 7.
        const QString l = QString::fromLatin1(raw).trimmed();
        const qsizetype gap = l.indexOf(' ');
        // Lines without that shape, including the empty piece after the last newline, are passed
        // over.
        if (gap <= 0 || l.size() < gap + 2 || l[gap + 1] != QChar(dir))
            continue;
        const double t = l.left(gap).toDouble();
        if (t >= after && l.mid(gap + 3).contains(text))
            return t;
    }
    // No match is -1, which the caller can tell from a real time since those are not negative.
    return -1;
}

int benchScan()
{
    const char* const B = "6 scan";
    ProgramFolder prog;
    if (!bench::showWindows())
        return 2;
    const int runs = int(envNumber("BENCH_SCAN_RUNS", 5));
    // A scan that finds nothing has to leave the port closed and the earlier name in place; both
    // scan loops stop if it does not.
    const std::string saved = ComParam.PortName;

    // No board and no port.
    std::vector<double> none, noneCpu;
    for (int i = 0; i < runs; ++i) {
        const bench::Usage u0 = bench::usage();
        const long long t0 = nowNs();
        ScanPorts("Ver");
        none.push_back(ms(nowNs() - t0));
        noneCpu.push_back(ms((bench::usage() - u0).cpuNs));
        if (ComParam.PortOpen || ComParam.PortName != saved)
            return 2;
    }
    // The median keeps one disturbed run from deciding the figure. It is also the base for the
    // silent port below: if the empty scan takes 6 ms and the one with COM3 312 ms, that port
    // costs 306 ms.
    const double noneMs = bench::median(none);
    bench::result(B, "ScanPorts, empty ports folder (99 failed opens)",
                  num(noneMs, 1) + " ms (CPU " + num(bench::median(noneCpu), 1) + " ms)",
                  "<= 100 ms", noneMs <= 100.0);

    // One port that never answers.
    Pty silent;
    if (!silent.ok() || !prog.mapPort(3, silent.slavePath))
        return 2;
    std::vector<double> one, oneCpu;
    double late = 0, gap = 0;
    for (int i = 0; i < runs; ++i) {
        // A fresh probe for each run, with the worst of all runs kept in late and gap: for
        // responsiveness the slowest moment counts and not the middle one.
        LatencyProbe probe;
        const bench::Usage u0 = bench::usage();
        const long long t0 = nowNs();
        probe.start();
        ScanPorts("Ver");
        probe.stop();
        one.push_back(ms(nowNs() - t0));
        oneCpu.push_back(ms((bench::usage() - u0).cpuNs));
        late = std::max(late, probe.maxLateMs());
        gap = std::max(gap, probe.maxGapMs());
        if (ComParam.PortOpen || ComParam.PortName != saved)
            return 2;
    }
    const double extra = bench::median(one) - noneMs;
    bench::result(B, "ScanPorts, one silent port (COM3): extra over empty",
                  num(extra, 1) + " ms (total " + num(bench::median(one), 1) + " ms, CPU " +
                      num(bench::median(oneCpu), 1) + " ms)",
                  "300 ms wait, <= 320 ms", extra <= 320.0);
    bench::result(B, "window latency during the scan (10 ms timer, max late)",
                  num(late, 1) + " ms (max gap " + num(gap, 1) + " ms)", "<= 50 ms", late <= 50.0);
    // COM3 has to go before the board is tried, or its wait for an answer would be part of the
    // connect time.
    prog.unmapPort(3);

    // Connecting to the virtual board on COM7.
    const std::string sim = selfDir() + "/boardsim";
    const std::string transcript = prog.path("board.log");
    int out = -1;
    const pid_t board =
        spawnBoard({sim, "--model", "VMB", "--link", prog.path("ports/COM7"), "--line-speed",
                    "115200", "--no-stdin", "--transcript", transcript},
                   &out);
    if (board < 0) {
        bench::note(B, QString::fromStdString("cannot start " + sim));
        return 2;
    }
    char ready[512] = {};
    // Blocks until the board prints its first line, so the link at ports/COM7 exists before the
    // click. One byte is left free and the array is zeroed, so the text is always terminated.
    const ssize_t n = ::read(out, ready, sizeof ready - 1); // "ready LINK -> SLAVE"
    if (n <= 0 || std::strncmp(ready, "ready", 5) != 0) {
        bench::note(B, "the virtual board did not come up");
        ::kill(board, SIGTERM);
        ::waitpid(board, nullptr, 0);
        return 2;
    }
    settle(200);
    // The loader's announcement already names the model and so sets BoardModel; the
    // application's identification follows after the board's loader wait.
    auto titled = [](bool application) {
        // The two sides of the != differ when the title has "-Loader" and application is false, or
        // has none and application is true. titled(true) therefore waits for the identification of
        // the application.
        const QString t = frmMain->gboxVMB->title();
        return BoardModel == 2 && t.startsWith("VMB-EnOcean") &&
               t.contains("-Loader") != application;
    };
    const bench::Usage u0 = bench::usage();
    const long long t0 = nowNs();
    fx::ui::click("btnConnect");
    // The click returns when its handler has finished, so t1 marks the end of the scan; what
    // follows is waiting for the board.
    const long long t1 = nowNs();
    const bench::Usage u1 = bench::usage();
    const bool modelSet = platform::waitInEventLoop([] { return BoardModel == 2; }, 10000);
    const long long tModel = nowNs();
    const bench::Usage uModel = bench::usage();
    const bool shown = platform::waitInEventLoop([&] { return titled(true); }, 10000);
    const long long t2 = nowNs();
    const bench::Usage u2 = bench::usage();
    settle(100); // the transcript catches up
    ::kill(board, SIGTERM);
    ::waitpid(board, nullptr, 0);
    ::close(out);
    if (!modelSet || !shown || ComParam.PortName != "COM7") {
        bench::note(B, "connecting did not show the board on COM7");
        return 2;
    }
    const QString tr = QString::fromStdString(transcript);
    const double tReset = transcriptTime(tr, '<', "Reset", 0);
    // Searched from the time of the Reset on, so an identification the board sent earlier is not
    // paired with it.
    const double tIdent = transcriptTime(tr, '>', "Ver.200718", tReset);
    if (tReset < 0 || tIdent < 0) {
        bench::note(B, "the board's transcript lacks Reset or the identification");
        return 2;
    }
    const double boardMs = (tIdent - tReset) * 1000;
    // 33 bytes of 10 bits each, start and stop bit included, take 2.86 ms at 115200 bit/s.
    const double lineMs =
        (7 + 26) * 10 * 1000.0 / 115200; // "Reset" CR LF out, the identification back
    const double totalMs = ms(t2 - t0), scanMs = ms(t1 - t0);
    // What remains of the wall time once the scan, the board's own wait and the transmission are
    // taken off. The first two are subtracted as measured and the last as calculated, so a small
    // negative value is possible.
    const double share = totalMs - scanMs - boardMs - lineMs;
    const double cpuMs = ms((u2 - u0).cpuNs);
    bench::result(B, "connect click -> identification shown (boardsim VMB, 115200 bit/s)",
                  num(totalMs, 1) + " ms", "scan + board + <= 20 ms", share <= 20.0);
    bench::result(B, "  the scan: click until COM7 open and Reset sent",
                  num(scanMs, 1) + " ms (CPU " + num(ms((u1 - u0).cpuNs), 1) + " ms)", "-", "info");
    bench::result(B, "  the board: Reset to identification (its loader wait)",
                  num(boardMs, 1) + " ms + " + num(lineMs, 1) + " ms line time", "-", "info");
    bench::result(B, "  the terminal's share of the wall time", num(share, 1) + " ms", "<= 20 ms",
                  share <= 20.0);
    bench::result(B, "  loader announcement shown (sets BoardModel) after the click",
                  num(ms(tModel - t0), 1) + " ms (CPU " + num(ms((uModel - u0).cpuNs), 1) + " ms)",
                  "-", "info");
    bench::result(B, "terminal's own CPU, click -> identification shown", num(cpuMs, 1) + " ms",
                  "<= 20 ms", cpuMs <= 20.0);
    destroyWindows();
    return 0;
}

// ---- start-up

bool copyTree(const QString& from, const QString& to)
{
    // Copies the visible content of a folder into an existing one, going down into subfolders;
    // hidden entries are not listed with these filters. It stops at the first failure and leaves
    // what it has copied so far.
    QDir src(from);
    for (const QFileInfo& e : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + e.fileName();
        // For a folder the target is made before the descent, because QFile::copy() creates no
        // folders. It does not overwrite either, so a file already at the target makes the whole
        // copy fail.
        if (e.isDir() ? !QDir().mkpath(target) || !copyTree(e.filePath(), target)
                      : !QFile::copy(e.filePath(), target))
            return false;
    }
    return true;
}

// exe copied to a fresh folder as `name` (with the files of `beside`, if any), started
// `runs` times, its own report of the first expose collected.
int benchStartup(const char* B, const std::string& exe, const QString& name, const QString& beside,
                 const QString& what)
{
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const QString platformName = qpa && *qpa ? QString(qpa) : QString("default");
    const int runs = int(envNumber("BENCH_STARTUP_RUNS", 10));
    std::vector<double> exposed, app, built;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        // The copy carries the installed program's name. As `beside` is copied first, a file of
        // that name in it would make the copy of the program fail.
        const QString copy = dir.filePath(name);
        // A copy, so that its settings file would land in the fresh folder.
        if (!beside.isEmpty() && !copyTree(beside, dir.path())) {
            bench::note(B, "cannot copy " + beside);
            return 2;
        }
        if (!QFile::copy(QString::fromStdString(exe), copy)) {
            bench::note(B, QString::fromStdString("cannot copy " + exe));
            return 2;
        }
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0)
            return 2;
        // The strings are kept in named variables because the spawn call gets bare pointers into
        // them.
        const std::string path = copy.toStdString();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        // Started from its folder, as from the root of a medium: the menu's paths are
        // relative to where it starts.
        const std::string folder = dir.path().toStdString();
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        // Taken as the last thing before the spawn and passed on as argv[1]. The child subtracts
        // it from its own reading of the same clock, so the figures include the process creation,
        // loading and linking that happen before its main().
        const long long t0 = nowNs();
        const std::string stamp = std::to_string(t0);
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(stamp.c_str()), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        std::string text;
        char buf[256];
        // Reads to end of file before waiting for the child, so that it cannot block on a full
        // pipe. The end comes only because the parent's write end was closed above. With a failed
        // spawn the loop is not entered.
        for (ssize_t n; rc == 0 && (n = ::read(p[0], buf, sizeof buf)) > 0;)
            text.append(buf, std::size_t(n));
        ::close(p[0]);
        int status = 0;
        if (rc == 0)
            ::waitpid(pid, &status, 0);
        double a = -1, b = -1, e = -1;
        // Exit code 0 comes only from the expose handler of the started program; leaving its event
        // loop otherwise gives 3 or 4. The text must also yield all three numbers, so a run that
        // broke off is not counted as a fast one.
        if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(text.c_str(), "app %lf built %lf exposed %lf", &a, &b, &e) != 3) {
            bench::note(B, QString("run %1 failed: %2").arg(i).arg(QString::fromStdString(text)));
            return 2;
        }
        app.push_back(a);
        built.push_back(b);
        exposed.push_back(e);
    }
    // Judged by the median in milliseconds, 200 of them being the 0.20 s of the limit; the slowest
    // run is only mentioned in the note.
    const double med = bench::median(exposed);
    bench::result(B,
                  QString("exec -> %1 exposed and painted, median of %2 (QPA %3)")
                      .arg(what)
                      .arg(runs)
                      .arg(platformName),
                  num(med / 1000.0, 3) + " s", "<= 0.20 s", med <= 200.0);
    bench::note(B, QString("medians: QApplication ready %1 ms, windows built %2 ms, shown %3 ms; "
                           "slowest run %4 ms")
                       .arg(num(bench::median(app), 1), num(bench::median(built), 1), num(med, 1),
                            num(*std::max_element(exposed.begin(), exposed.end()), 1)));
    return 0;
}

// A reader at the far end that stops: how long a send holds the window, and how soon
// the link is down and the user told, with no byte from the board to wake anyone.
int benchStall()
{
    const char* const B = "7 stall";
    ProgramFolder prog;
    Pty pty;
    if (!pty.ok() || !connectedOnCom7(B, prog, pty))
        return 2;
    long long boxNs = 0;
    // The disconnect box is modal and waits for the user, so without this timer the case would
    // hang in it. Looking every millisecond also dates its appearance to about a millisecond.
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            boxNs = nowNs();
            w->close();
        }
    });
    closer.start();
    const long long t0 = nowNs();
    SendText(std::string(200000, 'x')); // nobody reads the master: the line fills and stops
    // SendText() holds the GUI thread until it gives up, so the time it takes is the time the
    // window does not react.
    const long long sent = nowNs();
    const bool down = platform::waitInEventLoop([] { return !ComParam.PortOpen; }, 5000);
    const long long closed = nowNs();
    // A wait of its own, because the port is closed before the box has necessarily been seen by
    // the timer.
    platform::waitInEventLoop([&] { return boxNs != 0; }, 5000);
    closer.stop();
    if (!down || !boxNs) {
        bench::note(B, "the link did not end, or no box came");
        return 2;
    }
    // A pseudo-terminal takes one more bite of the stalled output a second after the
    // reader stopped; the bound of a second without progress then runs once more.
    bench::result(B, "Text Send of 200000 chars to a reader that stopped: window held",
                  num(ms(sent - t0), 0) + " ms", "<= 2100 ms (1 s without progress, twice)",
                  ms(sent - t0) <= 2100.0);
    // Both times count from the return of SendText(), but only the box is held to the limit, as
    // that is what the user sees.
    bench::result(B, "  then port closed / disconnect box shown",
                  num(ms(closed - sent), 1) + " ms / " + num(ms(boxNs - sent), 1) + " ms",
                  "<= 50 ms", ms(boxNs - sent) <= 50.0);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (const char* mix = std::getenv("BENCH_MIX")) {
        const std::string m = mix;
        // 0, 1 and 2 select a single kind of message; everything else, misspelt values included,
        // gives the mixture, and mixName() puts the choice into the label of the result.
        bench::messageKind = m == "out" ? 0 : m == "outport" ? 1 : m == "text" ? 2 : -1;
    }
    if (const char* pane = std::getenv("BENCH_PANE"))
        bench::note(which.c_str(), QString("diagnosis: BENCH_PANE=%1").arg(pane));
    // Only these cases need the child. The idle case needs just the pseudo-terminal, while scan
    // and stall make their own.
    const bool fed = which == "traffic" || which == "burst" || which == "memory";
    // The far end and its feeder exist before Qt starts any thread.
    std::unique_ptr<Pty> pty;
    // Declared after the pseudo-terminal and so destroyed before it: the child is stopped first.
    std::unique_ptr<Feeder> feeder;
    if (fed || which == "idle") {
        pty = std::make_unique<Pty>(false); // the feeder writes blocking
        if (!pty->ok()) {
            std::fprintf(stderr, "bench_terminal: no pseudo-terminal\n");
            return 2;
        }
    }
    if (fed) {
        feeder = std::make_unique<Feeder>(pty->master);
        if (!feeder->ok())
            return 2;
    }
    // The start-up cases return before an application object is made here. They only copy, spawn
    // and read, and a second running GUI would cost the measured program time.
    if (which == "startup")
        return benchStartup("5 startup", selfDir() + "/bench_startup", "Pelmora", {},
                            "main window");
    if (which == "menu-startup")
        return benchStartup("12 menu", selfDir() + "/bench_menu", "Lumivane", BENCH_MENU_SAMPLE,
                            "install menu");

    platform::Application a(argc, argv); // as the program starts its platform
    a.setApplicationName("Pelmora");
    // Stays 2 for an unknown case, so a mistyped name is not taken for a successful run.
    int rc = 2;
    if (which == "idle")
        rc = benchIdle(*pty);
    else if (which == "traffic")
        rc = benchTraffic(*pty, *feeder);
    else if (which == "burst")
        rc = benchBurst(*pty, *feeder);
    else if (which == "memory")
        rc = benchMemory(*pty, *feeder);
    else if (which == "scan")
        rc = benchScan();
    else if (which == "stall")
        rc = benchStall();
    else
        std::fprintf(
            stderr,
            "usage: bench_terminal idle|traffic|burst|memory|scan|stall|startup|menu-startup\n");
    // Takes down the windows of a case that returned early, and those of the stall case, which
    // leaves its own up. This has to happen while the application object still exists.
    if (frmMain)
        destroyWindows();
    return rc;
}
