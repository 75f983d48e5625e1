#pragma once
// What the link's own units share (the link, the receive thread and the router), kept
// out of D_Com.h: the windows have no business with it.
#include "SerialDevice.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <string>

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

// The one door from the receive thread to the GUI thread: runs fn there and returns
// when it has run.
template <class Fn> void handOver(Fn&& fn)
{
    QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

} // namespace comlink
