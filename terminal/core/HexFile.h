#pragma once
// A HEX file's lines as the transfer sends them, read from the file a piece at a time:
// the lines HexLineWalker gives over the whole file, while only the piece being walked
// is in memory. So sending a file costs the same memory whatever its size, apart from a
// line longer than a piece, which is held whole.
#include "HexImage.h"

#include <cstdint>
#include <string>

namespace core {

class HexFileReader {
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    explicit HexFileReader(const std::string& path, std::size_t piece = kPiece);
    ~HexFileReader();
    HexFileReader(const HexFileReader&) = delete;
    HexFileReader& operator=(const HexFileReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const { return size_; } // when it was opened

    // The next line; its text stays valid until the next call, `end` is the offset of its
    // CR in the file (or the file's length for the last line). False at the end of the
    // file and when reading fails; error() then says why.
    bool next(HexLine& line);
    // Why the file did not open or a read failed, in a few words; "" otherwise.
    const std::string& error() const { return error_; }

private:
    bool readPiece();

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::size_t piece_;
    std::string buf_;
    std::uint64_t base_ = 0; // file offset of buf_[0]
    std::size_t resume_ = 0; // where the walk starts again once more is read
    HexLineWalker walk_{{}};
    bool eof_ = false;
    int number_ = 0;
    std::string error_;
};

} // namespace core
