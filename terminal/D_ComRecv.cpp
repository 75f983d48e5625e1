// The receive thread: sleeps on the device and its wake-up descriptor, and hands every
// read pass, idle flush and its own end to the GUI thread.
#include "D_Com.h"

#include "D_ComLink.h"
#include "D_Download.h"
#include "D_Main.h"
#include "EventWait.h"
#include "MsgBox.h"

#include <QTimer>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace {

std::mutex statusLock;

// The wake-up descriptor of the running reader, -1 without one. Set before the worker
// starts and cleared after it is joined, both on the GUI thread.
std::atomic<int> liveWakeFd{-1};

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

platform::LineStatus comlink::lineStatus(platform::SerialDevice& d)
{
    std::lock_guard<std::mutex> g(statusLock);
    return d.status();
}

void comlink::wakeRecvThread() { signalWake(liveWakeFd.load()); }

TRecvThread::TRecvThread(std::shared_ptr<platform::SerialDevice> device, core::RecvMode mode,
                         unsigned recvTout)
    : Msg(mode), device_(std::move(device)), recvTout_(recvTout)
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    liveWakeFd = wakeFd_;
    try {
        worker_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
    } catch (...) {
        liveWakeFd = -1;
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
    liveWakeFd.compare_exchange_strong(mine, -1);
    ::close(wakeFd_);
}

void TRecvThread::Terminate()
{
    worker_.request_stop();
    signalWake(wakeFd_);
}

bool TRecvThread::stopAsked(const std::stop_token& stop) const
{
    return stop.stop_requested() || ComParam.CommError || LoaderError;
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
            ComParam.CommError = true;
        } else if (r > 0 && fds[0].revents) {
            const platform::LineStatus st = WaitForMore(stop, comlink::lineStatus(*device_),
                                                        platform::tickMs() - lastPass, batchMs);
            if (stopAsked(stop))
                break;
            if (st.anyError()) {
                ComParam.CommError = true;
            } else if (st.waiting > 0) {
                comlink::handOver([this, &st, &gathering] { gathering = ReadPending(st.waiting); });
                // Stamped after the pass: a slow pass must not count as quiet line time.
                lastActivity = lastPass = platform::tickMs();
            }
        }
        if (stopAsked(stop))
            break;
        if (gathering && platform::tickMs() - lastActivity > recvTout_) {
            comlink::handOver([this, &gathering] {
                if (Msg.length() > 0)
                    RecvDispatch(this);
                gathering = false;
            });
            lastActivity = platform::tickMs();
        }
    }
    comlink::handOver([this] { EndOnGuiThread(); });
}

platform::LineStatus TRecvThread::WaitForMore(const std::stop_token& stop, platform::LineStatus st,
                                              unsigned long long sinceLastPass, unsigned batchMs)
{
    // An error is reported as found: the device's error counts are read only once.
    if (st.anyError() || st.waiting >= kBatchBytes || comlink::answerAwaited())
        return st;
    if (sinceLastPass < batchMs) {
        // Traffic goes on: take the rest of the batch interval to collect more (a wait
        // for an answer that begins meanwhile wakes it).
        return sleepOnWake(stop, int(batchMs - sinceLastPass)) ? st : comlink::lineStatus(*device_);
    }
    // A quiet spell ends: a message that trickles in at line rate goes over whole once
    // the line pauses, not as its first byte.
    const unsigned long long start = platform::tickMs();
    while (!st.anyError() && st.waiting < kBatchBytes && !comlink::answerAwaited() &&
           platform::tickMs() - start < kSettleLimitMs) {
        const std::size_t before = st.waiting;
        if (sleepOnWake(stop, kSettleMs))
            break;
        st = comlink::lineStatus(*device_);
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
            ComParam.CommError = true;
            return Msg.length() > 0;
        }
        pending -= std::size_t(n);
        for (ssize_t i = 0; i < n; ++i) {
            const auto f = Msg.feed(chunk[i]);
            if (f.responseSeen) {
                ResponseSeen = true;
                if (frmDownload)
                    frmDownload->LoaderAck();
            }
            if (f.complete)
                RecvDispatch(this);
        }
    }
    return Msg.length() > 0;
}

void TRecvThread::EndOnGuiThread()
{
    if (frmDownload)
        frmDownload->ShowPortName("---");
    device_->dropModemLines();
    device_->close();
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
    comlink::portClosed();
    if (ComParam.CommError && ShowErrors) {
        // Shown once this hand-over has returned, so the worker is free to end and be
        // joined while the box is up.
        const QString text = fromBoard(ComParam.PortName) +
                             " has been disconnected.\n Reconnect the cable and run COM "
                             "Port Setup again.";
        QObject* context = frmMain ? static_cast<QObject*>(frmMain) : qApp;
        QTimer::singleShot(0, context, [text] {
            platform::messageBox(frmMain, text, "Error", platform::MsgIcon::Warning);
            if (frmDownload)
                frmDownload->LinkLost();
        });
    }
}
