/*
 * Reads the terminal's command line in three ways. parseFlash() has to be asked first, since
 * handle() refuses --flash and the options that go with it as unknown; when it returns None,
 * handle() either answers and returns an exit code, or returns -1. portArgument() then works on
 * what is left once Qt has removed its own options. No state is kept between the calls: each scans
 * argv from index 1.
 */
#include "Options.h"

#include "D_Main.h"
#include "PortInfo.h"
#include "SettingsLocation.h"

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <iterator>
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
    // Names stand here without dashes and without a value, since handle() strips both before
    // asking. The match is exact: "style" passes, "styles" does not, and a Qt option missing from
    // the list ends the program with status 2.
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

// ---- the updater's command line

constexpr const char* kFlashUsage =
    "\n"
    "Updating boards without a window (no display needed):\n"
    "  Pelmora --flash FILE (--port NAME ... | --all) [--ack N] [--json] [--force]\n"
    "  Pelmora --scan [--port NAME ...] [--json]\n"
    "\n"
    "  --flash FILE  update the firmware of every board named with the Intel HEX FILE,\n"
    "                all side by side; one line per board per event, the outcome with\n"
    "                lines, bytes, seconds and kbit/s, and last the boards not updated\n"
    "  --port NAME   a COM name (COM3) or a device path (/dev/ttyACM0); repeatable\n"
    "  --all         probe every COM name that stands for a device, all at once, and\n"
    "                update every board that answers\n"
    "  --ack N       acknowledgement line count (default: AckLno of the settings)\n"
    "  --json        one JSON object a line instead of text\n"
    "  --force       send a HEX file whose records have errors all the same\n"
    "  --scan        print every board that answers: COM name, device, identification\n"
    "                and USB identity (without --port: every COM name)\n"
    "\n"
    "Exit status of --flash: 0 every board reported \"Completed\"; 1 a board was not\n"
    "updated; 2 wrong use, or no board found; 3 the HEX file has errors (unless\n"
    "--force) or cannot be sent; 128 + the signal when SIGINT or SIGTERM cancelled the\n"
    "updates (each ends at its next line). --scan exits 0 when a board answered, else 2.\n";

bool isFlashOption(std::string_view name)
{
    // One of these, as --name or --name=value, makes parseFlash() claim the whole command line. A
    // new option needs an entry here and a branch in parseFlash(): without the branch it is
    // refused as unknown, without the entry it goes unnoticed when it stands alone.
    static constexpr std::string_view kOwn[] = {"flash", "scan", "port", "all",
                                                "ack",   "json", "force"};
    return std::find(std::begin(kOwn), std::end(kOwn), name) != std::end(kOwn);
}

// Finding no port is an answer too: stdout stays empty, the note goes to stderr and the exit code
// is still 0.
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

// Arguments are judged from left to right and the first one that settles the matter ends the scan:
// "--bogus --help" returns 2, while "--help --bogus" prints the help and returns 0.
int handle(int argc, char** argv, const std::string& programPath)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kFlashUsage, stdout);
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
        // A plain argument, an empty one or a lone dash has left name empty and is passed over; so
        // is the value in "-platform offscreen". A bare "--" becomes empty here.
        if (!name.empty() && name[0] == '-')
            name.remove_prefix(1);
        // "--style=fusion" is "style=fusion" by now and "style" after this cut. Without an equals
        // sign find() gives npos and the whole name stays.
        name = name.substr(0, name.find('='));
        if (!name.empty() && !isQtOption(name)) {
            std::fprintf(stderr, "Pelmora: unknown option %s\nTry 'Pelmora --help'.\n", argv[i]);
            return 2;
        }
    }
    return -1;
}

// Runs over the arguments twice: the first pass only decides whether the command line is for the
// updater, the second fills r and refuses whatever it does not know, Qt's options included. r is
// added to, never reset, and the closing checks read it, so it must arrive fresh; after Error it
// may be partly filled. error must not be null, as fail() writes through it.
FlashParse parseFlash(int argc, char** argv, flash::Request& r, std::string* error)
{
    bool ours = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Help or version anywhere wins over the updater's options, even wrongly used ones, and
        // leaves r untouched.
        if (a == "--help" || a == "-h" || a == "--version" || a == "-V")
            return FlashParse::None;
        // For "--ack=50" find() gives 5, so 3 characters from index 2 make "ack". Without an
        // equals sign npos - 2 is still far beyond the end, and substr() stops where the text
        // does.
        if (a.size() > 2 && a.substr(0, 2) == "--")
            ours = ours || isFlashOption(a.substr(2, a.find('=') - 2));
    }
    if (!ours)
        return FlashParse::None;
    const auto fail = [error](std::string why) {
        *error = std::move(why);
        return FlashParse::Error;
    };
    bool flash = false, ackGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const std::size_t eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        std::string value;
        const bool takesValue = name == "--flash" || name == "--port" || name == "--ack";
        if (takesValue) {
            // The value follows the equals sign, or is the next argument, which ++i consumes so
            // that the loop does not judge it as an option. "--port=COM3" and "--port COM3" come
            // out the same; "--port=" and a last "--port" are errors.
            if (eq != std::string_view::npos)
                value = std::string(a.substr(eq + 1));
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return fail(std::string(name) + " needs a value");
            if (value.empty())
                return fail(std::string(name) + " needs a value");
        } else if (eq != std::string_view::npos) {
            return fail(std::string(name) + " takes no value");
        }
        if (name == "--flash") {
            if (flash)
                return fail("--flash is given twice");
            flash = true;
            r.file = value;
        } else if (name == "--scan") {
            r.scan = true;
        } else if (name == "--port") {
            r.ports.push_back(value);
        } else if (name == "--all") {
            r.all = true;
        } else if (name == "--ack") {
            // strtol() reports overflow through errno and does not clear it on success, hence the
            // reset. Text left at end refuses "12x"; the range refuses "0" and "100000".
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (*end || errno || n < 1 || n > 99999)
                return fail("--ack takes a line count from 1 to 99999, not " + value);
            r.ack = int(n);
            ackGiven = true;
        } else if (name == "--json") {
            r.json = true;
        } else if (name == "--force") {
            r.force = true;
        } else {
            return fail(a.substr(0, 1) == "-" ? "unknown option " + std::string(a)
                                              : "unexpected argument " + std::string(a));
        }
    }
    if (flash && r.scan)
        return fail("--flash and --scan do not go together");
    // Reached with something like "--json" alone, which claimed the command line in the first pass
    // without saying what to do. Past this check exactly one of flash and r.scan is true.
    if (!flash && !r.scan)
        return fail("--port, --all, --ack, --json and --force go with --flash or --scan");
    if (r.scan && (ackGiven || r.force))
        return fail("--ack and --force go with --flash only");
    if (flash && !r.all && r.ports.empty())
        return fail("name the boards to update with --port NAME, or give --all");
    return FlashParse::Ok;
}

// ---------------------------------------------------------------- the port to connect

std::string portArgument(int argc, char** argv, int& exitCode)
{
    // An empty result stands for no port and for bad use alike. exitCode tells them apart and is
    // written only on bad use, so the caller has to set it beforehand.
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
