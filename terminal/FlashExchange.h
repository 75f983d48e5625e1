#pragma once
// One board's firmware exchange for the updater: the download window's exchange, driven
// as the window drives it, with the Download press and the prompt's Start in a row.
#include "DownloadExchange.h"
#include "Flasher.h"

#include <memory>

namespace flash {

struct ExchangeSettings {
    core::DownloadFile file;
    int ackLines = 15;
    std::size_t framingBytes = 2;
    int lineBitRate = 115200;
};

std::unique_ptr<BoardExchange> makeExchange(ExchangeSink& sink, const ExchangeSettings& settings);

} // namespace flash
