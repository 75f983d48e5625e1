#pragma once
// Qt's widget factory knows nothing of our controls and would report them as plain
// clients; screen readers and automation look for lamps as panes, for the status bar by
// its role, and read the log as text. Each control installs the factory as it is made.

namespace platform {

void installAccessibleFactory();

} // namespace platform
