// The receive thread: sleeps on the device and its wake-up descriptor, and hands every
// read pass, idle flush and its own end to the link's thread.
#include "EventWait.h"
#include "Link.h"

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace {

void signalWake(int fd)
{
    const std::uint64_t one = 1;
    if (fd >= 0)
        (void)!::write(fd, &one, sizeof one);
}

// A wake-up that is not a stop (a wait for an answer began) is taken, so the next sleep
// sleeps again.
void drainWake(int fd)
{
    std::uint64_t n;
    (void)!::read(fd, &n, sizeof n);
}

} // namespace

platform::LineStatus Link::lineStatus(platform::SerialDevice& d)
{
    std::lock_guard<std::mutex> g(statusLock_);
    return d.status();
}

void Link::wakeRecvThread() { signalWake(liveWakeFd.load()); }

TRecvThread::TRecvThread(Link& link, std::shared_ptr<platform::SerialDevice> device,
                         core::RecvMode mode, unsigned recvTout)
    : Msg(mode), link_(link), device_(std::move(device)), recvTout_(recvTout)
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    link_.liveWakeFd = wakeFd_;
    try {
        worker_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
    } catch (...) {
        link_.liveWakeFd = -1;
        ::close(wakeFd_);
        throw;
    }
}

TRecvThread::~TRecvThread()
{
    Terminate();
    if (worker_.joinable())
        worker_.join();
    int mine = wakeFd_;
    link_.liveWakeFd.compare_exchange_strong(mine, -1);
    ::close(wakeFd_);
}

void TRecvThread::Terminate()
{
    worker_.request_stop();
    signalWake(wakeFd_);
}

bool TRecvThread::stopAsked(const std::stop_token& stop) const
{
    return stop.stop_requested() || link_.ComParam.CommError || link_.LoaderError;
}

void TRecvThread::Execute(std::stop_token stop)
{
    // Under continuous traffic read passes are at least this far apart, so the bytes of
    // several messages go over in one hand-over and the windows repaint once for them.
    const unsigned batchMs = std::min(kBatchMs, recvTout_ / 2);
    unsigned long long lastActivity = platform::tickMs();
    unsigned long long lastPass = 0;
    bool gathering = false;
    while (!stopAsked(stop)) {
        // Sleep on the device; only a gathering message needs a deadline, for the idle flush.
        int timeout = -1;
        if (gathering) {
            const unsigned long long due = lastActivity + recvTout_ + 1;
            const unsigned long long now = platform::tickMs();
            timeout = due > now ? int(due - now) : 0;
        }
        pollfd fds[2] = {{device_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (stopAsked(stop))
            break;
        if (r > 0 && fds[1].revents)
            drainWake(wakeFd_);
        if (r < 0 && errno != EINTR) {
            link_.ComParam.CommError = true;
        } else if (r > 0 && fds[0].revents) {
            const platform::LineStatus st = WaitForMore(stop, link_.lineStatus(*device_),
                                                        platform::tickMs() - lastPass, batchMs);
            if (stopAsked(stop))
                break;
            if (st.anyError()) {
                link_.ComParam.CommError = true;
            } else if (st.waiting > 0) {
                link_.handOver([this, &st, &gathering] { gathering = ReadPending(st.waiting); });
                // Stamped after the pass: a slow pass must not count as quiet line time.
                lastActivity = lastPass = platform::tickMs();
            }
        }
        if (stopAsked(stop))
            break;
        if (gathering && platform::tickMs() - lastActivity > recvTout_) {
            link_.handOver([this, &gathering] {
                if (Msg.length() > 0)
                    link_.RecvDispatch(*this);
                gathering = false;
            });
            lastActivity = platform::tickMs();
        }
    }
    link_.handOver([this] { link_.readerEnded(*device_); });
}

platform::LineStatus TRecvThread::WaitForMore(const std::stop_token& stop, platform::LineStatus st,
                                              unsigned long long sinceLastPass, unsigned batchMs)
{
    // An error is reported as found: the device's error counts are read only once.
    if (st.anyError() || st.waiting >= kBatchBytes || link_.answerAwaited())
        return st;
    if (sinceLastPass < batchMs) {
        // Traffic goes on: take the rest of the batch interval to collect more (a wait
        // for an answer that begins meanwhile wakes it).
        return sleepOnWake(stop, int(batchMs - sinceLastPass)) ? st : link_.lineStatus(*device_);
    }
    // A quiet spell ends: a message that trickles in at line rate goes over whole once
    // the line pauses, not as its first byte.
    const unsigned long long start = platform::tickMs();
    while (!st.anyError() && st.waiting < kBatchBytes && !link_.answerAwaited() &&
           platform::tickMs() - start < kSettleLimitMs) {
        const std::size_t before = st.waiting;
        if (sleepOnWake(stop, kSettleMs))
            break;
        st = link_.lineStatus(*device_);
        if (st.waiting == before)
            break;
    }
    return st;
}

bool TRecvThread::sleepOnWake(const std::stop_token& stop, int ms)
{
    pollfd wake{wakeFd_, POLLIN, 0};
    if (::poll(&wake, 1, ms) > 0 && !stopAsked(stop))
        drainWake(wakeFd_);
    return stopAsked(stop);
}

bool TRecvThread::ReadPending(std::size_t pending)
{
    std::uint8_t chunk[4096];
    while (pending > 0) {
        const ssize_t n = device_->read(chunk, std::min(pending, sizeof chunk));
        if (n <= 0) {
            link_.ComParam.CommError = true;
            return Msg.length() > 0;
        }
        pending -= std::size_t(n);
        for (ssize_t i = 0; i < n; ++i) {
            const auto f = Msg.feed(chunk[i]);
            if (f.responseSeen) {
                link_.ResponseSeen = true;
                emit link_.acknowledged();
            }
            if (f.complete)
                link_.RecvDispatch(*this);
        }
    }
    return Msg.length() > 0;
}
