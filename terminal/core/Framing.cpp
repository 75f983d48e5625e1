#include "Framing.h"

#include "Text.h"

namespace core {

std::string headerBytes(std::string_view h)
{
    if (h == "SOH")
        return "\x01";
    if (h == "STX")
        return "\x02";
    return {};
}

std::string delimiterBytes(std::string_view d)
{
    if (d == "ETX")
        return "\x03";
    if (d == "CR")
        return "\x0D";
    if (d == "LF")
        return "\x0A";
    if (d == "CRLF")
        return "\x0D\x0A";
    if (d.substr(0, 2) == "0x") {
        // The whole text as an integer, modulo 256; not a number gives 0x00.
        const int v = strToIntDef(d, 0);
        return std::string(1, static_cast<char>(static_cast<unsigned>(v) & 0xFF));
    }
    // Offered by the setup dialogs under these names: the ASCII codes they stand for.
    if (d == "ACK")
        return "\x06";
    if (d == "NAK")
        return "\x15";
    return {};
}

std::string frame(std::string_view text, std::string_view head, std::string_view dlmt)
{
    std::string out = headerBytes(head);
    out.append(text);
    out += delimiterBytes(dlmt);
    return out;
}

} // namespace core
