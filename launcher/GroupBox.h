#pragma once
// A group box drawn like the class library's: an etched frame whose top line runs at
// half the caption font's height, and the caption 8 pixels in, on the group's colour
// over that line, so controls placed near the group's top lie inside the frame.
#include <QGroupBox>

class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
    // The row of the frame's top (shadow) line.
    int frameTop() const;

protected:
    void paintEvent(QPaintEvent*) override;
};
