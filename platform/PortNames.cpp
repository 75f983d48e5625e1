/*
 * Maps a port name to a device path in three steps: a path passes through, a COM name goes to the
 * ports folder if there is one, and otherwise it picks by position from a sorted scan of the
 * device folder. Nothing is opened and no state is kept, so the scan reflects what is plugged in
 * at the time of the call.
 */
#include "PortNames.h"

#include <algorithm>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>

namespace platform {

namespace {

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "ttyACM12" with prefix "ttyACM" -> 12; -1 when the rest is not all digits.
long deviceNumber(std::string_view name, std::string_view prefix)
{
    // A name that is only the prefix has no number and is refused as well.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return -1;
    const std::string_view digits = name.substr(prefix.size());
    // Six digits at most keep the sum below far from overflowing a long.
    if (digits.size() > 6)
        return -1;
    long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// 1..99 for "COM1".."COM99", else 0. Written the way the scans produce it: no sign, no
// leading zero, no blanks.
int comNumber(const std::string& name)
{
    if (name.size() < 4 || name.size() > 5 || name.compare(0, 3, "COM") != 0)
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    // Refuses "COM0" and "COM01", so each number has one spelling; "COM12" gives 1, then 12.
    if (name[3] == '0')
        return 0;
    return n;
}

} // namespace

std::vector<std::string> usbSerialDevices(const std::string& devRoot)
{
    // The number comes first in the pair, so sorting puts ttyACM2 before ttyACM10, which sorting
    // by name would not.
    std::vector<std::pair<long, std::string>> acm, usb;
    if (DIR* d = ::opendir(devRoot.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (const long n = deviceNumber(name, "ttyACM"); n >= 0)
                acm.emplace_back(n, name);
            else if (const long m = deviceNumber(name, "ttyUSB"); m >= 0)
                usb.emplace_back(m, name);
        }
        ::closedir(d);
    }
    std::sort(acm.begin(), acm.end());
    std::sort(usb.begin(), usb.end());
    std::vector<std::string> out;
    out.reserve(acm.size() + usb.size());
    for (const auto& group : {&acm, &usb})
        for (const auto& [n, name] : *group)
            out.push_back(joinPath(devRoot, name));
    return out;
}

std::string resolvePortName(const std::string& name, const std::string& portsBase,
                            const std::string& devRoot)
{
    if (name.find('/') != std::string::npos)
        return name;
    const int n = comNumber(name);
    if (n == 0)
        return {};
    const std::string portsDir = joinPath(portsBase, "ports");
    struct stat st {};
    // An existing folder decides alone, even when it is empty: there is no falling back to the
    // scan.
    if (::stat(portsDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return joinPath(portsDir, name); // a missing entry simply fails to open
    const auto devices = usbSerialDevices(devRoot);
    // COM numbers are positions, not kernel numbers: with ttyACM0, ttyACM3 and ttyUSB0 present,
    // COM3 is ttyUSB0. A number past the end gives "".
    return std::size_t(n) <= devices.size() ? devices[std::size_t(n) - 1] : std::string();
}

} // namespace platform
