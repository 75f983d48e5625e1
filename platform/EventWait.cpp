/*
 * Waits by running the Qt event loop in blocking steps, testing the caller's condition after each,
 * with time taken from monotonic clocks.
 */
#include "EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <time.h>

namespace platform {

unsigned long long tickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000ull + ts.tv_nsec / 1000000;
}

bool waitInEventLoop(const std::function<bool()>& done, long long limitMs)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    // The deadline timer is only there to wake the blocked event loop once more.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    // The loop gives up only when elapsed time exceeds the limit, so the timer fires one
    // millisecond later: at 101 for a limit of 100.
    if (limitMs >= 0)
        deadline.start(int(limitMs) + 1);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (done())
            return true;
        if (limitMs >= 0 && clock.elapsed() > limitMs)
            return false;
    }
}

void processPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

} // namespace platform
