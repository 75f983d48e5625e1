#include "HexFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

HexFileReader::HexFileReader(const std::string& path, std::size_t piece)
    : piece_(std::max<std::size_t>(piece, 1))
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

HexFileReader::~HexFileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool HexFileReader::next(HexLine& line)
{
    if (fd_ < 0)
        return false;
    for (;;) {
        HexLine l;
        // A line that runs into the end of the piece may go on in the file.
        if (walk_.next(l) && (l.end < buf_.size() || eof_)) {
            resume_ = l.end + 1;
            line.text = l.text;
            line.end = static_cast<std::size_t>(base_ + l.end);
            line.number = ++number_;
            return true;
        }
        if (eof_ || !readPiece())
            return false;
    }
}

bool HexFileReader::readPiece()
{
    // Keep what the walk has not finished, including a line feed the walk would skip
    // again at the start of a line.
    const std::size_t done = std::min(resume_, buf_.size());
    buf_.erase(0, done);
    base_ += done;
    resume_ = 0;
    // A long line doubles what is read, so holding it whole costs linear time.
    const std::size_t want = std::max(piece_, buf_.size());
    const std::size_t kept = buf_.size();
    buf_.resize(kept + want);
    ssize_t n;
    do
        n = ::read(fd_, buf_.data() + kept, want);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_ = std::strerror(errno);
        buf_.resize(kept);
        return false;
    }
    buf_.resize(kept + static_cast<std::size_t>(n));
    eof_ = n == 0;
    walk_ = HexLineWalker(buf_);
    return true;
}

} // namespace core
