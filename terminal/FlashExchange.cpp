/*
 * Adapts core::DownloadExchange to the updater's BoardExchange. Each event arrives with a
 * steady-clock time, is passed to ex_ as a core::Time, and ex_ calls back through the DownloadSink
 * overrides, which either go straight on to the ExchangeSink or collect in outcome_. The outcome
 * goes out once, from finished() when the exchange gives a result, or from endedQuietly() when it
 * falls idle without one. start() has to come first, because until it sets running_ an idle
 * exchange is not taken for an ended one.
 */
#include "FlashExchange.h"

#include <cstdio>

namespace flash {

namespace {

// Only the unit changes and the epoch stays that of the steady clock, so nextDue() can turn a
// core::Time back into a time point with the reverse cast.
core::Time at(Clock::time_point t)
{
    return std::chrono::duration_cast<core::Time>(t.time_since_epoch());
}

class CoreExchange : public BoardExchange, core::DownloadSink {
public:
    CoreExchange(ExchangeSink& out, const ExchangeSettings& s) : out_(out), s_(s), ex_(*this) {}

    void start(Clock::time_point now) override
    {
        // A refused file ends the board here, before running_ is set, so endedQuietly() would not
        // report it and report() is called directly.
        if (ex_.press(at(now), s_.file) == core::DownloadExchange::Press::Refused) {
            outcome_.text = "Failure";
            outcome_.cause = ex_.refusal();
            return report();
        }
        ex_.promptShown();
        ex_.startPressed(at(now));
        running_ = true;
    }
    void message(core::RouteStep step, const std::string& text, Clock::time_point now) override
    {
        // The cause is stored before loaderMessage(), since that call may run finished(), which
        // sends outcome_ out at once.
        if (step == core::RouteStep::LoaderError && outcome_.cause.empty())
            outcome_.cause = text;
        ex_.loaderMessage(at(now), step, text);
        endedQuietly();
    }
    void acknowledged(Clock::time_point now) override
    {
        ex_.acknowledged(at(now));
        endedQuietly();
    }
    void lineLost(Clock::time_point now) override
    {
        ex_.lineLost(at(now));
        endedQuietly();
    }
    void cancel(Clock::time_point now) override
    {
        // A transfer stops after its line; anything short of one ends at once.
        ex_.abandon(at(now));
        endedQuietly();
    }
    void timer(Clock::time_point now) override
    {
        ex_.advance(at(now));
        endedQuietly();
    }
    std::optional<Clock::time_point> nextDue() const override
    {
        const auto due = ex_.nextDue();
        if (!due)
            return std::nullopt;
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(*due));
    }
    int state() const override { return ex_.state(); }
    bool awaitingAcknowledgement() const override { return ex_.awaitingAcknowledgement(); }

private:
    // ---- what the exchange does
    bool send(const std::string& text, bool) override
    {
        if (out_.send(text))
            return true;
        // A write can fail before the link reports the lost line: the same cause.
        if (outcome_.cause.empty())
            outcome_.cause = "the line was lost";
        return false;
    }
    int ackLines() override { return s_.ackLines; }
    std::size_t framingBytes() const override { return s_.framingBytes; }
    int lineBitRate() const override { return s_.lineBitRate; }
    void log(const std::string& line) override
    {
        int lines = 0;
        long long bytes = 0;
        double seconds = 0;
        // The exchange's own figures of the transfer, as the window's log shows them.
        if (std::sscanf(line.c_str(), "%d lines, %lld bytes sent in %lf s", &lines, &bytes,
                        &seconds) == 3) {
            outcome_.lines = lines;
            outcome_.bytes = bytes;
            outcome_.seconds = seconds;
        } else if (outcome_.cause.empty() && line.find(kStays) == std::string::npos) {
            outcome_.cause = line; // the first reason given is the one that counts
        }
        // This flag counts when the exchange goes idle without a result; finished() replaces it
        // with the result's own boardErased.
        if (line.find(kStays) != std::string::npos)
            outcome_.erased = true;
    }
    void progress(long long position, long long maximum) override
    {
        // Multiplying first keeps the integer division from giving 0 until the end: 4500 of 18000
        // gives 25. A maximum of 0 is raised to 1, so an empty file does not divide by zero.
        out_.progress(int(position * 100 / std::max(maximum, 1LL)));
    }
    void loaderAnnounced() override { out_.erasing(s_.file.erasePages); }
    void finished(const core::DownloadResult& r) override
    {
        outcome_.text = core::outcomeText(r.outcome);
        outcome_.erased = r.boardErased;
        report();
    }

    // The exchange went idle without an outcome (given up, or the line lost, before its
    // transfer): for the updater that is a "Cancel".
    void endedQuietly()
    {
        if (running_ && ex_.state() == core::kIdle) {
            outcome_.text = "Cancel";
            report();
        }
    }
    void report()
    {
        if (reported_)
            return;
        // Both flags change before the sink is called, so a call that comes back in from there
        // cannot report a second time.
        running_ = false;
        reported_ = true;
        out_.finished(outcome_);
    }

    static constexpr const char* kStays = "the board stays in its loader";
    ExchangeSink& out_;
    ExchangeSettings s_;
    core::DownloadExchange ex_;
    ExchangeSink::Outcome outcome_;
    bool running_ = false;
    bool reported_ = false;
};

} // namespace

std::unique_ptr<BoardExchange> makeExchange(ExchangeSink& sink, const ExchangeSettings& settings)
{
    return std::make_unique<CoreExchange>(sink, settings);
}

} // namespace flash
