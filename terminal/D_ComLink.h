#pragma once
// What the link's own units share (the link, the receive thread and the router), kept
// out of D_Com.h: the windows have no business with it.
#include "SerialDevice.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <semaphore>
#include <string>
#include <type_traits>
#include <utility>

namespace comlink {

// The line status; both threads query it, and the device's error counters are deltas,
// so the queries must not interleave.
platform::LineStatus lineStatus(platform::SerialDevice& d);

// Wakes a running receive thread so that it looks at its flags now; nothing without one.
// Safe on either thread.
void wakeRecvThread();

// The port has closed, by whatever road: the windows show the link as down.
void portClosed();

// Why the last OpenPort failed and the device behind the name, links followed (empty
// when the name resolves to nothing). The scans name the ports refused for permission.
struct OpenFailure {
    platform::OpenError error = platform::OpenError::None;
    std::string device;
};
const OpenFailure& lastOpenFailure();

// What a refused port tells the user, and what to do about it.
QString permissionText(const std::string& device);
inline constexpr const char* kDialoutHint = "Add your user to the group dialout and log in again";

// A wait for an answer runs: the receive thread hands what arrives over at once instead
// of gathering more, since the waiter's next step hangs on it.
bool answerAwaited();

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// The function as Qt's queue carries it. The waiter waits on a semaphore of the standard
// library, whose atomics the thread checker sees; the lock Qt's queue takes it cannot
// see, so under it the call states its own order: made, then run, then freed.
template <class Fn> class HandedOver {
public:
    HandedOver(Fn* fn, std::binary_semaphore* done) : fn_(fn), done_(done) {}
    HandedOver(HandedOver&& o) noexcept : fn_(o.fn_), done_(std::exchange(o.done_, nullptr))
    {
        order(Release);
    }
    ~HandedOver()
    {
        order(Acquire);
        if (done_)
            done_->release(); // dropped unrun (the application ends): the waiter goes on
    }
    void operator()()
    {
        order(Acquire);
        (*fn_)();
        std::binary_semaphore* const done = std::exchange(done_, nullptr);
        order(Release);
        done->release();
    }

private:
    enum Order { Acquire, Release };
    void order([[maybe_unused]] Order o)
    {
#if defined(__SANITIZE_THREAD__)
        o == Acquire ? __tsan_acquire(this) : __tsan_release(this);
#endif
    }
    Fn* fn_;
    std::binary_semaphore* done_;
};

// The one door from the receive thread to the GUI thread: runs fn there and returns
// when it has run.
template <class Fn> void handOver(Fn&& fn)
{
    std::binary_semaphore done(0);
    QMetaObject::invokeMethod(qApp, HandedOver<std::remove_reference_t<Fn>>(&fn, &done),
                              Qt::QueuedConnection);
    done.acquire();
}

} // namespace comlink
