#pragma once
#include <QToolButton>

namespace platform {

// The class library's speed button: a flat tool button that may stay down (a toggle of
// its group). Screen readers press it as a click does, also when it is a toggle: the
// click is what starts its work, not the change of state.
class SpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget* parent = nullptr);
};

} // namespace platform
