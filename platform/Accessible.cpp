/*
 * Gives the platform's own widgets roles and actions that screen readers understand.
 * installAccessibleFactory() registers accessibleFactory() with Qt, which calls it with a class
 * name and an object when an interface is wanted. The factory picks a plain role for panels and
 * the status bar, and special interfaces for the memo and the speed button.
 */
#include "Accessible.h"

#include "LampPanel.h"
#include "Memo.h"
#include "MemoAccessible.h"
#include "Panel.h"
#include "SpeedButton.h"
#include "StatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace platform {

namespace {

// Its actions click it: a toggle's Toggle as well as Press, so that whatever a screen
// reader offers does what a click does.
class SpeedButtonAccessible : public QAccessibleWidget {
public:
    explicit SpeedButtonAccessible(SpeedButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // The caption serves as the name only when the base class finds none; the '&' marks are
        // removed so that they are not read out.
        if (s.isEmpty() && t == QAccessible::Name)
            s = button()->text().remove('&');
        return s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = button()->isCheckable();
        st.checked = button()->isChecked();
        st.pressed = button()->isDown();
        return st;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers neither press nor toggle; doAction() tests this again, since
        // the state may change after the names were fetched.
        if (widget()->isEnabled()) {
            names << pressAction();
            if (button()->isCheckable())
                names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        // The button is the timer's context object, so the click is dropped if the button is
        // destroyed before the event loop gets to it.
        if (action == pressAction() || action == toggleAction()) {
            // After the request has returned: the click may open a window and wait in it.
            QTimer::singleShot(0, button(), &QAbstractButton::click);
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    SpeedButton* button() const { return static_cast<SpeedButton*>(widget()); }
};

// Qt asks with the object's own class name first and then with those of its base classes, so a
// subclass of Panel is served when the name of Panel comes up. The casts below rely on this: a
// matching key means that the object is of that class or derived from it.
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
    if (key == QLatin1String(SpeedButton::staticMetaObject.className()))
        return new SpeedButtonAccessible(static_cast<SpeedButton*>(w));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void installAccessibleFactory()
{
    // The initialiser of a static local runs once, so repeated calls do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace platform
