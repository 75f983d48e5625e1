#pragma once
// A flat button with a glyph, drawn like the class library's speed button: the glyph
// at a margin from the left edge, the caption a spacing after it, both centred
// vertically; a bevel only while the mouse is over it or it is pressed. It takes no
// focus. The caption is plain text ('&' is shown, not a mnemonic).
#include <QAbstractButton>
#include <QImage>

class SpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);
    void setGlyph(const QImage& glyph);
    void setMargin(int m) { margin_ = m, update(); }
    void setSpacing(int s) { spacing_ = s, update(); }
    // Where glyph and caption are drawn.
    QRect glyphRect() const;
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QImage glyph_;
    int margin_ = 4, spacing_ = 4;
    bool hovered_ = false;
};
