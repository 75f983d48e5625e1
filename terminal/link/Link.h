#pragma once
// One serial link to one board: its settings and their file, opening, closing and
// framing, the receive thread that assembles board messages, the router that hands each
// message to whoever owns the line, and the probing scan for the board's port.
//
// A link shows nothing itself: it tells its observers through signals, and the windows
// (or a program without any) decide what to show. Several links may be open at once;
// nothing here is shared between them but the program's path.
//
// Threads: everything here runs on the thread of the link object except TRecvThread's
// poll loop, which only waits on the device and queries its status; every step that
// touches the buffer or the device's data is handed to the link's thread through one
// door, and the worker blocks until it has run.
#include "Assembler.h"
#include "Router.h"
#include "SerialDevice.h"
#include "Settings.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class Link;

// Who the board's messages belong to now: the main window's handlers and log, the
// firmware loader exchange, or the scan's probe (which only looks for the answer).
enum class LineOwner { Main, Download, Probe };

// Watches the open port and assembles messages. Its one owner, the link's RecvThread,
// asks it to stop and joins it; the thread never outlives the object.
class TRecvThread {
public:
    core::MessageAssembler Msg; // the message being assembled; the router empties it

    // Starts watching for link. Throws std::system_error when the wake-up descriptor or
    // the thread cannot be made; nothing runs then.
    TRecvThread(Link& link, std::shared_ptr<platform::SerialDevice> device, core::RecvMode mode,
                unsigned recvTout);
    // Asks the worker to end and joins it. Its hand-overs must be done by then
    // (ClosePort waits for the last one in the event loop).
    ~TRecvThread();
    TRecvThread(const TRecvThread&) = delete;
    TRecvThread& operator=(const TRecvThread&) = delete;

    void Terminate(); // asks the worker to end; it wakes at once
    Link& link() const { return link_; }

private:
    void Execute(std::stop_token stop);
    bool ReadPending(std::size_t pending); // link's thread; true while a message gathers
    bool stopAsked(const std::stop_token& stop) const;

    // A read pass waits for more bytes only while few are waiting: a flood goes over
    // as fast as it comes.
    static constexpr unsigned kBatchMs = 25;
    static constexpr std::size_t kBatchBytes = 1024;
    static constexpr int kSettleMs = 2;           // a pause this long ends a message's arrival
    static constexpr unsigned kSettleLimitMs = 5; // a longer trickle goes over in parts
    // Sleeps on the wake-up descriptor; true when asked to end meanwhile.
    bool sleepOnWake(const std::stop_token& stop, int ms);
    // Before a read pass: waits for more of the bytes on their way, returns the status.
    platform::LineStatus WaitForMore(const std::stop_token& stop, platform::LineStatus st,
                                     unsigned long long sinceLastPass, unsigned batchMs);

    Link& link_;
    std::shared_ptr<platform::SerialDevice> device_;
    unsigned recvTout_;
    int wakeFd_ = -1;
    std::jthread worker_; // last: starts once everything above is in place
};

// One name of the walk over COM1 to COM99 that did not open although something stands
// behind it (a name that resolves to nothing is not listed).
struct PortRefusal {
    std::string name; // "COM3"
    platform::OpenError error = platform::OpenError::None;
    std::string device; // the device behind the name, links followed
};

// What a walk over the COM names is told, in order, for each name it tries.
class PortVisitor {
public:
    virtual ~PortVisitor() = default;
    // Before name is tried (PortName holds it already); false ends the walk here.
    virtual bool before(int /*n*/, const std::string& /*name*/) { return true; }
    // The name opened; true keeps the port open with these settings and ends the walk,
    // false closes it again and goes on.
    virtual bool opened(const std::string& /*name*/) { return false; }
};

struct PortWalk {
    bool kept = false;                // a visitor kept a port open
    std::vector<std::string> opened;  // the names that opened, in order
    std::vector<PortRefusal> refused; // the names that something refused, in order
};

namespace linkdetail {

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// The function as Qt's queue carries it. The waiter waits on a semaphore of the standard
// library, whose atomics the thread checker sees; the lock Qt's queue takes it cannot
// see, so under it the call states its own order: made, then run, then freed.
template <class Fn> class HandedOver {
public:
    HandedOver(Fn* fn, std::binary_semaphore* done) : fn_(fn), done_(done) {}
    HandedOver(HandedOver&& o) noexcept : fn_(o.fn_), done_(std::exchange(o.done_, nullptr))
    {
        order(Release);
    }
    ~HandedOver()
    {
        order(Acquire);
        if (done_)
            done_->release(); // dropped unrun (the link or the application ends): go on
    }
    void operator()()
    {
        order(Acquire);
        (*fn_)();
        std::binary_semaphore* const done = std::exchange(done_, nullptr);
        order(Release);
        done->release();
    }

private:
    enum Order { Acquire, Release };
    void order([[maybe_unused]] Order o)
    {
#if defined(__SANITIZE_THREAD__)
        o == Acquire ? __tsan_acquire(this) : __tsan_release(this);
#endif
    }
    Fn* fn_;
    std::binary_semaphore* done_;
};

} // namespace linkdetail

class Link : public QObject {
    Q_OBJECT
public:
    explicit Link(QObject* parent = nullptr);
    ~Link() override;

    // The settings and the state of the line. PortOpen, ThreadRunning and CommError are
    // members of the record; CommError and LoaderError end the receive thread whenever
    // they are set, on either thread.
    core::RS232C ComParam;
    std::string HexFileName;
    int AckLno = 0;
    std::shared_ptr<platform::SerialDevice> PortHandle;
    std::unique_ptr<TRecvThread> RecvThread; // reader of the open port; ClosePort joins it
    core::Flag ResponseSeen;                 // an awaited answer arrived; cleared by every send
    core::Flag ShowErrors;  // report open failures and a lost line; off during scans
    core::Flag LoaderError; // the loader failed; ends the receive thread at once

    void LoadSettings();
    void SaveSettings(); // a failure: saveFailed

    bool OpenPort(bool withReader);
    void ClosePort();
    void SendText(const std::string& text);
    void ShowPortName(); // portShown with PortName

    void ScanPorts(const std::string& probe);
    bool WaitResponse(unsigned limit);
    // As WaitResponse, and false as soon as giveUp() holds (checked after every batch of
    // events): a wait for an acknowledgement that can no longer come ends at once.
    bool WaitResponse(unsigned limit, const std::function<bool()>& giveUp);
    // Ends a running scan at its next step; the scan then puts the settings back as if
    // no board had answered.
    void AbortScan();
    bool Probing() const { return scanning_; } // a scan runs
    // An answer is awaited outside WaitResponse (the download's acknowledgements): while
    // set, the receive thread hands what arrives over at once instead of gathering more.
    void ExpectAnswer(bool expected);

    // Who owns the line. A scan takes it from the main window for its probe and gives it
    // back; while the download exchange owns it, a scan leaves it there.
    LineOwner lineOwner() const { return owner_; }
    void setLineOwner(LineOwner owner) { owner_ = owner; }

    // Walks COM1 to COM99 with the current settings: each name goes into PortName, is
    // opened (with the reader or without) and closed again unless the visitor keeps it.
    // ShowErrors is off meanwhile and on afterwards; unless a port was kept, the
    // settings are put back as they were before the walk.
    PortWalk WalkPorts(bool withReader, PortVisitor& visitor);

    // The router: renders the thread's message, empties its buffer and hands the text
    // to whoever owns the line now.
    void RecvDispatch(TRecvThread& thread);

    // Why the last OpenPort failed and the device behind the name, links followed
    // (empty when the name resolves to nothing).
    struct OpenFailure {
        platform::OpenError error = platform::OpenError::None;
        std::string device;
    };
    const OpenFailure& lastOpenFailure() const { return openFailure_; }

    // What a port refused for permission tells the user, and what to do about it.
    static QString permissionText(const std::string& device);
    static constexpr const char* kDialoutHint =
        "Add your user to the group dialout and log in again";

    // What the user is told and what to do about it.
    struct Reason {
        QString why;
        QString hint;
    };
    // A refusal the user can mend: a port refused for permission, with the device's own
    // group to join or a new login to make; a port another program holds, with who holds
    // it. Both empty for the rest.
    static Reason refusalReason(const PortRefusal& r);
    // Why a walk that kept no port found no board: the first refusal the user can mend,
    // or no serial port at all. Both empty when a port was kept, or when ports opened
    // and their boards did not answer.
    static Reason whyNoBoard(const PortWalk& walk);
    static constexpr const char* kNoPortText =
        "No serial port found: plug in the board's USB cable";

signals:
    // The port name to show (a scan's candidate, the port found, a port opened).
    void portShown(const QString& name);
    // A port opened with its reader while errors are shown, or a scan kept the port its
    // board answered on: the port is open and an earlier failure is over.
    void opened();
    // The port has closed, by whatever road; byReader when the receive thread closed it
    // (asked to, or on its own), else it was closed directly.
    void closed(bool byReader);
    // The line was lost while errors are shown; after the close, once the reader is free.
    void lineLost(const QString& portName);
    // An open failed: the reason, the path the name resolved to (empty when none) and
    // whether the user is to be told (ShowErrors).
    void openRefused(const QString& reason, const QString& device, bool report);
    // The settings could not be saved to file.
    void saveFailed(const QString& file, const QString& reason);
    // At the end of every scan: why no board was found and what to do (whyNoBoard);
    // both empty when a board answered.
    void scanEnded(const QString& why, const QString& hint);
    // A message for the main window (text as received, without a time stamp).
    void boardReport(core::RouteStep step, const std::string& text);
    // A message for the loader exchange.
    void loaderMessage(core::RouteStep step, const std::string& text);
    // An acknowledgement (an empty line or ".") arrived; it never reaches the router.
    void acknowledged();

public:
    // For the receive thread.
    // The line status; both threads query it, and the device's error counters are
    // deltas, so the queries must not interleave.
    platform::LineStatus lineStatus(platform::SerialDevice& d);
    // Wakes a running receive thread so that it looks at its flags now. Either thread.
    void wakeRecvThread();
    // A wait for an answer runs: what arrives goes over at once instead of gathering.
    bool answerAwaited() const { return awaited_ || expected_; }
    // The one door from the receive thread to the link's thread: runs fn there and
    // returns when it has run.
    template <class Fn> void handOver(Fn&& fn)
    {
        std::binary_semaphore done(0);
        QMetaObject::invokeMethod(this,
                                  linkdetail::HandedOver<std::remove_reference_t<Fn>>(&fn, &done),
                                  Qt::QueuedConnection);
        done.acquire();
    }
    void readerEnded(platform::SerialDevice& device); // the reader's last hand-over
    // The wake-up descriptor of the running reader, -1 without one. Set before its
    // worker starts and cleared after it is joined, both on the link's thread.
    std::atomic<int> liveWakeFd{-1};

private:
    static void wakeHook(void* link);
    void failOpen(const QString& reason, const std::string& path);

    LineOwner owner_ = LineOwner::Main;
    bool scanning_ = false;
    std::atomic<bool> scanAbort_{false};
    std::atomic<bool> awaited_{false};
    std::atomic<bool> expected_{false};
    OpenFailure openFailure_;
    std::mutex statusLock_;
};

// The program's own full path. The settings file and the "ports" folder sit beside it
// when that folder can be written, else in the user's settings folder
// (platform::settingsLocation). One for the program, whichever link asks.
extern std::string ProgramPath;
std::string ProgramDir();
std::string SettingsFileName(); // where saves go
std::string PortsBase();        // the folder whose "ports" names the COM ports
// Why the settings are not kept beside the program although a file is there; "" else.
std::string SettingsNote();

// 8-bit board text as it is shown, and typed text as the board gets it: code page 932;
// a character it cannot hold goes out as "?".
QString fromBoard(const std::string& s);
std::string toBoard(const QString& s);
