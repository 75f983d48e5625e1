#include "D_Com.h"

#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "Framing.h"
#include "IniFile.h"
#include "MsgBox.h"
#include "PortNames.h"
#include "Protocol.h"
#include "Render.h"
#include "Text.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

core::RS232C ComParam;
std::string HexFileName;
int AckLno = 0;

std::shared_ptr<platform::SerialDevice> PortHandle;
TRecvThread* RecvThread = nullptr;
core::Flag ResponseSeen;
core::Flag ShowErrors;
core::Flag LoaderError;
core::Flag Probing;
std::string ProgramPath;
TfrmCom* frmCom = nullptr;

namespace {

// Both threads query the line status; the device's error counters are deltas, so the
// queries must not interleave.
std::mutex statusLock;

platform::LineStatus lineStatus(platform::SerialDevice& d)
{
    std::lock_guard<std::mutex> g(statusLock);
    return d.status();
}

std::atomic<bool> scanAbort{false};

void setMainPanel0(const QString& s)
{
    if (frmMain)
        frmMain->sBar->setPanelText(0, s);
}

// Runs fn on the GUI thread and returns when it has run.
template <class Fn> void handOver(Fn&& fn)
{
    QMetaObject::invokeMethod(qApp, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

} // namespace

// ---------------------------------------------------------------- settings

std::string ProgramDir()
{
    const auto slash = ProgramPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : ProgramPath.substr(0, slash);
}

std::string SettingsFileName() { return core::settingsPathFor(ProgramPath); }

void LoadSettings()
{
    const platform::IniFile ini(SettingsFileName());
    core::DownloadSettings d;
    core::readSettings(ini, ComParam, d);
    HexFileName = d.HexFileName;
    AckLno = d.AckLno;
    ShowErrors = true;
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
}

void SaveSettings()
{
    platform::IniFile ini(SettingsFileName());
    std::string error;
    if (!core::writeSettings(ini, ComParam, {HexFileName, AckLno}, &error)) {
        if (frmMain) {
            frmMain->sBar->setPanelText(1, "NG ... " + fromBoard(SettingsFileName()));
            frmMain->sBar->setToolTip(QString::fromLocal8Bit(error.c_str()));
        }
    }
}

// ---------------------------------------------------------------- port

namespace {

platform::LineSettings lineSettings(const core::RS232C& p)
{
    platform::LineSettings s;
    switch (p.BaudRate) {
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 56000:
    case 57600:
    case 76800:
    case 115200: s.baudRate = p.BaudRate; break;
    default: s.baudRate = 9600;
    }
    s.dataBits = p.ByteSize == 8 ? 8 : 7;
    s.parity = p.Parity == "ODD"    ? platform::Parity::Odd
               : p.Parity == "EVEN" ? platform::Parity::Even
                                    : platform::Parity::None;
    s.twoStopBits = p.StopBits != 1;
    s.rts = p.RtsControl;
    return s;
}

} // namespace

bool OpenPort(bool withReader)
{
    ClosePort();
    const std::string path = platform::resolvePortName(ComParam.PortName, ProgramDir());
    platform::OpenError err = platform::OpenError::NotFound;
    std::unique_ptr<platform::SerialDevice> dev;
    if (!path.empty())
        dev = platform::openSerial(path, lineSettings(ComParam), &err);
    if (!dev) {
        PortHandle.reset();
        if (ShowErrors)
            platform::messageBox(frmMain, "INVALID HANDLE", "COM Open", platform::MsgIcon::Warning);
        setMainPanel0("---");
        ComParam.CommError = true;
        ComParam.PortOpen = false;
        ComParam.ThreadRunning = false;
        return false;
    }
    PortHandle = std::move(dev);
    ComParam.PortOpen = true;
    if (withReader) {
        RecvThread = TRecvThread::Create(PortHandle, core::recvModeFor(ComParam.RecvDlmt),
                                         ComParam.RecvTout);
        RecvThread->Start();
        if (ShowErrors)
            ShowPortName();
    }
    return true;
}

void ClosePort()
{
    if (!ComParam.PortOpen)
        return;
    if (ComParam.ThreadRunning) {
        RecvThread->Terminate();
        platform::waitInEventLoop([] { return !ComParam.ThreadRunning; }, -1);
        return;
    }
    setMainPanel0("---");
    if (PortHandle)
        PortHandle->close();
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
    ComParam.CommError = false;
}

void SendText(const std::string& text)
{
    ResponseSeen = false;
    const std::string bytes = core::frame(text, ComParam.SendHead, ComParam.SendDlmt);
    if (!ComParam.PortOpen || !PortHandle || lineStatus(*PortHandle).anyError()) {
        ComParam.CommError = true;
        return;
    }
    if (!PortHandle->write(bytes))
        ComParam.CommError = true; // a write that fails is a lost line, as a failed query is
}

void ShowPortName()
{
    const QString name = fromBoard(ComParam.PortName);
    setMainPanel0(name);
    if (frmDownload)
        frmDownload->sBar->setPanelText(0, name);
}

// ---------------------------------------------------------------- scan

bool WaitResponse(unsigned limit)
{
    return platform::waitInEventLoop([] { return bool(ResponseSeen); }, limit);
}

void AbortScan() { scanAbort = true; }

void ScanPorts(const std::string& probe)
{
    if (Probing)
        return; // a scan started from inside a running scan's wait would nest
    Probing = true;
    scanAbort = false;
    const core::RS232C saved = ComParam;
    ShowErrors = false;
    bool found = false;
    for (int n = 1; n <= 99 && !scanAbort; ++n) {
        ComParam.PortName = "COM" + std::to_string(n);
        ShowPortName();
        platform::processPendingEvents();
        if (scanAbort)
            break;
        if (OpenPort(true)) {
            SendText(probe);
            if (platform::waitInEventLoop([] { return ResponseSeen || scanAbort; }, 300) &&
                !scanAbort) {
                ShowPortName();
                found = true;
                break;
            }
            ClosePort();
        }
    }
    if (!found) {
        ClosePort(); // an aborted scan may stand on an open candidate
        ComParam = saved;
    }
    ShowErrors = true;
    Probing = false;
}

// ---------------------------------------------------------------- receive thread

TRecvThread* TRecvThread::Create(std::shared_ptr<platform::SerialDevice> device,
                                 core::RecvMode mode, unsigned recvTout)
{
    ComParam.CommError = false;
    LoaderError = false;
    ComParam.ThreadRunning = true;
    return new TRecvThread(std::move(device), mode, recvTout);
}

TRecvThread::TRecvThread(std::shared_ptr<platform::SerialDevice> device, core::RecvMode mode,
                         unsigned recvTout)
    : Msg(mode), device_(std::move(device)), recvTout_(recvTout)
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TRecvThread::~TRecvThread()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void TRecvThread::Start()
{
    std::thread([this] {
        Execute();
        delete this;
    }).detach();
}

void TRecvThread::Terminate()
{
    terminated_ = true;
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0)
        (void)!::write(wakeFd_, &one, sizeof one);
}

void TRecvThread::Execute()
{
    // Under continuous traffic read passes are at least this far apart, so the bytes of
    // several messages go over in one hand-over and the windows repaint once for them.
    const unsigned batchMs = std::min(kBatchMs, recvTout_ / 2);
    unsigned long long lastActivity = platform::tickMs();
    unsigned long long lastPass = 0;
    bool gathering = false;
    while (!terminated_) {
        // Sleep on the device; only a gathering message needs a deadline, for the idle flush.
        int timeout = -1;
        if (gathering) {
            const unsigned long long due = lastActivity + recvTout_ + 1;
            const unsigned long long now = platform::tickMs();
            timeout = due > now ? int(due - now) : 0;
        }
        pollfd fds[2] = {{device_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (terminated_)
            break;
        if (r < 0 && errno != EINTR) {
            ComParam.CommError = true;
        } else if (r > 0 && fds[0].revents) {
            const platform::LineStatus st =
                WaitForMore(lineStatus(*device_), platform::tickMs() - lastPass, batchMs);
            if (terminated_)
                break;
            if (st.anyError()) {
                ComParam.CommError = true;
            } else if (st.waiting > 0) {
                handOver([this, &st, &gathering] { gathering = ReadPending(st.waiting); });
                // Stamped after the pass: a slow pass must not count as quiet line time.
                lastActivity = lastPass = platform::tickMs();
            }
        }
        if (ComParam.CommError || LoaderError)
            break;
        if (gathering && platform::tickMs() - lastActivity > recvTout_) {
            handOver([this, &gathering] {
                if (Msg.length() > 0)
                    RecvDispatch(this);
                gathering = false;
            });
            lastActivity = platform::tickMs();
        }
    }
    handOver([this] { EndOnGuiThread(); });
}

platform::LineStatus TRecvThread::WaitForMore(platform::LineStatus st,
                                              unsigned long long sinceLastPass, unsigned batchMs)
{
    // An error is reported as found: the device's error counts are read only once.
    if (st.anyError() || st.waiting >= kBatchBytes)
        return st;
    if (sinceLastPass < batchMs) {
        // Traffic goes on: take the rest of the batch interval to collect more.
        return sleepOnWake(int(batchMs - sinceLastPass)) ? st : lineStatus(*device_);
    }
    // A quiet spell ends: a message that trickles in at line rate goes over whole once
    // the line pauses, not as its first byte.
    const unsigned long long start = platform::tickMs();
    while (!st.anyError() && st.waiting < kBatchBytes &&
           platform::tickMs() - start < kSettleLimitMs) {
        const std::size_t before = st.waiting;
        if (sleepOnWake(kSettleMs))
            break;
        st = lineStatus(*device_);
        if (st.waiting == before)
            break;
    }
    return st;
}

bool TRecvThread::sleepOnWake(int ms)
{
    pollfd wake{wakeFd_, POLLIN, 0};
    ::poll(&wake, 1, ms);
    return terminated_;
}

bool TRecvThread::ReadPending(std::size_t pending)
{
    std::uint8_t chunk[4096];
    while (pending > 0) {
        const ssize_t n = device_->read(chunk, std::min(pending, sizeof chunk));
        if (n <= 0) {
            ComParam.CommError = true;
            return Msg.length() > 0;
        }
        pending -= std::size_t(n);
        for (ssize_t i = 0; i < n; ++i) {
            const auto f = Msg.feed(chunk[i]);
            if (f.responseSeen)
                ResponseSeen = true;
            if (f.complete)
                RecvDispatch(this);
        }
    }
    return Msg.length() > 0;
}

void TRecvThread::EndOnGuiThread()
{
    if (frmDownload)
        frmDownload->sBar->setPanelText(0, "---");
    device_->dropModemLines();
    device_->close();
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
    if (ComParam.CommError && ShowErrors) {
        platform::messageBox(frmMain,
                             fromBoard(ComParam.PortName) +
                                 " has been disconnected.\n Reconnect the cable and run COM "
                                 "Port Setup again.",
                             "Error", platform::MsgIcon::Warning);
        if (frmDownload)
            frmDownload->LinkLost();
    }
}

// ---------------------------------------------------------------- router

void RecvDispatch(TRecvThread* thread)
{
    std::string text = core::renderMessage(thread->Msg.data(), std::size_t(thread->Msg.length()));
    thread->Msg.clear();
    const QString shown = fromBoard(text);

    if (frmDownload && frmDownload->isVisible()) {
        if (core::contains(text, core::kw::Loader)) {
            SendText("ErasePage:" + core::zeroPad(ErasePageCount, 3));
            frmDownload->SetDownloadState(2);
            if (frmMsg && frmMsg->isActiveWindow())
                frmMsg->close();
            frmDownload->sBar->setPanelText(3, shown);
            SendText("Download Ready ?");
        } else if (core::contains(text, core::kw::ErasePageNo)) {
            frmDownload->sBar->setPanelText(3, shown);
        } else if (core::contains(text, core::kw::SendHex)) {
            frmDownload->LoaderReady();
        } else if (core::contains(text, core::kw::Error)) {
            LoaderError = true;
        }
        frmDownload->memoRecv->add(shown);
        return;
    }
    if (Probing) {
        if (core::contains(text, core::kw::Vma))
            ResponseSeen = true;
        if (core::contains(text, core::kw::Vmb))
            ResponseSeen = true;
        return;
    }
    if (!frmMain)
        return;
    if (core::contains(text, core::kw::Ver)) {
        frmMain->RecvVer(text);
    } else if (core::contains(text, core::kw::Out)) {
        frmMain->RecvOut(text);
    } else if (core::contains(text, core::kw::OutMode)) {
        frmMain->RecvOutMode(text);
    } else if (core::contains(text, core::kw::OutPort)) {
        frmMain->RecvOutPort(text);
        ResponseSeen = true;
    }
    if (frmMain->memoRecv->lineCount() > 5000)
        frmMain->memoRecv->clearLines();
    if (frmMain->ckTmLog->isChecked())
        frmMain->memoRecv->add(frmMain->pnlClock->caption() + " " + shown);
    else
        frmMain->memoRecv->add(shown);
}

// ---------------------------------------------------------------- setup dialog

TfrmCom::TfrmCom(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmCom");
    setWindowTitle("COMPORT SETUP");
}
