#pragma once
// SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C in the starting shell, the end of the session)
// end the program as a close of its main window does, so that what the window saves on
// close is saved. The handler only writes a byte to a pipe; the GUI thread reads it and,
// with any modal dialog closed first, closes the window. A second one of the same signal
// ends the program at once, for a window that does not close.
#include <QWidget>

namespace platform {

// Call once, with the main window made and before the event loop runs.
void closeOnEndSignals(QWidget* mainWindow);

} // namespace platform
