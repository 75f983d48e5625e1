#pragma once
// A picture in a fixed frame, drawn like the class library's image control: at its own
// size in the top left corner, or stretched over the frame (keeping its proportions
// when asked), centred when asked. A transparent box lets the colour of a bitmap's
// bottom-left pixel show what lies beneath.
#include <QImage>
#include <QWidget>

class ImageBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    QImage picture() const { return picture_; }
    void setStretch(bool on) { stretch_ = on, update(); }
    void setProportional(bool on) { proportional_ = on, update(); }
    void setCenter(bool on) { center_ = on, update(); }
    void setTransparent(bool on);
    // Where the picture is drawn, in the box's coordinates.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void prepare();
    QImage picture_;
    QImage shown_; // picture_ with its transparent colour cleared
    bool stretch_ = false, proportional_ = false, center_ = false, transparent_ = false;
};
