#pragma once
// The small state file that lets the board keep what a real one keeps in its EEPROM and
// flash over a restart: model, firmware version and validity, registrations, output mode.
//
//   # boardsim state
//   model=VMB
//   fw-version=200718
//   firmware=valid          (or invalid: a download was started and not completed)
//   outmode=0000,030        (as in the OUTMODE: message)
//   out03=0x0412ABCD        (registered outputs only)
#include "SimBoard.h"

#include <string>
#include <string_view>
#include <vector>

namespace boardsim {

std::string formatState(const BoardConfig& cfg);

// Applies what the text holds to cfg; lines it cannot use become warnings.
void parseState(std::string_view text, BoardConfig& cfg, std::vector<std::string>* warnings);

// "1010,250" or "1010" (pulse time kept); as the four flags and pulse time of OUTMODE:.
bool parseOutputMode(std::string_view text, OutputMode& mode);

} // namespace boardsim
