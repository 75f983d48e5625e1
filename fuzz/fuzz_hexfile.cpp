// A HEX file read a piece at a time gives the same lines as the walk over the whole
// data, whatever the piece size and wherever the pieces cut the lines.
#include "FuzzTree.h"
#include "HexFile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 0x80) { // mostly line ends and record text
        static const char kHex[] = ":0A\r\n\r\n";
        for (char& c : bytes)
            c = kHex[static_cast<unsigned char>(c) % (sizeof kHex - 1)];
    }
    const std::size_t piece = 1 + data[0] % 64;
    const std::string path = fuzz::scratch() + "/image.hex";
    fuzz::putFile(path, bytes);

    core::HexFileReader reader(path, piece);
    if (!reader.isOpen() || reader.size() != bytes.size())
        std::abort();
    core::HexLineWalker walk(bytes);
    core::HexLine want, got;
    for (;;) {
        const bool more = walk.next(want);
        if (reader.next(got) != more)
            std::abort();
        if (!more)
            break;
        if (got.text != want.text || got.end != want.end || got.number != want.number)
            std::abort();
    }
    if (!reader.error().empty())
        std::abort();
    return 0;
}
