#include "SerialDevice.h"

#include "PortAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// <asm/termbits.h> would clash with <termios.h>, so the kernel's termios2 is declared here
// (the layout of the architectures whose termbits come from asm-generic). <sys/ioctl.h>
// already names TCGETS2 where the kernel has it; the CMake check may set the other macro.
#if defined(__linux__) && (defined(TCGETS2) || defined(PLATFORM_HAVE_TCGETS2))
#define PLATFORM_USE_TERMIOS2 1
#endif

namespace platform {

namespace {

#ifdef PLATFORM_USE_TERMIOS2
struct KernelTermios2 {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
// A wrong layout changes the size inside the request number, and the kernel then
// answers ENOTTY instead of writing past the struct.
const unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
const unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kBother = 0010000;
constexpr tcflag_t kCbaud = 0010017;
constexpr int kInputSpeedShift = 16;

bool setCustomSpeed(int fd, int baud)
{
    KernelTermios2 t{};
    if (::ioctl(fd, kGetTermios2, &t) != 0)
        return false;
    t.c_cflag &= ~(kCbaud | (kCbaud << kInputSpeedShift));
    t.c_cflag |= kBother | (kBother << kInputSpeedShift);
    t.c_ispeed = speed_t(baud);
    t.c_ospeed = speed_t(baud);
    return ::ioctl(fd, kSetTermios2, &t) == 0;
}
#else
bool setCustomSpeed(int, int) { return false; }
#endif

speed_t standardSpeed(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// A pseudo-terminal has no modem lines; that is no failure.
bool modemLines(int fd, unsigned long request, int bits)
{
    if (::ioctl(fd, request, &bits) == 0)
        return true;
    return errno == ENOTTY || errno == EINVAL;
}

// Whether the tty is in exclusive mode (Linux 3.8); <asm-generic/ioctls.h> names it but
// cannot be included beside <termios.h>.
#ifdef TIOCGEXCL
const unsigned long kGetExclusive = TIOCGEXCL;
#else
const unsigned long kGetExclusive = _IOR('T', 0x40, int);
#endif

// A full output buffer drains at the line speed without flow control, so a line that makes
// no progress for this long is stuck (a reader that stopped, the cable, the driver), not
// slow; the window waits this long at most.
constexpr long long kWriteStallMs = 1000;

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class PosixSerial final : public SerialDevice {
public:
    explicit PosixSerial(int fd) : fd_(fd) { counters(base_); }
    ~PosixSerial() override { close(); }

    int fd() const override { return fd_; }

    LineStatus status() override
    {
        LineStatus s;
        if (fd_ < 0) {
            s.ok = false;
            return s;
        }
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do
            rc = ::poll(&p, 1, 0);
        while (rc < 0 && errno == EINTR);
        if (rc < 0 || (p.revents & POLLNVAL)) {
            s.ok = false;
            return s;
        }
        s.hangup = (p.revents & POLLHUP) != 0;
        s.ioError = (p.revents & POLLERR) != 0;

        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
            if (errno == EIO)
                s.ioError = true;
            else
                s.ok = false;
        } else if (waiting > 0) {
            s.waiting = std::size_t(waiting);
        }

        Counters now;
        if (counters(now)) {
            // Unsigned differences stay right across a counter wrap.
            s.framing = now.frame - base_.frame;
            s.parity = now.parity - base_.parity;
            s.overrun = now.overrun - base_.overrun;
            s.brk = now.brk - base_.brk;
            base_ = now;
        } else if (errno == EIO) {
            s.ioError = true;
        }
        return s;
    }

    ssize_t read(std::uint8_t* buf, std::size_t n) override
    {
        if (fd_ < 0) {
            errno = EBADF;
            return -1;
        }
        ssize_t got;
        do
            got = ::read(fd_, buf, n);
        while (got < 0 && errno == EINTR);
        return got; // -1 with EAGAIN when nothing is waiting: the descriptor never blocks
    }

    bool write(std::string_view bytes) override
    {
        if (fd_ < 0)
            return false;
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        // The bound runs from the last byte the line took: a readiness that then takes
        // nothing is no progress.
        long long lastProgress = monotonicMs();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n > 0) {
                p += n;
                left -= std::size_t(n);
                lastProgress = monotonicMs();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const long long waitMs = kWriteStallMs - (monotonicMs() - lastProgress);
            if (waitMs <= 0)
                return false;
            pollfd pf{fd_, POLLOUT, 0};
            const int rc = ::poll(&pf, 1, int(waitMs));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0 || (pf.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return false;
        }
        return true;
    }

    void dropModemLines() override
    {
        if (fd_ >= 0)
            modemLines(fd_, TIOCMBIC, TIOCM_DTR | TIOCM_RTS);
    }

    void close() override
    {
        if (fd_ < 0)
            return;
        // TIOCEXCL outlives this descriptor while the tty stays open elsewhere (the master
        // of a pseudo-terminal), so undo it for the next opener.
        (void)::ioctl(fd_, TIOCNXCL);
        (void)::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }

private:
    struct Counters {
        unsigned frame = 0, parity = 0, overrun = 0, brk = 0;
    };

    bool counters(Counters& c) const
    {
        serial_icounter_struct ic{};
        if (::ioctl(fd_, TIOCGICOUNT, &ic) != 0)
            return false; // pseudo-terminals and some USB drivers keep no counters
        c.frame = unsigned(ic.frame);
        c.parity = unsigned(ic.parity);
        c.overrun = unsigned(ic.overrun) + unsigned(ic.buf_overrun);
        c.brk = unsigned(ic.brk);
        return true;
    }

    int fd_;
    Counters base_;
};

OpenError openErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return OpenError::NotFound;
    case EBUSY:
    case EWOULDBLOCK: return OpenError::Busy;
    case EACCES:
    case EPERM: return OpenError::Access; // the user lacks the group of the device, mostly
    default: return OpenError::Other;
    }
}

} // namespace

const char* openErrorText(OpenError e)
{
    switch (e) {
    case OpenError::None: return "No error";
    case OpenError::NotFound: return "No such port";
    case OpenError::Busy: return "Port in use by another program";
    case OpenError::Access: return "Permission denied";
    case OpenError::NotTerminal: return "Not a terminal";
    case OpenError::Config: return "Not a serial port, or it refuses the line parameters";
    case OpenError::Other: break;
    }
    return "Cannot open the port";
}

bool isSupportedBaud(int baud)
{
    return standardSpeed(baud) != B0 || baud == 56000 || baud == 76800;
}

unsigned detail::characterFormatFlags(const LineSettings& settings)
{
    tcflag_t f = settings.dataBits == 8 ? CS8 : CS7;
    if (settings.twoStopBits)
        f |= CSTOPB;
    if (settings.parity == Parity::Odd)
        f |= PARENB | PARODD;
    else if (settings.parity == Parity::Even)
        f |= PARENB;
    return unsigned(f);
}

std::unique_ptr<SerialDevice> openSerial(const std::string& path, const LineSettings& settings,
                                         OpenError* error)
{
    auto failWith = [error](OpenError e) {
        if (error)
            *error = e;
        return nullptr;
    };
    if (path.empty())
        return failWith(OpenError::NotFound);

    // Before the open: opening a real UART already raises its modem lines, which the
    // holder of the lock would see.
    if (uucpLockHolder(path))
        return failWith(OpenError::Busy);

    // Non-blocking for good: open() must not wait for carrier, and read() must not wait.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failWith(openErrno(errno));

    // Until the lock is ours the port may belong to someone else: a failure then only
    // closes our descriptor and must not undo their TIOCEXCL.
    bool owner = false;
    auto abandon = [&](OpenError e) {
        if (owner)
            (void)::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return failWith(e);
    };

    // Root passes TIOCEXCL; the lock keeps two of our own programs apart. Taken before
    // anything is configured, so a second opener never disturbs the first one's line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return abandon(errno == EWOULDBLOCK ? OpenError::Busy : OpenError::Other);
    // Root passes another program's TIOCEXCL, so it is asked for; no flag, no holder.
    int exclusive = 0;
    if (::ioctl(fd, kGetExclusive, &exclusive) == 0 && exclusive)
        return abandon(OpenError::Busy);
    owner = true;
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL)
        return abandon(OpenError::Other);

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return abandon(OpenError::NotTerminal);
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD);
    t.c_cflag |= tcflag_t(detail::characterFormatFlags(settings));
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    const speed_t speed = standardSpeed(settings.baudRate);
    const bool custom = settings.baudRate == 56000 || settings.baudRate == 76800;
    if (speed == B0 && !custom)
        return abandon(OpenError::Config);
    // A custom speed goes over a standard one, so that the rest of the settings are in
    // place in one call and the speed change alone can fail.
    if (::cfsetspeed(&t, custom ? B38400 : speed) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0)
        return abandon(OpenError::Config);
    if (custom && !setCustomSpeed(fd, settings.baudRate))
        return abandon(OpenError::Config);

    if (!modemLines(fd, TIOCMBIC, TIOCM_DTR) ||
        !modemLines(fd, settings.rts ? TIOCMBIS : TIOCMBIC, TIOCM_RTS))
        return abandon(OpenError::Config);

    if (error)
        *error = OpenError::None;
    return std::make_unique<PosixSerial>(fd);
}

} // namespace platform
