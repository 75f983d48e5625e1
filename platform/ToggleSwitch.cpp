#include "ToggleSwitch.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace platform {

namespace {
constexpr int kTrackW = 34;
constexpr int kTrackH = 14;
constexpr int kCaptionGap = 6;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), on_(QStringLiteral("On")), off_(QStringLiteral("Off"))
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(stateCaption());
    // toggled is raised for every real change, from the mouse, the keyboard or the
    // program alike, and only then; that is exactly when the windows want click().
    connect(this, &QAbstractButton::toggled, this, [this] {
        setAccessibleName(stateCaption());
        update();
        emit click();
    });
    resize(sizeHint());
}

void ToggleSwitch::setStateCaptions(const QString& on, const QString& off)
{
    on_ = on;
    off_ = off;
    setAccessibleName(stateCaption());
    updateGeometry();
    update();
}

QString ToggleSwitch::stateCaption() const { return isChecked() ? on_ : off_; }

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    // The wider caption, so the switch keeps its size when it changes state.
    const int text = std::max(fm.horizontalAdvance(on_), fm.horizontalAdvance(off_));
    return {kTrackW + kCaptionGap + text, std::max(kTrackH, fm.height() + 2)};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool on = isChecked();

    // Whole pixels down, then half a pixel so the one-pixel outline lies on a pixel.
    const int top = (height() - kTrackH) / 2;
    const QRectF track(0.5, top + 0.5, kTrackW - 1, kTrackH - 1);
    p.setPen(QPen(pal.color(QPalette::WindowText), 1));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(track, kTrackH / 2.0, kTrackH / 2.0);

    const qreal knobD = kTrackH - 4;
    const qreal knobX = on ? track.right() - 2 - knobD : track.left() + 2;
    QColor knob = on ? pal.color(QPalette::Highlight) : QColor(150, 150, 150);
    if (!isEnabled())
        knob = pal.color(QPalette::Disabled, QPalette::WindowText);
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QRectF(knobX, track.top() + 2, knobD, knobD));
    p.setRenderHint(QPainter::Antialiasing, false);

    const QRect textRect(kTrackW + kCaptionGap, 0, width() - kTrackW - kCaptionGap, height());
    p.setPen(pal.color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    // drawText never interprets markup; the caption is shown as it is.
    const QString caption = stateCaption();
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);

    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        const int w =
            std::min(QFontMetrics(font()).horizontalAdvance(caption) + 4, textRect.width());
        opt.rect = QRect(textRect.left() - 2, 0, w, height());
        opt.backgroundColor = pal.color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

} // namespace platform
