#pragma once
// Port names of the board terminal on Linux.
//  - A name containing '/' is a device path and is used as it is.
//  - "COMn" (n = 1..99) goes through the folder "ports" in portsBase (the folder of the
//    settings, SettingsLocation.h) when that folder exists: <portsBase>/ports/COMn
//    (normally a symlink to a device).
//  - Without that folder, COM1, COM2, ... are the USB serial devices: /dev/ttyACM* in
//    numeric order, then /dev/ttyUSB* in numeric order. On-board UARTs (ttyS*) are
//    never used for a COM name.
//  - Anything else resolves to "" (no device).
#include <string>
#include <vector>

namespace platform {

std::string resolvePortName(const std::string& name, const std::string& portsBase,
                            const std::string& devRoot = "/dev");

// The USB serial devices in COM order (index 0 is COM1).
std::vector<std::string> usbSerialDevices(const std::string& devRoot = "/dev");

} // namespace platform
