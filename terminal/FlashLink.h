#pragma once
// One board's line for the updater: a link of its own, observed as the windows observe
// theirs.
#include "Flasher.h"
#include "Settings.h"

#include <memory>

namespace flash {

// The port opens with these settings; PortName becomes the port's name.
std::unique_ptr<BoardLine> makeLinkLine(const Port& port, const core::RS232C& settings);

} // namespace flash
