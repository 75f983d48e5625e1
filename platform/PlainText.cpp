#include "PlainText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace platform {

namespace {

// Shows the tooltip Qt would show, made safe first; Qt guesses rich text from content.
class PlainToolTips : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        auto* help = static_cast<QHelpEvent*>(e);
        QString tip;
        QRect area;
        auto* view =
            w->parentWidget() ? qobject_cast<QAbstractItemView*>(w->parentWidget()) : nullptr;
        if (view && view->viewport() == w) {
            const QModelIndex i = view->indexAt(help->pos());
            tip = i.data(Qt::ToolTipRole).toString();
            area = view->visualRect(i);
        } else {
            tip = w->toolTip();
        }
        if (tip.isEmpty())
            return false;
        QToolTip::showText(help->globalPos(), richTextShowing(tip), w, area, w->toolTipDuration());
        return true;
    }
};

// One filter serves every widget, and goes with the application.
PlainToolTips* plainToolTips()
{
    static QPointer<PlainToolTips> filter;
    if (!filter)
        filter = new PlainToolTips(QCoreApplication::instance());
    return filter;
}

} // namespace

QString richTextShowing(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString captionShowing(const QString& text)
{
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

void keepToolTipsPlain(QWidget* w)
{
    w->installEventFilter(plainToolTips());
    // A combo box's list shows the items' tooltips in a view of its own.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->view()->viewport()->installEventFilter(plainToolTips());
}

} // namespace platform
