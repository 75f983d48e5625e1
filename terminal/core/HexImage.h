#pragma once
// Intel HEX firmware files as the download handles them, over the file's bytes: the scan
// that gives the erase page count, the walk through the lines as they are sent, what
// each sent line means to the transfer, and a check of the records before anything is
// sent. Every function runs in time linear in the data and copies nothing of it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The result of the erase page scan. upper:lower is the highest address a data record
// writes (its load offset plus its byte count minus 1, above the base of the extended
// address record in force where it appears: linear x 65536 or segment x 16); 0000:0000
// when no data record was found.
struct HexScan {
    std::uint16_t upper = 0;
    std::uint16_t lower = 0;
    int erasePages = 1; // ((upper:lower AND 0x1FFFF) / 1024) + 1, so 1 .. 128

    // "LastAdrs[0x%04X:%04X] ErasePage:%03d"
    std::string statusText() const;
};

// Finds the records by ":" as the loader's terminal always has: the scan stops at a
// record whose byte count reads "00", only the second digit of the type is looked at (4:
// extended linear address, 2: extended segment address, 0: data), and a record whose
// fields reach past the end of the
// data is skipped. A field that is no hexadecimal number reads as 0; a data record whose
// byte count is no number counts as writing one byte, at its offset.
HexScan scanHexImage(std::string_view data);

// One line as the transfer sends it.
struct HexLine {
    std::string_view text; // without the line end
    std::size_t end = 0;   // offset of its CR or LF, or the size of the data for the last line
    int number = 0;        // from 1
};

// Steps through the lines of the data without copying it: a line runs up to the next CR
// or LF, or to the end of the data, and CR LF ends one line. So CR LF, CR and LF line
// ends give the file's lines, and a blank line gives an empty line.
class HexLineWalker {
public:
    explicit HexLineWalker(std::string_view data) : data_(data) {}

    // The next line into `line`; false once the data is used up.
    bool next(HexLine& line);

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

// What a sent line means to the transfer, decided in this order.
enum class HexLineKind {
    EndOfFile,      // contains ":00" (a record without data): the last line sent
    ExtendedLinear, // contains ":02000004"; digits: characters 10 to 13 (1-based)
    Data,           // character 9 (the second type digit) is "0"; digits: characters 4 to 7
    Other,
};

struct HexLineFacts {
    HexLineKind kind = HexLineKind::Other;
    std::string_view digits; // as many of the four characters as the line has
};

HexLineFacts hexLineFacts(std::string_view line);

// The address panel of a running transfer: "0x" and the last extended linear address,
// ":" and the offset of the last data record ("0x0001:3F80", or ":3F80" before any
// extended linear address record).
class HexAddressText {
public:
    // Takes one sent line's facts; true when the panel is to show text() anew.
    bool take(const HexLineFacts& facts);
    const std::string& text() const { return text_; }

private:
    std::string upper_;
    std::string text_;
};

// Checks the data as the transfer will send it: every line up to the end-of-file record a
// well-formed record (":" and hexadecimal digit pairs, a byte count that matches, a known
// type with its length, a checksum that adds up) or a blank line, and an end-of-file
// record (":00000001FF") where the transfer stops. Nothing for a clean file; otherwise
// the first problem, with its line number, as one line of plain text. Extended segment
// and start segment address records (types 02, 03) are named when nothing else is wrong:
// the board's loader may place them otherwise than the file's maker meant.
std::optional<std::string> checkHexImage(std::string_view data);

} // namespace core
