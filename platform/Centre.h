#pragma once
// Centres a window over another by their frames, as the class library's forms are placed:
// with a window manager the title bar belongs to the window, so centring the client area
// alone leaves the window half a title bar off.
class QWidget;

namespace platform {

// Call while window is being shown (its showEvent), before the window system places it.
// A window not shown before has no frame yet: it is taken to get the frame over has.
void centreOver(QWidget* window, const QWidget* over);

} // namespace platform
