// The field parsers of board messages and typed boxes on arbitrary text: the fixed
// positions never read past the text, and numbers keep their documented ranges.
#include "Protocol.h"
#include "Text.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto n = core::strToInt(text); n && core::strToIntDef(text, *n ^ 1) != *n)
        std::abort();
    for (std::size_t pos : {std::size_t(0), std::size_t(1), std::size_t(5), size, size + 1})
        for (std::size_t len : {std::size_t(0), std::size_t(2), size, std::size_t(-1)}) {
            const std::string_view part = core::copy(text, pos, len);
            if (part.size() > len || part.size() > size ||
                (!part.empty() && (part.data() < text.data() ||
                                   part.data() + part.size() > text.data() + text.size())))
                std::abort();
        }
    const int out = core::outNumber(text);
    if (out < -9 || out > 99) // two characters: "-9" .. "99"
        std::abort();
    const core::OutMode mode = core::outMode(text);
    (void)mode;
    if (core::outPortMask(text, 1) > 0xFF || core::outPortMask(text, 2) > 0xFFFF)
        std::abort();
    if (core::pulseTimeFromBox(text) < 5)
        std::abort();
    if (size >= 1) {
        const int v = static_cast<int>(data[0]) - 128;
        if (core::strToInt(core::zeroPad(v, data[0] % 6)) != v)
            std::abort();
    }
    return 0;
}
