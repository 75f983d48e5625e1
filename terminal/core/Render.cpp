#include "Render.h"

namespace core {

void renderMessage(const std::uint8_t* bytes, std::size_t length, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto control = [](std::uint8_t b) { return b < 0x20 || b == 0x7F; };
    bool afterControl = false;
    std::size_t i = 0;
    while (i < length) {
        if (control(bytes[i])) {
            const std::uint8_t b = bytes[i++];
            const char code[] = {' ', kHex[b >> 4], kHex[b & 0x0F], 'h'};
            out.append(code, sizeof code);
            afterControl = true;
            continue;
        }
        // Board text comes in runs of printable bytes; copy each run at once.
        std::size_t end = i;
        while (end < length && !control(bytes[end]))
            ++end;
        if (afterControl) {
            out += ' ';
            afterControl = false;
        }
        out.append(reinterpret_cast<const char*>(bytes + i), end - i);
        i = end;
    }
}

std::string renderMessage(const std::uint8_t* bytes, std::size_t length)
{
    std::string out;
    out.reserve(length + 8); // room for the usual CR LF as " 0Dh 0Ah"
    renderMessage(bytes, length, out);
    return out;
}

} // namespace core
