/*
 * Cuts numbers and flags out of board messages, with a default for each number that does not read,
 * and builds the short command texts.
 */
#include "Protocol.h"

#include "Text.h"

namespace core {

int outNumber(std::string_view text) { return strToIntDef(copy(text, 5, 2), 0); }

OutMode outMode(std::string_view text)
{
    OutMode m;
    // "OUTMODE:0100 50" gives off, on, off, off and a pulse time of 50; position 13 is skipped.
    for (std::size_t i = 0; i < 4; ++i)
        m.on[i] = copy(text, 9 + i, 1) != "0";
    m.pulseTime = strToIntDef(copy(text, 14, std::string_view::npos), 30);
    return m;
}

unsigned outPortMask(std::string_view text, int boardModel)
{
    const std::string digits(copy(text, 9, boardModel == 1 ? 2 : 4));
    return static_cast<unsigned>(strToIntDef("0x" + digits, 0));
}

// Rows count from 1 here and from 0 on the board: row 1 gives "Dno:00".
std::string cmdSelect(int row) { return "Dno:" + zeroPad(row - 1, 2); }
std::string cmdDelete(int row) { return "Del:" + zeroPad(row - 1, 2); }
std::string cmdPulseOn(int ms) { return "Op:1," + zeroPad(ms, 3); }

int pulseTimeFromBox(std::string_view text)
{
    const int v = strToIntDef(text, 30);
    return v < 5 ? 5 : v;
}

} // namespace core
