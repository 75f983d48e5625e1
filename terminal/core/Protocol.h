#pragma once
// The board's application protocol as the terminal builds and reads it. Fields are cut
// at fixed 1-based positions that assume the keyword stands at position 1.
#include <array>
#include <string>
#include <string_view>

namespace core {

namespace kw {
inline constexpr std::string_view Ver = "Ver";
inline constexpr std::string_view Out = "OUT:";
inline constexpr std::string_view OutMode = "OUTMODE:";
inline constexpr std::string_view OutPort = "OUTPORT:";
inline constexpr std::string_view Vma = "VMA-EnOcean";
inline constexpr std::string_view Vmb = "VMB-EnOcean";
inline constexpr std::string_view Loader = "-Loader";
inline constexpr std::string_view ErasePageNo = "Erase Page No.";
inline constexpr std::string_view SendHex = "Please send [.hex] file";
inline constexpr std::string_view Error = "error";
} // namespace kw

// Output number of an "OUT:" message (positions 5-6), 0 when it is no number.
int outNumber(std::string_view text);

struct OutMode {
    std::array<bool, 4> on{}; // invert, momentary, radio-button, pulse
    int pulseTime = 30;
};
// Flags at 9..12 ("0" is off, anything else, also a missing character, is on), pulse
// time from 14 to the end with default 30.
OutMode outMode(std::string_view text);

// Output states of "OUTPORT:": two hex digits at 9-10 on a VMA board (model 1), four at
// 9-12 otherwise; not hexadecimal gives 0.
unsigned outPortMask(std::string_view text, int boardModel);

// Commands.
std::string cmdSelect(int row);           // "Dno:%02d" with row - 1
std::string cmdDelete(int row);           // "Del:%02d" with row - 1
std::string cmdPulseOn(int milliseconds); // "Op:1,%03d"

// Pulse-time box rule: a decimal number, 30 when it is none, never below 5.
int pulseTimeFromBox(std::string_view text);

} // namespace core
