#include "Options.h"

#include "D_Main.h"
#include "PortInfo.h"
#include "SettingsLocation.h"

#include <cstdio>
#include <string_view>

namespace options {

namespace {

constexpr const char* kUsage =
    "Usage: Pelmora [--help | --version | --list-ports]\n"
    "       Pelmora [PORT]\n"
    "Terminal for the VMA and VMB EnOcean receiver relay boards.\n"
    "\n"
    "  -h, --help    print this text and exit\n"
    "  -V, --version print the program version and exit\n"
    "  --list-ports  print every COM name that resolves, the device it stands for and,\n"
    "                for USB devices, their IDs, product and serial strings; then exit\n"
    "\n"
    "Without options the terminal's window opens. Its settings are Pelmora.ini beside the\n"
    "program when that folder can be written, else $XDG_CONFIG_HOME/Pelmora/\n"
    "(~/.config/Pelmora/), with the ports folder that maps COM names to devices.\n"
    "With a PORT (a device such as /dev/ttyACM0, or a COM name such as COM4) the window\n"
    "connects to it at once, as the connection button does but without searching.\n"
    "\n"
    "Exit status: 0 when the window was closed or the question answered, 1 when the\n"
    "program could not start, 2 for an unknown option or more than one PORT.\n";

// Qt's own options, with one dash or two; they belong to the windows.
bool isQtOption(std::string_view name)
{
    static constexpr std::string_view kQt[] = {"platform",
                                               "platformpluginpath",
                                               "platformtheme",
                                               "plugin",
                                               "qwindowgeometry",
                                               "qwindowicon",
                                               "qwindowtitle",
                                               "reverse",
                                               "session",
                                               "display",
                                               "geometry",
                                               "style",
                                               "stylesheet",
                                               "widgetcount",
                                               "nograb",
                                               "dograb",
                                               "sync",
                                               "name",
                                               "title",
                                               "visual",
                                               "ncols",
                                               "cmap",
                                               "fontengine",
                                               "dialogs",
                                               "qmljsdebugger"};
    for (std::string_view q : kQt)
        if (name == q)
            return true;
    return false;
}

int listPorts(const std::string& programPath)
{
    const platform::SettingsLocation where = platform::settingsLocation(programPath);
    const auto ports = platform::listPorts(where.portsBase);
    for (const platform::PortInfo& p : ports)
        std::printf("%s\n", platform::portLine(p).c_str());
    if (ports.empty())
        std::fputs("Pelmora: no COM name stands for a device now\n", stderr);
    return 0;
}

} // namespace

int handle(int argc, char** argv, const std::string& programPath)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("%s %s\n", kAppTitle, kProgramVersion);
            return 0;
        }
        if (arg == "--list-ports")
            return listPorts(programPath);
        // Qt takes its own options with one dash or two.
        std::string_view name = arg.size() > 1 && arg[0] == '-' ? arg.substr(1) : "";
        if (!name.empty() && name[0] == '-')
            name.remove_prefix(1);
        name = name.substr(0, name.find('='));
        if (!name.empty() && !isQtOption(name)) {
            std::fprintf(stderr, "Pelmora: unknown option %s\nTry 'Pelmora --help'.\n", argv[i]);
            return 2;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- the port to connect

std::string portArgument(int argc, char** argv, int& exitCode)
{
    std::string port;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* problem = arg.size() > 1 && arg[0] == '-' ? "unknown option"
                              : !port.empty()                 ? "one port only, not also"
                                                              : nullptr;
        if (problem) {
            std::fprintf(stderr, "Pelmora: %s %s\nTry 'Pelmora --help'.\n", problem, argv[i]);
            exitCode = 2;
            return {};
        }
        port = arg;
    }
    return port;
}

} // namespace options
