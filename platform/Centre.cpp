#include "Centre.h"

#include <QMargins>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// Asked of the window system each time: a widget's own idea of its frame may lag behind
// the window manager's.
QMargins frameMargins(const QWidget* w)
{
    const QWindow* h = w->windowHandle();
    return h ? h->frameMargins() : QMargins();
}

QRect frameGeometry(const QWidget* w)
{
    const QWindow* h = w->windowHandle();
    return h ? h->frameGeometry() : w->frameGeometry();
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
        frameGeometry(over->window()).center() - QPoint(frame.width() / 2, frame.height() / 2);
    // The client area's place, which the frame then comes around.
    window->setGeometry(QRect(corner + QPoint(m.left(), m.top()), window->size()));
    window->setAttribute(Qt::WA_Moved); // placed: a dialog must not place itself again
}

} // namespace platform
