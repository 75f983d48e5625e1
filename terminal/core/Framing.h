#pragma once
// Bytes put around every text the terminal sends.
#include <string>
#include <string_view>

namespace core {

std::string headerBytes(std::string_view sendHead);
std::string delimiterBytes(std::string_view sendDlmt);
std::string frame(std::string_view text, std::string_view sendHead, std::string_view sendDlmt);

} // namespace core
