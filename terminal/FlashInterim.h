#pragma once
// A stand-in for one board's exchange until the window-free exchange carries the
// command-line updater: the download's steps as a small machine over the file's lines.
#include "Flasher.h"
#include "Settings.h"

#include <memory>
#include <string>

namespace flash::interim {

struct Image {
    std::string bytes; // the whole HEX file
    int erasePages = 1;
};
std::unique_ptr<BoardExchange> makeExchange(ExchangeSink& sink, std::shared_ptr<const Image> image,
                                            int ackLines, int baudRate);

} // namespace flash::interim
