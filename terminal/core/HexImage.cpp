/*
 * Reads a firmware file's bytes in two independent ways. The erase page scan jumps from colon to
 * colon, ignores line breaks and puts up with fields it cannot read; the rest works on lines.
 * checkHexImage drives the line walk: each non-blank line passes the strict record test and then
 * hexLineFacts, so the check ends at the line hexLineFacts calls the end of the file.
 * HexAddressText keeps the last upper address between calls, so it must get the facts in line
 * order.
 */
#include "HexImage.h"

#include "Text.h"

#include <cstdio>

namespace core {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The n characters from pos as one hexadecimal number; nullopt when one is no digit.
std::optional<std::uint32_t> field(std::string_view data, std::size_t pos, std::size_t n)
{
    // Each digit moves the earlier ones up four bits, so "3F" gives 0x3, then 0x3F. The caller
    // must keep pos + n within the data, because the index is not checked.
    std::uint32_t v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        const int d = hexValue(data[i]);
        if (d < 0)
            return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

template <typename... Args> std::string format(const char* fmt, Args... args)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// A character of the file named without putting the file's own bytes into the log.
std::string describe(char c)
{
    // Through unsigned char a byte such as 0xE9 prints as 0xE9 even where char is signed. A blank
    // also takes the numeric form.
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F)
        return format("'%c'", c);
    return format("0x%02X", u);
}

// Why one non-empty line is no well-formed record, or nullopt.
std::optional<std::string> recordProblem(std::string_view line)
{
    if (line[0] != ':')
        return "no ':' at the start of the record";
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (hexValue(line[i]) >= 0)
            continue;
        return format("%s at column %zu is no hexadecimal digit", describe(line[i]).c_str(), i + 1);
    }
    const std::size_t digits = line.size() - 1;
    if (digits % 2 != 0)
        return std::string("odd number of hexadecimal digits");
    // Ten digits are the five bytes every record has: count, two offset bytes, type and checksum.
    // Passing this test keeps bytes - 5 and byteAt(3) below in range.
    if (digits < 10)
        return std::string("too short for a record");
    const std::size_t bytes = digits / 2;
    // The loop above has proved every character after the colon a digit, so the optional holds a
    // value for each k below bytes.
    auto byteAt = [&](std::size_t k) { return *field(line, 1 + 2 * k, 2); };
    const std::uint32_t count = byteAt(0);
    if (bytes != count + 5)
        return format("byte count %02X, but %zu data bytes", static_cast<unsigned>(count),
                      bytes - 5);
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k + 1 < bytes; ++k)
        sum += byteAt(k);
    // The checksum is the two's complement of the sum's low byte: for :00000001FF the sum is 1,
    // and 0x100 - 1 gives FF. The outer mask turns 0x100 into 00 when that low byte is zero.
    const std::uint32_t want = (0x100 - (sum & 0xFF)) & 0xFF, got = byteAt(bytes - 1);
    if (got != want)
        return format("checksum %02X, should be %02X", static_cast<unsigned>(got),
                      static_cast<unsigned>(want));
    const std::uint32_t type = byteAt(3);
    static constexpr std::uint32_t kLength[] = {~0u, 0, 2, 4, 2, 4}; // ~0: any
    if (type >= std::size(kLength))
        return format("unknown record type %02X", static_cast<unsigned>(type));
    if (kLength[type] != ~0u && count != kLength[type])
        return format("record type %02X must carry %u data bytes, not %u",
                      static_cast<unsigned>(type), static_cast<unsigned>(kLength[type]),
                      static_cast<unsigned>(count));
    return std::nullopt;
}

} // namespace

std::string HexScan::statusText() const
{
    return format("LastAdrs[0x%04X:%04X] ErasePage:%03d", static_cast<unsigned>(upper),
                  static_cast<unsigned>(lower), erasePages);
}

HexScan scanHexImage(std::string_view data)
{
    // Positions count from the ":" as 0: byte count 1-2, offset 3-6, type 7-8, data 9-.
    std::uint32_t base = 0, highest = 0;
    bool anyData = false;
    for (std::size_t at = data.find(':'); at != std::string_view::npos;) {
        const std::size_t left = data.size() - at;
        std::size_t resume = at + 1;
        if (left > 2 && data[at + 1] == '0' && data[at + 2] == '0')
            break;
        const char type = left > 8 ? data[at + 8] : '\0';
        if (type == '4' || type == '2') {
            // Extended linear (upper 16 bits) or extended segment (paragraph) address.
            if (left > 12) {
                // Segment 0x1000 shifted by 4 and linear 0x0001 shifted by 16 both give base
                // 0x10000, which holds until the next address record.
                base = field(data, at + 9, 4).value_or(0) << (type == '4' ? 16 : 4);
                resume = at + 12;
            }
        } else if (type == '0') {
            // "00" stopped the scan above, so a count that reads is at least 1.
            const std::uint32_t count = field(data, at + 1, 2).value_or(1);
            const std::uint32_t offset = field(data, at + 3, 4).value_or(0);
            // With base 0x10000, offset 0x3F80 and count 0x10 the last byte written is at 0x13F8F.
            const std::uint32_t last = base + offset + count - 1;
            if (!anyData || last > highest)
                highest = last;
            anyData = true;
            resume = at + 6;
        }
        at = data.find(':', resume);
    }
    HexScan s;
    s.upper = static_cast<std::uint16_t>(highest >> 16);
    s.lower = static_cast<std::uint16_t>(highest & 0xFFFF);
    // The mask keeps the address within 128 KiB: 0x13F8F / 1024 is 79, and pages count from 0, so
    // 80 are to be erased.
    s.erasePages = static_cast<int>((highest & 0x1FFFF) / 1024) + 1;
    return s;
}

bool HexLineWalker::next(HexLine& line)
{
    if (pos_ >= data_.size())
        return false;
    const std::size_t brk = data_.find_first_of("\r\n", pos_);
    const std::size_t end = brk == std::string_view::npos ? data_.size() : brk;
    line.text = data_.substr(pos_, end - pos_);
    line.end = end;
    line.number = ++number_;
    // A line break that ends the data leaves pos_ at its size, so no extra blank line follows.
    pos_ = end == data_.size() ? end : end + 1;
    if (end < data_.size() && data_[end] == '\r' && pos_ < data_.size() && data_[pos_] == '\n')
        ++pos_; // CR LF ends one line
    return true;
}

HexLineFacts hexLineFacts(std::string_view line)
{
    // This test must come first: a record without data such as ":0000000000" also has "0" as its
    // ninth character and would otherwise pass as Data.
    if (contains(line, ":00"))
        return {HexLineKind::EndOfFile, {}};
    if (contains(line, ":02000004"))
        return {HexLineKind::ExtendedLinear, copy(line, 10, 4)};
    if (line.size() >= 9 && line[8] == '0')
        return {HexLineKind::Data, copy(line, 4, 4)};
    return {};
}

bool HexAddressText::take(const HexLineFacts& facts)
{
    // The upper half is only stored here; the panel changes with the next data record.
    if (facts.kind == HexLineKind::ExtendedLinear) {
        upper_ = "0x";
        upper_ += facts.digits;
        return false;
    }
    if (facts.kind != HexLineKind::Data)
        return false;
    text_ = upper_;
    text_ += ':';
    text_ += facts.digits;
    return true;
}

std::optional<std::string> checkHexImage(std::string_view data)
{
    if (data.empty())
        return std::string("HEX file: empty");
    HexLineWalker walk(data);
    HexLine line;
    int lines = 0;
    int segmentLine = 0; // the first type 02 or 03 record
    while (walk.next(line)) {
        lines = line.number;
        // A blank line goes out as an empty text, which the loader only counts.
        if (line.text.empty())
            continue;
        // Blank lines must be gone by now, because recordProblem reads line[0]. A line that passes
        // has at least 11 characters, which the substr below relies on.
        if (auto why = recordProblem(line.text))
            return format("HEX line %d: ", line.number) + *why;
        const std::string_view type = line.text.substr(7, 2);
        if (segmentLine == 0 && (type == "02" || type == "03"))
            segmentLine = line.number;
        if (hexLineFacts(line.text).kind == HexLineKind::EndOfFile) {
            // A broken record anywhere goes first; segment addresses only ask the user.
            if (type == "01" && segmentLine != 0)
                return format("HEX line %d: segment addresses: the board's loader may place "
                              "these records differently",
                              segmentLine);
            if (type == "01")
                return std::nullopt;
            // Only type 00 gets here, since types 02 to 05 must carry data.
            return format("HEX line %d: a record without data ends the transfer here, before "
                          "the end-of-file record",
                          line.number);
        }
    }
    return format("HEX file: no end-of-file record (:00000001FF) in its %d lines", lines);
}

} // namespace core
