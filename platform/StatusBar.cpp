/*
 * Draws a row of text panels and keeps the widget's accessible name in step with them. The panel
 * list is the single source: setters change it, rebuild the name and request a repaint, and
 * painting reads it afresh. panelRect() and paintEvent() work out the same panel bounds
 * separately, so a change of layout must be made in both.
 */
#include "StatusBar.h"

#include "Accessible.h"
#include "PlainText.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {
constexpr int kStatusHeight = 19;
constexpr int kPanelPad = 3;
} // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent)
{
    installAccessibleFactory();
    keepToolTipsPlain(this); // the hints carry paths and error texts
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    resize(200, kStatusHeight);
}

void StatusBar::setPanels(std::vector<Panel> panels)
{
    panels_ = std::move(panels);
    nameAfterPanels();
    updateGeometry();
    update();
}

void StatusBar::nameAfterPanels()
{
    QStringList texts;
    for (const Panel& p : panels_)
        texts << p.text;
    setAccessibleName(texts.join(QStringLiteral(" | ")));
}

QString StatusBar::panelText(int i) const
{
    if (i < 0 || i >= panelCount())
        return {};
    return panels_[size_t(i)].text;
}

void StatusBar::setPanelText(int i, const QString& text)
{
    // An unchanged text stops here, which spares frequent callers the new name and the repaint.
    if (i < 0 || i >= panelCount() || panels_[size_t(i)].text == text)
        return;
    panels_[size_t(i)].text = text;
    nameAfterPanels();
    update(panelRect(i)); // the other panels stay as they are
}

QRect StatusBar::panelRect(int i) const
{
    // Needs a valid index, which setPanelText() has checked before calling.
    int x = 0;
    for (int k = 0; k < i; ++k)
        x += panels_[size_t(k)].width;
    // With widths 100, 50 and 80 in a bar 400 wide, the last panel starts at 150 and gets 250; its
    // own 80 counts only in sizeHint().
    const bool last = i + 1 == panelCount();
    return {x, 0, last ? std::max(0, width() - x) : panels_[size_t(i)].width, height()};
}

QSize StatusBar::sizeHint() const
{
    int w = 0;
    for (const Panel& p : panels_)
        w += p.width;
    return {std::max(w, 50), kStatusHeight};
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 1, width() - 1, 1);

    const QFontMetrics fm(font());
    int x = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        const int w = last ? std::max(0, width() - x) : panels_[i].width;
        // The dark and light lines take the panel's last two pixels; the last panel has no
        // neighbour to be divided from.
        if (!last) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(x + w - 2, 3, x + w - 2, height() - 2);
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(x + w - 1, 3, x + w - 1, height() - 2);
        }
        // A panel 100 wide at x 0 gets text from 3 to 94, clear of its divider at 98 and 99. A
        // very narrow panel ends at width 0, not below.
        const QRect r(x + kPanelPad, 2, std::max(0, w - 2 * kPanelPad - 2), height() - 2);
        // Only the drawn copy is shortened; panelText() and the accessible name keep the full
        // text.
        const QString shown =
            fm.elidedText(panels_[i].text, Qt::ElideRight, r.width(), Qt::TextSingleLine);
        p.setPen(pal.color(QPalette::WindowText));
        p.drawText(r, int(panels_[i].alignment) | Qt::TextSingleLine, shown);
        x += w;
    }
}

void StatusBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(e);
}

} // namespace platform
