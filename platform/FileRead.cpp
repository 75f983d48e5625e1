#include "FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Why a file of this kind is no file to read, or "" for a regular file.
std::string kindProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode))
        return "a named pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    return "not a regular file";
}

ReadableFile refused(int error, std::string why)
{
    ReadableFile f;
    f.error = error;
    f.why = std::move(why);
    return f;
}

} // namespace

ReadableFile openRegularFile(const std::string& path)
{
    if (path.empty())
        return refused(ENOENT, "no file name");
    // Looked at before the open, so a device is never opened; checked again on the
    // descriptor, since the path may change in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return refused(errno, std::strerror(errno));
    if (std::string why = kindProblem(st.st_mode); !why.empty())
        return refused(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, why);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refused(errno, std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        std::string why = S_ISREG(st.st_mode) ? std::strerror(err) : kindProblem(st.st_mode);
        ::close(fd);
        return refused(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, why);
    }
    // A regular file never blocks; the flag only guarded the open.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ReadableFile f;
    f.fd = fd;
    f.size = static_cast<std::uint64_t>(st.st_size);
    return f;
}

bool readRegularFile(const std::string& path, std::string& data, std::string* why, int* error)
{
    data.clear();
    ReadableFile f = openRegularFile(path);
    auto fail = [&](int err, const std::string& text) {
        if (why)
            *why = text;
        if (error)
            *error = err;
        return false;
    };
    if (f.fd < 0)
        return fail(f.error, f.why);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(f.fd);
            data.clear();
            return fail(err, std::strerror(err));
        }
        if (n == 0)
            break;
        data.append(buf, std::size_t(n));
    }
    ::close(f.fd);
    return true;
}

} // namespace platform
