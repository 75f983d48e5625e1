#pragma once
// The command-line updater: a bench of boards, each on a line of its own, updated side by
// side without a window. One BoardLine and one BoardExchange per board; the flasher only
// carries events between them, keeps the waits that the window leaves to its user (the
// probe's answer, the loader's announcement) and reports what happens, one line per
// board per event.
#include "Router.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace flash {

using Clock = std::chrono::steady_clock;

// What the command line asked for: Pelmora --flash FILE [--port NAME ...] [--all]
// [--ack N] [--json] [--force], or Pelmora --scan [--port NAME ...] [--json].
struct Request {
    bool scan = false;
    std::string file;
    std::vector<std::string> ports; // COM names or device paths, in the order given
    bool all = false;
    int ack = 0; // acknowledgement line count; 0: the settings' AckLno
    bool json = false;
    bool force = false;
};

// One port to try: the name the user knows it by and the device it stands for.
struct Port {
    std::string name;   // "COM3", or the device path as given
    std::string device; // the device path, links followed where they resolve
};

// Why a line did not open.
struct OpenFailure {
    std::string reason; // "Permission denied", "No such device" ...
    bool permission = false;
};

// One board's line: the port opened with the link settings, framed sends, assembled
// messages in, and the moment it is lost.
class BoardLine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool open(OpenFailure* why) = 0;
    // Framed with the settings' header and delimiter; false when the line is lost.
    virtual bool send(const std::string& text) = 0;
    virtual void close() = 0;
    // The firmware exchange owns the line from now on.
    virtual void takeForDownload() {}
    // An acknowledgement is awaited: it is to be passed on the moment it arrives.
    virtual void expectAnswer(bool /*on*/) {}

signals:
    void message(const std::string& text); // rendered 8-bit board text
    void acknowledged();                   // an empty line or a "." line
    void lost();
};

// What one board's exchange reports to whoever runs it.
class ExchangeSink {
public:
    virtual ~ExchangeSink() = default;
    // False when the line is lost.
    virtual bool send(const std::string& text) = 0;
    virtual void erasing(int pages) = 0;
    // Share of the file sent, 0 to 100.
    virtual void progress(int percent) = 0;
    struct Outcome {
        std::string text; // "Completed", "Failure" or "Cancel"
        int lines = 0;
        long long bytes = 0;
        double seconds = 0;
        std::string cause;   // why it did not complete ("Ack Tout!", the loader's error ...)
        bool erased = false; // not completed after the erase: the board stays in its loader
    };
    virtual void finished(const Outcome& outcome) = 0;
};

// One board's firmware exchange, driven by events with their time; it holds no wait of
// its own: timer() runs whatever nextDue() asked for.
class BoardExchange {
public:
    virtual ~BoardExchange() = default;
    virtual void start(Clock::time_point now) = 0; // Download and Start: the board resets
    virtual void message(core::RouteStep step, const std::string& text, Clock::time_point now) = 0;
    virtual void acknowledged(Clock::time_point now) = 0;
    virtual void lineLost(Clock::time_point now) = 0;
    virtual void cancel(Clock::time_point now) = 0;
    virtual void timer(Clock::time_point now) = 0;
    virtual std::optional<Clock::time_point> nextDue() const = 0;
    virtual int state() const = 0; // DownloadState: 0 idle ... 4 cancel requested
    virtual bool awaitingAcknowledgement() const = 0;
};

// The report lines: text for a person or one JSON object a line for a program.
class Report {
public:
    explicit Report(bool json) : json_(json) {}
    void found(const Port& p, const std::string& identification);
    void refused(const Port& p, const OpenFailure& why);
    void noAnswer(const Port& p);
    void erasing(const Port& p, int pages);
    void progress(const Port& p, int percent);
    void outcome(const Port& p, const ExchangeSink::Outcome& o, const std::string& reason);
    // Last: how many were updated, and those that were not, each with what it came to.
    void summary(int boards, const std::vector<std::pair<Port, std::string>>& notUpdated);
    // One line of --scan.
    void scanned(const Port& p, const std::string& identification, const std::string& usb);

private:
    bool json_;
};

struct Factories {
    std::function<std::unique_ptr<BoardLine>(const Port&)> line;
    std::function<std::unique_ptr<BoardExchange>(ExchangeSink&)> exchange;
};

// Runs the probes and updates of a set of ports in the event loop and says when all have
// ended. Every port is probed at once; a port that answers the probe is updated (or, for
// a scan, reported) at once too.
class Flasher : public QObject {
    Q_OBJECT
public:
    static constexpr int kProbeMs = 300;     // the scan's wait for the board's answer
    static constexpr int kAnnounceMs = 5000; // after "Reset", for the loader's announcement

    Flasher(std::vector<Port> ports, Factories make, Report& report, bool scanOnly,
            bool namedPorts);
    ~Flasher() override;

    void run();
    // Every update ends at its next line; boards not yet updating are left untouched.
    void cancelAll();
    bool done() const;
    // Boards that answered; boards that ended "Completed".
    int found() const;
    int completed() const;
    // The boards that were to be updated and were not, in port order, with what they came
    // to ("Failure", "Cancel", "no answer", "Permission denied" ...).
    std::vector<std::pair<Port, std::string>> notUpdated() const;
    // For --scan: the identification each board gave, by port.
    std::vector<std::pair<Port, std::string>> answered() const;

signals:
    void finished();

private:
    struct Board;
    void probe(Board& b);
    void onMessage(Board& b, const std::string& text);
    void onAck(Board& b);
    void onLost(Board& b);
    void startUpdate(Board& b);
    void arm(Board& b);
    void end(Board& b, std::string result);
    void checkDone();

    std::vector<std::unique_ptr<Board>> boards_;
    Factories make_;
    Report& report_;
    bool scanOnly_;
    bool named_; // the user named the ports: one that does not answer is reported
    bool cancelled_ = false;
    bool finished_ = false;
};

} // namespace flash
