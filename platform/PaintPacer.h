#pragma once
// Shows the changes of many widgets together, at most every kIntervalMs. Board reports
// change lamps, the grid and the log many times a second, and painting a change costs
// far more than making it: a widget keeps its new state at once and repaints on the
// next tick(). A change after a quiet spell is shown as soon as the events of the
// moment are handled; nothing is armed while nothing changes.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace platform {

class PaintPacer : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 100; // ten times a second reads as live
    // The one of the application, made on first use.
    static PaintPacer* instance();
    // Something changed: tick() follows, once for all requests until then.
    void request();

signals:
    void tick();

private:
    explicit PaintPacer(QObject* parent);
    QTimer timer_;
    QElapsedTimer sinceTick_;
};

} // namespace platform
