/*
 * Runs one board's download as a small state machine over the lines of the HEX file. It sends
 * "Reset", answers the loader's announcement with the erase command, waits a second once the
 * loader is ready, announces the block length with "AckLno:" and then sends block after block,
 * each released by an acknowledgement. state_ is the progress the caller sees, while phase_ says
 * what the deadline in due_ stands for. Completion, failure and cancel all go through finish(),
 * which clears both, so events that arrive later have no effect.
 */
#include "FlashInterim.h"

#include "Framing.h"
#include "HexImage.h"
#include "Text.h"

namespace flash::interim {

namespace {

using namespace std::chrono_literals;

class Exchange : public BoardExchange {
public:
    // n_ is kept at 1 or more because sendBlock() takes a remainder by it. walk_ is built from
    // image_, so image_ must stay declared before it.
    Exchange(ExchangeSink& sink, std::shared_ptr<const Image> image, int ackLines, int baud)
        : sink_(sink), image_(std::move(image)), walk_(image_->bytes), n_(std::max(ackLines, 1)),
          baud_(baud)
    {
    }

    void start(Clock::time_point) override
    {
        state_ = 1;
        sink_.send("Reset");
    }
    void message(core::RouteStep step, const std::string& text, Clock::time_point now) override
    {
        if (state_ == 0)
            return;
        lastLoader_ = now;
        switch (step) {
        case core::RouteStep::LoaderAnnounced:
            // Only the first announcement after "Reset" counts; a repeated one must not send the
            // erase command again.
            if (state_ != 1)
                break;
            sink_.send("ErasePage:" + core::zeroPad(image_->erasePages, 3));
            state_ = 2;
            sink_.send("Download Ready ?");
            sink_.erasing(image_->erasePages);
            break;
        case core::RouteStep::LoaderReady:
            // A repeated ready message starts the second anew, since state_ stays 2 until the
            // timer has run.
            if (state_ == 2)
                due_ = now + 1000ms, phase_ = Phase::AutoStart;
            break;
        case core::RouteStep::LoaderError:
            sink_.log(text);
            finish("Failure", now);
            break;
        default: break;
        }
    }
    void acknowledged(Clock::time_point now) override
    {
        // In AckLno the acknowledgement releases the first block, in Block the next one. In the
        // other phases it is ignored, so a late one cannot send lines early or disturb the wait in
        // Tail.
        if (phase_ == Phase::AckLno || phase_ == Phase::Block)
            sendBlock(now);
    }
    void lineLost(Clock::time_point now) override
    {
        if (state_ != 0)
            finish("Cancel", now);
    }
    void cancel(Clock::time_point now) override
    {
        if (state_ != 0)
            finish("Cancel", now);
    }
    void timer(Clock::time_point now) override
    {
        if (!due_ || now < *due_)
            return;
        // Cleared before the step runs, because the step may set a new deadline that clearing
        // afterwards would lose.
        due_.reset();
        switch (phase_) {
        case Phase::AutoStart:
            state_ = 3;
            started_ = now;
            phase_ = Phase::AckLno;
            sink_.send("AckLno:" + core::zeroPad(n_, 3));
            // The first block does not depend on an answer to "AckLno:": after one second without
            // an acknowledgement the timer sends it anyway.
            due_ = now + 1000ms;
            break;
        case Phase::AckLno: sendBlock(now); break;
        // An acknowledgement would have sent the next block and changed the deadline, so arriving
        // here means five seconds without one.
        case Phase::Block:
            sink_.log("Ack Tout!");
            finish("Failure", now);
            break;
        case Phase::Tail: finish("Completed", now); break;
        case Phase::None:
            if (state_ == 2 && now - lastLoader_ >= 30s) {
                sink_.log("The loader stopped answering");
                finish("Failure", now);
            }
            break;
        }
    }
    std::optional<Clock::time_point> nextDue() const override
    {
        if (state_ == 2 && phase_ == Phase::None)
            return lastLoader_ + 30s;
        return due_;
    }
    int state() const override { return state_; }

private:
    enum class Phase { None, AutoStart, AckLno, Block, Tail };

    void sendBlock(Clock::time_point now)
    {
        const std::size_t framing =
            core::headerBytes("").size() + core::delimiterBytes("CRLF").size();
        core::HexLine line;
        long long sinceAck = 0;
        while (walk_.next(line)) {
            sink_.send(std::string(line.text));
            ++lines_;
            bytes_ += static_cast<long long>(line.text.size() + framing);
            sinceAck += static_cast<long long>(line.text.size() + framing);
            sink_.progress(int(100 * line.end / std::max<std::size_t>(image_->bytes.size(), 1)));
            // Tested before the block length, so an end-of-file record that also fills a block
            // leads to Tail and does not wait for an acknowledgement.
            if (core::hexLineFacts(line.text).kind == core::HexLineKind::EndOfFile) {
                sink_.progress(100);
                phase_ = Phase::Tail;
                // Time for the unacknowledged bytes to leave the line, at 10 bits a byte (start,
                // eight data, stop), plus 200 ms. With 660 bytes at 115200 baud that is 6600000 /
                // 115200 = 57, so 257 ms.
                due_ = now + std::chrono::milliseconds(sinceAck * 10 * 1000 / baud_ + 200);
                return;
            }
            if (lines_ % n_ == 0) {
                phase_ = Phase::Block;
                due_ = now + 5000ms;
                return;
            }
        }
        sink_.log("HEX file: no end-of-file record was sent; the board did not get a whole image");
        finish("Failure", now);
    }
    void finish(const char* outcome, Clock::time_point now)
    {
        // Worked out before state_ is cleared: only a completed transfer sends the closing
        // "Reset".
        const bool reset = state_ == 3 && std::string_view(outcome) == "Completed";
        state_ = 0;
        phase_ = Phase::None;
        due_.reset();
        if (reset)
            sink_.send("Reset");
        // started_ is set when the transfer begins, so an exchange that ended before that reports
        // 0 seconds.
        const double seconds =
            started_ ? std::chrono::duration<double>(now - *started_).count() : 0.0;
        sink_.finished({outcome, lines_, bytes_, seconds});
    }

    ExchangeSink& sink_;
    std::shared_ptr<const Image> image_;
    core::HexLineWalker walk_;
    int n_;
    int baud_;
    // 0 idle or ended, 1 "Reset" sent, 2 erase command sent, 3 transfer begun.
    int state_ = 0;
    Phase phase_ = Phase::None;
    std::optional<Clock::time_point> due_;
    std::optional<Clock::time_point> started_;
    Clock::time_point lastLoader_{};
    int lines_ = 0;
    long long bytes_ = 0;
};

} // namespace

std::unique_ptr<BoardExchange> makeExchange(ExchangeSink& sink, std::shared_ptr<const Image> image,
                                            int ackLines, int baudRate)
{
    return std::make_unique<Exchange>(sink, std::move(image), ackLines,
                                      core::lineBaudRate(baudRate));
}

} // namespace flash::interim
