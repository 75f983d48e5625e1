/*
 * Draws a frame of up to two nested bevels with a centred caption inside. The setters store state
 * and ask for a repaint, and paintEvent draws from that state and the palette. Bevel kinds and
 * width also decide the contents margins, which bound both child layouts and the caption.
 */
#include "Panel.h"

#include "Accessible.h"

#include <QPainter>
#include <algorithm>

namespace platform {

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    installAccessibleFactory();
    setFrameStyle(QFrame::NoFrame);
    // Applies the default bevels once, so that the margins fit them from the start.
    setBevels(inner_, outer_);
}

void Panel::setBevels(Bevel inner, Bevel outer)
{
    inner_ = inner;
    outer_ = outer;
    // Like the class library, the client area lies inside the bevels.
    const int m = ((inner_ != None ? 1 : 0) + (outer_ != None ? 1 : 0)) * bevelWidth_;
    // Two bevels of width 2 give a margin of 4 on each side; the defaults give 1.
    setContentsMargins(m, m, m, m);
    update();
}

void Panel::setBevelWidth(int pixels)
{
    bevelWidth_ = std::max(1, pixels);
    // The margins depend on the width, so they are worked out again.
    setBevels(inner_, outer_);
}

void Panel::setCaption(const QString& c)
{
    if (c == caption_)
        return;
    caption_ = c;
    setAccessibleName(c);
    update();
}

void Panel::setElideMode(Qt::TextElideMode mode)
{
    elide_ = mode;
    update();
}

QString Panel::shownCaption() const
{
    if (elide_ == Qt::ElideNone)
        return caption_;
    return fontMetrics().elidedText(caption_, elide_, contentsRect().width(), Qt::TextSingleLine);
}

void Panel::setColors(const QColor& background, const QColor& text)
{
    bg_ = background;
    fg_ = text;
    ownColors_ = true;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, bg_);
    pal.setColor(QPalette::WindowText, fg_);
    setPalette(pal);
    // paintEvent draws no background; Qt fills it from the palette's Window colour set above.
    setAutoFillBackground(true);
    update();
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    QRect r = rect();
    const auto bevel = [&](Bevel b) {
        if (b == None)
            return;
        const QColor& tl = b == Raised ? light : dark;
        const QColor& br = b == Raised ? dark : light;
        for (int i = 0; i < bevelWidth_; ++i) {
            p.setPen(tl);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(br);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
            // Each ring shrinks the shared rectangle, so the next ring, or the next bevel, starts
            // just inside it. This is why the outer bevel must be drawn before the inner one.
            r.adjust(1, 1, -1, -1);
        }
    };
    bevel(outer_);
    bevel(inner_);
    if (!caption_.isEmpty()) {
        p.setPen(ownColors_ ? fg_ : pal.color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, shownCaption());
    }
}

} // namespace platform
