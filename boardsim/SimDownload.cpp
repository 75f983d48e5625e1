/*
 * Splits a HEX file into lines, works out its erase size, builds a test image, and plays a
 * complete firmware update against a simulated board. The update runs on simulated time alone: the
 * terminal helper hands text to the board, then jumps its clock to whatever the board has due next
 * and collects the answers. Reset, erase, acknowledgement setup and record lines follow in that
 * order, each stage starting only once the awaited answer to the one before has arrived. The first
 * loader error or silence ends the run early with the flash as it then stands.
 */
#include "SimDownload.h"

#include <cstdio>
#include <optional>

namespace boardsim {

std::vector<std::string> hexFileLines(std::string_view file)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < file.size()) {
        const std::size_t brk = file.find_first_of("\r\n", pos);
        const std::size_t end = brk == std::string_view::npos ? file.size() : brk;
        lines.emplace_back(file.substr(pos, end - pos));
        pos = end == file.size() ? end : end + 1;
        // Skips the LF of a CR LF pair so that it makes no empty line: "a\r\n\r\nb" gives "a", ""
        // and "b". A break at the very end of the file adds no further line.
        if (end < file.size() && file[end] == '\r' && pos < file.size() && file[pos] == '\n')
            ++pos;
    }
    return lines;
}

int pagesNeeded(const std::vector<std::string>& lines)
{
    std::uint32_t base = 0, highest = 0;
    for (const std::string& l : lines) {
        // A line that does not parse adds no address, but it is still tested for ":00" below.
        if (auto r = parseHexRecord(l)) {
            // Both address records set the base for the data records after them: type 4 with
            // 0x0001 and type 2 with 0x1000 each give 0x10000.
            if (r->type == 4 && r->data.size() == 2)
                base = static_cast<std::uint32_t>(r->data[0] << 8 | r->data[1]) << 16;
            else if (r->type == 2 && r->data.size() == 2)
                base = static_cast<std::uint32_t>(r->data[0] << 8 | r->data[1]) << 4;
            else if (r->type == 0 && !r->data.empty()) {
                const std::uint32_t first = (base + r->offset) & 0x1FFFF;
                const std::uint32_t last = first + static_cast<std::uint32_t>(r->data.size()) - 1;
                // Only the first address was masked, so a record running past 0x1FFFF shows up
                // here as a larger last address and is clamped to the top page.
                highest = std::max(highest, std::min<std::uint32_t>(last, 0x1FFFF)); // wraps: all
            }
        }
        if (l.find(":00") != std::string::npos)
            break;
    }
    // The highest address gives a page index, hence the one added; without data it stays 0 and the
    // result is 1.
    return static_cast<int>(highest / kPageSize) + 1;
}

std::string firmwareHex(std::string_view identification, std::size_t size)
{
    constexpr std::uint32_t kIdAt = 0x0100;
    // Makes room for the identification and its NUL even when a smaller size is asked for; the
    // flash limit is applied afterwards and wins.
    size = std::max<std::size_t>(size, kIdAt + identification.size() + 1);
    size = std::min<std::size_t>(size, std::size_t(kMaxPages) * kPageSize);
    FlashImage image(static_cast<int>((size + kPageSize - 1) / kPageSize));
    // Code-like filler that is the same for every run.
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 0x2545F491;
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, and the top byte is used because the low bits of
        // such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    std::copy(identification.begin(), identification.end(), bytes.begin() + kIdAt);
    bytes[kIdAt + identification.size()] = 0;
    image.write(0, bytes);
    // toHex() starts from upper address 0 and writes no address record for it, so the leading one
    // is added here.
    return hexRecordText(4, 0, {0, 0}) + "\r\n" + image.toHex();
}

namespace {

// The terminal's end of the line: whole messages as they arrive, on the board's clock.
class IdealTerminal {
public:
    IdealTerminal(Board& b, const UpdatePlan& p) : board_(b), plan_(p) {}

    Time now{0};

    // Delivers the whole text at the current time without advancing the clock; waiting happens in
    // message() and drain().
    void send(std::string_view text)
    {
        board_.receive(plan_.head + std::string(text) + plan_.delimiter, now);
        collect();
    }

    // The next message without its CR LF; nullopt when the board has nothing more to do.
    std::optional<std::string> message()
    {
        for (;;) {
            const std::size_t e = in_.find("\r\n");
            if (e != std::string::npos) {
                std::string m = in_.substr(0, e);
                in_.erase(0, e + 2);
                return m;
            }
            if (!step())
                return std::nullopt;
        }
    }

    // Messages up to one for which `done` holds; false on a loader error or silence.
    template <typename Done> bool until(Done done, std::string* error)
    {
        // Messages that do not match are dropped, which is how page reports and blank lines are
        // passed over. The error test comes first, so an error text can never count as a match.
        while (auto m = message()) {
            if (m->find("error") != std::string::npos) {
                *error = *m;
                return false;
            }
            if (done(*m))
                return true;
        }
        *error = "the board went silent";
        return false;
    }

    // Until every byte sent has been taken in.
    void drain()
    {
        while (board_.rxBacklog() > 0 && step()) {
        }
    }

private:
    bool step()
    {
        const auto due = board_.nextDue();
        if (!due)
            return false;
        // A due time already past must not turn the clock back.
        now = std::max(now, *due);
        board_.advance(now);
        collect();
        return true;
    }
    // Without line timing answers are out as soon as their command is in.
    void collect()
    {
        in_ += board_.takeOutput();
        // The log is thrown away so that it does not pile up during a long transfer.
        board_.takeLog();
    }

    Board& board_;
    const UpdatePlan& plan_;
    std::string in_;
};

std::string numbered(const char* fmt, int n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

} // namespace

UpdateRun runIdealUpdate(BoardConfig cfg, const UpdatePlan& plan)
{
    // Has to happen before the board is built, since the board takes over the configuration.
    cfg.faults = Faults{};
    Board board(std::move(cfg));
    IdealTerminal term(board, plan);
    UpdateRun run;
    auto isAck = [](const std::string& m) { return m.empty() || m == "."; };
    // Every exit goes through here, so flash and identification are filled in after a failure too.
    // The identification is read from the board because a completed image may have changed it.
    auto finish = [&] {
        run.flash = board.flash();
        run.identification = board.config().identification();
        return run;
    };

    board.reset(term.now);
    if (!term.until([](const std::string& m) { return m.find("-Loader") != std::string::npos; },
                    &run.error))
        return finish();
    const Time eraseStart = term.now;
    term.send(numbered("ErasePage:%03d", plan.pages));
    // Goes out without waiting for the erase; its answer marks the end of the erase time.
    term.send("Download Ready ?");
    if (!term.until([](const std::string& m) { return m == "Please send [.hex] file"; },
                    &run.error))
        return finish();
    run.erase = term.now - eraseStart;

    const Time transferStart = term.now;
    // At least 1, as it is the divisor in the loop below.
    const int n = std::max(plan.ackEvery, 1);
    term.send(numbered("AckLno:%03d", n));
    if (!term.until(isAck, &run.error))
        return finish();
    for (const std::string& line : plan.lines) {
        term.send(line);
        ++run.linesSent;
        if (run.linesSent % n == 0 && !term.until(isAck, &run.error))
            return finish();
        if (line.find(":00") != std::string::npos)
            break;
    }
    // Lines since the last acknowledgement may still be queued, and their time belongs to the
    // transfer.
    term.drain();
    run.transfer = term.now - transferStart;
    // A loader error about the last lines still arrives after them.
    while (auto m = term.message())
        if (m->find("error") != std::string::npos && run.error.empty())
            run.error = *m;
    // Absence of an error is not enough: a file that simply stops leaves the board short of Done.
    run.ok = board.phase() == Phase::Done && run.error.empty();
    if (!run.ok && run.error.empty())
        run.error = "no end-of-file record";
    return finish();
}

} // namespace boardsim
