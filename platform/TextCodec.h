#pragma once
// 8-bit text of the boards and of settings files prepared on Windows: the Japanese
// Windows code page 932 (Shift_JIS with the vendor extensions), through the C library's
// converter. One converter for both programs.
//
//  - cp932ToUtf8(): a byte or sequence that the code page does not define becomes
//    U+FFFD, so a stray byte shows as one mark and never swallows what follows.
//  - utf8ToCp932(): a character the code page cannot hold (and a malformed UTF-8
//    sequence) goes out as "?".
//  - utf8OrCp932(): valid UTF-8 stays as it is, anything else is read as code page 932.
#include <string>
#include <string_view>

namespace platform {

std::string cp932ToUtf8(std::string_view bytes);
std::string utf8ToCp932(std::string_view utf8);
bool isValidUtf8(std::string_view bytes);
std::string utf8OrCp932(std::string_view bytes);

} // namespace platform
