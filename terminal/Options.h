#pragma once
// The terminal's command line, answered before any window or display is needed:
// --help, --version and --list-ports print to stdout and end the program; an option it
// does not know ends it with a note on stderr. Qt's own options (-platform, --style ...)
// and plain arguments are left to the windows.
#include "Flasher.h"

#include <string>

namespace options {

// The exit code when the command line was answered, or -1 to start the windows.
int handle(int argc, char** argv, const std::string& programPath);

// The updater's command line, --flash FILE or --scan with their options. None when the
// command line asks for neither (or for --help or --version, which handle() answers);
// Error with *error set when it is used wrongly.
enum class FlashParse { None, Ok, Error };
FlashParse parseFlash(int argc, char** argv, flash::Request& request, std::string* error);

// The port named on the command line ("/dev/ttyACM0", "COM4"), "" for none, from the
// arguments the application has left once it took out Qt's own options. An option left
// over or a second port is bad use: told on stderr, and exitCode becomes 2.
std::string portArgument(int argc, char** argv, int& exitCode);

} // namespace options
