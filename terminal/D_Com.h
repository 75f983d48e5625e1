#pragma once
// The serial link of the terminal: link settings and their file, opening, closing and
// framing, the receive thread that assembles board messages, the router that hands each
// message to whoever owns it, and the probing scan for the board's port.
//
// Threads: everything here runs on the GUI thread except TRecvThread's poll loop, which
// only waits on the device and queries its status; every step that touches the buffer,
// the device's data or a window is handed to the GUI thread through one door, and the
// worker blocks until it has run.
#include "Assembler.h"
#include "D_ComSetup.h"
#include "SerialDevice.h"
#include "Settings.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

extern core::RS232C ComParam;
extern std::string HexFileName;
extern int AckLno;

class TRecvThread;
extern std::shared_ptr<platform::SerialDevice> PortHandle;
extern std::unique_ptr<TRecvThread> RecvThread; // reader of the open port; ClosePort joins it
extern core::Flag ResponseSeen;                 // an awaited answer arrived; cleared by every send
extern core::Flag ShowErrors;                   // message boxes for link errors; off during scans
extern core::Flag LoaderError; // the loader failed; ends the receive thread at once
extern core::Flag Probing;     // a port scan runs
// ComParam.CommError and LoaderError wake the receive thread whenever they are set, on
// either thread, so it ends and closes the port without waiting for the line.

// The program's own full path. The settings file and the "ports" folder sit beside it
// when that folder can be written, else in the user's settings folder
// (platform::settingsLocation).
extern std::string ProgramPath;
std::string ProgramDir();
std::string SettingsFileName(); // where saves go
std::string PortsBase();        // the folder whose "ports" names the COM ports

void LoadSettings();
void SaveSettings();

bool OpenPort(bool withReader);
void ClosePort();
void SendText(const std::string& text);
void ShowPortName();

void ScanPorts(const std::string& probe);
bool WaitResponse(unsigned limit);
// As WaitResponse, and false as soon as giveUp() holds (checked after every batch of
// window events): a wait for an acknowledgement that can no longer come ends at once.
bool WaitResponse(unsigned limit, const std::function<bool()>& giveUp);
// An answer is awaited outside WaitResponse (the download's acknowledgements): while
// set, the receive thread hands what arrives over at once instead of gathering more.
void ExpectAnswer(bool expected);
// Ends a running scan at its next step (the main window closing); the scan then puts
// the settings back as if no board had answered.
void AbortScan();

// Watches the open port and assembles messages. Its one owner, RecvThread, asks it to
// stop and joins it; the thread never outlives the object.
class TRecvThread {
public:
    core::MessageAssembler Msg; // the message being assembled; the router empties it

    // Starts watching. Throws std::system_error when the wake-up descriptor or the
    // thread cannot be made; nothing runs then.
    TRecvThread(std::shared_ptr<platform::SerialDevice> device, core::RecvMode mode,
                unsigned recvTout);
    // Asks the worker to end and joins it. Its hand-overs must be done by then
    // (ClosePort waits for the last one in the event loop).
    ~TRecvThread();
    TRecvThread(const TRecvThread&) = delete;
    TRecvThread& operator=(const TRecvThread&) = delete;

    void Terminate(); // asks the worker to end; it wakes at once

private:
    void Execute(std::stop_token stop);
    bool ReadPending(std::size_t pending); // GUI thread; true while a message gathers
    void EndOnGuiThread();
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

    std::shared_ptr<platform::SerialDevice> device_;
    unsigned recvTout_;
    int wakeFd_ = -1;
    std::jthread worker_; // last: starts once everything above is in place
};

// The router: renders the thread's message, empties its buffer and hands the text to
// whoever owns the line now.
void RecvDispatch(TRecvThread* thread);

// 8-bit board text as the windows show it, and typed text as the board gets it: code
// page 932; a character it cannot hold goes out as "?".
QString fromBoard(const std::string& s);
std::string toBoard(const QString& s);
