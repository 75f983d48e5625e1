/*
 * Turns a left-button drag into a new height for the control below, computed from the press
 * position, so rounding or clamping never adds up.
 */
#include "Splitter.h"

#include "Aligner.h"

#include <QMouseEvent>

#include <algorithm>

namespace platform {

Splitter::Splitter(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitVCursor);
    resize(200, 4);
}

void Splitter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !below_) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    startY_ = int(e->globalPosition().y());
    startH_ = below_->height();
}

void Splitter::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || !below_)
        return;
    // Up means a smaller y: from 500 to 480 with a start height of 100 gives 120.
    int h = std::max(minimum, startH_ + (startY_ - int(e->globalPosition().y())));
    // The bar's own height stays free within the parent; in a parent too small for both, minimum
    // wins.
    if (QWidget* p = below_->parentWidget())
        h = std::max(minimum, std::min(h, p->contentsRect().height() - height()));
    if (h == below_->height())
        return;
    below_->resize(below_->width(), h);
    if (QWidget* p = below_->parentWidget())
        realign(p);
    emit moved();
}

void Splitter::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        dragging_ = false;
    QWidget::mouseReleaseEvent(e);
}

} // namespace platform
