#pragma once
#include <QWidget>

namespace platform {

// A thin bar above a bottom-aligned control; dragging it changes that control's height
// (never below minimum). Vertical-split cursor.
class Splitter : public QWidget {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);
    void setControl(QWidget* below) { below_ = below; }
    int minimum = 30;
signals:
    void moved();

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QWidget* below_ = nullptr;
    int startY_ = 0, startH_ = 0;
    bool dragging_ = false;
};

} // namespace platform
