/*
 * Probes a set of ports side by side and updates the boards that answer, all in the event loop.
 * Each Board is the sink of its own exchange: line signals reach the on... handlers, these pass
 * them to the exchange, and the exchange sends and reports back through the Board. Every call into
 * an exchange is followed by arm(), which sets the timer for its next step. A board finishes in
 * end(), and checkDone() emits finished() once all are Done. Exchange calls can end a board before
 * they return, so its stage is checked again afterwards.
 */
#include "Flasher.h"

#include "Link.h"
#include "PortAccess.h"
#include "TextCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace flash {

namespace {

// Outside text (board messages, device paths) as plain UTF-8 without control characters.
std::string printable(std::string_view s)
{
    std::string out = platform::utf8OrCp932(s);
    // The loop goes over UTF-8 bytes, where the parts of a multi-byte character are 0x80 or above
    // and stay as they are. Without the cast such a byte could be negative where char is signed
    // (0xE3 is -29) and would be replaced as a control character.
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 0x20) || c == 0x7F)
            c = '?';
    return out;
}

QString q(std::string_view s) { return QString::fromStdString(printable(s)); }

void emitLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout); // a script reading the pipe sees each event when it happens
}

void emitJson(const QJsonObject& o)
{
    emitLine(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
}

QJsonObject about(const Port& p, const char* event)
{
    return {{"port", q(p.name)}, {"device", q(p.device)}, {"event", event}};
}

// "COM3 (/dev/ttyACM0)", or the path alone when the port was named by it.
std::string named(const Port& p)
{
    if (p.device.empty() || p.device == p.name)
        return printable(p.name);
    return printable(p.name) + " (" + printable(p.device) + ")";
}

double kbitPerSecond(const ExchangeSink::Outcome& o)
{
    // 45000 bytes in 4 s are 360 kbit / 4 = 90 kbit/s; a transfer that never began has 0 seconds
    // and gives 0 instead of a division by zero.
    return o.seconds > 0 ? double(o.bytes) * 8 / 1000 / o.seconds : 0.0;
}

} // namespace

// ---------------------------------------------------------------- report

void Report::found(const Port& p, const std::string& identification)
{
    if (json_) {
        QJsonObject o = about(p, "found");
        o["identification"] = q(identification);
        return emitJson(o);
    }
    emitLine(named(p) + ": found " + printable(identification));
}

void Report::refused(const Port& p, const OpenFailure& why)
{
    // As the window says it: the group the device belongs to, or a new login.
    const std::string hint =
        why.permission ? platform::permissionHint(platform::deviceGroupAccess(p.device)) : "";
    if (json_) {
        QJsonObject o = about(p, "refused");
        o["reason"] = q(why.reason);
        if (!hint.empty())
            o["hint"] = QString::fromStdString(hint);
        return emitJson(o);
    }
    emitLine(named(p) + ": " + printable(why.reason) + (hint.empty() ? "" : ". " + hint));
}

void Report::noAnswer(const Port& p)
{
    if (json_)
        return emitJson(about(p, "no answer"));
    emitLine(named(p) + ": no answer");
}

void Report::erasing(const Port& p, int pages)
{
    if (json_) {
        QJsonObject o = about(p, "erasing");
        o["pages"] = pages;
        return emitJson(o);
    }
    emitLine(printable(p.name) + ": erasing " + std::to_string(pages) +
             (pages == 1 ? " page" : " pages"));
}

void Report::progress(const Port& p, int percent)
{
    if (json_) {
        QJsonObject o = about(p, "progress");
        o["percent"] = percent;
        return emitJson(o);
    }
    emitLine(printable(p.name) + ": " + std::to_string(percent) + " %");
}

void Report::outcome(const Port& p, const ExchangeSink::Outcome& o, const std::string& reason)
{
    if (json_) {
        QJsonObject j = about(p, "outcome");
        j["outcome"] = q(o.text);
        j["lines"] = o.lines;
        j["bytes"] = double(o.bytes);
        // Rounded to two decimals: 12.3456 becomes 1235 / 100 = 12.35.
        j["seconds"] = std::round(o.seconds * 100) / 100;
        j["kbps"] = std::round(kbitPerSecond(o) * 10) / 10;
        if (!reason.empty())
            j["reason"] = q(reason);
        return emitJson(j);
    }
    char figures[160];
    std::snprintf(figures, sizeof figures, ", %d lines, %lld bytes in %.2f s, %.1f kbit/s", o.lines,
                  o.bytes, o.seconds, kbitPerSecond(o));
    emitLine(printable(p.name) + ": " + printable(o.text) + figures +
             (reason.empty() ? "" : ": " + printable(reason)));
}

void Report::summary(int boards, const std::vector<std::pair<Port, std::string>>& notUpdated)
{
    // The count is right only if each entry of notUpdated is also counted in boards: 5 boards with
    // 2 entries give 3 updated.
    const int updated = boards - int(notUpdated.size());
    if (json_) {
        QJsonArray failed;
        for (const auto& [p, what] : notUpdated)
            failed.append(QJsonObject{{"port", q(p.name)}, {"result", q(what)}});
        return emitJson(QJsonObject{
            {"event", "summary"}, {"boards", boards}, {"updated", updated}, {"failed", failed}});
    }
    std::string line = "Pelmora: " + std::to_string(updated) + " of " + std::to_string(boards) +
                       (boards == 1 ? " board" : " boards") + " updated";
    for (std::size_t i = 0; i < notUpdated.size(); ++i)
        line += (i == 0 ? "; not updated: " : ", ") + printable(notUpdated[i].first.name) + " (" +
                printable(notUpdated[i].second) + ")";
    emitLine(line);
}

void Report::scanned(const Port& p, const std::string& identification, const std::string& usb)
{
    if (json_) {
        QJsonObject o = about(p, "board");
        o["identification"] = q(identification);
        if (!usb.empty())
            o["usb"] = q(usb);
        return emitJson(o);
    }
    std::string line = printable(p.name);
    if (p.device != p.name)
        line += "  " + printable(p.device);
    line += "  " + printable(identification);
    if (!usb.empty())
        line += "  " + printable(usb);
    emitLine(line);
}

// ---------------------------------------------------------------- one board

struct Flasher::Board : ExchangeSink {
    // A board goes from Idle to Probing, then to Updating or, in a scan, straight to Done; a port
    // that does not open skips to Done. The handlers look at the stage first, so what arrives
    // after Done is dropped.
    enum class Stage { Idle, Probing, Updating, Done };

    Board(Flasher& f, Port p) : owner(f), port(std::move(p))
    {
        due.setSingleShot(true);
        // Qt's default coarse timers may be off by 5 percent, a quarter of a second on a wait of
        // five.
        due.setTimerType(Qt::PreciseTimer);
        wait.setSingleShot(true);
    }

    bool send(const std::string& text) override { return line && line->send(text); }
    void erasing(int pages) override { owner.report_.erasing(port, pages); }
    void progress(int percent) override
    {
        // Rounded down to tens, so 47 counts as 40. Together with reported this gives at most ten
        // lines a board, none for 0 and none twice.
        const int step = std::clamp(percent, 0, 100) / 10 * 10;
        if (step > reported && step > 0) {
            reported = step;
            owner.report_.progress(port, step);
        }
    }
    void finished(const Outcome& o) override
    {
        // The exchange was cancelled because no loader announced itself, so its "Cancel" is
        // reported as "no answer".
        if (noAnswer) {
            owner.report_.noAnswer(port);
            return owner.end(*this, "no answer");
        }
        // The updater's own note goes before the exchange's cause: an interrupted update reads
        // "interrupted", followed by the loader remark if the flash was already erased.
        std::string reason = note.empty() ? o.cause : note;
        if (o.erased)
            reason += (reason.empty() ? "" : "; ") + std::string(kStaysInLoader);
        owner.report_.outcome(port, o, o.text == "Completed" ? std::string() : reason);
        owner.end(*this, o.text);
    }
    static constexpr const char* kStaysInLoader =
        "the board stays in its loader until an update completes";

    Flasher& owner;
    Port port;
    Stage stage = Stage::Idle;
    std::unique_ptr<BoardLine> line;
    std::unique_ptr<BoardExchange> exchange;
    QTimer due;  // the exchange's next step
    QTimer wait; // the probe's answer, then the loader's announcement
    std::string identification;
    // Also empty while the board is still under way; notUpdated() leaves out empty results.
    std::string result; // what the board came to; "" for a port that is no board
    std::string note;   // why the updater itself ended the update
    int reported = 0;
    bool noAnswer = false;
};

Flasher::Flasher(std::vector<Port> ports, Factories make, Report& report, bool scanOnly,
                 bool namedPorts)
    : make_(std::move(make)), report_(report), scanOnly_(scanOnly), named_(namedPorts)
{
    // Each Board has its own place on the heap, because the signal handlers and the exchange hold
    // references to it that must survive the growth of the vector.
    for (Port& p : ports)
        boards_.push_back(std::make_unique<Board>(*this, std::move(p)));
}

Flasher::~Flasher()
{
    for (auto& b : boards_)
        if (b->line)
            b->line->close();
}

void Flasher::run()
{
    for (auto& b : boards_)
        probe(*b);
    // If there are no ports, or none opens, end() is never called and this is the only check that
    // emits finished(). It is queued so that the signal comes from the event loop and not from
    // inside run().
    QTimer::singleShot(0, this, &Flasher::checkDone);
}

void Flasher::probe(Board& b)
{
    b.line = make_.line(b.port);
    OpenFailure why;
    if (!b.line->open(&why)) {
        // A refused port may hide a board: it is named whoever chose it.
        if (named_ || why.permission) {
            // A port that nobody named and that fails for another reason keeps an empty result,
            // and so does not appear among the boards not updated.
            report_.refused(b.port, why);
            b.result = why.reason;
        }
        b.stage = Board::Stage::Done;
        return;
    }
    // Queued: a line lost inside a send must not re-enter the exchange that sent.
    connect(b.line.get(), &BoardLine::message, this,
            [this, &b](const std::string& text) { onMessage(b, text); });
    connect(b.line.get(), &BoardLine::acknowledged, this, [this, &b] { onAck(b); });
    connect(
        b.line.get(), &BoardLine::lost, this, [this, &b] { onLost(b); }, Qt::QueuedConnection);
    connect(&b.due, &QTimer::timeout, this, [this, &b] {
        // The exchange exists only from startUpdate() on, so the stage is checked before it is
        // used.
        if (b.stage == Board::Stage::Updating) {
            b.exchange->timer(Clock::now());
            arm(b);
        }
    });
    // One timer serves two waits: kProbeMs for the answer to "Ver", then kAnnounceMs for the
    // loader. A state of 1 or less means that the loader has not yet announced itself.
    connect(&b.wait, &QTimer::timeout, this, [this, &b] {
        if (b.stage == Board::Stage::Probing) {
            if (named_)
                report_.noAnswer(b.port);
            end(b, named_ ? "no answer" : "");
        } else if (b.stage == Board::Stage::Updating && b.exchange->state() <= 1) {
            // The board took "Reset" and no loader came: it was left as it was.
            b.noAnswer = true;
            // noAnswer has to be set by now, since cancel() may call finished() before it returns.
            b.exchange->cancel(Clock::now());
            arm(b);
        }
    });
    // Set before "Ver" goes out, so that the answer cannot meet the Idle stage, in which
    // onMessage() would drop it.
    b.stage = Board::Stage::Probing;
    b.line->send("Ver");
    b.wait.start(kProbeMs);
}

void Flasher::onMessage(Board& b, const std::string& text)
{
    if (b.stage == Board::Stage::Probing) {
        if (!core::routeMessage(text, false, true).responseSeen)
            return; // not the board's answer: another device, or noise
        b.wait.stop();
        b.identification = text;
        if (scanOnly_)
            return end(b, "found");
        report_.found(b.port, text);
        return startUpdate(b);
    }
    if (b.stage != Board::Stage::Updating)
        return;
    b.exchange->message(core::routeMessage(text, true, false).step, text, Clock::now());
    // From state 2 on the loader has announced itself, and the exchange's own deadlines take over
    // from the wait.
    if (b.stage == Board::Stage::Updating && b.exchange->state() >= 2)
        b.wait.stop();
    arm(b);
}

void Flasher::onAck(Board& b)
{
    if (b.stage != Board::Stage::Updating)
        return;
    b.exchange->acknowledged(Clock::now());
    arm(b);
}

void Flasher::onLost(Board& b)
{
    if (b.stage == Board::Stage::Probing) {
        // A line lost during the probe counts like silence: reported for a port the user named,
        // passed over for one that was merely tried.
        if (named_)
            report_.noAnswer(b.port);
        return end(b, named_ ? "no answer" : "");
    }
    if (b.stage != Board::Stage::Updating)
        return;
    // Written before lineLost(), because the exchange may report its outcome inside that call and
    // finished() reads the note.
    b.note = "the line was lost";
    b.exchange->lineLost(Clock::now());
    arm(b);
}

void Flasher::startUpdate(Board& b)
{
    b.stage = Board::Stage::Updating;
    // The line changes hands before start() sends "Reset", so that the loader's messages already
    // find the download as its owner.
    b.line->takeForDownload();
    b.exchange = make_.exchange(b);
    if (cancelled_) {
        b.exchange->cancel(Clock::now());
        return arm(b);
    }
    b.exchange->start(Clock::now());
    // start() can end the board at once, for instance when the file is refused. end() has then
    // stopped the wait, and starting it again would leave a timer running for a finished board.
    if (b.stage == Board::Stage::Updating)
        b.wait.start(kAnnounceMs);
    arm(b);
}

// Brings the line and the timer into step with the exchange after an event: whether an
// acknowledgement is awaited, and when the next step is due. With no step due, or the board no
// longer updating, the timer stops.
void Flasher::arm(Board& b)
{
    if (b.stage != Board::Stage::Updating)
        return b.due.stop();
    b.line->expectAnswer(b.exchange->awaitingAcknowledgement());
    const auto next = b.exchange->nextDue();
    if (!next)
        return b.due.stop();
    // Rounded up, since a deadline 1.2 ms away cut to 1 ms would fire early and the exchange could
    // find nothing due yet.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    // A deadline already past gives 0 and fires on the next turn of the loop. The upper limit of a
    // day, 86400000 ms, keeps the value within int.
    b.due.start(int(std::clamp<long long>(ms, 0, 24 * 3600 * 1000)));
}

// Often runs inside the exchange's call to finished(), so the exchange and the line are kept and
// only the stage, the result and the timers change at once. An empty result marks a port that
// turned out to be no board.
void Flasher::end(Board& b, std::string result)
{
    b.stage = Board::Stage::Done;
    b.result = std::move(result);
    b.wait.stop();
    b.due.stop();
    // Not from inside the line's or the exchange's own call: a close waits for the reader.
    QTimer::singleShot(0, this, [&b] {
        if (b.line)
            b.line->close();
    });
    QTimer::singleShot(0, this, &Flasher::checkDone);
}

void Flasher::cancelAll()
{
    cancelled_ = true;
    for (auto& b : boards_) {
        // A board still being probed has only been sent "Ver", so it can end at once. One being
        // updated is ended through its exchange, which may first finish the line it is sending;
        // its result then comes through finished().
        if (b->stage == Board::Stage::Probing) {
            end(*b, named_ ? "Cancel" : "");
        } else if (b->stage == Board::Stage::Updating) {
            b->note = "interrupted";
            b->exchange->cancel(Clock::now());
            arm(*b);
        }
    }
    QTimer::singleShot(0, this, &Flasher::checkDone);
}

bool Flasher::done() const
{
    // True for an empty list as well, so a run without ports finishes on its first check.
    return std::all_of(boards_.begin(), boards_.end(),
                       [](const auto& b) { return b->stage == Board::Stage::Done; });
}

void Flasher::checkDone()
{
    // Each ending board queues a check, and several can find everything done; finished_ lets only
    // the first emit the signal.
    if (finished_ || !done())
        return;
    finished_ = true;
    emit finished();
}

int Flasher::found() const
{
    // Counts the boards that answered the probe, including those whose update failed later.
    return int(std::count_if(boards_.begin(), boards_.end(),
                             [](const auto& b) { return !b->identification.empty(); }));
}

int Flasher::completed() const
{
    return int(std::count_if(boards_.begin(), boards_.end(),
                             [](const auto& b) { return b->result == "Completed"; }));
}

std::vector<std::pair<Port, std::string>> Flasher::notUpdated() const
{
    // A scan gives its boards the result "found", which would be listed here too; answered() is
    // the list meant for a scan.
    std::vector<std::pair<Port, std::string>> out;
    for (const auto& b : boards_)
        if (!b->result.empty() && b->result != "Completed")
            out.emplace_back(b->port, b->result);
    return out;
}

std::vector<std::pair<Port, std::string>> Flasher::answered() const
{
    std::vector<std::pair<Port, std::string>> out;
    for (const auto& b : boards_)
        if (!b->identification.empty())
            out.emplace_back(b->port, b->identification);
    return out;
}

} // namespace flash
