/*
 * Gathers bytes one at a time and reports after each whether a message has ended. The caller then
 * takes it through data() and length() and calls clear(), since feed() empties the buffer only for
 * a "." line.
 */
#include "Assembler.h"

#include <cstring>

namespace core {

RecvMode recvModeFor(std::string_view d)
{
    if (d == "ETX")
        return RecvMode::Etx;
    if (d == "CR")
        return RecvMode::Cr;
    if (d == "LF")
        return RecvMode::Lf;
    if (d == "CRLF")
        return RecvMode::CrLf;
    if (d == "ALL")
        return RecvMode::All;
    return RecvMode::None;
}

MessageAssembler::Feed MessageAssembler::feed(std::uint8_t b)
{
    Feed r;
    // The buffer holds 4100 bytes and complete turns true at the 4097th, so the caller must
    // clear() before feeding on.
    buffer_[length_++] = b;
    if (length_ > kLimit)
        r.complete = true;
    switch (mode_) {
    case RecvMode::Etx: r.complete |= b == 0x03; break;
    case RecvMode::Cr: r.complete |= b == 0x0D; break;
    case RecvMode::Lf: r.complete |= b == 0x0A; break;
    case RecvMode::CrLf:
        if (b == 0x0A && length_ > 1 && buffer_[length_ - 2] == 0x0D) {
            if (length_ == 2) {
                std::memcpy(buffer_, "<CRLF>", 6);
                length_ = 6;
                r.responseSeen = true;
                r.complete = true;
            } else if (length_ == 3 && buffer_[0] == '.') {
                r.responseSeen = true;
                length_ = 0;
                r.complete = false; // the "." line reaches nobody
            } else {
                // "OK" with its CR LF is 4 bytes long and leaves length 2.
                length_ -= 2;
                r.complete = true;
            }
        }
        break;
    case RecvMode::None:
    case RecvMode::All: break;
    }
    return r;
}

} // namespace core
