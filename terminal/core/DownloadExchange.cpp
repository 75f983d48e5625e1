/*
 * Drives an update with two linked variables: state_ is what the sink is told about, phase_ names
 * the timed step that waits for due_. Events from the user and the link change them, and advance()
 * carries out the step that has fallen due. A transfer goes from Starting through CountAck to
 * Lines, with LineAck at every n_-th line, then Tail if the last lines get no acknowledgement.
 * Each end of a transfer passes through finish(), which builds the result, goes idle and reports.
 */
#include "DownloadExchange.h"

#include "Text.h"

#include <algorithm>
#include <cstdio>

namespace core {

namespace {

constexpr const char* kStaysInLoader = "the board stays in its loader until an update completes";

std::string format(const char* f, auto... args)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

} // namespace

const char* outcomeText(DownloadOutcome o)
{
    switch (o) {
    case DownloadOutcome::Completed: return "Completed";
    case DownloadOutcome::Failure: return "Failure";
    case DownloadOutcome::Cancel: return "Cancel";
    }
    return "";
}

// Looks only for a line that starts with a colon; checksums and lengths are not judged here. A
// text file without such a line is refused, while one such line among others is enough.
std::optional<std::string> unsendableReason(std::string_view data)
{
    if (data.empty())
        return std::string("HEX file: empty");
    HexLineWalker walk(data);
    HexLine line;
    bool record = false;
    while (walk.next(line)) {
        record |= !line.text.empty() && line.text.front() == ':';
    }
    if (!record)
        return std::string("HEX file: no record to send");
    return std::nullopt;
}

DownloadExchange::DownloadExchange(DownloadSink& sink) : sink_(sink) {}
DownloadExchange::~DownloadExchange() = default;

void DownloadExchange::setState(int s)
{
    if (s == state_)
        return;
    state_ = s;
    sink_.stateChanged(s);
}

// erased_ stays as it is: press() clears it before the next exchange, and abandon(), lineLost()
// and loaderMessage() check for idle before they rely on it. The state changes last, so a sink
// told of idle finds no phase or timer left.
void DownloadExchange::goIdle()
{
    phase_ = Phase::None;
    silenceDue_.reset();
    reader_.reset();
    resetSent_ = false;
    setState(kIdle);
}

// ---------------------------------------------------------------- the user

std::optional<std::string> DownloadExchange::refusalFor(const DownloadFile& file)
{
    if (file.path.empty())
        return std::string("No HEX file chosen");
    HexFileReader probe(file.path);
    if (!probe.isOpen())
        return "HEX file: cannot open it: " + probe.error();
    return file.unsendable;
}

DownloadExchange::Press DownloadExchange::press(Time now, const DownloadFile& file)
{
    if (state_ != kIdle) {
        // Has to come before finish(), which turns a normal end outside kSending into Cancel. A
        // tail still running ends the same way later, when advance() reaches it.
        setState(kCancelAsked);
        // The transfer stops after its current line; its last lines' tail runs out first.
        if (transferRunning() && phase_ != Phase::Tail)
            finish(now, End::Normal);
        return Press::CancelAsked;
    }
    if (auto why = refusalFor(file)) {
        refusal_ = *why;
        sink_.log(refusal_);
        return Press::Refused;
    }
    refusal_.clear();
    file_ = file;
    resetSent_ = false;
    erased_ = false;
    return Press::ShowPrompt;
}

void DownloadExchange::noBoard()
{
    if (!transferRunning())
        goIdle();
}

void DownloadExchange::promptShown()
{
    if (!transferRunning())
        setState(kPromptShown);
}

void DownloadExchange::startPressed(Time)
{
    if (state_ != kPromptShown)
        return;
    sink_.send("Reset", false);
    resetSent_ = true;
}

void DownloadExchange::promptCancelled()
{
    if (!transferRunning())
        goIdle();
}

bool DownloadExchange::abandon(Time now)
{
    if (transferRunning()) {
        setState(kCancelAsked);
        // Outside the tail, finish() has already called the sink's finished() by the time true is
        // returned.
        if (phase_ != Phase::Tail)
            finish(now, End::Normal);
        return true;
    }
    if (state_ != kIdle && erased_)
        sink_.log(std::string("Cancel: ") + kStaysInLoader);
    goIdle();
    return false;
}

// ---------------------------------------------------------------- the link

void DownloadExchange::loaderMessage(Time now, RouteStep step, std::string_view text)
{
    // Any loader message restarts a running silence watch but does not start one: announced at 0 s
    // with progress at 12 s, the limit moves from 30 s to 42 s.
    if (silenceDue_)
        silenceDue_ = now + kLoaderSilence;
    switch (step) {
    case RouteStep::LoaderAnnounced:
        // Only a reset the user started is answered: a board that restarts for another
        // reason (the scan's probe, the reset after a finished update) must not be erased.
        if (state_ == kIdle || (state_ == kPromptShown && !resetSent_))
            return;
        sink_.send("ErasePage:" + zeroPad(file_.erasePages, 3), false);
        erased_ = true;
        setState(kLoaderAnnounced);
        sink_.loaderAnnounced();
        sink_.status(3, std::string(text));
        sink_.send("Download Ready ?", false);
        if (!transferRunning())
            silenceDue_ = now + kLoaderSilence;
        break;
    case RouteStep::EraseProgress: sink_.status(3, std::string(text)); break;
    case RouteStep::LoaderReady:
        // Only a loader told to erase gets the file: not an exchange given up, not one
        // already sending.
        if (state_ == kIdle || !erased_ || transferRunning())
            return;
        silenceDue_.reset();
        sink_.loaderReady();
        // Not yet a transfer for transferRunning(), so a second request during this wait starts
        // the 1000 ms again.
        phase_ = Phase::AutoStart;
        due_ = now + kAutoStart;
        break;
    case RouteStep::LoaderError:
        if (state_ == kIdle)
            return;
        finish(now, End::Failure);
        break;
    default: break;
    }
}

// After a line that awaits its acknowledgement, the work in afterLine() has been held back until
// now, so the next line or the end of the update waits for the board. In other phases an
// acknowledgement changes nothing.
void DownloadExchange::acknowledged(Time now)
{
    if (phase_ == Phase::CountAck) {
        phase_ = Phase::Lines;
        due_ = now;
    } else if (phase_ == Phase::LineAck) {
        afterLine(now);
    }
}

void DownloadExchange::lineLost(Time now)
{
    if (transferRunning()) {
        finish(now, End::LineLost);
        return;
    }
    if (state_ != kIdle && erased_)
        sink_.log(std::string("Line lost: ") + kStaysInLoader);
    goIdle();
}

// ---------------------------------------------------------------- time

bool DownloadExchange::awaitingAcknowledgement() const
{
    return phase_ == Phase::CountAck || phase_ == Phase::LineAck;
}

// due_ keeps its old value when no phase waits, so it counts only while phase_ is not None; of two
// running timers the earlier wins.
std::optional<Time> DownloadExchange::nextDue() const
{
    std::optional<Time> due = silenceDue_;
    if (phase_ != Phase::None && (!due || due_ < *due))
        due = due_;
    return due;
}

// Does at most one step a call. A step that may be followed at once sets due_ to now, so the
// caller has to ask nextDue() again after each call.
void DownloadExchange::advance(Time now)
{
    if (silenceDue_ && now >= *silenceDue_) {
        silenceDue_.reset();
        sink_.log("The loader has not answered for 30 s");
        finish(now, End::Failure);
        return;
    }
    if (phase_ == Phase::None || now < due_)
        return;
    switch (phase_) {
    case Phase::AutoStart: startTransfer(now); break;
    case Phase::Starting: sendCount(now); break;
    // An unanswered line count is no failure: after 1000 ms the file starts anyway, whereas a
    // missing acknowledgement for lines ends the update after 5000 ms.
    case Phase::CountAck: // its result is not examined
    case Phase::Lines: sendNextLine(now); break;
    case Phase::LineAck:
        sink_.log("Ack Tout!");
        finish(now, End::Failure);
        break;
    case Phase::Tail: finish(now, End::Normal); break;
    case Phase::None: break;
    }
}

// ---------------------------------------------------------------- the transfer

void DownloadExchange::startTransfer(Time now)
{
    setState(kSending);
    sink_.transferStarted();
    sink_.status(2, "");
    sink_.status(3, "Now Downloading ...");
    // The first line goes out on the next turn, so that the window shows this first.
    phase_ = Phase::Starting;
    due_ = now;
}

void DownloadExchange::sendCount(Time now)
{
    reader_ = std::make_unique<HexFileReader>(file_.path);
    if (!reader_->isOpen()) {
        reader_.reset();
        sink_.status(3, "Can't open ... " + file_.path);
        finish(now, End::Failure);
        return;
    }
    // The bar counts the file's bytes; a file beyond what the bar holds counts in steps.
    const std::uint64_t size = reader_->size();
    // Keeps the maximum below 1 GiB: a file of 300000 bytes has scale 1 and maximum 299900, one of
    // 3 GiB has scale 4 and maximum 805306343. A file of 100 bytes or less gets 1.
    scale_ = size / 0x40000000u + 1;
    barMax_ = std::max<long long>(
        static_cast<long long>(size > 100 ? size - 100 : 0) / static_cast<long long>(scale_), 1);
    address_ = HexAddressText();
    sink_.progress(0, barMax_);
    n_ = std::max(sink_.ackLines(), 1); // the multiples need at least one line
    sent_ = 0;
    bytes_ = sinceAck_ = 0;
    started_ = now;
    if (!sink_.send("AckLno:" + zeroPad(n_, 3), false)) {
        finish(now, End::LineLost);
        return;
    }
    phase_ = Phase::CountAck;
    due_ = now + kCountAckWait;
}

void DownloadExchange::sendNextLine(Time now)
{
    // line_ has to stay unchanged until afterLine() has read it, which may be only when the
    // acknowledgement comes.
    if (!reader_->next(line_)) {
        endOfData(now);
        return;
    }
    if (!sink_.send(std::string(line_.text), true)) {
        finish(now, End::LineLost);
        return;
    }
    ++sent_;
    const auto onLine =
        static_cast<long long>(line_.text.size()) + static_cast<long long>(sink_.framingBytes());
    bytes_ += onLine;
    sinceAck_ += onLine;
    barMax_ = std::max(barMax_ - 1, 1LL);
    sink_.progress(std::min<long long>(static_cast<long long>(line_.end / scale_), barMax_),
                   barMax_);
    if (sent_ % n_ == 0) {
        sinceAck_ = 0;
        phase_ = Phase::LineAck;
        due_ = now + kAckWait;
        return;
    }
    afterLine(now);
}

void DownloadExchange::afterLine(Time now)
{
    const HexLineFacts facts = hexLineFacts(line_.text);
    if (facts.kind == HexLineKind::EndOfFile) {
        sink_.progress(barMax_, barMax_);
        if (sinceAck_ == 0) {
            finish(now, End::Normal);
            return;
        }
        // No acknowledgement follows the last lines: give the loader the time they take on
        // the line, and a little, to report an error about them.
        const int bps = std::max(sink_.lineBitRate(), 1);
        phase_ = Phase::Tail;
        // Counts ten bits a byte, as on a serial line with start and stop bit: 1200 bytes at
        // 115200 bit/s take 104 ms, so the tail lasts 304 ms.
        due_ = now + std::chrono::milliseconds(sinceAck_ * 10 * 1000 / bps + 200);
        return;
    }
    if (address_.take(facts))
        sink_.status(2, address_.text());
    phase_ = Phase::Lines;
    due_ = now; // the next line on the next turn: a cancel press is seen between lines
}

// Getting here without a read error means that no end-of-file record went out, as afterLine() asks
// for no line after one.
void DownloadExchange::endOfData(Time now)
{
    if (!reader_->error().empty())
        sink_.log("HEX file: cannot read it: " + reader_->error());
    else // the loader only takes an image that ends in its end-of-file record
        sink_.log("HEX file: no end-of-file record was sent; the board did not get a whole image");
    finish(now, End::Failure);
}

void DownloadExchange::finish(Time now, End end)
{
    DownloadResult r;
    // Failure wins even over a cancel request. A lost line, or a normal end in any state but
    // kSending, gives Cancel.
    r.outcome = end == End::Failure                          ? DownloadOutcome::Failure
                : end == End::LineLost || state_ != kSending ? DownloadOutcome::Cancel
                                                             : DownloadOutcome::Completed;
    // reader_ exists only once sendCount() has opened the file, so an earlier end logs no rate.
    // 144000 bytes in 12.5 s give 92.2 kbit/s.
    if (reader_) {
        const double seconds = std::chrono::duration<double>(now - started_).count();
        sink_.log(format("%d lines, %lld bytes sent in %.2f s: %.1f kbit/s", sent_, bytes_, seconds,
                         seconds > 0 ? double(bytes_) * 8 / 1000 / seconds : 0.0));
    }
    // state_ and erased_ have to be read before they are cleared below. finished() comes after
    // that, so the sink finds the exchange idle and has already been told of state 0.
    r.closesWindow = state_ == kSending && r.outcome != DownloadOutcome::Cancel;
    // A failed transfer's reset is not sent: the failure drops the line, as the loader's
    // error does.
    if (state_ == kSending && r.outcome == DownloadOutcome::Completed)
        sink_.send("Reset", false);
    r.boardErased = erased_ && r.outcome != DownloadOutcome::Completed;
    r.statusText = outcomeText(r.outcome);
    if (r.boardErased) {
        r.statusText += std::string(": ") + kStaysInLoader;
        sink_.log(r.statusText);
    }
    erased_ = false;
    goIdle();
    sink_.finished(r);
}

} // namespace core
