#include "HexFile.h"

#include "FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace core {

HexFileReader::HexFileReader(const std::string& path, std::size_t piece)
    : piece_(std::max<std::size_t>(piece, 1))
{
    platform::ReadableFile f = platform::openRegularFile(path);
    fd_ = f.fd;
    error_ = f.why;
    size_ = f.size;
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
        // A line that runs into the end of the piece may go on in the file, and a CR at
        // its end may be followed by the LF of a CR LF.
        if (walk_.next(l) &&
            (eof_ || (l.end < buf_.size() && (buf_[l.end] == '\n' || l.end + 1 < buf_.size())))) {
            resume_ = l.end + 1;
            if (l.end < buf_.size() && buf_[l.end] == '\r' && resume_ < buf_.size() &&
                buf_[resume_] == '\n')
                ++resume_;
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
    // Keep what the walk has not finished.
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
