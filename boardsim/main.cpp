// boardsim: the virtual board on a pseudo-terminal. Everything waits in one poll(); the
// board's timers become poll time-outs, so an idle board costs nothing.
#include "SimBoard.h"
#include "SimDownload.h"
#include "SimLine.h"
#include "SimOptions.h"
#include "SimState.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>

using namespace boardsim;

namespace {

// run() polls the read end [0] and the signal handler writes to [1]. It is global because a
// handler gets no context pointer, and main() fills it before installing the handler.
int g_signalPipe[2] = {-1, -1};

// Only write() is called here, as most library calls are not allowed inside a signal handler. The
// result can be ignored: the pipe is non-blocking, and if it is full a wake-up is already waiting
// in it.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// Writes a sibling file and renames it over the target, so a reader sees either the old content or
// the new, never a half-written file. On failure the old file stays as it was.
bool writeFileAtomic(const std::string& path, const std::string& data)
{
    const std::string tmp = path + ".tmp";
    {
        // The inner block destroys the stream, and so flushes and closes it, before the rename
        // below puts the file in place.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f || !f.write(data.data(), static_cast<std::streamsize>(data.size())))
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Limit on output waiting for a terminal that does not read, 1,048,576 bytes. pump() drops a whole
// chunk that would pass it rather than cutting it.
constexpr std::size_t kTxCap = 1 << 20;
// From this backlog on, run() stops asking for input on the line, which leaves further bytes with
// the kernel. It is a threshold, not a hard limit: at 4095 one more read of up to 4096 bytes is
// still taken.
constexpr std::size_t kRxBacklogCap = 4096;

// Joins the board, which knows nothing of files or descriptors here, to the line, the control
// input and the files. Each round of run() advances the board to the present, runs due control
// lines, collects the board's output and requests in pump(), writes what it can, then sleeps until
// a descriptor is ready or the earliest timer is due. Input read after the sleep is acted on at
// the top of the next round. All of it runs on one thread, so the members need no locks.
class Program {
public:
    Program(Options opt, BoardConfig cfg)
        : opt_(std::move(opt)), board_(std::move(cfg)), origin_(std::chrono::steady_clock::now())
    {
    }

    int run();

private:
    // Time since construction on the steady clock, so setting the wall clock does not disturb the
    // timers.
    Time now() const { return std::chrono::steady_clock::now() - origin_; }
    void pump(Time t);
    void flushTx();
    bool plug(Time t, std::string* error);
    void hangup(Time t, const char* why);
    void runControlQueue(Time t);
    void runControl(const std::string& line, Time t);
    void reply(const std::string& text);
    void flushStdout();
    void readStdin(Time t);
    void readLine(Time t);
    void writeTranscript(const LogEntry& e);
    void saveState();
    void writeImage(const std::string& base);

    Options opt_;
    Board board_;
    Line line_;
    std::chrono::steady_clock::time_point origin_;
    std::FILE* transcript_ = nullptr;
    std::string tx_;
    std::string stdoutBuf_;
    bool stdoutOk_ = true;
    std::string stdinBuf_;
    bool stdinOpen_ = true;
    std::deque<std::string> controlQueue_;
    // Zero is already past when the loop starts, so the first control lines run without delay.
    Time sleepUntil_{0};
    // Empty while no automatic replug is scheduled.
    std::optional<Time> replugAt_;
    bool quit_ = false;
};

// The time is in seconds, right-aligned in 12 columns with microseconds: 1.5 s prints as 1.500000.
// The comment part appears only when the entry has one.
void Program::writeTranscript(const LogEntry& e)
{
    if (!transcript_)
        return;
    const double s = std::chrono::duration<double>(e.t).count();
    std::fprintf(transcript_, "%12.6f %c %s%s%s\n", s, e.dir, e.text.c_str(),
                 e.comment.empty() ? "" : "  # ", e.comment.c_str());
}

void Program::saveState()
{
    if (opt_.statePath.empty())
        return;
    if (!writeFileAtomic(opt_.statePath, formatState(board_.config())))
        std::fprintf(stderr, "boardsim: cannot write %s: %s\n", opt_.statePath.c_str(),
                     std::strerror(errno));
}

// Does nothing without a base name or before the flash has been touched, so callers that must
// report those cases check them first. The outcome goes to the board's log.
void Program::writeImage(const std::string& base)
{
    if (base.empty() || !board_.flashTouched())
        return;
    const auto& bytes = board_.flash().bytes();
    const bool ok = writeFileAtomic(base + ".bin", std::string(bytes.begin(), bytes.end())) &&
                    writeFileAtomic(base + ".hex", board_.flash().toHex());
    board_.note(now(), (ok ? "image written to " : "cannot write image ") + base + ".bin/.hex");
}

// Empties everything the board has produced since the last call. The order matters: output is
// queued before a hang-up request is honoured, and the log is taken last so that notes made by the
// steps above are written in the same call.
void Program::pump(Time t)
{
    std::string out = board_.takeOutput();
    if (!out.empty()) {
        if (!line_.isOpen())
            board_.note(t, "cable pulled: " + std::to_string(out.size()) + " bytes lost");
        else if (tx_.size() + out.size() > kTxCap)
            board_.note(t,
                        "terminal not reading: " + std::to_string(out.size()) + " bytes dropped");
        else
            tx_ += out;
    }
    if (board_.takeStateChanged())
        saveState();
    if (board_.takeImageCompleted())
        writeImage(opt_.imageOut);
    if (board_.takeHangupRequest())
        hangup(t, "fault");
    for (auto& e : board_.takeLog())
        writeTranscript(e);
}

void Program::flushTx()
{
    // Writes until the descriptor takes no more. The rest stays in tx_, and run() then asks poll
    // for POLLOUT.
    while (line_.isOpen() && !tx_.empty()) {
        const ssize_t n = ::write(line_.fd(), tx_.data(), tx_.size());
        if (n > 0) {
            tx_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            hangup(now(), std::strerror(errno));
        return;
    }
}

// Opens the given device, or a new pseudo-terminal behind the link when no device is set. On
// failure the reason is left in error and no note is made.
bool Program::plug(Time t, std::string* error)
{
    const bool ok = opt_.device.empty() ? line_.openPty(opt_.link, error)
                                        : line_.openDevice(opt_.device, error);
    if (ok)
        board_.note(t, "line up: " + (opt_.device.empty() ? opt_.link + " -> " : std::string()) +
                           line_.slaveName());
    return ok;
}

// Common end for faults, control commands and line errors. When the line is already closed it
// returns at once, so the board is told of each pull only once.
void Program::hangup(Time t, const char* why)
{
    if (!line_.isOpen())
        return;
    flushTx();
    line_.close();
    // Unsent bytes are lost with the cable; kept, they would come out on the next connection.
    tx_.clear();
    board_.cablePulled(t);
    board_.note(t, std::string("cable pulled (") + why + ")");
    // A negative delay means the cable stays out until a plug command. With 500, a pull at 3.0 s
    // sets the replug for 3.5 s; with 0 it happens in the next round.
    if (opt_.replugAfterMs >= 0)
        replugAt_ = t + std::chrono::milliseconds(opt_.replugAfterMs);
}

void Program::reply(const std::string& text)
{
    // Whole replies are dropped once more than 65536 bytes wait, so a reader never gets part of
    // one. The check comes before the append, so one reply may still carry the buffer past the
    // limit.
    if (!stdoutOk_ || stdoutBuf_.size() > 65536)
        return;
    stdoutBuf_ += text;
    stdoutBuf_ += '\n';
    flushStdout();
}

// Standard output may be a pipe nobody reads: write only what poll() says fits, so the
// board never blocks on it.
void Program::flushStdout()
{
    while (stdoutOk_ && !stdoutBuf_.empty()) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        // The zero time-out only looks. What does not fit now waits for run() to poll for POLLOUT.
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT))
            return;
        // A pipe reported writable has room for PIPE_BUF bytes, so a piece of this size does not
        // block even on a blocking descriptor.
        const std::size_t chunk = std::min<std::size_t>(stdoutBuf_.size(), PIPE_BUF);
        const ssize_t n = ::write(STDOUT_FILENO, stdoutBuf_.data(), chunk);
        if (n > 0)
            stdoutBuf_.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            stdoutOk_ = false;
    }
}

// Runs lines in order until one of them sleeps or quits. The time t is fixed for the call, so any
// sleep longer than zero holds back the lines behind it while the board and the line go on being
// served.
void Program::runControlQueue(Time t)
{
    while (!controlQueue_.empty() && t >= sleepUntil_ && !quit_) {
        std::string line = std::move(controlQueue_.front());
        controlQueue_.pop_front();
        runControl(line, t);
    }
}

// Handles the commands that concern the program itself and passes every other line to the board.
// Blank lines and lines starting with # get no reply.
void Program::runControl(const std::string& raw, Time t)
{
    // Trailing blanks and a carriage return are cut, so files with CRLF line ends work too.
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    const auto b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#')
        return;
    line.erase(0, b);
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd >> arg;
    // These commands never reach board_.control(), so they are noted here.
    const bool ours = cmd == "sleep" || cmd == "hangup" || cmd == "plug" || cmd == "quit" ||
                      cmd == "exit" || cmd == "help" || cmd == "image";
    if (ours)
        board_.noteControl(t, line);

    if (cmd == "sleep") {
        char* end = nullptr;
        const long ms = std::strtol(arg.c_str(), &end, 10);
        // The whole word must be a number: "sleep 20x" stops at the x and is refused, as are a
        // missing and a negative value.
        if (arg.empty() || *end || ms < 0)
            return reply("error: usage: sleep MS");
        sleepUntil_ = t + std::chrono::milliseconds(ms);
        return reply("ok");
    }
    if (cmd == "hangup") {
        if (!line_.isOpen())
            return reply("error: cable already pulled");
        hangup(t, "control");
        return reply("ok");
    }
    if (cmd == "plug") {
        if (line_.isOpen())
            return reply("error: cable is plugged in");
        std::string err;
        // A plug by hand cancels the scheduled one, even if this attempt fails.
        replugAt_.reset();
        return reply(plug(t, &err) ? "ok" : "error: " + err);
    }
    if (cmd == "quit" || cmd == "exit") {
        quit_ = true;
        return reply("ok");
    }
    if (cmd == "help")
        return reply(usageText());
    if (cmd == "image") {
        const std::string base = arg.empty() ? opt_.imageOut : arg;
        if (base.empty())
            return reply("error: no image file name");
        // Checked here because writeImage() would return without a word.
        if (!board_.flashTouched())
            return reply("error: nothing flashed yet");
        writeImage(base);
        return reply("ok");
    }
    const ControlResult r = board_.control(line, t);
    reply(r.text);
}

void Program::readStdin(Time t)
{
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // Nothing to read yet is no end. Any other error is treated like end of file below, which
    // takes the descriptor out of the poll set; left in, it would wake the loop without pause.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        stdinOpen_ = false;
        if (!stdinBuf_.empty())
            controlQueue_.push_back(std::exchange(stdinBuf_, {}));
        board_.note(t, opt_.exitOnEof ? "end of standard input: exiting"
                                      : "end of standard input: serving on");
        quit_ = quit_ || opt_.exitOnEof;
        return;
    }
    stdinBuf_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // Cuts the buffer into lines and keeps an unfinished tail for the next read. With "sle"
    // waiting, the bytes "ep 5", a newline and "plu" queue "sleep 5" and leave "plu".
    while ((nl = stdinBuf_.find('\n')) != std::string::npos) {
        controlQueue_.push_back(stdinBuf_.substr(0, nl));
        stdinBuf_.erase(0, nl + 1);
    }
    // Text without a newline is queued as it stands, so the buffer cannot grow without end.
    if (stdinBuf_.size() > 65536)
        controlQueue_.push_back(std::exchange(stdinBuf_, {}));
}

void Program::readLine(Time t)
{
    char buf[4096];
    const ssize_t n = ::read(line_.fd(), buf, sizeof buf);
    if (n > 0)
        return board_.receive(std::string_view(buf, static_cast<std::size_t>(n)), t);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    hangup(t, n == 0 ? "end of file on the device" : std::strerror(errno));
}

int Program::run()
{
    if (!opt_.transcript.empty()) {
        transcript_ = opt_.transcript == "-" ? stderr : std::fopen(opt_.transcript.c_str(), "w");
        if (!transcript_) {
            std::fprintf(stderr, "boardsim: cannot open %s: %s\n", opt_.transcript.c_str(),
                         std::strerror(errno));
            return 1;
        }
        // Line buffering lets someone following the file see each entry as it is written.
        std::setvbuf(transcript_, nullptr, _IOLBF, 0);
    }
    {
        const std::time_t wall = std::time(nullptr);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&wall));
        board_.note(now(), std::string("boardsim ") + modelName(board_.config().model) +
                               " started " + stamp);
    }
    // Saved before the line opens, so the file already shows the options applied at start when a
    // client connects.
    saveState();
    std::string err;
    if (!plug(now(), &err)) {
        std::fprintf(stderr, "boardsim: %s\n", err.c_str());
        return 1;
    }
    // Written only after plug() succeeds, so its presence tells a waiting script that the terminal
    // exists. It holds the terminal's name and is removed on exit.
    if (!opt_.readyFile.empty() && !writeFileAtomic(opt_.readyFile, line_.slaveName() + "\n")) {
        std::fprintf(stderr, "boardsim: cannot write %s\n", opt_.readyFile.c_str());
        return 1;
    }
    reply("ready " + (opt_.device.empty() ? opt_.link : opt_.device) + " -> " + line_.slaveName());
    // Queued before standard input is first read, so commands from the options run ahead of typed
    // ones.
    for (auto& c : opt_.commands)
        controlQueue_.push_back(c);
    if (opt_.noStdin)
        stdinOpen_ = false;

    while (!quit_) {
        Time t = now();
        // The board catches up first, so control lines act on its state at t and not at the last
        // wake-up.
        board_.advance(t);
        runControlQueue(t);
        if (replugAt_ && t >= *replugAt_) {
            // Cleared before the attempt: a failed replug is noted and not tried again.
            replugAt_.reset();
            if (!line_.isOpen() && !plug(t, &err))
                board_.note(t, "replug failed: " + err);
        }
        pump(t);
        flushTx();
        // A quit command has had its output pumped and flushed by now; without this check the loop
        // would sleep once more before ending.
        if (quit_)
            break;

        // Room for the signal pipe, line, standard input and standard output. The last three are
        // present only when needed, and an index of -1 marks one left out.
        pollfd fds[4];
        int n = 0;
        fds[n++] = {g_signalPipe[0], POLLIN, 0};
        int lineIdx = -1, stdinIdx = -1, stdoutIdx = -1;
        if (line_.isOpen()) {
            // With neither flag set the entry still matters, since poll reports hang-ups and
            // errors unasked.
            short ev = 0;
            if (board_.rxBacklog() < kRxBacklogCap)
                ev |= POLLIN;
            if (!tx_.empty())
                ev |= POLLOUT;
            lineIdx = n;
            fds[n++] = {line_.fd(), ev, 0};
        }
        if (stdinOpen_) {
            stdinIdx = n;
            fds[n++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (stdoutOk_ && !stdoutBuf_.empty()) {
            stdoutIdx = n;
            fds[n++] = {STDOUT_FILENO, POLLOUT, 0};
        }

        std::optional<Time> due = board_.nextDue();
        auto earlier = [&due](Time x) { due = due ? std::min(*due, x) : x; };
        // Lines still queued here are held back by a sleep, so its end must wake the loop.
        if (!controlQueue_.empty())
            earlier(sleepUntil_);
        if (replugAt_)
            earlier(*replugAt_);
        // To the nanosecond: at line speed a byte is 87 us, and a wake rounded up to the
        // millisecond would hold every acknowledgement back by up to one.
        timespec timeout{};
        timespec* wait = nullptr;
        if (due) {
            // Measured from a fresh now(), because the work above took time. A moment already past
            // gives 0, a poll that returns at once; 1.25 s ahead gives tv_sec 1 and tv_nsec
            // 250,000,000.
            const auto ns = std::max<long long>((*due - now()).count(), 0);
            timeout.tv_sec = static_cast<time_t>(std::min<long long>(ns / 1'000'000'000, INT_MAX));
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            wait = &timeout;
        }
        if (::ppoll(fds, static_cast<nfds_t>(n), wait, nullptr) < 0) {
            // The handler has already written its byte, so the next round finds the pipe readable
            // and ends.
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "boardsim: poll: %s\n", std::strerror(errno));
            break;
        }
        // Taken again after the wait, so received bytes carry their arrival time and not the time
        // before the sleep.
        t = now();
        if (fds[0].revents & POLLIN)
            break; // a signal asked us to end
        if (lineIdx >= 0 && line_.isOpen()) {
            const short re = fds[lineIdx].revents;
            // Data comes before a hang-up: if both are reported, the bytes are read first and the
            // hang-up is met in a later round.
            if (re & POLLIN)
                readLine(t);
            else if (re & (POLLHUP | POLLERR | POLLNVAL))
                hangup(t, "line reported a hang-up");
        }
        if (stdinIdx >= 0 && (fds[stdinIdx].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            readStdin(t);
        if (stdoutIdx >= 0 && fds[stdoutIdx].revents) {
            if (fds[stdoutIdx].revents & (POLLERR | POLLNVAL | POLLHUP))
                stdoutOk_ = false;
            else
                flushStdout();
        }
    }

    const Time t = now();
    board_.advance(t);
    pump(t);
    flushTx();
    // Written again at exit, since a download cut short has touched the flash without reporting a
    // completed image.
    writeImage(opt_.imageOut);
    board_.note(t, "exit");
    // The image and exit notes came after the last pump(), so the log is emptied once more.
    for (auto& e : board_.takeLog())
        writeTranscript(e);
    line_.close();
    if (!opt_.readyFile.empty())
        ::unlink(opt_.readyFile.c_str());
    flushStdout();
    if (transcript_ && transcript_ != stderr)
        std::fclose(transcript_);
    return 0;
}

bool readFile(const std::string& path, std::string& text)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream all;
    // An empty file sets the fail bit on the string stream, not on f, so it gives empty text and
    // still counts as read.
    all << f.rdbuf();
    text = all.str();
    return !f.bad();
}

// The version is set before apply(), so whatever the options set takes precedence.
int writeFirmware(const Options& opt)
{
    BoardConfig cfg;
    cfg.fwVersion = "200801"; // newer than what a board starts with
    opt.apply(cfg);
    if (!writeFileAtomic(opt.writeFirmware, firmwareHex(cfg.identification()))) {
        std::fprintf(stderr, "boardsim: cannot write %s: %s\n", opt.writeFirmware.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

// Runs one update without a terminal or the poll loop and prints its figures. Returns 2 when a
// file cannot be read or written, 1 when the update fails and 0 otherwise.
int flashFile(const Options& opt)
{
    std::string file;
    if (!readFile(opt.flashFile, file)) {
        std::fprintf(stderr, "boardsim: cannot read %s: %s\n", opt.flashFile.c_str(),
                     std::strerror(errno));
        return 2;
    }
    BoardConfig cfg;
    opt.apply(cfg);
    UpdatePlan plan;
    plan.lines = hexFileLines(file);
    // A page count of zero or less means count them from the lines, so plan.lines must be filled
    // first.
    plan.pages = opt.pages > 0 ? opt.pages : pagesNeeded(plan.lines);
    plan.ackEvery = opt.ackLines;
    plan.head = opt.sendHead;
    plan.delimiter = opt.sendDelimiter;
    const UpdateRun run = runIdealUpdate(cfg, plan);
    // Printed before the result is checked, so a failed run also shows how many lines were sent
    // and how long it took.
    std::printf("pages %d\nlines %d\nerase %.6f s\ntransfer %.6f s\n", plan.pages, run.linesSent,
                std::chrono::duration<double>(run.erase).count(),
                std::chrono::duration<double>(run.transfer).count());
    if (!run.ok) {
        std::printf("error: %s\n", escapeBytes(run.error).c_str());
        return 1;
    }
    std::printf("identification %s\n", escapeBytes(run.identification).c_str());
    if (!opt.imageOut.empty()) {
        const auto& bytes = run.flash.bytes();
        if (!writeFileAtomic(opt.imageOut + ".bin", std::string(bytes.begin(), bytes.end())) ||
            !writeFileAtomic(opt.imageOut + ".hex", run.flash.toHex())) {
            std::fprintf(stderr, "boardsim: cannot write %s.bin/.hex\n", opt.imageOut.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace

// The one-shot modes return before any state file is read or signal handler installed. Otherwise
// the configuration is built up in layers and handed to Program.
int main(int argc, char** argv)
{
    Options opt;
    std::string err;
    if (!parseOptions(argc, argv, opt, &err)) {
        std::fprintf(stderr, "boardsim: %s\nTry boardsim --help.\n", err.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("boardsim %s\n", BOARDSIM_VERSION);
        return 0;
    }
    if (!opt.writeFirmware.empty())
        return writeFirmware(opt);
    if (!opt.flashFile.empty())
        return flashFile(opt);

    BoardConfig cfg;
    if (!opt.statePath.empty()) {
        std::ifstream f(opt.statePath, std::ios::binary);
        // A state file that cannot be opened is no error: the first run has none, and the board
        // starts from its defaults.
        if (f) {
            std::ostringstream text;
            text << f.rdbuf();
            std::vector<std::string> warnings;
            parseState(text.str(), cfg, &warnings);
            for (auto& w : warnings)
                std::fprintf(stderr, "boardsim: %s: %s\n", opt.statePath.c_str(), w.c_str());
        }
    }
    // Applied after the saved state, so options override what the file holds.
    opt.apply(cfg);

    // Must come before the handlers, which write to it. Both ends are non-blocking, so the handler
    // can never hang on a full pipe.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("boardsim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
    // Writing to a closed pipe then fails with EPIPE instead of ending the process, and
    // flushStdout() stops using standard output.
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background from a shell, reading the shell's tty would stop us; with
    // these ignored the read fails instead and counts as the end of standard input.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    // Byte times are 87 us at 115200 bit/s; the default 50 us of timer slack is too coarse.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    // Both objects are moved from here and must not be used afterwards.
    Program p(std::move(opt), std::move(cfg));
    return p.run();
}
