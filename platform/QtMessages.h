#pragma once
// Qt's own messages (warnings about the session, XDG_RUNTIME_DIR and the like) are not
// the user's business: a program started from a terminal prints nothing on a normal
// start. They are passed on only while the given environment variable is set to
// anything but "" or "0"; fatal ones always are.
namespace platform {

void quietQtMessages(const char* debugVariable);

} // namespace platform
