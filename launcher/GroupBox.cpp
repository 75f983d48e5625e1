/*
 * Paints the whole group box itself: both frame rectangles first, then the caption, whose
 * background patch must come later to interrupt the top line.
 */
#include "GroupBox.h"

#include <QPainter>
#include <QStyle>

int GroupBox::frameTop() const { return fontMetrics().height() / 2 - 1; }

void GroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const int top = frameTop();
    // Highlight one pixel down and right of the shadow: the etched line.
    p.setPen(pal.color(QPalette::Light));
    p.drawRect(1, top + 1, width() - 2, height() - top - 2);
    p.setPen(pal.color(QPalette::Dark));
    // drawRect reaches one pixel past the given size, so width() - 2 leaves the last column to the
    // highlight.
    p.drawRect(0, top, width() - 2, height() - top - 2);
    if (title().isEmpty())
        return;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;
    const QRect caption(QPoint(8, 0), fontMetrics().size(flags, title()));
    p.fillRect(caption, pal.color(QPalette::Window));
    style()->drawItemText(&p, caption, flags, pal, isEnabled(), title(), QPalette::WindowText);
}
