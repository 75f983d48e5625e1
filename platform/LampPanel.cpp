#include "LampPanel.h"

#include "Accessible.h"
#include "PaintPacer.h"
#include "Style.h"

#include <QPainter>

#include <cmath>

namespace platform {

LampPanel::LampPanel(const QString& caption, QWidget* parent)
    : QFrame(parent), caption_(caption), color_(clr::Silver), painted_(clr::Silver)
{
    installAccessibleFactory();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAccessibleName(caption_);
    setAttribute(Qt::WA_OpaquePaintEvent); // it fills itself: the group box behind stays unpainted
    resize(21, 21);
    connect(PaintPacer::instance(), &PaintPacer::tick, this, [this] {
        due_ = false;
        if (color_ != painted_) {
            painted_ = color_;
            update();
        }
    });
}

void LampPanel::setColor(const QColor& c)
{
    if (c == color_)
        return;
    color_ = c;
    // Shown on the pacer's tick: a lamp that goes off and on again before then is not
    // painted at all.
    if (!due_) {
        due_ = true;
        PaintPacer::instance()->request();
    }
}

void LampPanel::drawLamp(QPainter& p)
{
    p.fillRect(rect(), color_);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(clr::Cream);
    p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    drawFrame(&p); // the bevel on top
}

void LampPanel::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    if (dpr != std::floor(dpr)) {
        // Between device pixels the lamp's edges and caption fall as its place in the
        // window has them: a copy would not look the same.
        QPainter p(this);
        drawLamp(p);
        return;
    }
    // The bevel's shades come from the palette's current group, as the style takes them.
    const int group = !isEnabled()       ? QPalette::Disabled
                      : isActiveWindow() ? QPalette::Active
                                         : QPalette::Inactive;
    const Face* face = nullptr;
    for (const Face& f : faces_) {
        if (!f.pixmap.isNull() && f.color == color_ && f.colorGroup == group &&
            f.pixmap.devicePixelRatio() == dpr && f.pixmap.deviceIndependentSize() == size())
            face = &f;
    }
    if (!face) {
        Face& f = faces_[nextFace_];
        nextFace_ ^= 1;
        f.color = color_;
        f.colorGroup = group;
        f.pixmap = QPixmap(size() * dpr);
        f.pixmap.setDevicePixelRatio(dpr);
        f.pixmap.fill(color_);
        QPainter pp(&f.pixmap);
        drawLamp(pp);
        face = &f;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, face->pixmap);
}

void LampPanel::changeEvent(QEvent* e)
{
    // Font, palette, style and the like: draw the lamp afresh.
    for (Face& f : faces_)
        f.pixmap = QPixmap();
    QFrame::changeEvent(e);
}

} // namespace platform
