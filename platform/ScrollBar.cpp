/*
 * Paints the bar from a small cache of finished pixmaps, each keyed by a Look. A known key costs
 * one pixmap copy; for a new one the style first draws into a fresh pixmap, which is then kept.
 */
#include "ScrollBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

namespace platform {

void ScrollBar::paintEvent(QPaintEvent* e)
{
    const qreal dpr = devicePixelRatioF();
    // At a fractional pixel ratio the bar's size may not come to whole pixels, so no copy is used.
    if (underMouse() || isSliderDown() || dpr != std::floor(dpr)) {
        QScrollBar::paintEvent(e);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_None;
    const Look look{
        style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
        size(),
        int(opt.state),
        opt.sliderValue <= opt.minimum,
        opt.sliderValue >= opt.maximum,
        palette().cacheKey(),
        dpr};
    const Face* face = nullptr;
    for (const Face& f : faces_)
        if (f.look == look)
            face = &f;
    if (!face) {
        // A full cache is emptied as a whole; looks still in use are drawn again when next needed.
        if (faces_.size() >= kFaces)
            faces_.clear();
        QPixmap pixmap(size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(palette().color(backgroundRole()));
        QPainter pp(&pixmap);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &pp, this);
        pp.end();
        faces_.push_back({look, pixmap});
        // Taken only after push_back, which may move the elements.
        face = &faces_.back();
    }
    QPainter p(this);
    p.drawPixmap(0, 0, face->pixmap);
}

void ScrollBar::changeEvent(QEvent* e)
{
    faces_.clear(); // style, font or the like: every look is drawn afresh
    QScrollBar::changeEvent(e);
}

} // namespace platform
