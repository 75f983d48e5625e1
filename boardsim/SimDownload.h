#pragma once
// A firmware update of the board run by an ideal terminal on the board's own clock: every
// line goes out the moment the exchange allows it, every acknowledgement is taken the
// moment its last byte arrives. Its times are the floor a real terminal is measured
// against (each byte 10 bit times on the line both ways, plus the board's erase and
// write times, overlapping as the board lets them), and its flash is the one a correct
// update with the same file leaves.
//
// With CR LF after every line, an acknowledgement block of B bytes (head, text and
// delimiter of its n lines) that ends in a data record of D bytes takes (B + 1) byte
// times plus D write times: the block streams, the board writes each record while the
// next line arrives, and only the last write and the acknowledgement's CR LF (whose CR
// overlaps the block's last LF) add to the line time.
#include "SimBoard.h"

#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

// The lines of a HEX file as the terminal sends them: a line runs to the next CR or LF,
// which it does not include, or to the end of the file; CR LF ends one line.
std::vector<std::string> hexFileLines(std::string_view file);

// The erase page count a correct update of these lines needs: from the highest address
// a data record writes (low 17 bits, as the loader addresses its flash), 1 when there is
// none. Lines after the one the transfer ends at (it contains ":00") do not count.
int pagesNeeded(const std::vector<std::string>& lines);

// A small application image that identifies itself as `identification` (kept at 0x0100,
// ended by a NUL), `size` bytes from address 0, as Intel HEX with CR LF line ends.
std::string firmwareHex(std::string_view identification, std::size_t size = 3000);

struct UpdatePlan {
    std::vector<std::string> lines;
    int pages = 1;
    int ackEvery = 15;
    std::string head;               // before every text: "", "\x02" or "\x01"
    std::string delimiter = "\r\n"; // after it
};

struct UpdateRun {
    bool ok = false;   // the board took the whole image
    std::string error; // otherwise the loader's message, or what went wrong
    int linesSent = 0;
    // From the first byte of "ErasePage:" leaving the terminal to the last byte of
    // "Please send [.hex] file" arriving there.
    Time erase{0};
    // From the first byte of "AckLno:" leaving the terminal until the board has taken
    // the last byte of the end-of-file record's line (and, when that line is an n-th
    // line, until its acknowledgement has arrived).
    Time transfer{0};
    FlashImage flash;
    std::string identification; // what the board answers to "Ver" after its next start
};

// Runs the exchange from the loader's announcement to the end-of-file record, with the
// faults of `cfg` switched off.
UpdateRun runIdealUpdate(BoardConfig cfg, const UpdatePlan& plan);

} // namespace boardsim
