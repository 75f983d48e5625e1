#pragma once
// The terminal's command line, answered before any window or display is needed:
// --help, --version and --list-ports print to stdout and end the program; an option it
// does not know ends it with a note on stderr. Qt's own options (-platform, --style ...)
// and plain arguments are left to the windows.
#include <string>

namespace options {

// The exit code when the command line was answered, or -1 to start the windows.
int handle(int argc, char** argv, const std::string& programPath);

// The port named on the command line ("/dev/ttyACM0", "COM4"), "" for none, from the
// arguments the application has left once it took out Qt's own options. An option left
// over or a second port is bad use: told on stderr, and exitCode becomes 2.
std::string portArgument(int argc, char** argv, int& exitCode);

} // namespace options
