/*
 * Parses and formats numbers and cuts substrings without throwing on malformed text: a bad number
 * yields nullopt, a position past the end an empty view.
 */
#include "Text.h"

#include <cstdint>

namespace core {

std::optional<int> strToInt(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty or blank input, a lone sign and a bare prefix such as "0x" all end here.
    if (i >= s.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // Checking after every digit keeps v within 32 bits before the next multiplication, so
        // long input cannot overflow it.
        v = v * base + d;
        // Hexadecimal may fill all 32 bits (0xFFFFFFFF is -1), decimal must fit a signed int.
        if (v > (base == 16 ? 0xFFFFFFFFll : 0x80000000ll))
            return std::nullopt;
    }
    // The loop admits decimal 2147483648 so that "-2147483648" parses; without the minus it is
    // refused below. Hexadecimal wraps before the sign applies: "-0xFFFFFFFF" gives 1.
    if (base == 16)
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    else if (!negative && v > 0x7FFFFFFFll)
        return std::nullopt;
    return static_cast<int>(negative ? -v : v);
}

std::string_view copy(std::string_view s, std::size_t pos, std::size_t len)
{
    if (pos < 1)
        pos = 1;
    // substr would throw for a start beyond the end.
    if (pos > s.size())
        return {};
    return s.substr(pos - 1, len);
}

std::string zeroPad(int value, int digits)
{
    // Widened first, because the lowest int has no positive int counterpart.
    std::string n = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    // The sign is not counted in digits: -5 with 3 gives "-005".
    if (int(n.size()) < digits)
        n.insert(0, std::size_t(digits) - n.size(), '0');
    return value < 0 ? "-" + n : n;
}

} // namespace core
