#pragma once
// The serial line as the terminal sees it.
//
// State model: a device is open from a successful openSerial() until close() or its
// destruction. Nothing here retries or reports to the user: every call says what
// happened and the link layer decides.
//
// Contracts:
//  - openSerial(): O_NOCTTY, exclusive (TIOCEXCL and an advisory flock, since root
//    passes TIOCEXCL), raw 8-bit mode, no flow control, DTR off, RTS as asked, the
//    speed exactly (termios2/BOTHER where no Bxxx constant exists). Returns nullptr and
//    an error code on failure. Busy: a live UUCP lock file (looked at before the open,
//    PortAccess.h), another program's flock, or its TIOCEXCL (EBUSY, or for root the
//    flag itself); PortAccess.h's busyText() names the holder.
//  - status(): error flags since the last call and the number of bytes waiting. A
//    hang-up (pseudo-terminal master closed: POLLHUP) and EIO (USB device removed) both
//    show as lost(). A failed query is reported as ok == false.
//  - read(): never blocks when status() reported bytes waiting; returns the count read,
//    0 at a hang-up, -1 on error.
//  - write(): writes the whole string, waiting for the line as needed; false on error
//    and when the line takes nothing for a second (without flow control a line drains
//    at its own speed, so the reader at the other end has stopped).
//  - dropModemLines(): DTR and RTS off; a pseudo-terminal has no modem lines (ENOTTY)
//    and that is not an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

enum class Parity { None, Odd, Even };

struct LineSettings {
    int baudRate = 9600;
    int dataBits = 8; // 7 or 8
    bool twoStopBits = false;
    Parity parity = Parity::None;
    bool rts = false; // hold RTS on while open
};

struct LineStatus {
    bool ok = true;                                         // the query itself worked
    bool hangup = false;                                    // other side gone (POLLHUP)
    bool ioError = false;                                   // EIO / POLLERR
    unsigned framing = 0, parity = 0, overrun = 0, brk = 0; // new since the last query
    std::size_t waiting = 0;

    bool lost() const { return !ok || hangup || ioError; }
    bool anyError() const { return lost() || framing || parity || overrun || brk; }
};

// Access: the device exists but this user may not open it (EACCES, EPERM).
enum class OpenError { None, NotFound, Busy, Access, NotTerminal, Config, Other };
// The reason in a few plain words, to be followed by the device path: "Permission denied".
const char* openErrorText(OpenError e);

class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    virtual int fd() const = 0; // pollable descriptor
    virtual LineStatus status() = 0;
    virtual ssize_t read(std::uint8_t* buf, std::size_t n) = 0;
    virtual bool write(std::string_view bytes) = 0;
    virtual void dropModemLines() = 0;
    virtual void close() = 0;
};

std::unique_ptr<SerialDevice> openSerial(const std::string& path, const LineSettings& settings,
                                         OpenError* error = nullptr);

// Speeds a caller may ask for besides the standard ones: 56000 and 76800 have no Bxxx
// constant and go through BOTHER.
bool isSupportedBaud(int baud);

namespace detail {
// The character format bits of c_cflag (CSIZE, CSTOPB, PARENB, PARODD) that openSerial
// sets. Apart because a pseudo-terminal forces 8 bits without parity, so tests can see
// the requested format only here.
unsigned characterFormatFlags(const LineSettings& settings);
} // namespace detail

} // namespace platform
