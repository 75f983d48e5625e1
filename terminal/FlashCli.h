#pragma once
// Pelmora --flash and Pelmora --scan: a core application, no window and no display.
#include "Flasher.h"

#include <string>

namespace flash {

// Exit status: 0 every board "Completed" (for --scan: a board answered); 1 a board was
// not updated; 2 no board found; 3 the HEX file has errors (without --force) or cannot
// be sent at all; 128 + the signal when SIGINT or SIGTERM cancelled the run.
int runCommandLine(const Request& request, const std::string& programPath, int argc, char** argv);

} // namespace flash
