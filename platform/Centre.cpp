#include "Centre.h"

#include <QMargins>
#include <QWidget>

namespace platform {

namespace {

QMargins frameMargins(const QWidget* w)
{
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

} // namespace

void centreOver(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    const QMargins own = frameMargins(window);
    const QMargins m = own.isNull() ? frameMargins(over->window()) : own;
    const QSize frame = window->size().grownBy(m);
    const QPoint corner =
        over->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
    // A window's position is its frame's once the window system has framed it; before,
    // it is the client area's, and the frame comes around it.
    window->move(own.isNull() ? corner + QPoint(m.left(), m.top()) : corner);
}

} // namespace platform
