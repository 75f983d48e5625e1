#pragma once
// The terminal's side of one firmware update with a board's loader, as a machine fed by
// events: the user's presses, the loader's routed messages and acknowledgements, a lost
// line, and the time. It holds no window, no port and no global; whatever it sends,
// shows or concludes goes out through its sink, and nextDue() says when it wants to run
// again. Time is any monotonic origin the caller picks; it must never go back.
//
// One update: Download (press) -> start prompt (promptShown, startPressed sends "Reset")
// -> the loader announces itself ("ErasePage:NNN", "Download Ready ?") -> erase progress
// -> the loader asks for the file -> 1000 ms later "AckLno:NNN" and the file line by
// line, an acknowledgement awaited after every n-th line -> "Completed", "Failure" or
// "Cancel"; "Reset" after a completed transfer.
//
// No event handler re-enters the machine: the sink must not call back into it.
#include "HexFile.h"
#include "Router.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

using Time = std::chrono::nanoseconds;

// The values the download window keeps in its Download button's Tag.
enum DownloadState : int {
    kIdle = 0,        // nothing under way
    kPromptShown = 1, // waiting for the user's Start
    kLoaderAnnounced = 2,
    kSending = 3,
    kCancelAsked = 4,
};

enum class DownloadOutcome { Completed, Failure, Cancel };
const char* outcomeText(DownloadOutcome o); // "Completed", "Failure", "Cancel"

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Completed;
    // The transfer was still running as started when it ended, and it did not end in
    // "Cancel": the window that ran it closes (unless its monitor is shown).
    bool closesWindow = false;
    // The loader had been told to erase: the board stays in its loader until an update
    // completes (said in the log and the status text of a "Cancel" or "Failure").
    bool boardErased = false;
    // What the status panel shows: the outcome, with the erased board's note.
    std::string statusText;
};

// The file an update sends, as the caller has read and checked it.
struct DownloadFile {
    std::string path;
    int erasePages = 1; // from scanHexImage over the file
    // Why the file cannot go out record by record (from unsendableReason), if so.
    std::optional<std::string> unsendable;
};

// Why data cannot go out record by record, so that no board is erased for it: empty,
// or no record at all. A file with other record problems still goes out if the user
// wants.
std::optional<std::string> unsendableReason(std::string_view data);

class DownloadSink {
public:
    virtual ~DownloadSink() = default;

    // Sends one text with the link's framing; false when the line is lost. fileLine: a
    // line of the HEX file (a monitor may log those).
    virtual bool send(const std::string& text, bool fileLine) = 0;
    // The acknowledgement line count for a transfer that starts now (below 1 counts as 1).
    virtual int ackLines() { return 100; }
    // Bytes the link puts around every text, and the line's bit rate: for the rate line
    // and for how long the last lines take on the line.
    virtual std::size_t framingBytes() const { return 2; }
    virtual int lineBitRate() const { return 115200; }

    virtual void log(const std::string& /*line*/) {}
    // Status panel 2 (the address being sent) or 3 (loader and result messages).
    virtual void status(int /*panel*/, const std::string& /*text*/) {}
    // The transfer's progress in file bytes (in steps for a file beyond 1 GiB); the
    // maximum shrinks by one a line, as the terminal's bar always has. Shown from the
    // first call of a transfer.
    virtual void progress(long long /*position*/, long long /*maximum*/) {}
    virtual void stateChanged(int /*state*/) {}
    // The loader has taken over: a start prompt still shown goes away.
    virtual void loaderAnnounced() {}
    // The loader asks for the file: the transfer starts in 1000 ms.
    virtual void loaderReady() {}
    virtual void transferStarted() {}
    // The exchange has ended and is idle again.
    virtual void finished(const DownloadResult& /*result*/) {}
};

class DownloadExchange {
public:
    static constexpr Time kAutoStart = std::chrono::milliseconds(1000);
    static constexpr Time kCountAckWait = std::chrono::milliseconds(1000);
    static constexpr Time kAckWait = std::chrono::milliseconds(5000);
    static constexpr Time kLoaderSilence = std::chrono::seconds(30);

    explicit DownloadExchange(DownloadSink& sink);
    ~DownloadExchange();
    DownloadExchange(const DownloadExchange&) = delete;
    DownloadExchange& operator=(const DownloadExchange&) = delete;

    // ---- the user
    enum class Press { ShowPrompt, CancelAsked, Refused };
    // Download pressed with a board on the line. Idle: the file is checked (no name, not
    // openable, unsendable: Refused, with refusal() logged, nothing sent) and the caller
    // shows the start prompt. Otherwise a cancel request (state 4): a running transfer
    // ends at once in "Cancel" after the line it sent last (once the end record's tail
    // has run out, if it is sent); before the transfer the request stays, and a loader
    // that then asks for the file gets it all the same.
    // Without a prompt (a flasher): press, promptShown, startPressed in a row.
    Press press(Time now, const DownloadFile& file);
    const std::string& refusal() const { return refusal_; }
    // Why this file would be refused, or nothing; press() asks the same.
    static std::optional<std::string> refusalFor(const DownloadFile& file);
    // Download found no board: idle, a cancel request forgotten.
    void noBoard();
    void promptShown();          // state 1
    void startPressed(Time now); // the prompt's Start: "Reset", again at every press
    void promptCancelled();      // the prompt's Cancel: idle
    // A transfer stops after its current line with "Cancel" and no "Reset"; true when one
    // runs (the caller waits for finished()). Anything short of a transfer ends at once,
    // without an outcome: nothing may start unseen.
    bool abandon(Time now);

    // ---- the link
    // A loader message as routed to the download (its step and its text).
    void loaderMessage(Time now, RouteStep step, std::string_view text);
    // An acknowledgement line (an empty line or ".") arrived.
    void acknowledged(Time now);
    // The line was lost.
    void lineLost(Time now);

    // ---- time
    std::optional<Time> nextDue() const;
    void advance(Time now);

    // ---- what it is at
    int state() const { return state_; }
    bool transferRunning() const { return phase_ >= Phase::Starting; }
    bool awaitingAcknowledgement() const;
    int linesSent() const { return sent_; }

private:
    enum class Phase { None, AutoStart, Starting, CountAck, Lines, LineAck, Tail };
    enum class End { Normal, Failure, LineLost };

    void setState(int s);
    void startTransfer(Time now);
    void sendCount(Time now);
    void sendNextLine(Time now);
    void afterLine(Time now);
    void endOfData(Time now);
    void finish(Time now, End end);
    void goIdle();

    DownloadSink& sink_;
    int state_ = kIdle;
    Phase phase_ = Phase::None;
    Time due_{0};                    // of the phase that waits
    std::optional<Time> silenceDue_; // a loader that went quiet after announcing
    bool resetSent_ = false;         // the prompt's Start reset the board
    bool erased_ = false;            // the loader was told to erase
    DownloadFile file_;
    std::string refusal_;

    // the transfer
    std::unique_ptr<HexFileReader> reader_;
    HexLine line_;
    HexAddressText address_;
    int n_ = 100, sent_ = 0;
    long long bytes_ = 0, sinceAck_ = 0;
    unsigned long long scale_ = 1;
    long long barMax_ = 1;
    Time started_{0};
};

} // namespace core
