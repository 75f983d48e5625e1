/*
 * Simulates a serial-line board that switches outputs on radio presses and takes new firmware
 * through a loader. Time comes from the caller: receive() stamps incoming bytes with arrival
 * times, and advance() replays timers and bytes in time order. feedByte() assembles lines, which
 * handleLine() passes to the application or the loader according to phase_. Replies wait in
 * txQueue_ until drainTx() moves them to out_ at line speed, and log_ records the traffic.
 * control() drives buttons, resets and injected faults from a side channel. Calls need
 * non-decreasing times, since queues and busyUntil_ build on earlier ones.
 */
#include "SimBoard.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace boardsim {

namespace {

using namespace std::chrono_literals;

// Longer lines than any HEX record are kept only as a count, like a small UART buffer.
constexpr std::size_t kMaxLine = 1024;

// Accepts a whole-string decimal from 0 to maxValue. Trailing characters, blanks and a plus sign
// all give nullopt, because from_chars must stop exactly at the end.
std::optional<long> parseNumber(std::string_view s, long maxValue)
{
    // Nine digits give at most 999999999, which fits even a 32-bit long, so the range check below
    // never sees an overflow.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0 || v > maxValue)
        return std::nullopt;
    return v;
}

// substr clamps to the length of s, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// Output is cut at 255 characters, so long or unbounded text is joined with + outside this call.
// The arguments go through C varargs: strings must be passed as const char*.
std::string format(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Splits off the first blank-separated word.
std::string_view nextWord(std::string_view& rest)
{
    const auto b = rest.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(b);
    const auto e = rest.find_first_of(" \t");
    // When the word runs to the end, e is npos and substr takes all that is left.
    std::string_view w = rest.substr(0, e);
    // The blank after the word stays in rest. The "send" command relies on this to tell its one
    // separator from blanks that belong to the text.
    rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e);
    return w;
}

std::optional<bool> parseOnOff(std::string_view w)
{
    if (w == "on" || w == "1")
        return true;
    if (w == "off" || w == "0")
        return false;
    return std::nullopt;
}

// The first flag says the command word was known, the second that it succeeded. A bad argument
// thus gives true, false; control() returns false, false only for an unknown word.
ControlResult fail(std::string text) { return {true, false, "error: " + std::move(text)}; }
ControlResult okResult(std::string text = "ok") { return {true, true, std::move(text)}; }

} // namespace

int outputCount(Model m) { return m == Model::VMA ? 4 : 16; }
const char* modelName(Model m) { return m == Model::VMA ? "VMA" : "VMB"; }

// A non-empty versionText replaces the whole line; otherwise it is built from model and version,
// so VMA with fwVersion 1.20 gives "VMA-EnOcean-C Ver.1.20". takeIdentityFromImage() chooses which
// of the two applies after a download.
std::string BoardConfig::identification() const
{
    if (!versionText.empty())
        return versionText;
    return std::string(modelName(model)) + "-EnOcean-C Ver." + fwVersion;
}

std::string BoardConfig::loaderAnnouncement() const
{
    if (!loaderText.empty())
        return loaderText;
    return std::string(modelName(model)) + "-EnOcean-C -Loader Ver.1.00";
}

// Reads up to eight hex digits with an optional 0x and at most one dash, so "0412-ABCD" and
// "0x0412ABCD" both give 0x0412ABCD. The prefix must go first because from_chars does not accept
// it in base 16.
std::optional<std::uint32_t> parseDeviceId(std::string_view text)
{
    if (startsWith(text, "0x") || startsWith(text, "0X"))
        text.remove_prefix(2);
    std::string digits;
    for (char c : text)
        if (c != '-')
            digits += c;
    // The difference in length is the number of dashes removed; two or more are refused.
    if (digits.empty() || digits.size() > 8 || text.size() - digits.size() > 1)
        return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    // kNoDevice marks an empty registration slot, so it cannot be used as a real ID.
    if (ec != std::errc() || p != digits.data() + digits.size() || v == kNoDevice)
        return std::nullopt;
    return v;
}

std::string deviceIdText(std::uint32_t id) { return format("0x%08X", static_cast<unsigned>(id)); }

// Makes bytes printable for the log: CR becomes \x0D, and a backslash is doubled so that it can't
// be mistaken for the start of an escape.
std::string escapeBytes(std::string_view bytes)
{
    std::string s;
    s.reserve(bytes.size());
    // unsigned char matters here: a negative char would be sign-extended and 0xFF would print as
    // FFFFFFFF.
    for (unsigned char c : bytes) {
        if (c == '\\')
            s += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            s += static_cast<char>(c);
        else
            s += format("\\x%02X", c);
    }
    return s;
}

const char* phaseName(Phase p)
{
    switch (p) {
    case Phase::Application: return "application";
    case Phase::LoaderWait: return "loader (waiting for ErasePage)";
    case Phase::LoaderIdle: return "loader (no valid firmware)";
    case Phase::Erasing: return "loader (erasing)";
    case Phase::Receiving: return "loader (receiving HEX)";
    case Phase::Done: return "loader (image complete)";
    case Phase::Failed: return "loader (failed)";
    }
    return "?";
}

// Construction sends nothing and starts no timer; the loader announcement and the start of the
// application come from reset().
Board::Board(BoardConfig cfg) : cfg_(std::move(cfg)), rng_(cfg_.seed)
{
    if (!cfg_.firmwareValid)
        phase_ = Phase::LoaderIdle;
}

// Ten bit times per byte, for start bit, eight data bits and stop bit: at 9600 bps that is 10^10 /
// 9600 = 1041666 ns. A rate of zero or less turns line delay off, which drainTx() has to handle
// before it divides.
Time Board::byteTime() const
{
    if (cfg_.timing.lineBps <= 0)
        return Time{0};
    return Time{10'000'000'000LL / cfg_.timing.lineBps};
}

// Inversion is applied only here, so logical_ keeps its meaning when the invert flag changes. The
// mask drops the high bits that ~ sets: with a mask of 0xF, logical 0x1 reads as 0xE when
// inverted.
unsigned Board::physicalOutputs() const
{
    return (cfg_.mode.invert ? ~logical_ : logical_) & mask();
}

// ---- time and queues ----------------------------------------------------------------

void Board::receive(std::string_view bytes, Time now)
{
    const Time bt = byteTime();
    // The echo goes out as the bytes come in, ahead of any answer to them.
    const bool echo = cfg_.faults.echo && !cfg_.faults.silent;
    if (echo && !bytes.empty())
        log(now, '>', escapeBytes(bytes), "echo");
    for (char c : bytes) {
        // Each byte follows the one before it on the line, even across calls: with a byte time of
        // 1 ms, three bytes given at 10 ms arrive at 11, 12 and 13 ms.
        rxLineFreeAt_ = std::max(rxLineFreeAt_, now) + bt;
        rxQueue_.push_back({c, rxLineFreeAt_});
        if (echo)
            txQueue_.push_back({std::string(1, c), rxLineFreeAt_});
    }
    advance(now);
}

// Runs all that is due up to now, one event at a time, and hands each handler the event's own time
// instead of now. One long step therefore gives the same timestamps as many short ones.
void Board::advance(Time now)
{
    for (;;) {
        auto timer = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
            // Timers due at the same moment run in the order they were added.
            return a.at != b.at ? a.at < b.at : a.seq < b.seq;
        });
        const Time tTimer = timer == timers_.end() ? Time::max() : timer->at;
        // While the board is busy with flash, bytes wait in the queue; they are taken at
        // busyUntil_ at the earliest, never before their arrival.
        const Time tRx = rxQueue_.empty() ? Time::max() : std::max(rxQueue_.front().at, busyUntil_);
        const Time t = std::min(tTimer, tRx);
        if (t > now)
            break;
        // On a tie the timer goes first. The last erase step can fall exactly on busyUntil_, and
        // it must switch to Receiving before the first waiting HEX byte is taken.
        if (tTimer <= tRx) {
            // Copied and erased before it runs, because runTimer() may add or remove timers, which
            // would invalidate the iterator.
            const Timer fired = *timer;
            timers_.erase(timer);
            runTimer(fired);
        } else {
            const char c = rxQueue_.front().c;
            rxQueue_.pop_front();
            feedByte(c, t);
        }
    }
    drainTx(now);
}

// Tells the caller when to call advance() again, as the earliest of timers, input and output;
// nullopt means the board is idle until something new comes in.
std::optional<Time> Board::nextDue() const
{
    Time due = Time::max();
    for (auto& t : timers_)
        due = std::min(due, t.at);
    if (!rxQueue_.empty()) {
        // Only a line end does something the moment it is taken, so at line speed the
        // board wakes once a line, not once a byte; a long run without one is taken as
        // it comes, so the receive buffer never fills.
        Time at = rxQueue_.front().at;
        if (rxQueue_.size() < 1024) {
            // With no line end queued, the wake-up is set for the last byte, by which time the
            // whole batch has arrived.
            at = rxQueue_.back().at;
            for (const RxByte& b : rxQueue_)
                if (b.c == '\r' || b.c == '\n' || b.c == '\x03') {
                    at = b.at;
                    break;
                }
        }
        due = std::min(due, std::max(at, busyUntil_));
    }
    if (!txQueue_.empty()) {
        const Time start = std::max(txFreeAt_, txQueue_.front().notBefore);
        // The first byte of the front chunk is complete one byte time after its start, the same
        // condition drainTx() tests.
        due = std::min(due, start + byteTime());
    }
    if (due == Time::max())
        return std::nullopt;
    return due;
}

// Moves the bytes whose transmission is complete by now into out_. Chunks leave strictly in queue
// order, so one with a late notBefore, such as a delayed acknowledgement, also holds back
// everything behind it.
void Board::drainTx(Time now)
{
    const Time bt = byteTime();
    while (!txQueue_.empty()) {
        TxChunk& c = txQueue_.front();
        const Time start = std::max(txFreeAt_, c.notBefore);
        if (start + bt > now)
            break;
        std::size_t n = c.bytes.size();
        // Only whole bytes count: with 1 ms per byte, a start at 10 ms and now at 13.5 ms, three
        // bytes go out. With no line delay the whole chunk goes at once, and the division by zero
        // is avoided.
        if (bt.count() > 0)
            n = std::min<std::size_t>(n, static_cast<std::size_t>((now - start) / bt));
        out_.append(c.bytes, 0, n);
        // Advances by the bytes sent, not to now, so the half-sent byte in that example keeps its
        // 0.5 ms for the next call.
        txFreeAt_ = start + bt * static_cast<long>(n);
        if (n < c.bytes.size()) {
            c.bytes.erase(0, n);
            break;
        }
        txQueue_.pop_front();
    }
}

// Hands over the collected bytes and leaves the buffer empty, so each byte is delivered once.
std::string Board::takeOutput() { return std::exchange(out_, {}); }

std::vector<LogEntry> Board::takeLog() { return std::exchange(log_, {}); }

// The direction mark is '>' for what the board sends, '<' for a received line, '-' for a remark
// and '#' for control input.
void Board::log(Time t, char dir, std::string text, std::string comment)
{
    log_.push_back({t, dir, std::move(text), std::move(comment)});
}

void Board::note(Time t, std::string text) { log(t, '-', std::move(text)); }

void Board::noteControl(Time t, std::string_view line) { log(t, '#', escapeBytes(line)); }

// The running sequence number settles the order of timers with equal times in advance().
void Board::addTimer(Timer::Kind k, Time at, int arg, std::uint32_t id)
{
    timers_.push_back({k, at, timerSeq_++, arg, id});
}

// A negative arg removes all timers of the kind; otherwise only those for that page or output.
void Board::cancelTimers(Timer::Kind k, int arg)
{
    std::erase_if(timers_,
                  [&](const Timer& t) { return t.kind == k && (arg < 0 || t.arg == arg); });
}

void Board::runTimer(const Timer& t)
{
    switch (t.kind) {
    case Timer::LoaderTimeout:
        // A bad ErasePage count moves the phase to Failed but leaves this timer pending; the check
        // keeps the application from starting then.
        if (phase_ == Phase::LoaderWait)
            startApplication(t.at);
        break;
    case Timer::EraseStep:
        if (phase_ != Phase::Erasing)
            break;
        if (t.arg == cfg_.faults.errorOnErasePage) {
            // Cleared first, so the fault strikes once and the next erase succeeds.
            cfg_.faults.errorOnErasePage = -1;
            cancelTimers(Timer::EraseStep);
            // Busy time was booked for the full erase. Ending it here lets the loader take the
            // next command at once instead of after the pages that are no longer erased.
            busyUntil_ = t.at;
            loaderFail(format("Flash erase error (page %03d)", t.arg), t.at);
            break;
        }
        send(format("Erase Page No.%03d", t.arg), t.at);
        // The last page opens the HEX download; pages count from 0.
        if (t.arg == flash_.pages() - 1) {
            send("Please send [.hex] file", t.at);
            phase_ = Phase::Receiving;
        }
        break;
    case Timer::PulseOff: {
        // Outputs switched by one press end their pulse together, in one report.
        unsigned bits = 1u << t.arg;
        std::erase_if(timers_, [&](const Timer& x) {
            const bool same = x.kind == Timer::PulseOff && x.at == t.at;
            if (same)
                bits |= 1u << x.arg;
            return same;
        });
        setLogical(logical_ & ~bits, t.at);
        break;
    }
    // Second half of the "click" control command.
    case Timer::Release: release(t.id, t.at); break;
    }
}

// ---- sending ------------------------------------------------------------------------

void Board::sendRaw(std::string bytes, Time notBefore, std::string logText, std::string comment)
{
    // Silence swallows new output but still logs what would have been sent. Chunks queued before
    // it was switched on still go out.
    if (cfg_.faults.silent) {
        if (!logText.empty() || !comment.empty())
            log(notBefore, '-', "silent, not sent: " + logText, comment);
        return;
    }
    if (!logText.empty() || !comment.empty())
        log(notBefore, '>', std::move(logText), std::move(comment));
    txQueue_.push_back({std::move(bytes), notBefore});
}

// Adds the CR LF, which the log leaves out. An empty text without a comment is sent but not
// logged.
void Board::send(std::string_view text, Time t, std::string comment)
{
    sendRaw(std::string(text) + "\r\n", t, escapeBytes(text), std::move(comment));
}

void Board::sendAck(int number, Time t)
{
    // erase() returns the number of entries removed, so a dropped acknowledgement is also used up:
    // the same number gets through next time. A delay stays in force until "ackdelay off".
    if (cfg_.faults.ackDrop.erase(number)) {
        log(t, '-', format("acknowledgement %d dropped (fault)", number));
        return;
    }
    std::string comment = format("ack %d", number);
    if (auto d = cfg_.faults.ackDelayMs.find(number); d != cfg_.faults.ackDelayMs.end()) {
        t += std::chrono::milliseconds(d->second);
        comment += format(", delayed %d ms (fault)", d->second);
    }
    // A normal acknowledgement is just an empty line; the fault puts a dot on it.
    const std::string text = cfg_.faults.dotAck ? "." : "";
    sendRaw(text + "\r\n", t, text, comment);
}

// Takes a zero-based output but reports it one-based: o = 0 gives "OUT:01 ", followed by the
// device ID or FFFF-FFFF for an empty slot.
void Board::reportOut(int o, Time t)
{
    const std::uint32_t id = cfg_.registered[o];
    send(format("OUT:%02d ", o + 1) + (id == kNoDevice ? "FFFF-FFFF" : deviceIdText(id)), t);
    // The terminal moves its selection on after a report for the selected output in
    // registration mode; the board does the same so both keep pointing at one output.
    if (devMode_ && o == selected_)
        selected_ = (o + 1) % outs();
}

void Board::reportMode(Time t)
{
    // The four digits are invert, momentary, radio and pulse, in that order, then the pulse time
    // padded to three digits: inverted pulse mode with 50 ms reads "OUTMODE:1001,050".
    const OutputMode& m = cfg_.mode;
    send(format("OUTMODE:%c%c%c%c,%03d", m.invert ? '1' : '0', m.momentary ? '1' : '0',
                m.radio ? '1' : '0', m.pulse ? '1' : '0', m.pulseMs),
         t);
}

void Board::reportPort(Time t)
{
    send(format(cfg_.model == Model::VMA ? "OUTPORT:%02X" : "OUTPORT:%04X", physicalOutputs()), t);
}

// Reports only when the outputs really change, and only while the application runs. Callers may
// set a state that already holds without causing a duplicate line.
void Board::setLogical(unsigned bits, Time t)
{
    const unsigned before = physicalOutputs();
    logical_ = bits & mask();
    if (phase_ == Phase::Application && physicalOutputs() != before)
        reportPort(t);
}

// ---- receiving ----------------------------------------------------------------------

void Board::feedByte(char c, Time t)
{
    if (c == '\n' && lastWasCR_) { // second half of CR LF
        lastWasCR_ = false;
        return;
    }
    lastWasCR_ = c == '\r';
    if (c == '\r' || c == '\n' || c == '\x03') {
        // The line state is emptied before the line is handled, because handling it may call
        // reset() or cablePulled(), which work on the same fields.
        const std::string raw = std::exchange(line_, {});
        const bool overlong = std::exchange(lineOverlong_, false);
        const std::size_t length = std::exchange(lineLength_, 0);
        handleLine(raw, overlong, length, t);
        return;
    }
    // Counts the bytes that no longer fit as well, so the log can give the true length.
    ++lineLength_;
    if (line_.size() < kMaxLine)
        line_ += c;
    else
        lineOverlong_ = true;
}

void Board::handleLine(const std::string& raw, bool overlong, std::size_t length, Time t)
{
    if (overlong)
        log(t, '<', escapeBytes(raw.substr(0, 64)) + "...",
            format("overlong line of %zu bytes", length));
    else
        log(t, '<', escapeBytes(raw));
    std::string line = raw;
    // One leading \x01 or \x02 is dropped. With \x03 as a line end, a command framed by control
    // characters reads like a plain one.
    if (!line.empty() && (line[0] == '\x01' || line[0] == '\x02'))
        line.erase(0, 1);
    if (phase_ == Phase::Application) {
        if (overlong)
            note(t, "ignored: line too long");
        else
            handleApp(line, t);
    } else {
        handleLoader(line, overlong, t);
    }
}

// Compares full commands first, then prefixes. Changes go into cfg_, and the answer is built from
// the new state, so the terminal sees what was stored.
void Board::handleApp(const std::string& line, Time t)
{
    // Refusals go to the log; the terminal gets an answer only if unknownReply is set. The empty
    // line below bypasses this and is never answered.
    auto ignore = [&](const std::string& why) {
        note(t, "ignored: " + why);
        if (!cfg_.faults.unknownReply.empty())
            send(cfg_.faults.unknownReply, t);
    };
    auto flagCommand = [&](bool OutputMode::*flag) {
        // The three flag commands all have a prefix of three characters, such as "Oi:".
        const std::string_view v = std::string_view(line).substr(3);
        if (v != "0" && v != "1")
            return ignore("bad flag in " + escapeBytes(line));
        // Switching inversion changes the physical outputs while logical_ stays the same, so the
        // comparison is made here and not in setLogical().
        const unsigned before = physicalOutputs();
        cfg_.mode.*flag = v == "1";
        markStateChanged();
        reportMode(t);
        if (physicalOutputs() != before)
            reportPort(t);
    };
    // Output numbers in these commands count from 0, unlike the reports: "Del:3" clears the slot
    // that is answered as OUT:04.
    auto outputArg = [&](std::string_view rest) -> std::optional<int> {
        auto n = parseNumber(rest, 999);
        if (!n) {
            ignore("bad output number in " + escapeBytes(line));
            return std::nullopt;
        }
        if (*n >= outs()) {
            ignore("no such output in " + escapeBytes(line));
            return std::nullopt;
        }
        return static_cast<int>(*n);
    };

    if (line.empty())
        return note(t, "ignored: empty line");
    if (line == "Ver")
        return send(cfg_.identification(), t);
    if (line == "Reset")
        return reset(t);
    if (line == "Mode:DEV") {
        // Entering registration mode sends no answer and always starts at the first output.
        devMode_ = true;
        selected_ = 0;
        return;
    }
    if (line == "Mode:STD") {
        devMode_ = false;
        return;
    }
    if (startsWith(line, "Dno:")) {
        if (!devMode_)
            return ignore("Dno outside registration mode");
        if (auto o = outputArg(std::string_view(line).substr(4)))
            selected_ = *o;
        return;
    }
    // Works in both modes, unlike Dno. In registration mode, deleting the selected output also
    // moves the selection on, through reportOut().
    if (startsWith(line, "Del:")) {
        if (auto o = outputArg(std::string_view(line).substr(4))) {
            cfg_.registered[*o] = kNoDevice;
            markStateChanged();
            reportOut(*o, t);
        }
        return;
    }
    if (startsWith(line, "Oi:"))
        return flagCommand(&OutputMode::invert);
    if (startsWith(line, "Om:"))
        return flagCommand(&OutputMode::momentary);
    if (startsWith(line, "Or:"))
        return flagCommand(&OutputMode::radio);
    if (line == "Op:0" || line == "Op:1" || startsWith(line, "Op:1,")) {
        // Only a text longer than "Op:1," carries a time. "Op:1" and "Op:1," keep the stored one,
        // and a bad or zero time is refused before anything is changed.
        if (line.size() > 5) {
            auto ms = parseNumber(std::string_view(line).substr(5), 65535);
            if (!ms || *ms == 0)
                return ignore("bad pulse time in " + escapeBytes(line));
            cfg_.mode.pulseMs = static_cast<int>(*ms);
        }
        cfg_.mode.pulse = line[3] == '1';
        markStateChanged();
        return reportMode(t);
    }
    ignore("unknown command " + escapeBytes(line));
}

// Handles loader commands first, whatever the phase; other lines count as HEX data only while
// receiving. An overlong line skips the commands, so its cut-off start cannot be taken for one.
void Board::handleLoader(const std::string& line, bool overlong, Time t)
{
    if (!overlong) {
        if (line == "Reset")
            return reset(t);
        if (line == "Ver")
            return send(cfg_.loaderAnnouncement(), t);
        if (line == "Download Ready ?")
            return note(t, "ignored: Download Ready ?");
        // Accepted in each phase but Erasing, so a failed or finished download can be started
        // again without a reset.
        if (startsWith(line, "ErasePage:")) {
            if (phase_ == Phase::Erasing)
                return note(t, "ignored: ErasePage while erasing");
            auto n = parseNumber(std::string_view(line).substr(10), kMaxPages);
            if (!n || *n < 1)
                return loaderFail("ErasePage error: bad page count", t);
            return startErase(static_cast<int>(*n), t);
        }
        // Sets how many lines each acknowledgement covers and restarts the count. The command
        // itself is answered with number 0, even if the value was bad; a value of 0 turns the
        // later ones off.
        if (startsWith(line, "AckLno:") && phase_ == Phase::Receiving) {
            if (auto n = parseNumber(std::string_view(line).substr(7), 99999))
                ackEvery_ = static_cast<int>(*n);
            else
                note(t, "bad AckLno value, keeping " + std::to_string(ackEvery_));
            hexLines_ = 0;
            return sendAck(0, t);
        }
    }
    if (phase_ == Phase::Receiving)
        return handleHexLine(line, overlong, t);
    note(t, std::string("ignored in ") + phaseName(phase_));
}

void Board::handleHexLine(const std::string& line, bool overlong, Time t)
{
    // Each line counts from 1, including empty and faulty ones, so k matches the sender's own line
    // count since the erase or the last AckLno.
    const int k = ++hexLines_;
    auto finish = [&] {
        if (ackEvery_ > 0 && k % ackEvery_ == 0)
            sendAck(k / ackEvery_, std::max(t, busyUntil_));
        if (cfg_.faults.hangupAtLine == k) {
            cfg_.faults.hangupAtLine = 0;
            note(t, format("pulling the cable after line %d (fault)", k));
            hangupRequest_ = true;
            cablePulled(t); // what the terminal wrote after this line never arrives
        }
    };
    auto bad = [&](const std::string& why) {
        loaderFail(format("HEX record error at line %d: ", k) + why, t);
    };

    // Tested before parsing, so the data of this line never reaches the flash image.
    if (cfg_.faults.errorAtLine == k) {
        cfg_.faults.errorAtLine = 0;
        return loaderFail(format("Flash write error at line %d", k), t);
    }
    if (overlong)
        return bad("line too long");
    if (line.empty()) {
        note(t, "empty line");
        return finish();
    }
    std::string why;
    auto rec = parseHexRecord(line, &why);
    if (!rec)
        return bad(why);
    switch (rec->type) {
    case 0: {
        // base_ comes from the last address record, or is 0 after an erase. A refused write ends
        // the download, with the reason in why.
        if (!flash_.write(base_ + rec->offset, rec->data, &why))
            return bad(why);
        // Programming time is booked as busy time, which holds back the bytes that follow: 16
        // bytes at 50 us each add 800 us.
        const Time write = std::chrono::microseconds(static_cast<long>(cfg_.timing.writeUsPerByte) *
                                                     static_cast<long>(rec->data.size()));
        busyUntil_ = std::max(busyUntil_, t + write);
        break;
    }
    case 1:
        // From here the image counts as valid, but the loader keeps running; the application
        // starts only after a reset and the loader wait.
        phase_ = Phase::Done;
        cfg_.firmwareValid = true;
        markStateChanged();
        imageCompleted_ = true;
        note(t, format("image complete: %d pages", flash_.pages()));
        takeIdentityFromImage(t);
        break;
    case 2:
    case 4:
        if (rec->data.size() != 2)
            return bad("bad address record");
        // Type 2 holds a segment, type 4 the upper 16 address bits: data 12 00 gives 0x12000 for
        // type 2 and 0x12000000 for type 4.
        base_ = static_cast<std::uint32_t>(rec->data[0] << 8 | rec->data[1])
                << (rec->type == 2 ? 4 : 16);
        break;
    case 3:
    case 5: break; // start addresses mean nothing to this loader
    default: return bad(format("unsupported record type %02X", rec->type));
    }
    finish();
}

// Ends the download without an acknowledgement. Only a reset or a new ErasePage leads out of
// Failed.
void Board::loaderFail(const std::string& msg, Time t)
{
    send(msg, t);
    phase_ = Phase::Failed;
}

// Needs at least one page, which handleLoader() checks: with none, no erase step would ever move
// the phase on to Receiving.
void Board::startErase(int pages, Time t)
{
    // The loader timeout must go, or it would stay pending during the download.
    cancelTimers(Timer::LoaderTimeout);
    cancelTimers(Timer::EraseStep);
    flash_ = FlashImage(pages);
    flashTouched_ = true;
    if (cfg_.firmwareValid) {
        cfg_.firmwareValid = false; // the old application is gone from here on
        markStateChanged();
    }
    phase_ = Phase::Erasing;
    base_ = 0;
    hexLines_ = 0;
    ackEvery_ = 100;
    const Time perPage = std::chrono::milliseconds(cfg_.timing.eraseMsPerPage);
    // One timer per page, each at the end of its page: three pages at 20 ms report at 20, 40 and
    // 60 ms, and the board is busy until 60 ms.
    for (int p = 0; p < pages; ++p)
        addTimer(Timer::EraseStep, t + perPage * (p + 1), p);
    busyUntil_ = std::max(busyUntil_, t + perPage * pages);
}

// Restarts into the loader. Registrations and output mode live in cfg_ and survive; output state,
// registration mode and held buttons are lost.
void Board::reset(Time t)
{
    // A pending release belongs to the transmitter, not the board, so it outlives the reset.
    // lastWasCR_ is also kept, so the LF of a "Reset" ended by CR LF is still swallowed.
    std::erase_if(timers_, [](const Timer& x) { return x.kind != Timer::Release; });
    line_.clear();
    lineLength_ = 0;
    lineOverlong_ = false;
    devMode_ = false;
    selected_ = 0;
    logical_ = 0;
    pressed_.clear();
    busyUntil_ = std::max(busyUntil_, t);
    // Only valid firmware gets a timeout that leads to the application; otherwise the loader waits
    // for a download indefinitely.
    phase_ = cfg_.firmwareValid ? Phase::LoaderWait : Phase::LoaderIdle;

    if (cfg_.faults.bootNoise > 0) {
        std::string noise;
        // Drawn as int because the distribution is not defined for char types. rng_ is seeded from
        // the configuration, so the same seed and the same sequence of draws repeat the noise.
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < cfg_.faults.bootNoise; ++i)
            noise += static_cast<char>(byte(rng_));
        sendRaw(noise + "\r\n", t, escapeBytes(noise), "noise (fault)");
    }
    if (cfg_.faults.bootLongLine > 0) {
        std::string longLine;
        for (int i = 0; i < cfg_.faults.bootLongLine; ++i)
            longLine += static_cast<char>('0' + i % 10);
        sendRaw(longLine + "\r\n", t, longLine.substr(0, 40) + "...",
                format("%d-byte line (fault)", cfg_.faults.bootLongLine));
    }
    if (cfg_.bootBlankLine)
        send("", t, "start");
    send(cfg_.loaderAnnouncement(), t);
    if (cfg_.firmwareValid)
        addTimer(Timer::LoaderTimeout, t + std::chrono::milliseconds(cfg_.timing.loaderWaitMs));
    else
        note(t, "no valid application: staying in the loader");
}

// Drops bytes still under way and the partly assembled line. Output already queued is not touched.
void Board::cablePulled(Time t)
{
    // A UART loader drops the line it was assembling on the break a pulled bridge leaves.
    if (!rxQueue_.empty() || lineLength_ > 0)
        note(t, format("cable pulled: %zu bytes on the line and %zu of a line lost",
                       rxQueue_.size(), lineLength_));
    rxQueue_.clear();
    // The lost bytes had reserved line time up to their arrival; without this, the next bytes
    // would wait behind them.
    rxLineFreeAt_ = t;
    line_.clear();
    lineLength_ = 0;
    lineOverlong_ = false;
    lastWasCR_ = false;
}

// Looks for the identification text inside the downloaded image, so that "Ver" answers as the new
// firmware would. If it is not found, the old identity stays.
void Board::takeIdentityFromImage(Time t)
{
    static constexpr std::string_view kMark = "-EnOcean-C Ver.";
    const auto& b = flash_.bytes();
    const auto at = std::search(b.begin(), b.end(), kMark.begin(), kMark.end());
    // The model name is the three characters before the mark, so a mark closer to the start cannot
    // be used.
    if (at == b.end() || at - b.begin() < 3)
        return;
    const std::string model(at - 3, at);
    std::string version;
    for (auto p = at + static_cast<long>(kMark.size());
         p != b.end() && *p > 0x20 && *p < 0x7F && version.size() < 32; ++p)
        version += static_cast<char>(*p);
    if (version.empty())
        return;
    if (model == modelName(cfg_.model)) {
        cfg_.fwVersion = version;
        // An old override would hide the new fwVersion in identification().
        cfg_.versionText.clear();
    } else {
        cfg_.versionText = model + std::string(kMark) + version; // firmware of the other model
    }
    note(t, "the new firmware identifies itself as " + cfg_.identification());
}

// Sends the full state unasked: identification, one OUT line per output, mode and port, seven
// lines for a VMA. reportPort() is called directly because setLogical() would stay quiet without a
// change.
void Board::startApplication(Time t)
{
    phase_ = Phase::Application;
    send(cfg_.identification(), t);
    for (int o = 0; o < outs(); ++o)
        reportOut(o, t);
    reportMode(t);
    reportPort(t);
}

// ---- radio side ---------------------------------------------------------------------

void Board::press(std::uint32_t id, Time t)
{
    if (phase_ != Phase::Application)
        return note(t, "radio ignored: loader running");
    // One ID may be registered to several outputs; they all switch in one step and give one
    // report.
    unsigned bits = 0;
    for (int o = 0; o < outs(); ++o)
        if (cfg_.registered[o] == id)
            bits |= 1u << o;
    if (!bits)
        return note(t, "press from " + deviceIdText(id) + ": not registered");
    pressed_.insert(id);
    const OutputMode& m = cfg_.mode;
    unsigned l = logical_;
    if (m.pulse) {
        l |= bits;
        for (int o = 0; o < outs(); ++o)
            if (bits & (1u << o)) {
                // A new press during a pulse restarts its time instead of letting the old timer
                // cut it short.
                cancelTimers(Timer::PulseOff, o);
                addTimer(Timer::PulseOff, t + std::chrono::milliseconds(m.pulseMs), o);
            }
    } else if (m.momentary) {
        l |= bits;
    } else {
        l ^= bits;
    }
    // Radio mode leaves only the pressed outputs on, but just when the press turns something on.
    // With logical 0b0101, a press for output 1 gives 0b0111 and then 0b0010; a press that
    // switches off leaves the others alone.
    if (m.radio && (l & bits & ~logical_))
        l &= bits;
    setLogical(l, t);
}

void Board::release(std::uint32_t id, Time t)
{
    if (phase_ != Phase::Application)
        return note(t, "radio ignored: loader running");
    // Only noted, not refused: after a reset the press is forgotten, yet a momentary output is
    // still switched off below.
    if (!pressed_.erase(id))
        note(t, "release from " + deviceIdText(id) + " without a press");
    // In toggle mode a release means nothing, and in pulse mode the PulseOff timer ends the
    // output.
    if (!cfg_.mode.momentary || cfg_.mode.pulse)
        return;
    unsigned bits = 0;
    for (int o = 0; o < outs(); ++o)
        if (cfg_.registered[o] == id)
            bits |= 1u << o;
    setLogical(logical_ & ~bits, t);
}

// Overwrites whatever the selected slot held. The report moves the selection on, so teaching the
// same ID twice registers it to two neighbouring outputs.
void Board::teach(std::uint32_t id, Time t)
{
    if (phase_ != Phase::Application || !devMode_)
        return note(t, "teach-in from " + deviceIdText(id) + " ignored: not in registration mode");
    cfg_.registered[selected_] = id;
    markStateChanged();
    reportOut(selected_, t);
}

// ---- control channel ----------------------------------------------------------------

const char* Board::controlHelp()
{
    return "  teach ID            teach-in telegram: registers ID to the selected output\n"
           "                      (registration mode only), reports OUT:, selects the next\n"
           "  press ID            transmitter button pressed\n"
           "  release ID          transmitter button released\n"
           "  click ID [MS]       press, release MS later (default 100)\n"
           "  register OUT ID     store a registration quietly (OUT 1..16)\n"
           "  unregister OUT      delete a registration quietly\n"
           "  reset               power-on reset: loader, then application\n"
           "  send TEXT           send TEXT + CR LF as a board message\n"
           "  sendhex HEX         send raw bytes given as hex digits\n"
           "  noise [N]           send N random bytes and CR LF (default 64)\n"
           "  longline [N]        send an N-byte line of digits (default 5000)\n"
           "  silent on|off       send nothing at all\n"
           "  echo on|off         echo every received byte\n"
           "  dotack on|off       acknowledge with \".\" lines\n"
           "  ackdrop K|off       leave out acknowledgement K (0 = the one for AckLno) once\n"
           "  ackdelay K MS|off   send acknowledgement K MS late\n"
           "  erroratline K|off   report an error at HEX line K, once\n"
           "  erroronerase P|off  report an error when erasing page P (from 0), once\n"
           "  hangupatline K|off  pull the cable after HEX line K, once\n"
           "  loaderwait MS       how long the loader waits for ErasePage from now on\n"
           "  status              show the board's state\n";
}

ControlResult Board::control(std::string_view line, Time now)
{
    // Events due before the command must run first, so that it acts on the board as it is at this
    // moment.
    advance(now);
    log(now, '#', escapeBytes(line));
    std::string_view rest = line;
    const std::string cmd(nextWord(rest));
    Faults& f = cfg_.faults;

    auto idArg = [&]() -> std::optional<std::uint32_t> { return parseDeviceId(nextWord(rest)); };
    // A missing word gives dflt without a range check. Commands that require the number pass 0 or
    // -1 and refuse that value afterwards.
    auto countArg = [&](int dflt, int maxValue) -> std::optional<int> {
        const std::string_view w = nextWord(rest);
        if (w.empty())
            return dflt;
        auto n = parseNumber(w, maxValue);
        return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
    };
    // "off" or a number; -1 for off.
    auto numberOrOff = [&](int minValue) -> std::optional<int> {
        const std::string_view w = nextWord(rest);
        if (w == "off")
            return -1;
        auto n = parseNumber(w, 999999);
        // A missing word ends up here too, since parseNumber() refuses empty text.
        if (!n || *n < minValue)
            return std::nullopt;
        return static_cast<int>(*n);
    };
    auto onOff = [&](bool& flag) {
        auto v = parseOnOff(nextWord(rest));
        if (!v)
            return fail("expected on or off");
        flag = *v;
        return okResult();
    };

    ControlResult r = okResult();
    if (cmd == "teach" || cmd == "press" || cmd == "release" || cmd == "click") {
        auto id = idArg();
        if (!id)
            return fail("expected a device ID such as 0x0412ABCD");
        if (cmd == "teach")
            teach(*id, now);
        else if (cmd == "press")
            press(*id, now);
        else if (cmd == "release")
            release(*id, now);
        else {
            // Read before the press, so a bad time leaves no button held down.
            auto ms = countArg(100, 600000);
            if (!ms)
                return fail("expected a time in ms");
            press(*id, now);
            addTimer(Timer::Release, now + std::chrono::milliseconds(*ms), 0, *id);
        }
    } else if (cmd == "register") {
        // Outputs count from 1 here, as in the OUT reports, while Dno and Del count from 0.
        auto o = countArg(0, 16);
        auto id = idArg();
        if (!o || *o < 1 || !id)
            return fail("usage: register OUT ID");
        cfg_.registered[*o - 1] = *id;
        markStateChanged();
    } else if (cmd == "unregister") {
        auto o = countArg(0, 16);
        if (!o || *o < 1)
            return fail("usage: unregister OUT");
        cfg_.registered[*o - 1] = kNoDevice;
        markStateChanged();
    } else if (cmd == "reset") {
        reset(now);
    } else if (cmd == "send") {
        // Only the separator goes; further leading blanks are part of the text and are sent.
        if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t'))
            rest.remove_prefix(1);
        send(rest, now, "control");
    } else if (cmd == "sendhex") {
        std::string digits, bytes;
        for (char c : rest)
            if (c != ' ' && c != '\t')
                digits += c;
        if (digits.size() % 2)
            return fail("expected an even number of hex digits");
        // Blanks were removed first, so "0D 0A" and "0D0A" both give two bytes. No CR LF is added,
        // and a bad pair refuses the whole command before anything is sent.
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            unsigned v = 0;
            auto [p, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
            // The end check catches pairs such as "1G", where from_chars succeeds after one digit.
            if (ec != std::errc() || p != digits.data() + i + 2)
                return fail("expected hex digits");
            bytes += static_cast<char>(v);
        }
        sendRaw(bytes, now, escapeBytes(bytes), "control, raw");
    } else if (cmd == "noise") {
        auto n = countArg(64, 1 << 20);
        if (!n)
            return fail("expected a byte count");
        std::string noise;
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < *n; ++i)
            noise += static_cast<char>(byte(rng_));
        // The log keeps only the first 256 bytes, though all of them are sent.
        sendRaw(noise + "\r\n", now, escapeBytes(noise.substr(0, 256)), "noise (control)");
    } else if (cmd == "longline") {
        auto n = countArg(5000, 1 << 20);
        if (!n)
            return fail("expected a length");
        std::string s;
        for (int i = 0; i < *n; ++i)
            s += static_cast<char>('0' + i % 10);
        sendRaw(s + "\r\n", now, s.substr(0, 40) + "...", format("%d-byte line (control)", *n));
    } else if (cmd == "silent") {
        r = onOff(f.silent);
    } else if (cmd == "echo") {
        r = onOff(f.echo);
    } else if (cmd == "dotack") {
        r = onOff(f.dotAck);
    } else if (cmd == "ackdrop") {
        auto k = numberOrOff(0);
        if (!k)
            return fail("usage: ackdrop K|off");
        // "off" clears the whole list; numbers add up over several commands.
        if (*k < 0)
            f.ackDrop.clear();
        else
            f.ackDrop.insert(*k);
    } else if (cmd == "ackdelay") {
        auto k = numberOrOff(0);
        if (!k)
            return fail("usage: ackdelay K MS|off");
        if (*k < 0) {
            f.ackDelayMs.clear();
        } else {
            auto ms = countArg(-1, 600000);
            if (!ms || *ms < 0)
                return fail("usage: ackdelay K MS|off");
            f.ackDelayMs[*k] = *ms;
        }
    } else if (cmd == "erroratline" || cmd == "hangupatline") {
        // "off" arrives as -1 and is stored as 0, which never matches because HEX lines count from
        // 1.
        auto k = numberOrOff(1);
        if (!k)
            return fail("usage: " + cmd + " K|off");
        (cmd == "erroratline" ? f.errorAtLine : f.hangupAtLine) = std::max(*k, 0);
    } else if (cmd == "erroronerase") {
        auto p = numberOrOff(0);
        if (!p)
            return fail("usage: erroronerase P|off");
        // Here -1 itself is stored for "off", as page 0 is a valid target.
        f.errorOnErasePage = *p;
    } else if (cmd == "loaderwait") {
        auto ms = countArg(-1, 600000);
        if (!ms || *ms < 0)
            return fail("usage: loaderwait MS");
        // Used by the next reset; a loader wait already running keeps its end time.
        cfg_.timing.loaderWaitMs = *ms;
    } else if (cmd == "status") {
        r = okResult(statusText());
    } else {
        return {false, false, "error: unknown control command " + escapeBytes(cmd)};
    }
    // Without line delay the output of this command can be collected at once; otherwise it stays
    // queued until the line has carried it.
    drainTx(now);
    return r;
}

// Built piece by piece, as each format() call is limited to 255 characters. Outputs are numbered
// from 1, and empty slots are left out.
std::string Board::statusText() const
{
    std::string s =
        format("model %s, %s, %s mode, selected output %d\n", modelName(cfg_.model),
               phaseName(phase_), devMode_ ? "registration" : "standard", selected_ + 1);
    const OutputMode& m = cfg_.mode;
    s += format("outputs %04X (logical %04X), invert %d momentary %d radio %d pulse %d (%d ms)\n",
                physicalOutputs(), logical_, m.invert, m.momentary, m.radio, m.pulse, m.pulseMs);
    for (int o = 0; o < outs(); ++o)
        if (cfg_.registered[o] != kNoDevice)
            s += format("output %02d: %s\n", o + 1, deviceIdText(cfg_.registered[o]).c_str());
    s += format("firmware %s, flash image %d pages", cfg_.firmwareValid ? "valid" : "invalid",
                flash_.pages());
    return s;
}

} // namespace boardsim
