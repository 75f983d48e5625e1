#pragma once
// Text helpers with the class library's conventions, for 8-bit board and settings text.
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Decimal integer, or hexadecimal after "$", "0x" or "0X"; optional sign, leading blanks
// allowed; anything else, or a value outside 32 bits, is no number.
std::optional<int> strToInt(std::string_view s);
inline int strToIntDef(std::string_view s, int def) { return strToInt(s).value_or(def); }

// Substring by 1-based position; positions past the end give what is there, or "".
std::string_view copy(std::string_view s, std::size_t pos, std::size_t len);

inline bool contains(std::string_view s, std::string_view what)
{
    return s.find(what) != std::string_view::npos;
}

// printf-style "%0Nd" of a non-negative or negative value, as the commands are built.
std::string zeroPad(int value, int digits);

} // namespace core
