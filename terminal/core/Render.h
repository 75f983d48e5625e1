#pragma once
// Board bytes to message text: control bytes become " XXh", and the next printable byte
// is set off by a blank again. Bytes 0x80..0xFF are kept as they are.
#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

std::string renderMessage(const std::uint8_t* bytes, std::size_t length);
// Appends to out (reused buffer: rendering runs for every message on the GUI thread).
void renderMessage(const std::uint8_t* bytes, std::size_t length, std::string& out);

} // namespace core
