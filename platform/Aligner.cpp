/*
 * Lays out a parent's children by the alignment stored on each as a dynamic property, and does so
 * again when events call for it. installAligner() marks the parent and hangs an event filter on
 * it; the filter, setAlign() and realign() then lead to realignFor(), which sorts the visible
 * children and hands out strips of the contents rectangle. A shared set names the parents in
 * layout, so a request raised by the layout's own moves is dropped, not queued.
 */
#include "Aligner.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <vector>

namespace platform {

void realignFor(QWidget* parent, const QWidget* trigger);

namespace {

const char* const kAlignProperty = "platformAlign";
const char* const kAlignerProperty = "platformAligner";

// Parents being laid out right now: moving their children raises the very events that
// ask for another layout.
QSet<const QWidget*>& aligning()
{
    static QSet<const QWidget*> set;
    return set;
}

class Aligner : public QObject {
public:
    explicit Aligner(QWidget* parent) : QObject(parent), parent_(parent)
    {
        parent->installEventFilter(this);
        // Children made before the filter came raise no ChildAdded, so they are picked up here.
        for (QObject* c : parent->children())
            watch(c);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parent_) {
            switch (e->type()) {
            case QEvent::Resize:
            case QEvent::LayoutRequest:
            case QEvent::Show: realign(parent_); break;
            // The child may still be under construction, so only the filter is installed; its
            // layout comes with a later setAlign() or show.
            case QEvent::ChildAdded: watch(static_cast<QChildEvent*>(e)->child()); break;
            case QEvent::ChildRemoved:
                // Later: the child may be half destroyed, or the parent itself going.
                if (static_cast<QChildEvent*>(e)->child()->isWidgetType())
                    QCoreApplication::postEvent(parent_, new QEvent(QEvent::LayoutRequest));
                break;
            default: break;
            }
            return false;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        // A child moved to another parent keeps this filter, so its parent is checked each time.
        if (!w || w->parentWidget() != parent_ || align(w) == Align::None)
            return false;
        switch (e->type()) {
        // ShowToParent also comes while the parent itself is hidden, which matches the
        // isVisibleTo() test of the layout.
        case QEvent::ShowToParent:
        case QEvent::Resize: realignFor(parent_, w); break;
        case QEvent::HideToParent: realign(parent_); break;
        default: break;
        }
        return false;
    }

private:
    void watch(QObject* c)
    {
        if (c != this && c->isWidgetType())
            c->installEventFilter(this);
    }

    QWidget* parent_;
};

} // namespace

void setAlign(QWidget* w, Align a)
{
    w->setProperty(kAlignProperty, int(a));
    // Without an aligner on the parent the value is only stored; installAligner() uses it in its
    // first layout.
    if (QWidget* p = w->parentWidget(); p && p->property(kAlignerProperty).toBool())
        realignFor(p, w);
}

Align align(const QWidget* w)
{
    const QVariant v = w->property(kAlignProperty);
    return v.isValid() ? Align(v.toInt()) : Align::None;
}

// trigger, the child whose show, resize or alignment asked for the layout, goes first
// among children at the same position, as the class library gives the control being
// aligned precedence.
void realignFor(QWidget* parent, const QWidget* trigger)
{
    if (!parent || aligning().contains(parent))
        return;
    aligning().insert(parent);

    // QPointer, because handlers run by setGeometry() may delete a sibling still waiting for its
    // place.
    std::vector<QPointer<QWidget>> top, bottom, left, right, client;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isVisibleTo rather than isVisible: windows lay out before they are shown.
        if (!w || w->isWindow() || !w->isVisibleTo(parent))
            continue;
        switch (align(w)) {
        case Align::Top: top.emplace_back(w); break;
        case Align::Bottom: bottom.emplace_back(w); break;
        case Align::Left: left.emplace_back(w); break;
        case Align::Right: right.emplace_back(w); break;
        case Align::Client: client.emplace_back(w); break;
        case Align::None: break;
        }
    }
    // Stable: at equal positions, after the trigger, the older child goes first.
    const auto order = [trigger](auto key, bool descending) {
        return [=](const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
            const int ka = key(a.data()), kb = key(b.data());
            if (ka == kb)
                return a.data() == trigger && b.data() != trigger;
            return descending ? ka > kb : ka < kb;
        };
    };
    std::stable_sort(top.begin(), top.end(), order([](QWidget* w) { return w->y(); }, false));
    std::stable_sort(bottom.begin(), bottom.end(),
                     order([](QWidget* w) { return w->y() + w->height(); }, true));
    std::stable_sort(left.begin(), left.end(), order([](QWidget* w) { return w->x(); }, false));
    std::stable_sort(right.begin(), right.end(),
                     order([](QWidget* w) { return w->x() + w->width(); }, true));

    QRect r = parent->contentsRect();
    // rt and bt lie one past the last pixel, unlike QRect::right() and bottom(), so widths are
    // plain differences.
    int l = r.left(), t = r.top(), rt = r.left() + r.width(), bt = r.top() + r.height();
    // Strips may use up more than there is: 80 of Top and 40 of Bottom in a height of 100 leave
    // -20, which becomes 0.
    const auto place = [](const QPointer<QWidget>& w, int x, int y, int wd, int h) {
        if (w)
            w->setGeometry(x, y, std::max(wd, 0), std::max(h, 0));
    };
    // For example, 200 by 100 with Top 20, Bottom 10 and Left 30 leaves Client 170 by 70 at (30,
    // 20).
    for (auto& w : top) {
        if (!w)
            continue;
        // Read before place(), after which w may be gone.
        const int h = w->height();
        place(w, l, t, rt - l, h);
        t += h;
    }
    for (auto& w : bottom) {
        if (!w)
            continue;
        const int h = w->height();
        bt -= h;
        place(w, l, bt, rt - l, h);
    }
    for (auto& w : left) {
        if (!w)
            continue;
        const int wd = w->width();
        place(w, l, t, wd, bt - t);
        l += wd;
    }
    for (auto& w : right) {
        if (!w)
            continue;
        const int wd = w->width();
        rt -= wd;
        place(w, rt, t, wd, bt - t);
    }
    // Several Client children all get the same rectangle.
    for (auto& w : client)
        place(w, l, t, rt - l, bt - t);

    aligning().remove(parent);
}

void realign(QWidget* parent) { realignFor(parent, nullptr); }

void installAligner(QWidget* parent)
{
    if (!parent || parent->property(kAlignerProperty).toBool())
        return;
    // The mark makes a second call do nothing, so a parent gets one Aligner, which it owns.
    parent->setProperty(kAlignerProperty, true);
    new Aligner(parent);
    realign(parent);
}

} // namespace platform
