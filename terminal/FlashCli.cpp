/*
 * Carries out a scan or an update without a window, from a parsed request to an exit code. The hex
 * file is checked first, then the port list is built and handed to a Flasher, which gets its lines
 * and exchanges from two factories and works inside the Qt event loop until it signals finished.
 * Signals are turned into ordinary events through a pipe, so an interrupt cancels the boards from
 * the loop and not from the handler. The results are read from the Flasher only after the loop has
 * ended.
 */
#include "FlashCli.h"

#include "FileRead.h"
#include "FlashExchange.h"
#include "FlashLink.h"
#include "Framing.h"
#include "HexImage.h"
#include "IniFile.h"
#include "Link.h"
#include "PortInfo.h"
#include "PortNames.h"
#include "Settings.h"
#include "SettingsLocation.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace flash {

namespace {

std::string realDevice(const std::string& path)
{
    // A path that cannot be resolved is returned unchanged.
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The ports to try, each device once: --all's COM names, then the named ones.
std::vector<Port> portsFor(const Request& r, const std::string& portsBase)
{
    std::vector<Port> out;
    const auto add = [&out](Port p) {
        // An empty device never counts as a duplicate, so several names that resolve to nothing
        // all stay in the list.
        for (const Port& o : out)
            if (!p.device.empty() && o.device == p.device)
                return;
        out.push_back(std::move(p));
    };
    if (r.all || r.ports.empty())
        for (const platform::PortInfo& p : platform::listPorts(portsBase))
            if (!p.broken) // a ports/ entry that points nowhere has no board behind it
                add({p.name, p.device});
    for (const std::string& name : r.ports) {
        const std::string path = platform::resolvePortName(name, portsBase);
        add({name, path.empty() ? std::string() : realDevice(path)});
    }
    return out;
}

// SIGINT, SIGTERM and SIGHUP reach the event loop through a pipe; a second one ends at once.
int signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    // Only write and signal are called here, as both may be used in a signal handler. Restoring
    // the default action is what lets a repeat of the same signal end the process.
    const unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(signalPipe[1], &b, 1);
    std::signal(sig, SIG_DFL);
}

std::string usbText(const std::string& device)
{
    platform::PortInfo p;
    p.usb = platform::usbInfo(device);
    return platform::portLine(p);
}

} // namespace

// Returns 0 on success, 1 if some board was not updated, 2 if none was found or answered, 3 if the
// file was turned down, and 128 plus the signal number after an interrupt, so Ctrl-C (SIGINT, 2)
// gives 130.
int runCommandLine(const Request& r, const std::string& programPath, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("Pelmora");
    ProgramPath = programPath; // where the links find the ports folder

    const platform::SettingsLocation where = platform::settingsLocation(programPath);
    core::RS232C settings;
    core::DownloadSettings download;
    core::readSettings(platform::IniFile(where.readFile), settings, download);

    ExchangeSettings exchange;
    if (!r.scan) {
        // The file is checked before any board is touched; each board's exchange then
        // reads it as it sends it, as the window's does.
        std::string data, why;
        if (!platform::readRegularFile(r.file, data, &why)) {
            std::fprintf(stderr, "Pelmora: %s: %s\n", r.file.c_str(), why.c_str());
            return 3;
        }
        exchange.file = {r.file, core::scanHexImage(data).erasePages, core::unsendableReason(data)};
        // This refusal is final: --force is consulted only for the problems checkHexImage finds
        // below.
        if (const auto refused = core::DownloadExchange::refusalFor(exchange.file)) {
            std::fprintf(stderr, "Pelmora: %s: %s\n", r.file.c_str(), refused->c_str());
            return 3;
        }
        if (const auto problem = core::checkHexImage(data)) {
            std::fprintf(stderr, "Pelmora: %s: %s\n", r.file.c_str(), problem->c_str());
            if (!r.force) {
                std::fputs("Pelmora: nothing was sent; --force sends the file as it is\n", stderr);
                return 3;
            }
        }
    }

    std::vector<Port> ports = portsFor(r, where.portsBase);
    // The request's value wins; otherwise the stored one counts, raised to at least 1, so a stored
    // 0 becomes 1.
    exchange.ackLines = r.ack > 0 ? r.ack : std::max(download.AckLno, 1);
    exchange.framingBytes = core::headerBytes(settings.SendHead).size() +
                            core::delimiterBytes(settings.SendDlmt).size();
    exchange.lineBitRate = core::lineBaudRate(settings.BaudRate);
    Report report(r.json);
    Factories make;
    // Both factories hold local variables by reference, so settings and exchange must outlive
    // every call to them. They are declared before flasher and therefore destroyed after it.
    make.line = [&settings](const Port& p) { return makeLinkLine(p, settings); };
    make.exchange = [&exchange](ExchangeSink& sink) { return makeExchange(sink, exchange); };
    Flasher flasher(ports, make, report, r.scan, !r.ports.empty() && !r.all);

    int caught = 0;
    std::unique_ptr<QSocketNotifier> interrupts;
    // The handlers are installed only once the pipe exists; if it cannot be made, the signals keep
    // their default action. The non-blocking flag lets the read loop below stop when the pipe is
    // empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        interrupts = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(interrupts.get(), &QSocketNotifier::activated, &flasher, [&] {
            unsigned char b = 0;
            while (::read(signalPipe[0], &b, 1) == 1)
                if (!caught)
                    caught = b;
            flasher.cancelAll();
        });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGHUP, onSignal); // the shell's window closed: as Ctrl-C
    }
    // A reader of the output that goes away (| head) must not end updates mid-file.
    std::signal(SIGPIPE, SIG_IGN);
    QObject::connect(&flasher, &Flasher::finished, &app, &QCoreApplication::quit);
    flasher.run();
    app.exec();
    // Nothing drains the pipe after the loop has ended, so the default actions return and a signal
    // during the final report ends the program.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);

    if (r.scan) {
        for (const auto& [p, id] : flasher.answered())
            report.scanned(p, id, usbText(p.device));
        if (flasher.answered().empty())
            std::fputs("Pelmora: no board answered\n", stderr);
        // An interrupt outranks the result, even if boards had already answered.
        return caught ? 128 + caught : flasher.answered().empty() ? 2 : 0;
    }
    const auto failed = flasher.notUpdated();
    // With 3 boards completed and 1 failed, the summary counts 4 and the exit code is 1.
    const int boards = flasher.completed() + int(failed.size());
    // An interrupted run skips this branch, since finding no board then proves nothing, and ends
    // with the signal's code below.
    if (flasher.found() == 0 && !caught) {
        if (!failed.empty())
            report.summary(boards, failed);
        std::fputs("Pelmora: no board found\n", stderr);
        return 2;
    }
    report.summary(boards, failed);
    if (caught)
        return 128 + caught;
    return failed.empty() ? 0 : 1;
}

} // namespace flash
