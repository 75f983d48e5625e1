#pragma once
// Stand-ins for one board's line and exchange, until the link object and the core
// exchange carry the command-line updater: a device read through a socket notifier,
// and the download's steps as a small machine over the file's lines.
#include "Flasher.h"
#include "Settings.h"

#include <memory>
#include <string>

namespace flash::interim {

std::unique_ptr<BoardLine> makeLine(const Port& port, const core::RS232C& settings);

struct Image {
    std::string bytes; // the whole HEX file
    int erasePages = 1;
};
std::unique_ptr<BoardExchange> makeExchange(ExchangeSink& sink, std::shared_ptr<const Image> image,
                                            int ackLines, int baudRate);

} // namespace flash::interim
