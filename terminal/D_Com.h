#pragma once
// The serial link of the terminal: link settings and their file, opening, closing and
// framing, the receive thread that assembles board messages, the router that hands each
// message to whoever owns it, and the probing scan for the board's port.
//
// Threads: everything here runs on the GUI thread except TRecvThread's poll loop, which
// only waits on the device and queries its status; every step that touches the buffer,
// the device's data or a window is handed to the GUI thread and the worker blocks until
// it has run.
#include "Assembler.h"
#include "SerialDevice.h"
#include "Settings.h"

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>

extern core::RS232C ComParam;
extern std::string HexFileName;
extern int AckLno;

class TRecvThread;
extern std::shared_ptr<platform::SerialDevice> PortHandle;
extern TRecvThread* RecvThread; // valid only while ComParam.ThreadRunning
extern core::Flag ResponseSeen; // an awaited answer arrived; cleared by every send
extern core::Flag ShowErrors;   // message boxes for link errors; off during scans
extern core::Flag LoaderError;  // the loader failed; ends the receive thread
extern core::Flag Probing;      // a port scan runs

// The program's own full path; the settings file and the "ports" folder sit beside it.
extern std::string ProgramPath;
std::string ProgramDir();
std::string SettingsFileName();

void LoadSettings();
void SaveSettings();

bool OpenPort(bool withReader);
void ClosePort();
void SendText(const std::string& text);
void ShowPortName();

void ScanPorts(const std::string& probe);
bool WaitResponse(unsigned limit);
// Ends a running scan at its next step (the main window closing); the scan then puts
// the settings back as if no board had answered.
void AbortScan();

// Watches the open port and assembles messages; frees itself when it ends.
class TRecvThread {
public:
    core::MessageAssembler Msg; // the message being assembled; the router empties it

    static TRecvThread* Create(std::shared_ptr<platform::SerialDevice> device, core::RecvMode mode,
                               unsigned recvTout);
    void Start();
    void Terminate(); // wakes the worker; it ends at once

private:
    TRecvThread(std::shared_ptr<platform::SerialDevice> device, core::RecvMode mode,
                unsigned recvTout);
    ~TRecvThread();
    void Execute();
    bool ReadPending(std::size_t pending); // GUI thread; true while a message gathers
    void EndOnGuiThread();

    // A read pass waits for more bytes only while few are waiting: a flood goes over
    // as fast as it comes.
    static constexpr unsigned kBatchMs = 25;
    static constexpr std::size_t kBatchBytes = 1024;
    static constexpr int kSettleMs = 2;           // a pause this long ends a message's arrival
    static constexpr unsigned kSettleLimitMs = 5; // a longer trickle goes over in parts
    bool sleepOnWake(int ms);                     // true when asked to terminate meanwhile
    // Before a read pass: waits for more of the bytes on their way, returns the status.
    platform::LineStatus WaitForMore(platform::LineStatus st, unsigned long long sinceLastPass,
                                     unsigned batchMs);
    std::shared_ptr<platform::SerialDevice> device_;
    unsigned recvTout_;
    int wakeFd_ = -1;
    std::atomic<bool> terminated_{false};
};

void RecvDispatch(TRecvThread* thread);

// 8-bit board and settings text as the windows show it: through the locale's code page.
inline QString fromBoard(const std::string& s)
{
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

// Port setup dialog; its contents arrive with the setup feature. One instance lives
// from start-up on and stays hidden.
class TfrmCom : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCom(QWidget* parent = nullptr);
};
extern TfrmCom* frmCom;
