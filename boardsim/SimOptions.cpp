/*
 * Turns the command line into an Options object and holds the help text. parseOptions splits each
 * argument into name and value, looks the name up in a table and lets that entry's handler check
 * the value. Settings of the program itself go straight into Options, while board settings are
 * queued as functions on a BoardConfig. Options::apply runs these later in command-line order, so
 * for a plain setting the last option given wins. The first bad argument ends parsing with a
 * message.
 */
#include "SimOptions.h"

#include "SimState.h"

#include <charconv>
#include <optional>

namespace boardsim {

namespace {

// None refuses a value, Required takes it after '=' or from the next argument, and Optional takes
// it only after '='. So "--noise 100" means the default noise followed by a stray "100", which is
// an error.
enum class Arg { None, Required, Optional };

// Reads a decimal number within minValue..maxValue, both ends included. from_chars skips no white
// space and takes no plus sign, so " 5" and "+5" are refused, and a number too large for int is
// reported through ec instead of wrapping.
std::optional<int> toInt(std::string_view s, int minValue, int maxValue)
{
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // p must have reached the end of the text, otherwise "12x" would pass as 12.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < minValue || v > maxValue)
        return std::nullopt;
    return v;
}

// Upper limit for numbers without a tighter one of their own; as milliseconds it is a little under
// 28 hours.
constexpr int kBig = 100'000'000;

} // namespace

// Joins the option list, the control commands that Board describes itself, and the remaining
// commands with the message formats. The defaults quoted here are plain text and do not follow the
// option table, so a change in parseOptions has to be repeated here.
std::string usageText()
{
    std::string s =
        "Usage: boardsim --link PATH [options]\n"
        "       boardsim --device PATH [options]\n"
        "       boardsim --write-firmware FILE [board options]\n"
        "       boardsim --flash-file FILE [options]\n"
        "A virtual VMA/VMB receiver relay board with its firmware loader, on a\n"
        "pseudo-terminal. It serves until SIGTERM, SIGINT, SIGHUP or the control\n"
        "command \"quit\"; end of standard input ends it only with --exit-on-eof.\n"
        "\n"
        "Line:\n"
        "  --link PATH           create a pseudo-terminal and a symlink PATH to its slave\n"
        "                        (a stale symlink there is replaced; removed at exit)\n"
        "  --device PATH         serve an existing device instead\n"
        "  --ready-file PATH     written (slave path inside) once the link exists;\n"
        "                        removed at exit\n"
        "  --line-speed BPS      every byte takes 10 bit times, both directions\n"
        "  --replug-after MS     put the cable back MS after every hang-up\n"
        "\n"
        "Board:\n"
        "  --model VMA|VMB       4 or 16 outputs (default VMB)\n"
        "  --fw-version TEXT     identification \"<MODEL>-EnOcean-C Ver.TEXT\" (200718)\n"
        "  --version-text TEXT   the whole identification message\n"
        "  --loader-text TEXT    the whole loader announcement\n"
        "                        (default \"<MODEL>-EnOcean-C -Loader Ver.1.00\")\n"
        "  --register OUT=ID     register device ID (e.g. 0x0412ABCD) to output OUT\n"
        "                        (1..16), repeatable\n"
        "  --outmode FFFF[,MS]   invert, momentary, radio, pulse as 0/1, pulse time ms\n"
        "                        (default 0000,030)\n"
        "  --no-firmware         no valid application: a reset stays in the loader\n"
        "  --no-boot-blank       no empty line before the loader announcement\n"
        "  --loader-wait MS      how long the loader waits for ErasePage (500)\n"
        "  --flash-timing        erase 20 ms a page, write 80 us a byte\n"
        "  --erase-ms MS         erase time per 1024-byte page\n"
        "  --write-us US         write time per data byte\n"
        "  --state FILE          load and save model, version, registrations, output\n"
        "                        mode and firmware validity (options override it)\n"
        "  --image-out BASE      write the flashed image to BASE.bin and BASE.hex when\n"
        "                        a download completes and at exit\n"
        "\n"
        "Faults:\n"
        "  --silent              send nothing at all\n"
        "  --echo                echo every received byte\n"
        "  --dot-ack             acknowledge with \".\" lines instead of empty ones\n"
        "  --ack-drop K          leave out acknowledgement K (0 = the one for AckLno,\n"
        "                        1 = after line n, 2 = after line 2n ...), repeatable\n"
        "  --ack-delay K:MS      send acknowledgement K MS late, repeatable\n"
        "  --error-at-line K     report \"Flash write error at line K\" for HEX line K\n"
        "  --error-on-erase[=P]  report \"Flash erase error (page P)\" (P from 0,\n"
        "                        default 0)\n"
        "  --hangup-at-line K    pull the cable after HEX line K\n"
        "                        (these four fire once each, so that the next update\n"
        "                        goes through)\n"
        "  --noise[=N]           N random bytes and CR LF at every start (default 64)\n"
        "  --long-line[=N]       an N-byte line at every start (default 5000)\n"
        "  --unknown-reply TEXT  answer unknown commands with TEXT (default: nothing)\n"
        "  --seed N              seed of the noise\n"
        "\n"
        "Tools (each runs and exits; --model, --fw-version and the timing options\n"
        "apply):\n"
        "  --write-firmware FILE write a small firmware image as Intel HEX that\n"
        "                        identifies itself as \"<MODEL>-EnOcean-C Ver.<fw>\"\n"
        "                        once flashed (--fw-version default 200801 here)\n"
        "  --flash-file FILE     update a virtual board with FILE by an ideal terminal\n"
        "                        and print the pages, the lines sent, the erase and\n"
        "                        transfer times (the floor for a real terminal at the\n"
        "                        same line speed) and the identification afterwards;\n"
        "                        with --image-out, write the flash it leaves; exit 1\n"
        "                        with \"error: ...\" when the loader refuses the file\n"
        "  --ack-lines N         acknowledgement line count for --flash-file (15)\n"
        "  --pages N             erase page count for --flash-file (default: the\n"
        "                        pages the file writes)\n"
        "  --send-head NONE|STX|SOH        framing of every line sent by --flash-file\n"
        "  --send-delimiter CRLF|CR|LF|ETX (default NONE and CRLF)\n"
        "\n"
        "Control and records:\n"
        "  --do CMD              run control command CMD at start, repeatable\n"
        "  --no-stdin            do not read control commands from standard input\n"
        "  --exit-on-eof         end when standard input ends\n"
        "  --transcript FILE     every message both ways with time stamps; - = stderr\n"
        "  -h, --help            this text\n"
        "  -V, --version         the version, then exit\n"
        "\n"
        "Control commands (standard input or --do, one a line; replies on stdout:\n"
        "\"ok\", \"error: ...\", or text; the first line on stdout is\n"
        "\"ready LINK -> SLAVE\" once the line is up):\n";
    // The literal above ends with the heading of the command list, so the board's commands have to
    // follow it directly.
    s += Board::controlHelp();
    s += "  hangup              pull the cable (the terminal sees POLLHUP)\n"
         "  plug                put it back (new pseudo-terminal, same link)\n"
         "  sleep MS            hold the following control commands MS\n"
         "  image [BASE]        write the flash image now\n"
         "  quit                end\n"
         "  help                list the control commands\n"
         "\n"
         "Board messages (each ended by CR LF):\n"
         "  <MODEL>-EnOcean-C Ver.200718          answer to Ver (nothing is sent unasked)\n"
         "  OUT:03 0x0412ABCD / OUT:03 FFFF-FFFF  registration of output 3\n"
         "  OUTMODE:0000,030                      invert momentary radio pulse, ms\n"
         "  OUTPORT:0F (VMA) / OUTPORT:8001 (VMB) outputs on, bit 0 = output 1\n"
         "  After Reset: an empty line, the loader announcement, and after the loader\n"
         "  wait the identification, OUT: for every output, OUTMODE:, OUTPORT:.\n"
         "  Loader: Erase Page No.000 ..., Please send [.hex] file, empty-line\n"
         "  acknowledgements, errors containing \"error\". An image that holds\n"
         "  \"<MODEL>-EnOcean-C Ver.<fw>\" identifies the board so once flashed.\n"
         "\n"
         "Transcript lines: SECONDS DIR TEXT [# COMMENT], DIR '<' from the terminal,\n"
         "'>' to it, '-' note, '#' control; bytes outside ASCII as \\xNN.\n";
    return s;
}

// Reads argv from index 1 and stops at the first problem. What earlier options have stored in o
// stays there on failure, so use o only after a true result. error may be null.
bool parseOptions(int argc, const char* const* argv, Options& o, std::string* error)
{
    // One row of the table, with the name written without its leading dashes. A handler that
    // returns false makes the loop below report a bad value.
    struct OptionDef {
        const char* name;
        Arg arg;
        std::function<bool(const std::string&)> handle; // false: bad value
    };
    // The queued functions outlive this call, as they stay in o.edits until apply runs. They must
    // hold their values by copy; a reference to v or to another local would dangle.
    auto edit = [&o](std::function<void(BoardConfig&)> f) { o.edits.push_back(std::move(f)); };
    // Builds the handler for a whole-number option. The range is checked at once, so a bad number
    // is reported while parsing, and only the store into BoardConfig is deferred. Capturing edit
    // by reference works because the handlers live no longer than this function.
    auto intOpt = [&edit](int minValue, int maxValue, auto setter) {
        return [=, &edit](const std::string& v) {
            auto n = toInt(v, minValue, maxValue);
            if (!n)
                return false;
            edit([setter, n](BoardConfig& c) { setter(c, *n); });
            return true;
        };
    };
    auto flag = [&edit](auto setter) {
        return [=, &edit](const std::string&) {
            edit(setter);
            return true;
        };
    };

    // A new option needs a row here and its lines in usageText. Names have to be unique, because
    // the search below lets the last matching row win.
    const OptionDef defs[] = {
        {"link", Arg::Required,
         [&](const std::string& v) {
             // The value is stored before it is checked; an empty one makes parsing fail as a
             // whole.
             o.link = v;
             return !v.empty();
         }},
        {"device", Arg::Required,
         [&](const std::string& v) {
             o.device = v;
             return !v.empty();
         }},
        {"ready-file", Arg::Required,
         [&](const std::string& v) {
             // An empty path is accepted and equals the field's default, so "--ready-file=" undoes
             // an earlier one.
             o.readyFile = v;
             return true;
         }},
        {"state", Arg::Required,
         [&](const std::string& v) {
             o.statePath = v;
             return true;
         }},
        {"transcript", Arg::Required,
         [&](const std::string& v) {
             o.transcript = v;
             return true;
         }},
        {"image-out", Arg::Required,
         [&](const std::string& v) {
             o.imageOut = v;
             return true;
         }},
        {"do", Arg::Required,
         [&](const std::string& v) {
             o.commands.push_back(v);
             return true;
         }},
        {"write-firmware", Arg::Required,
         [&](const std::string& v) {
             o.writeFirmware = v;
             return !v.empty();
         }},
        {"flash-file", Arg::Required,
         [&](const std::string& v) {
             o.flashFile = v;
             return !v.empty();
         }},
        {"ack-lines", Arg::Required,
         [&](const std::string& v) {
             auto n = toInt(v, 1, 99999);
             o.ackLines = n.value_or(0);
             return n.has_value();
         }},
        {"pages", Arg::Required,
         [&](const std::string& v) {
             // 0 is refused although it is the default: leaving the option out is the way to ask
             // for the pages the file needs.
             auto n = toInt(v, 1, kMaxPages);
             o.pages = n.value_or(0);
             return n.has_value();
         }},
        {"send-head", Arg::Required,
         [&](const std::string& v) {
             // NONE and an unknown word both give an empty head; the return below tells them
             // apart.
             o.sendHead = v == "STX" ? "\x02" : v == "SOH" ? "\x01" : "";
             return v == "NONE" || v == "STX" || v == "SOH";
         }},
        {"send-delimiter", Arg::Required,
         [&](const std::string& v) {
             // The last branch catches ETX and also unknown words, which the return below then
             // refuses.
             o.sendDelimiter = v == "CRLF" ? "\r\n" : v == "CR" ? "\r" : v == "LF" ? "\n" : "\x03";
             return v == "CRLF" || v == "CR" || v == "LF" || v == "ETX";
         }},
        {"no-stdin", Arg::None, [&](const std::string&) { return o.noStdin = true; }},
        {"exit-on-eof", Arg::None, [&](const std::string&) { return o.exitOnEof = true; }},
        {"help", Arg::None, [&](const std::string&) { return o.help = true; }},
        {"version", Arg::None, [&](const std::string&) { return o.version = true; }},
        {"replug-after", Arg::Required,
         [&](const std::string& v) {
             // 0 is a valid delay, so the default of -1 is what differs from every value that can
             // be given.
             auto n = toInt(v, 0, kBig);
             o.replugAfterMs = n.value_or(-1);
             return n.has_value();
         }},
        {"model", Arg::Required,
         [&](const std::string& v) {
             // Without this test, any word other than VMA, "vma" included, would select VMB in the
             // choice below.
             if (v != "VMA" && v != "VMB")
                 return false;
             const Model m = v == "VMA" ? Model::VMA : Model::VMB;
             edit([m](BoardConfig& c) { c.model = m; });
             return true;
         }},
        {"fw-version", Arg::Required,
         [&](const std::string& v) {
             edit([v](BoardConfig& c) { c.fwVersion = v; });
             return true;
         }},
        {"version-text", Arg::Required,
         [&](const std::string& v) {
             // An empty text is refused; formatState treats an empty versionText as not set and
             // writes no line for it.
             edit([v](BoardConfig& c) { c.versionText = v; });
             return !v.empty();
         }},
        {"loader-text", Arg::Required,
         [&](const std::string& v) {
             edit([v](BoardConfig& c) { c.loaderText = v; });
             return !v.empty();
         }},
        {"register", Arg::Required,
         [&](const std::string& v) {
             // The split is at the first '=', as in the main loop, so "--register=3=0x0412ABCD"
             // arrives here as "3=0x0412ABCD" and sets output 3, which is index 2.
             const auto eq = v.find('=');
             if (eq == std::string::npos)
                 return false;
             // Outputs count from 1, and the limit of 16 keeps the index within the array. It
             // holds for both models, since the model may still change through a later option.
             auto out = toInt(std::string_view(v).substr(0, eq), 1, 16);
             auto id = parseDeviceId(std::string_view(v).substr(eq + 1));
             if (!out || !id)
                 return false;
             // The captured o is the output number and hides the Options object of the same name.
             edit([o = *out, id = *id](BoardConfig& c) { c.registered[o - 1] = id; });
             return true;
         }},
        {"outmode", Arg::Required,
         [&](const std::string& v) {
             // This first pass works on a throwaway object and only checks the text, so that an
             // error shows up while the command line is read.
             OutputMode probe;
             if (!parseOutputMode(v, probe))
                 return false;
             // The second pass runs on the real mode, because a text without a pulse time keeps
             // the one already there: "0100" over a loaded 250 ms sets momentary and leaves 250.
             edit([v](BoardConfig& c) { parseOutputMode(v, c.mode); });
             return true;
         }},
        {"no-firmware", Arg::None, flag([](BoardConfig& c) { c.firmwareValid = false; })},
        {"no-boot-blank", Arg::None, flag([](BoardConfig& c) { c.bootBlankLine = false; })},
        {"loader-wait", Arg::Required,
         intOpt(0, kBig, [](BoardConfig& c, int n) { c.timing.loaderWaitMs = n; })},
        {"line-speed", Arg::Required,
         intOpt(1, kBig, [](BoardConfig& c, int n) { c.timing.lineBps = n; })},
        {"flash-timing", Arg::None, flag([](BoardConfig& c) {
             // Only times that are still 0 are filled in, so the order of options matters: an
             // earlier "--erase-ms 5" is kept, and a later one replaces the 20. An earlier
             // "--erase-ms 0" counts as not set.
             if (!c.timing.eraseMsPerPage)
                 c.timing.eraseMsPerPage = 20;
             // At 80 us a byte, a full page of 1024 bytes takes 81.92 ms.
             if (!c.timing.writeUsPerByte)
                 c.timing.writeUsPerByte = 80;
         })},
        {"erase-ms", Arg::Required,
         intOpt(0, 60000, [](BoardConfig& c, int n) { c.timing.eraseMsPerPage = n; })},
        {"write-us", Arg::Required,
         intOpt(0, 1000000, [](BoardConfig& c, int n) { c.timing.writeUsPerByte = n; })},
        {"silent", Arg::None, flag([](BoardConfig& c) { c.faults.silent = true; })},
        {"echo", Arg::None, flag([](BoardConfig& c) { c.faults.echo = true; })},
        {"dot-ack", Arg::None, flag([](BoardConfig& c) { c.faults.dotAck = true; })},
        {"ack-drop", Arg::Required,
         intOpt(0, kBig, [](BoardConfig& c, int n) { c.faults.ackDrop.insert(n); })},
        {"ack-delay", Arg::Required,
         [&](const std::string& v) {
             // "2:250" makes acknowledgement 2 late by 250 ms. Giving the same K again replaces
             // its delay, while another K gets an entry of its own.
             const auto colon = v.find(':');
             if (colon == std::string::npos)
                 return false;
             auto k = toInt(std::string_view(v).substr(0, colon), 0, kBig);
             auto ms = toInt(std::string_view(v).substr(colon + 1), 0, 600000);
             if (!k || !ms)
                 return false;
             edit([k = *k, ms = *ms](BoardConfig& c) { c.faults.ackDelayMs[k] = ms; });
             return true;
         }},
        {"error-at-line", Arg::Required,
         intOpt(1, kBig, [](BoardConfig& c, int n) { c.faults.errorAtLine = n; })},
        {"error-on-erase", Arg::Optional,
         [&](const std::string& v) {
             // Both "--error-on-erase" and "--error-on-erase=" arrive as an empty value and mean
             // page 0. Pages count from 0, so the highest is kMaxPages - 1, that is 127.
             auto p = v.empty() ? std::optional<int>(0) : toInt(v, 0, kMaxPages - 1);
             if (!p)
                 return false;
             edit([p = *p](BoardConfig& c) { c.faults.errorOnErasePage = p; });
             return true;
         }},
        {"hangup-at-line", Arg::Required,
         intOpt(1, kBig, [](BoardConfig& c, int n) { c.faults.hangupAtLine = n; })},
        {"noise", Arg::Optional,
         [&](const std::string& v) {
             // A given count has to lie within 1..1048576; only a missing one becomes 64.
             auto n = v.empty() ? std::optional<int>(64) : toInt(v, 1, 1 << 20);
             if (!n)
                 return false;
             edit([n = *n](BoardConfig& c) { c.faults.bootNoise = n; });
             return true;
         }},
        {"long-line", Arg::Optional,
         [&](const std::string& v) {
             auto n = v.empty() ? std::optional<int>(5000) : toInt(v, 1, 1 << 20);
             if (!n)
                 return false;
             edit([n = *n](BoardConfig& c) { c.faults.bootLongLine = n; });
             return true;
         }},
        {"unknown-reply", Arg::Required,
         [&](const std::string& v) {
             edit([v](BoardConfig& c) { c.faults.unknownReply = v; });
             return true;
         }},
        {"seed", Arg::Required,
         intOpt(0, 0x7FFFFFFF,
                [](BoardConfig& c, int n) { c.seed = static_cast<std::uint32_t>(n); })},
    };

    // Returns false so that the message can be set and the function left in one statement.
    auto setError = [&](std::string e) {
        if (error)
            *error = std::move(e);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The short forms are rewritten and then checked like the long ones. They cannot be
        // combined: "-hV" is an unexpected argument.
        if (a == "-h")
            a = "--help";
        if (a == "-V")
            a = "--version";
        // rfind from position 0 tests just the prefix. There are no positional arguments, so
        // whatever lacks the two dashes is an error.
        if (a.rfind("--", 0) != 0)
            return setError("unexpected argument: " + a);
        std::string name = a.substr(2), value;
        bool hasValue = false;
        // The value may contain further '=' signs. It is copied out before name is shortened,
        // since both come from the same string. hasValue is kept apart from an empty value, so
        // "--echo=" is refused while "--echo" is accepted.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        const OptionDef* def = nullptr;
        for (auto& d : defs)
            if (name == d.name)
                def = &d;
        if (!def)
            return setError("unknown option: --" + name);
        if (def->arg == Arg::None && hasValue)
            return setError("--" + name + " takes no value");
        // The next argument is taken whatever it looks like, so "--link --echo" makes "--echo" the
        // path and does not switch the echo on.
        if (def->arg == Arg::Required && !hasValue) {
            if (i + 1 >= argc)
                return setError("--" + name + " needs a value");
            value = argv[++i];
        }
        if (!def->handle(value))
            return setError("bad value for --" + name + ": " + value);
    }
    // Each test counts as 0 or 1, so the sum is the number of modes chosen: --link together with
    // --device gives 2 and is refused. Help and version need no mode, but a bad option anywhere
    // has already failed in the loop.
    const int modes =
        !o.link.empty() + !o.device.empty() + !o.writeFirmware.empty() + !o.flashFile.empty();
    if (!o.help && !o.version && modes != 1)
        return setError("give one of --link PATH, --device PATH, --write-firmware FILE or "
                        "--flash-file FILE");
    return true;
}

} // namespace boardsim
