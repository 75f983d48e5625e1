/*
 * Turns COM names and device paths into port records and display lines, using symlinks, stat and
 * sysfs. Paths are first reduced to their real path, and both the sysfs lookup and the by-id
 * search work from that, so a link and its target give the same answer. Nothing is cached: each
 * call reads the file system again, and a device that vanishes between two steps shows up as an
 * empty field or a skipped entry. Failures come back as empty values, not as errors.
 */
#include "PortInfo.h"

#include "PortNames.h"
#include "TextCodec.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The path with every link followed, or "" when it names nothing (dangling, a loop).
std::string realPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// stat() follows links, so a dangling link counts as absent.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string printable(std::string s)
{
    const bool utf8 = isValidUtf8(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
            s[i] = '?';
        } else if (c == 0xC2 && i + 1 < s.size() &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) { // U+0080..U+009F
            // Two bytes shrink to one, and the loop goes on with the byte behind the '?': C2 85 41
            // becomes "?A".
            s.replace(i, 2, "?");
        }
    }
    return s;
}

// One sysfs attribute, without its line end; "" when it cannot be read.
std::string attribute(const std::string& dir, const char* name)
{
    const int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return {};
    std::string s(buf, std::size_t(n));
    // The line end has to go before printable() runs, which would turn it into a visible '?'.
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return printable(std::move(s));
}

void append(std::string& line, const std::string& field)
{
    // Skipping empty fields here lets callers append everything they have without leaving a double
    // gap.
    if (field.empty())
        return;
    if (!line.empty())
        line += "  ";
    line += field;
}

std::string usbFields(const UsbInfo& usb)
{
    std::string s;
    // The IDs are shown as a pair or not at all; half a pair would be ambiguous.
    if (!usb.vendorId.empty() && !usb.productId.empty())
        append(s, usb.vendorId + ":" + usb.productId);
    append(s, usb.product);
    append(s, usb.serial);
    return s;
}

} // namespace

DeviceRoots DeviceRoots::fromEnvironment()
{
    DeviceRoots r;
    // A variable that is set but empty counts as unset and keeps the default root.
    if (const char* s = std::getenv("PLATFORM_SYSFS_ROOT"); s && *s)
        r.sys = s;
    if (const char* d = std::getenv("PLATFORM_DEV_ROOT"); d && *d)
        r.dev = d;
    return r;
}

UsbInfo usbInfo(const std::string& path, const DeviceRoots& roots)
{
    UsbInfo info;
    const std::string device = realPath(path);
    // The root is resolved too, because the climb below compares it as a prefix with a resolved
    // path.
    const std::string sys = realPath(roots.sys);
    if (device.empty() || sys.empty())
        return info;
    const std::string kernelName = device.substr(device.rfind('/') + 1);
    std::string dir = realPath(sys + "/class/tty/" + kernelName + "/device");
    // The tty's device is a USB interface (ttyACM) or a port below one (ttyUSB); the IDs
    // and strings belong to the USB device above it.
    for (int up = 0; up < 4 && dir.size() > sys.size() && dir.compare(0, sys.size(), sys) == 0;
         ++up) {
        // The climb looks at four folders at most and ends at the sysfs root. From
        // .../1-1/1-1:1.0/ttyUSB0 it tries the port, then the interface, then finds the IDs in
        // 1-1. When the tty has no device entry, dir is empty and the loop never runs.
        if (exists(dir + "/idVendor") && exists(dir + "/idProduct")) {
            info.vendorId = attribute(dir, "idVendor");
            info.productId = attribute(dir, "idProduct");
            info.product = attribute(dir, "product");
            info.serial = attribute(dir, "serial");
            break;
        }
        dir.erase(dir.rfind('/'));
    }
    return info;
}

std::string stableLink(const std::string& path, const DeviceRoots& roots)
{
    const std::string device = realPath(path);
    const std::string dir = roots.dev + "/serial/by-id";
    std::vector<std::string> names;
    if (device.empty())
        return {};
    // A missing folder just leaves names empty. A dangling entry resolves to "", which cannot
    // match because device is known to be non-empty here.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && realPath(dir + "/" + e->d_name) == device)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    if (names.empty())
        return {};
    std::sort(names.begin(), names.end()); // the same answer every time
    return dir + "/" + names.front();
}

std::vector<PortInfo> listPorts(const std::string& portsBase, const DeviceRoots& roots)
{
    std::vector<PortInfo> ports;
    for (int n = 1; n <= 99; ++n) {
        const std::string name = "COM" + std::to_string(n);
        const std::string path = resolvePortName(name, portsBase, roots.dev);
        const std::string device = realPath(path);
        struct stat st {};
        if (device.empty()) {
            // A link the user made that points nowhere: said, since the user expects it.
            char target[PATH_MAX];
            // An empty path means the name stands for nothing, and readlink() fails on a missing
            // entry; neither is listed. The target is the text stored in the link, not resolved
            // further, and readlink() adds no terminating NUL, so the length must be passed on.
            const ssize_t len = path.empty() ? -1 : ::readlink(path.c_str(), target, sizeof target);
            if (len > 0)
                ports.push_back(
                    {name, printable(std::string(target, std::size_t(len))), {}, {}, true});
            continue;
        }
        if (::stat(device.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue; // gone meanwhile, or no device at all
        ports.push_back({name, device, stableLink(device, roots), usbInfo(device, roots)});
    }
    return ports;
}

std::string deviceDescription(const std::string& path, const DeviceRoots& roots)
{
    // Without USB data the line is the real path alone.
    const std::string device = realPath(path);
    if (device.empty())
        return {};
    std::string s = device;
    append(s, usbFields(usbInfo(device, roots)));
    return s;
}

std::string portLine(const PortInfo& port)
{
    std::string s = port.name;
    append(s, port.device);
    // A broken entry ends here, as listPorts() fills in neither link nor USB data for it.
    if (port.broken) {
        append(s, "(broken link)");
        return s;
    }
    append(s, port.stableLink);
    append(s, usbFields(port.usb));
    return s;
}

} // namespace platform
