// Firmware files through the erase page scan, the line walk with its per-line facts and
// the record check, as the download window runs them on a chosen file.
#include "HexImage.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // With an odd first byte the rest is mapped onto the characters of HEX text, so that
    // records, checksums and line ends come up far more often than in raw bytes.
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        static const char kHex[] = ":0123456789ABCDEF0000\r\n\r";
        for (char& c : bytes)
            c = kHex[static_cast<unsigned char>(c) % (sizeof kHex - 1)];
    }
    const core::HexScan scan = core::scanHexImage(bytes);
    if (scan.erasePages < 1 || scan.erasePages > 128)
        std::abort();
    core::HexLineWalker walk(bytes);
    core::HexLine line;
    core::HexAddressText panel;
    std::size_t last = 0;
    int lines = 0;
    while (walk.next(line)) {
        // Lines move forward through the data and never reach past it.
        if (line.end > bytes.size() || line.end < last || line.number != ++lines)
            std::abort();
        last = line.end;
        panel.take(core::hexLineFacts(line.text));
    }
    const auto problem = core::checkHexImage(bytes);
    if (problem && problem->empty())
        std::abort();
    return 0;
}
