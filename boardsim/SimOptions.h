#pragma once
// Command line of the boardsim program. Board settings are kept as edits so that they
// apply over what a state file holds.
#include "SimBoard.h"

#include <functional>
#include <string>
#include <vector>

namespace boardsim {

struct Options {
    std::string link;   // symlink to the slave of a new pseudo-terminal
    std::string device; // or an existing device to serve
    std::string statePath;
    std::string transcript; // "-" for standard error
    std::string imageOut;   // base name: <base>.bin and <base>.hex
    std::string readyFile;
    bool noStdin = false;
    bool exitOnEof = false;
    bool help = false;
    bool version = false;
    int replugAfterMs = -1;
    // Tools instead of a board on a line: write a firmware file, or update a board
    // with a file by an ideal terminal.
    std::string writeFirmware;
    std::string flashFile;
    int ackLines = 15;
    int pages = 0; // 0: what the file needs
    std::string sendHead;
    std::string sendDelimiter = "\r\n";
    std::vector<std::string> commands; // control commands run at start
    std::vector<std::function<void(BoardConfig&)>> edits;

    void apply(BoardConfig& cfg) const
    {
        for (auto& e : edits)
            e(cfg);
    }
};

// False with *error set when an option is unknown or its value is bad.
bool parseOptions(int argc, const char* const* argv, Options& o, std::string* error);
std::string usageText();

} // namespace boardsim
