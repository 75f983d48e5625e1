/*
 * Opens and closes the board's end of the line, either as the master of a new pseudo-terminal
 * published through a symlink or as an existing device. Both ways of opening start with close()
 * and store the descriptors only once everything has worked, so a failed attempt leaves the line
 * closed. A repeated close() does nothing.
 */
#include "SimLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace boardsim {

namespace {

// Returns false so that a caller can return it directly. It reads errno, so it has to run before
// clean-up calls such as ::close, which may change errno.
bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

void makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver.
        t.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

} // namespace

bool Line::openPty(const std::string& link, std::string* error)
{
    close();
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0)
        return fail(error, "posix_openpt");
    char name[128];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        fail(error, "pseudo-terminal setup");
        ::close(m);
        return false;
    }
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        fail(error, std::string("open ") + name);
        ::close(m);
        return false;
    }
    makeRaw(s);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);

    // Only a symlink may be replaced (a stale one from an earlier run); the new one goes
    // in under a temporary name and is renamed over, so the path never dangles.
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        // lstat succeeded, so errno is set by hand for the text that fail() appends.
        errno = EEXIST;
        fail(error, link + " exists and is not a symlink");
        ::close(s);
        ::close(m);
        return false;
    }
    // The process id keeps two running instances from using the same temporary name.
    const std::string tmp = link + ".boardsim-" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
        fail(error, "symlink " + link);
        ::unlink(tmp.c_str());
        ::close(s);
        ::close(m);
        return false;
    }
    fd_ = m;
    slaveFd_ = s;
    link_ = link;
    slaveName_ = name;
    return true;
}

bool Line::openDevice(const std::string& path, std::string* error)
{
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(error, "open " + path);
    makeRaw(fd);
    fd_ = fd;
    slaveName_ = path;
    return true;
}

void Line::close()
{
    if (!link_.empty()) {
        // Leave the path alone if someone has put something else there meanwhile.
        char target[256];
        // readlink adds no terminating zero, so n has to give the length.
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slaveName_)
            ::unlink(link_.c_str());
        link_.clear();
    }
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    if (fd_ >= 0)
        ::close(fd_);
    slaveFd_ = fd_ = -1;
}

} // namespace boardsim
