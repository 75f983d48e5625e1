// The port-info reader over a fake sysfs and /dev that the input lays out: links that
// dangle, loop or leave the tree, attributes of any bytes. Lines come back printable
// whatever the device says.
#include "FuzzTree.h"
#include "PortInfo.h"
#include "TextCodec.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool printable(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    return platform::isValidUtf8(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clearScratch();
    const std::string& root = fuzz::scratch();
    const std::string sys = root + "/sys", dev = root + "/dev", base = root + "/prog";
    fuzz::Bytes in(data, size);
    const unsigned shape = in.byte();
    const unsigned depth = in.byte() % 6;

    fuzz::makeDirs(dev);
    fuzz::makeDirs(base);
    const std::string tty = (shape & 1) ? "ttyUSB0" : "ttyACM0";
    fuzz::putFile(dev + "/" + tty, "");
    // The USB device, then `depth` folders below it down to the tty's device.
    std::string usb = sys + "/devices/pci0000:00/usb1/1-2";
    std::string below = usb;
    for (unsigned i = 0; i < depth; ++i)
        below += "/1-2:1." + std::to_string(i);
    fuzz::makeDirs(below);
    for (const char* attr : {"idVendor", "idProduct", "product", "serial"})
        if (shape & 2)
            fuzz::putFile(usb + "/" + attr, in.text(600));
    fuzz::makeDirs(sys + "/class/tty/" + tty);
    const std::string link = sys + "/class/tty/" + tty + "/device";
    switch ((shape >> 2) & 3) {
    case 0: (void)::symlink(below.c_str(), link.c_str()); break;
    case 1: (void)::symlink(link.c_str(), link.c_str()); break;   // a loop
    case 2: (void)::symlink("/nonexistent", link.c_str()); break; // dangling
    case 3: (void)::symlink("/", link.c_str()); break;            // out of the tree
    }
    if (shape & 16) {
        fuzz::makeDirs(base + "/ports");
        const std::string target = (shape & 32)   ? dev + "/" + tty
                                   : (shape & 64) ? base + "/ports"
                                                  : in.text(40);
        (void)::symlink(target.c_str(), (base + "/ports/COM1").c_str());
        (void)::symlink((base + "/ports/COM2").c_str(), (base + "/ports/COM2").c_str());
    }

    const platform::DeviceRoots roots{sys, dev};
    for (const auto& port : platform::listPorts(base, roots)) {
        if (port.device.empty() || !printable(platform::portLine(port)))
            std::abort();
    }
    const std::string description = platform::deviceDescription(dev + "/" + tty, roots);
    if (!printable(description))
        std::abort();
    return 0;
}
