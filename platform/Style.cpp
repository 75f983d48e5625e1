#include "Style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>

namespace platform {

namespace {

QPalette slatePalette()
{
    const QColor window(0x3b, 0x46, 0x52);
    const QColor base(0x2b, 0x33, 0x3c);
    const QColor text(0xe6, 0xe9, 0xec);
    const QColor button(0x4a, 0x56, 0x63);
    const QColor highlight(0x5b, 0x87, 0xb0);
    const QColor disabledText(0x80, 0x89, 0x93);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x33, 0x3c, 0x46));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Link, QColor(0x8f, 0xb8, 0xde));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x9f, 0xd6));
    // Bevels of panels, frames and the grid's fixed cells are drawn from these.
    p.setColor(QPalette::Light, QColor(0x66, 0x74, 0x83));
    p.setColor(QPalette::Midlight, QColor(0x55, 0x62, 0x70));
    p.setColor(QPalette::Mid, QColor(0x33, 0x3c, 0x46));
    p.setColor(QPalette::Dark, QColor(0x24, 0x2b, 0x33));
    p.setColor(QPalette::Shadow, QColor(0x15, 0x19, 0x1e));

    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x42, 0x4d, 0x59));
    p.setColor(QPalette::Disabled, QPalette::Highlight, button);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

} // namespace

void limitPaintThreads() { QThreadPool::globalInstance()->setMaxThreadCount(1); }

void markBarsOpaque(QAbstractScrollArea* area)
{
    area->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    area->horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
}

bool applySlateClassico()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style)
        return false;
    // The look is a palette on Fusion and no style sheet: any application style sheet
    // stops a window's font from reaching controls inside frames and group boxes, and
    // would outrank the palettes through which the windows colour their controls.
    QApplication::setStyle(style);
    QApplication::setPalette(slatePalette());
    return true;
}

} // namespace platform
