#pragma once
#include <QPixmap>
#include <QScrollBar>

#include <vector>

namespace platform {

// A scroll bar that keeps the few looks it last painted. Bars that move with every batch
// of board reports repaint many times a second between the same handle positions, and
// the style's gradients are fills large enough that Qt hands them to a pool thread and
// waits: a copy of the finished bar costs neither. Under the mouse or held, the bar is
// painted as Qt paints it, with its hover and press feedback.
class ScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Look {
        QRect handle;
        QSize size;
        int state = 0;
        bool atMinimum = false, atMaximum = false;
        qint64 palette = 0;
        qreal dpr = 1;
        bool operator==(const Look&) const = default;
    };
    struct Face {
        Look look;
        QPixmap pixmap;
    };
    static constexpr std::size_t kFaces = 16;
    std::vector<Face> faces_;
};

} // namespace platform
