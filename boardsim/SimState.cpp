/*
 * Converts the lasting board settings to and from text with one key=value line each. parseState
 * reads the keys that formatState writes, so a new key has to be added to both; timing and fault
 * settings are not among them. parseOutputMode also serves the command line, which relies on it to
 * keep an omitted pulse time.
 */
#include "SimState.h"

#include <charconv>
#include <cstdio>

namespace boardsim {

// The text is four digits, each 0 or 1, then optionally a comma and the pulse time, 1 to 65535.
// "0100,030" sets momentary alone and 30 ms; "0100," is refused.
bool parseOutputMode(std::string_view text, OutputMode& mode)
{
    if (text.size() < 4)
        return false;
    // Working on a copy leaves mode untouched on failure, and starting from its old values keeps
    // pulseMs when the text has no time.
    OutputMode m = mode;
    bool* flags[] = {&m.invert, &m.momentary, &m.radio, &m.pulse};
    for (int i = 0; i < 4; ++i) {
        if (text[i] != '0' && text[i] != '1')
            return false;
        *flags[i] = text[i] == '1';
    }
    if (text.size() > 4) {
        if (text[4] != ',')
            return false;
        const std::string_view ms = text.substr(5);
        int v = 0;
        auto [p, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), v);
        if (ms.empty() || ec != std::errc() || p != ms.data() + ms.size() || v < 1 || v > 65535)
            return false;
        m.pulseMs = v;
    }
    mode = m;
    return true;
}

std::string formatState(const BoardConfig& cfg)
{
    std::string s = "# boardsim state\n";
    s += std::string("model=") + modelName(cfg.model) + "\n";
    s += "fw-version=" + cfg.fwVersion + "\n";
    if (!cfg.versionText.empty())
        s += "version-text=" + cfg.versionText + "\n";
    s += std::string("firmware=") + (cfg.firmwareValid ? "valid" : "invalid") + "\n";
    const OutputMode& m = cfg.mode;
    char buf[64];
    // The 3 is a minimum width: 30 is written as 030 and 65535 in full.
    std::snprintf(buf, sizeof buf, "outmode=%d%d%d%d,%03d\n", m.invert, m.momentary, m.radio,
                  m.pulse, m.pulseMs);
    s += buf;
    for (int o = 0; o < 16; ++o) {
        if (cfg.registered[o] == kNoDevice)
            continue;
        // The number needs both digits, because parseState accepts only out keys of five
        // characters.
        std::snprintf(buf, sizeof buf, "out%02d=%s\n", o + 1,
                      deviceIdText(cfg.registered[o]).c_str());
        s += buf;
    }
    return s;
}

void parseState(std::string_view text, BoardConfig& cfg, std::vector<std::string>* warnings)
{
    auto warn = [&](std::string_view line, const char* why) {
        if (warnings)
            warnings->push_back(std::string(why) + ": " + escapeBytes(line));
    };
    // Registrations are collected apart and replace the whole array at the end, so an output
    // without a valid line ends up with no device. For the other keys, a missing line leaves cfg
    // as it was.
    std::array<std::uint32_t, 16> registered;
    registered.fill(kNoDevice);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is still handled; text then becomes empty and the loop
        // ends.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            warn(line, "no key=value");
            continue;
        }
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "model") {
            if (value == "VMA")
                cfg.model = Model::VMA;
            else if (value == "VMB")
                cfg.model = Model::VMB;
            else
                warn(line, "unknown model");
        } else if (key == "fw-version") {
            cfg.fwVersion = value;
        } else if (key == "version-text") {
            cfg.versionText = value;
        } else if (key == "firmware") {
            if (value == "valid" || value == "invalid")
                cfg.firmwareValid = value == "valid";
            else
                warn(line, "expected valid or invalid");
        } else if (key == "outmode") {
            if (!parseOutputMode(value, cfg.mode))
                warn(line, "bad output mode");
        } else if (key.size() == 5 && key.substr(0, 3) == "out") {
            // "out07" gives 7 and is stored at index 6.
            int o = 0;
            auto [p, ec] = std::from_chars(key.data() + 3, key.data() + 5, o);
            auto id = parseDeviceId(value);
            if (ec != std::errc() || p != key.data() + 5 || o < 1 || o > 16 || !id)
                warn(line, "bad registration");
            else
                registered[o - 1] = *id;
        } else {
            warn(line, "unknown key");
        }
    }
    cfg.registered = registered;
}

} // namespace boardsim
