/*
 * Draws a flat button and tracks the mouse for it. The setters and the enter and leave events
 * change the state and request a repaint; paintEvent() then draws bevel, glyph and caption from
 * that state, taking the places from glyphRect() and captionRect().
 */
#include "SpeedButton.h"

#include <QPainter>

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void SpeedButton::setGlyph(const QImage& glyph)
{
    glyph_ = glyph;
    update();
}

QRect SpeedButton::glyphRect() const
{
    const QSize g = glyph_.size();
    // A null glyph has size 0 x 0, so only the margin counts then.
    return QRect(QPoint(margin_, (height() - g.height()) / 2), g);
}

QRect SpeedButton::captionRect() const
{
    const QRect g = glyphRect();
    // QRect::right() is the last column inside, hence the + 1: margin 4, width 80 and spacing 4
    // give right() = 83 and a caption from 88.
    const int left = glyph_.isNull() ? g.left() : g.right() + 1 + spacing_;
    return QRect(left, 0, std::max(0, width() - left), height());
}

void SpeedButton::enterEvent(QEnterEvent* e)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void SpeedButton::leaveEvent(QEvent* e)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    if (isDown() || hovered_) {
        const bool down = isDown();
        p.setPen(pal.color(down ? QPalette::Dark : QPalette::Light));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(pal.color(down ? QPalette::Light : QPalette::Dark));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    // Glyph and caption move one pixel right and down while pressed, together with the swapped
    // bevel colours.
    const int shift = isDown() ? 1 : 0;
    if (!glyph_.isNull())
        p.drawImage(glyphRect().topLeft() + QPoint(shift, shift), glyph_);
    p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.setFont(font());
    p.drawText(captionRect().translated(shift, shift),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}
