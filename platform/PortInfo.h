#pragma once
// Which device each COM name stands for: the port listing and the setup dialog's tooltips.
//
//  - listPorts() goes through COM1..COM99 by the rule of PortNames.h and keeps every name
//    that resolves to a device present now, the device as its real path (links followed)
//    and the link in <dev>/serial/by-id naming it, which lasts from one plug-in to the
//    next. A ports/ entry that dangles or loops is kept as broken, with the link's
//    target; one that names a folder is left out.
//  - For a USB device the vendor and product IDs and the product and serial strings come
//    from sysfs (class/tty/<kernel name>/device, then up to the USB device). Each may be
//    empty: no such attribute, no USB device, unplugged while being read.
//  - Strings from a device are outside input and come back printable: control characters
//    (C0, DEL, C1) and the bytes of malformed UTF-8 become '?'.
//  - Lines put the fields that are not empty after one another, two blanks apart:
//    "COM1  /dev/ttyACM0  /dev/serial/by-id/usb-..-if02  04d8:00dd  MCP2221 ...  0001234567";
//    a broken entry: "COM4  /dev/ttyACM7  (broken link)".
//
// sysfs and /dev are read at /sys and /dev; the variables PLATFORM_SYSFS_ROOT and
// PLATFORM_DEV_ROOT move them to a fake tree, for tests only.
#include <string>
#include <vector>

namespace platform {

struct DeviceRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    static DeviceRoots fromEnvironment();
};

struct UsbInfo {
    std::string vendorId, productId, product, serial;
};

struct PortInfo {
    std::string name;       // "COM1"
    std::string device;     // "/dev/ttyACM0"; for a broken entry, where it points
    std::string stableLink; // "/dev/serial/by-id/usb-...", or "" when none names it
    UsbInfo usb;
    bool broken = false;
};

// portsBase: the folder whose "ports" holds the COM links (SettingsLocation::portsBase).
std::vector<PortInfo> listPorts(const std::string& portsBase,
                                const DeviceRoots& roots = DeviceRoots::fromEnvironment());

// What sysfs says about the device at path (a link to it will do).
UsbInfo usbInfo(const std::string& path, const DeviceRoots& roots = DeviceRoots::fromEnvironment());

// The device's line without a COM name, "/dev/ttyACM0  04d8:00dd  ...": the tooltip of a
// port. Empty when nothing is at path.
std::string deviceDescription(const std::string& path,
                              const DeviceRoots& roots = DeviceRoots::fromEnvironment());

// The link in <dev>/serial/by-id that names the device at path; "" when there is none.
std::string stableLink(const std::string& path,
                       const DeviceRoots& roots = DeviceRoots::fromEnvironment());

// The listing's line for one port.
std::string portLine(const PortInfo& port);

} // namespace platform
