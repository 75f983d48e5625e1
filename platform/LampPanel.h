#pragma once
#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>

namespace platform {

// An output lamp: a small lowered panel with its caption centred in bold cream text on
// the lamp colour. Accessible as a pane named by its caption.
class LampPanel : public QFrame {
    Q_OBJECT
public:
    explicit LampPanel(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_; }
    QColor color() const { return color_; } // the state; the screen follows it in a moment
    void setColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void drawLamp(QPainter& p);
    QString caption_;
    QColor color_;
    QColor painted_; // the colour of the last repaint asked for
    bool due_ = false;
    // The lamp as last drawn in each of its two colours: output reports switch lamps
    // between red and silver many times a second, and laying out the caption and asking
    // the style for the bevel each time cost far more than copying the finished lamp.
    struct Face {
        QColor color;
        int colorGroup = -1;
        QPixmap pixmap;
    };
    Face faces_[2];
    int nextFace_ = 0;
};

} // namespace platform
