#pragma once
#include <QColor>
#include <QFrame>
#include <QString>

namespace platform {

// A panel with VCL-like bevels and an optional centred caption; background and text
// colours come from the palette (or set with setColors).
class Panel : public QFrame {
    Q_OBJECT
public:
    enum Bevel { None, Raised, Lowered };
    explicit Panel(QWidget* parent = nullptr);
    void setBevels(Bevel inner, Bevel outer);
    void setBevelWidth(int pixels); // of each bevel; 1 unless set
    void setCaption(const QString& c);
    QString caption() const { return caption_; }
    // A caption too long for the panel is cut at both ends unless an end to elide is
    // set (Qt::ElideLeft keeps a path's file name in view).
    void setElideMode(Qt::TextElideMode mode);
    QString shownCaption() const; // the caption as it is drawn
    void setColors(const QColor& background, const QColor& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Bevel inner_ = None, outer_ = Raised;
    int bevelWidth_ = 1;
    QString caption_;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    QColor bg_, fg_;
    bool ownColors_ = false;
};

} // namespace platform
