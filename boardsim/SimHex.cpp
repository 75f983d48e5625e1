/*
 * Converts between Intel HEX text and bytes, and models a flash that remembers which bytes were
 * written. Parsing and building records mirror each other, sharing the layout of count, offset,
 * type, data and checksum. The flash image keeps a written flag beside each byte, so its HEX
 * output holds written bytes only, in rising address order.
 */
#include "SimHex.h"

#include <cstdio>

namespace boardsim {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void setWhy(std::string* why, std::string text)
{
    // Callers that do not want the reason pass null.
    if (why)
        *why = std::move(text);
}

} // namespace

std::optional<HexRecord> parseHexRecord(std::string_view line, std::string* why)
{
    if (line.empty() || line[0] != ':') {
        setWhy(why, "not a record");
        return std::nullopt;
    }
    const std::string_view digits = line.substr(1);
    // Ten digits are the shortest record: count, two offset bytes, type and checksum. This also
    // guarantees that the fixed indexes into raw below exist.
    if (digits.size() % 2 != 0 || digits.size() < 10) {
        setWhy(why, "bad record syntax");
        return std::nullopt;
    }
    std::vector<std::uint8_t> raw;
    raw.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hexDigit(digits[i]), lo = hexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            setWhy(why, "bad record syntax");
            return std::nullopt;
        }
        raw.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    const std::size_t count = raw[0];
    // The count covers the data alone; the other five bytes are the fixed fields.
    if (raw.size() != count + 5) {
        setWhy(why, "byte count mismatch");
        return std::nullopt;
    }
    unsigned sum = 0;
    for (auto b : raw)
        sum += b;
    // The checksum makes all bytes add up to 0 modulo 256: in ":00000001FF", 0x01 + 0xFF = 0x100.
    if ((sum & 0xFF) != 0) {
        setWhy(why, "checksum error");
        return std::nullopt;
    }
    HexRecord r;
    r.offset = static_cast<std::uint16_t>(raw[1] << 8 | raw[2]);
    r.type = raw[3];
    // The type is not checked here, so callers must test it and the data length themselves.
    r.data.assign(raw.begin() + 4, raw.end() - 1);
    return r;
}

std::string hexRecordText(std::uint8_t type, std::uint16_t offset,
                          const std::vector<std::uint8_t>& data)
{
    // The count is a single byte, so data may hold at most 255 bytes.
    std::vector<std::uint8_t> raw{static_cast<std::uint8_t>(data.size()),
                                  static_cast<std::uint8_t>(offset >> 8),
                                  static_cast<std::uint8_t>(offset & 0xFF), type};
    raw.insert(raw.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (auto b : raw)
        sum += b;
    // Two's complement of the sum: type 4 with data 00 01 sums to 0x07, giving F9 and the record
    // ":020000040001F9".
    raw.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
    std::string s = ":";
    char buf[3];
    for (auto b : raw) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

// Starts out erased, all 0xFF with nothing marked written. The flags take their size from bytes_,
// so bytes_ must be declared before written_.
FlashImage::FlashImage(int pages)
    : pages_(pages), bytes_(static_cast<std::size_t>(pages) * kPageSize, 0xFF),
      written_(bytes_.size(), false)
{
}

bool FlashImage::write(std::uint32_t linear, const std::vector<std::uint8_t>& data,
                       std::string* why)
{
    // All addresses are checked before any byte is stored, so a refused record leaves the flash
    // unchanged.
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Addresses wrap at 17 bits: two bytes written at 0x1FFFF land at 0x1FFFF and 0x00000.
        const std::uint32_t a = (linear + static_cast<std::uint32_t>(i)) & 0x1FFFF;
        if (a >= bytes_.size()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "address 0x%05X outside erased pages",
                          static_cast<unsigned>(a));
            setWhy(why, buf);
            return false;
        }
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint32_t a = (linear + static_cast<std::uint32_t>(i)) & 0x1FFFF;
        bytes_[a] = data[i];
        written_[a] = true;
    }
    return true;
}

std::string FlashImage::toHex() const
{
    std::string out;
    int upper = 0;
    std::size_t a = 0;
    while (a < bytes_.size()) {
        // A written byte of value 0xFF is still output; only the flag decides.
        if (!written_[a]) {
            ++a;
            continue;
        }
        // A record never crosses a 64 KiB boundary, so its offset stays within 16 bits.
        const int hi = static_cast<int>(a >> 16);
        if (hi != upper) {
            upper = hi;
            out += hexRecordText(4, 0, {0, static_cast<std::uint8_t>(hi)}) + "\r\n";
        }
        // A record ends at 16 bytes, at a gap or at the boundary. Bytes 0xFFF8 to 0x10007 become
        // eight at FFF8, an address record for 1, then eight at 0000.
        std::vector<std::uint8_t> chunk;
        const std::size_t start = a;
        while (a < bytes_.size() && written_[a] && chunk.size() < 16 &&
               (a >> 16) == (start >> 16)) {
            chunk.push_back(bytes_[a]);
            ++a;
        }
        out += hexRecordText(0, static_cast<std::uint16_t>(start & 0xFFFF), chunk) + "\r\n";
    }
    // Written even for an empty image, which then consists of this record alone.
    out += hexRecordText(1, 0, {}) + "\r\n";
    return out;
}

} // namespace boardsim
