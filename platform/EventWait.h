#pragma once
// Waits that keep the windows alive: they process window events and block in the event
// loop until an event arrives or their deadline passes; they never spin.
#include <functional>

namespace platform {

// Returns true as soon as done() holds (checked first, and after every batch of events),
// false once more than limitMs milliseconds have passed. limitMs < 0 waits without limit.
bool waitInEventLoop(const std::function<bool()>& done, long long limitMs);

// Runs the events that are pending now, without waiting.
void processPendingEvents();

// Milliseconds of a monotonic clock.
unsigned long long tickMs();

} // namespace platform
