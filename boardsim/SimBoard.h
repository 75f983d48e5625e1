#pragma once
// The virtual receiver board: application firmware, loader and radio side, with the
// faults it can show on purpose. Pure logic: bytes and control lines go in with the time
// they happen, bytes come out, and nextDue() says when the board wants to run again.
// Time is whatever monotonic origin the caller picks; it must never go back.
//
// Every board message goes out as its text followed by CR LF. Messages:
//   "<MODEL>-EnOcean-C Ver.<fw>"          identification (answer to "Ver", start report)
//   "<MODEL>-EnOcean-C -Loader Ver.1.00"  loader announcement after a reset
//   "OUT:%02d 0x%08X" / "OUT:%02d FFFF-FFFF"
//   "OUTMODE:%c%c%c%c,%03d"               invert, momentary, radio, pulse; pulse ms
//   "OUTPORT:%02X" (VMA) / "OUTPORT:%04X" (VMB), physical output state, bit 0 = output 1
//   "Erase Page No.%03d"                  page index from 000
//   "Please send [.hex] file"
//   "" (CR LF alone) or "." with the dot fault: acknowledgement
// A completed image that holds "<MODEL>-EnOcean-C Ver.<fw>" (ended by a byte that is no
// printable character) is the firmware that identifies itself so from then on.
//   "HEX record error at line %d: <why>", "Flash write error at line %d",
//   "Flash erase error (page %03d)", "ErasePage error: <why>"
#include "SimHex.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace boardsim {

using Time = std::chrono::nanoseconds;

enum class Model { VMA, VMB };
int outputCount(Model m);
const char* modelName(Model m);

constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;

struct OutputMode {
    bool invert = false, momentary = false, radio = false, pulse = false;
    int pulseMs = 30;
    bool operator==(const OutputMode&) const = default;
};

// The download faults (ackDrop, errorAtLine, errorOnErasePage, hangupAtLine) fire once
// each, so that the update after the failure can succeed.
struct Faults {
    bool silent = false;           // sends nothing at all
    bool echo = false;             // every received byte goes straight back
    bool dotAck = false;           // acknowledgements as "." lines
    std::set<int> ackDrop;         // acknowledgement numbers left out (0 = AckLno's own)
    std::map<int, int> ackDelayMs; // acknowledgement number -> extra delay
    int errorAtLine = 0;           // HEX line number (from 1 after AckLno) that fails
    int errorOnErasePage = -1;     // page index whose erase fails
    int hangupAtLine = 0;          // HEX line number after which the cable is pulled
    int bootNoise = 0;             // random bytes (then CR LF) at every start
    int bootLongLine = 0;          // length of a digits-only line at every start
    std::string unknownReply;      // answer to commands the firmware does not know
};

// The flash times of --flash-timing.
constexpr int kFlashEraseMsPerPage = 20;
constexpr int kFlashWriteUsPerByte = 80;

// A received byte is taken when its 10 bit times on the line have passed and the board
// is not busy; a sent byte leaves 10 bit times after the one before. Erasing holds the
// board for eraseMsPerPage a page; a data record holds it for writeUsPerByte a data byte
// from its line end on, while the bytes that follow wait in its receive buffer.
struct Timing {
    int lineBps = 0; // 0: bytes take no time on the line
    int eraseMsPerPage = 0;
    int writeUsPerByte = 0;
    int loaderWaitMs = 500;
};

struct BoardConfig {
    Model model = Model::VMB;
    std::string fwVersion = "200718";
    std::string versionText; // whole identification; empty: built from model and fwVersion
    std::string loaderText;  // whole loader announcement; empty: built from the model
    std::array<std::uint32_t, 16> registered = filledRegistry();
    OutputMode mode;
    bool firmwareValid = true; // false: a reset stays in the loader
    bool bootBlankLine = true; // an empty line before the loader announcement
    Timing timing;
    Faults faults;
    std::uint32_t seed = 1;

    std::string identification() const;
    std::string loaderAnnouncement() const;

private:
    static std::array<std::uint32_t, 16> filledRegistry()
    {
        std::array<std::uint32_t, 16> a;
        a.fill(kNoDevice);
        return a;
    }
};

// "0x0412ABCD", "0412ABCD" or "0412-ABCD"; FFFFFFFF means "none" and is refused.
std::optional<std::uint32_t> parseDeviceId(std::string_view text);
std::string deviceIdText(std::uint32_t id); // "0x0412ABCD"

// Printable ASCII as it is, everything else as \xNN (backslash as \\).
std::string escapeBytes(std::string_view bytes);

enum class Phase { Application, LoaderWait, LoaderIdle, Erasing, Receiving, Done, Failed };
const char* phaseName(Phase p);

struct LogEntry {
    Time t;
    char dir;            // '<' from the terminal, '>' to it, '-' note, '#' control
    std::string text;    // already escaped
    std::string comment; // optional, shown after the text
};

struct ControlResult {
    bool known = true;
    bool ok = true;
    std::string text; // reply for the control channel
};

class Board {
public:
    explicit Board(BoardConfig cfg);

    // Bytes the terminal wrote, at `now`. Runs everything due up to `now`.
    void receive(std::string_view bytes, Time now);
    // Runs everything due up to `now`.
    void advance(Time now);
    // When advance() next has work; nullopt while there is nothing pending.
    std::optional<Time> nextDue() const;
    // Bytes that have left the board by the last advance().
    std::string takeOutput();

    // One control-channel line (teach, press, faults ...); see controlHelp().
    ControlResult control(std::string_view line, Time now);
    static const char* controlHelp();

    // Power-on reset, as the "Reset" command does it.
    void reset(Time now);
    // The cable was pulled: bytes still on the line and the line being assembled are lost.
    void cablePulled(Time now);

    std::vector<LogEntry> takeLog();
    // Transcript entries of the I/O around the board.
    void note(Time t, std::string text);
    void noteControl(Time t, std::string_view line);

    // One-shot requests to the I/O around the board.
    bool takeHangupRequest() { return std::exchange(hangupRequest_, false); }
    bool takeStateChanged() { return std::exchange(stateChanged_, false); }
    bool takeImageCompleted() { return std::exchange(imageCompleted_, false); }

    // Received bytes not yet taken in by the firmware (the I/O stops reading when high).
    std::size_t rxBacklog() const { return rxQueue_.size(); }

    const BoardConfig& config() const { return cfg_; }
    Phase phase() const { return phase_; }
    unsigned physicalOutputs() const;
    bool devMode() const { return devMode_; }
    int selectedOutput() const { return selected_; } // 0-based
    const FlashImage& flash() const { return flash_; }
    bool flashTouched() const { return flashTouched_; }
    std::string statusText() const;

private:
    struct Timer {
        enum Kind { LoaderTimeout, EraseStep, PulseOff, Release } kind;
        Time at;
        std::uint64_t seq;
        int arg = 0;
        std::uint32_t id = 0;
    };
    struct RxByte {
        char c;
        Time at;
    };
    struct TxChunk {
        std::string bytes;
        Time notBefore;
    };

    int outs() const { return outputCount(cfg_.model); }
    unsigned mask() const { return (1u << outs()) - 1; }
    Time byteTime() const;

    void runTimer(const Timer& t);
    void feedByte(char c, Time t);
    void handleLine(const std::string& raw, bool overlong, std::size_t length, Time t);
    void handleApp(const std::string& line, Time t);
    void handleLoader(const std::string& line, bool overlong, Time t);
    void handleHexLine(const std::string& line, bool overlong, Time t);
    void startErase(int pages, Time t);
    void startApplication(Time t);
    void takeIdentityFromImage(Time t);
    void loaderFail(const std::string& msg, Time t);

    void send(std::string_view text, Time t, std::string comment = {});
    void sendRaw(std::string bytes, Time notBefore, std::string logText, std::string comment);
    void sendAck(int number, Time t);
    void reportOut(int o, Time t);
    void reportMode(Time t);
    void reportPort(Time t);
    void setLogical(unsigned bits, Time t);

    void press(std::uint32_t id, Time t);
    void release(std::uint32_t id, Time t);
    void teach(std::uint32_t id, Time t);

    void addTimer(Timer::Kind k, Time at, int arg = 0, std::uint32_t id = 0);
    void cancelTimers(Timer::Kind k, int arg = -1);
    void log(Time t, char dir, std::string text, std::string comment = {});
    void drainTx(Time now);
    void markStateChanged() { stateChanged_ = true; }

    BoardConfig cfg_;
    std::mt19937 rng_;
    Phase phase_ = Phase::Application;
    bool devMode_ = false;
    int selected_ = 0;
    unsigned logical_ = 0;
    std::set<std::uint32_t> pressed_;

    // loader
    FlashImage flash_;
    bool flashTouched_ = false;
    int ackEvery_ = 100;
    int hexLines_ = 0;
    std::uint32_t base_ = 0;

    // line assembly
    std::string line_;
    std::size_t lineLength_ = 0;
    bool lineOverlong_ = false;
    bool lastWasCR_ = false;

    std::deque<RxByte> rxQueue_;
    Time rxLineFreeAt_{0};
    Time busyUntil_{0};
    std::vector<Timer> timers_;
    std::uint64_t timerSeq_ = 0;

    std::deque<TxChunk> txQueue_;
    Time txFreeAt_{0};
    std::string out_;

    std::vector<LogEntry> log_;
    bool hangupRequest_ = false;
    bool stateChanged_ = false;
    bool imageCompleted_ = false;
};

} // namespace boardsim
