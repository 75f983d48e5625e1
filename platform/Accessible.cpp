#include "Accessible.h"

#include "LampPanel.h"
#include "Memo.h"
#include "MemoAccessible.h"
#include "Panel.h"
#include "StatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace platform {

namespace {

QAccessibleInterface* accessibleFactory(const QString& key, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (!w)
        return nullptr;
    if (key == QLatin1String(LampPanel::staticMetaObject.className()) ||
        key == QLatin1String(Panel::staticMetaObject.className()))
        return new QAccessibleWidget(w, QAccessible::Pane);
    if (key == QLatin1String(StatusBar::staticMetaObject.className()))
        return new QAccessibleWidget(w, QAccessible::StatusBar);
    if (key == QLatin1String(Memo::staticMetaObject.className()))
        return new MemoAccessible(static_cast<Memo*>(w));
    return nullptr;
}

} // namespace

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace platform
