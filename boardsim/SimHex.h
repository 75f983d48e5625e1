#pragma once
// Intel HEX records as the board's loader checks them, and the flash the loader writes.
//
// The flash is addressed by the low 17 bits of the linear address: ErasePage:N erases
// 0 .. N*1024-1 of that space and only there may data records write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

constexpr int kPageSize = 1024;
constexpr int kMaxPages = 128; // 17 address bits

struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;
    std::vector<std::uint8_t> data;
};

// One line without its line end. On failure *why says what is wrong with it.
std::optional<HexRecord> parseHexRecord(std::string_view line, std::string* why = nullptr);

// The text of one record, checksum included, upper-case digits.
std::string hexRecordText(std::uint8_t type, std::uint16_t offset,
                          const std::vector<std::uint8_t>& data);

class FlashImage {
public:
    FlashImage() = default;
    explicit FlashImage(int pages);

    int pages() const { return pages_; }
    // Erased bytes read 0xFF; size is pages * 1024.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool written(std::uint32_t addr) const { return addr < written_.size() && written_[addr]; }

    // Writes at the low 17 bits of `linear`; false (and *why) when a byte falls outside
    // the erased pages. Nothing is written then.
    bool write(std::uint32_t linear, const std::vector<std::uint8_t>& data,
               std::string* why = nullptr);

    // The written bytes as an Intel HEX file (16 data bytes a record, extended linear
    // address records where the upper address changes, end-of-file record).
    std::string toHex() const;

private:
    int pages_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> written_;
};

} // namespace boardsim
