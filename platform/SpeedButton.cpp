/*
 * Calls installAccessibleFactory() from the constructor, so no caller has to.
 */
#include "SpeedButton.h"

#include "Accessible.h"

namespace platform {

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent) { installAccessibleFactory(); }

} // namespace platform
