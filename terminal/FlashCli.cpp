#include "FlashCli.h"

#include "FlashInterim.h"
#include "FlashLink.h"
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
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace flash {

namespace {

std::string realDevice(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The ports to try, each device once: --all's COM names, then the named ones.
std::vector<Port> portsFor(const Request& r, const std::string& portsBase)
{
    std::vector<Port> out;
    const auto add = [&out](Port p) {
        for (const Port& o : out)
            if (!p.device.empty() && o.device == p.device)
                return;
        out.push_back(std::move(p));
    };
    if (r.all || r.ports.empty())
        for (const platform::PortInfo& p : platform::listPorts(portsBase))
            add({p.name, p.device});
    for (const std::string& name : r.ports) {
        const std::string path = platform::resolvePortName(name, portsBase);
        add({name, path.empty() ? std::string() : realDevice(path)});
    }
    return out;
}

// The whole file, from a regular file only: a FIFO or a device named as the firmware
// must not block the program in open() or read().
bool readFirmware(const std::string& path, std::string& bytes, std::string* why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file";
        ::close(fd);
        return false;
    }
    bytes.clear();
    bytes.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    return true;
}

// Whether any line of the file is a record at all: a file without one has nothing to
// write, and a board must never be erased for it.
bool hasRecords(std::string_view data)
{
    core::HexLineWalker walk(data);
    core::HexLine line;
    while (walk.next(line))
        if (!line.text.empty() && line.text.front() == ':')
            return true;
    return false;
}

// SIGINT and SIGTERM reach the event loop through a pipe; a second one ends at once.
int signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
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

int runCommandLine(const Request& r, const std::string& programPath, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("Pelmora");
    ProgramPath = programPath; // where the links find the ports folder

    const platform::SettingsLocation where = platform::settingsLocation(programPath);
    core::RS232C settings;
    core::DownloadSettings download;
    core::readSettings(platform::IniFile(where.readFile), settings, download);

    auto image = std::make_shared<interim::Image>();
    if (!r.scan) {
        std::string why;
        if (!readFirmware(r.file, image->bytes, &why)) {
            std::fprintf(stderr, "Pelmora: %s: %s\n", r.file.c_str(), why.c_str());
            return 3;
        }
        if (!hasRecords(image->bytes)) {
            std::fprintf(stderr, "Pelmora: %s: no HEX record to write\n", r.file.c_str());
            return 3;
        }
        if (const auto problem = core::checkHexImage(image->bytes)) {
            std::fprintf(stderr, "Pelmora: %s: %s\n", r.file.c_str(), problem->c_str());
            if (!r.force) {
                std::fputs("Pelmora: nothing was sent; --force sends the file as it is\n", stderr);
                return 3;
            }
        }
        image->erasePages = core::scanHexImage(image->bytes).erasePages;
    }

    std::vector<Port> ports = portsFor(r, where.portsBase);
    const int ack = r.ack > 0 ? r.ack : std::max(download.AckLno, 1);
    Report report(r.json);
    Factories make;
    make.line = [&settings](const Port& p) { return makeLinkLine(p, settings); };
    make.exchange = [&](ExchangeSink& sink) {
        return interim::makeExchange(sink, image, ack, settings.BaudRate);
    };
    Flasher flasher(ports, make, report, r.scan, !r.ports.empty() && !r.all);

    int caught = 0;
    std::unique_ptr<QSocketNotifier> interrupts;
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
    }
    QObject::connect(&flasher, &Flasher::finished, &app, &QCoreApplication::quit);
    flasher.run();
    app.exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (r.scan) {
        for (const auto& [p, id] : flasher.answered())
            report.scanned(p, id, usbText(p.device));
        if (flasher.answered().empty())
            std::fputs("Pelmora: no board answered\n", stderr);
        return caught ? 128 + caught : flasher.answered().empty() ? 2 : 0;
    }
    const auto failed = flasher.notUpdated();
    const int boards = flasher.completed() + int(failed.size());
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
