#include "PaintPacer.h"

#include <QCoreApplication>
#include <QPointer>

namespace platform {

PaintPacer::PaintPacer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        sinceTick_.start();
        emit tick();
    });
}

PaintPacer* PaintPacer::instance()
{
    static QPointer<PaintPacer> pacer;
    if (!pacer)
        pacer = new PaintPacer(QCoreApplication::instance());
    return pacer;
}

void PaintPacer::request()
{
    if (timer_.isActive())
        return;
    const qint64 since = sinceTick_.isValid() ? sinceTick_.elapsed() : kIntervalMs;
    // A zero timer runs once the events being handled are done: a whole read pass of
    // the link is one of them, so its changes are painted together.
    timer_.start(since >= kIntervalMs ? 0 : int(kIntervalMs - since));
}

} // namespace platform
