/*
 * Plays the far end of a serial line on a pseudo-terminal pair: the test holds the master, the
 * terminal opens slavePath. When write(), readUntil() and drain() have to wait they call pump(),
 * which runs the event loop and then lets collect() move what the master holds into got.
 * readUntil() takes the front of got and drain() all of it, so bytes past a match stay for the
 * next call.
 */
#include "Pty.h"

#include "EventWait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace fx {

Pty::Pty(bool nonBlockingMaster)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlockingMaster ? O_NONBLOCK : 0));
    // Leaves slave at -1, so ok() reports the failure.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return;
    slavePath = ptsname(master);
    slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t); // no echo back into the terminal before it has set the line up
    tcsetattr(slave, TCSANOW, &t);
}

Pty::~Pty() { hangUp(); }

void Pty::write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size() && master >= 0) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else
            pump(2);
    }
}

std::string Pty::readUntil(const std::string& want, int limitMs)
{
    const auto start = platform::tickMs();
    collect();
    while (got.find(want) == std::string::npos && platform::tickMs() - start < unsigned(limitMs))
        pump(10);
    std::string out;
    const auto at = got.find(want);
    if (at != std::string::npos) {
        out = got.substr(0, at + want.size());
        got.erase(0, at + want.size());
    }
    return out;
}

std::string Pty::drain(int ms)
{
    collect();
    const auto start = platform::tickMs();
    while (platform::tickMs() - start < unsigned(ms))
        pump(10);
    std::string out;
    out.swap(got);
    return out;
}

void Pty::hangUp()
{
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
    // With both at -1 a second call, such as the destructor's, closes nothing and the loops over
    // master end.
    slave = master = -1;
}

void Pty::pump(int ms)
{
    platform::waitInEventLoop([] { return false; }, ms);
    collect();
}

void Pty::collect()
{
    char buf[4096];
    while (master >= 0) {
        // The zero timeout keeps read() from waiting on a blocking master too.
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, std::size_t(n));
    }
}

} // namespace fx
