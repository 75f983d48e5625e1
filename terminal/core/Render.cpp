#include "Render.h"

namespace core {

void renderMessage(const std::uint8_t* bytes, std::size_t length, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    bool afterControl = false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x20 || b == 0x7F) {
            out += ' ';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
            out += 'h';
            afterControl = true;
        } else {
            if (afterControl) {
                out += ' ';
                afterControl = false;
            }
            out += static_cast<char>(b);
        }
    }
}

std::string renderMessage(const std::uint8_t* bytes, std::size_t length)
{
    std::string out;
    out.reserve(length);
    renderMessage(bytes, length, out);
    return out;
}

} // namespace core
