#pragma once
// What the link's own units share (the link, the receive thread and the router), kept
// out of D_Com.h: the windows have no business with it.
#include "SerialDevice.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace comlink {

// The line status; both threads query it, and the device's error counters are deltas,
// so the queries must not interleave.
platform::LineStatus lineStatus(platform::SerialDevice& d);

// Wakes a running receive thread so that it looks at its flags now; nothing without one.
// Safe on either thread.
void wakeRecvThread();

// The port has closed, by whatever road: the windows show the link as down.
void portClosed();

// A wait for an answer runs: the receive thread hands what arrives over at once instead
// of gathering more, since the waiter's next step hangs on it.
bool answerAwaited();

// The one door from the receive thread to the GUI thread: runs fn there and returns
// when it has run.
template <class Fn> void handOver(Fn&& fn)
{
    QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

} // namespace comlink
