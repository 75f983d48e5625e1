/*
 * Keeps the picture as given and draws a copy derived from it. A new picture or a change of
 * transparency rebuilds that copy, while size and place are worked out at every paint.
 */
#include "ImageBox.h"

#include <QPainter>

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

void ImageBox::setPicture(const QImage& picture)
{
    picture_ = picture;
    prepare();
}

void ImageBox::setTransparent(bool on)
{
    transparent_ = on;
    prepare();
}

void ImageBox::prepare()
{
    shown_ = picture_;
    // A picture with its own alpha channel is left alone; otherwise only pixels exactly equal to
    // the key colour are cleared.
    if (transparent_ && !picture_.isNull() && !picture_.hasAlphaChannel()) {
        shown_ = picture_.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = shown_.pixel(0, shown_.height() - 1);
        for (int y = 0; y < shown_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(shown_.scanLine(y));
            for (int x = 0; x < shown_.width(); ++x)
                if (line[x] == key)
                    line[x] = qRgba(0, 0, 0, 0);
        }
    }
    update();
}

QRect ImageBox::pictureRect() const
{
    if (picture_.isNull())
        return {};
    QSize size = picture_.size();
    // Proportional and centred, a 200 by 100 picture in a 135 by 101 box becomes 135 by 67, drawn
    // from row 17.
    if (stretch_)
        size = proportional_ ? size.scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    QPoint at(0, 0);
    if (center_)
        at = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
    return QRect(at, size);
}

void ImageBox::paintEvent(QPaintEvent*)
{
    if (shown_.isNull())
        return;
    QPainter p(this);
    const QRect r = pictureRect();
    // Enlarged small pictures stay crisp; reduced ones are smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, r.width() < shown_.width());
    p.drawImage(r, shown_);
}
