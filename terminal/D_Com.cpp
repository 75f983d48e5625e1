// The link: settings and their file, opening, closing and framing, and the scan.
#include "D_Com.h"

#include "D_ComLink.h"
#include "D_Download.h"
#include "D_Main.h"
#include "EventWait.h"
#include "Framing.h"
#include "IniFile.h"
#include "MsgBox.h"
#include "PortNames.h"
#include "SettingsLocation.h"
#include "TextCodec.h"

#include <QApplication>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

core::RS232C ComParam;
std::string HexFileName;
int AckLno = 0;

std::shared_ptr<platform::SerialDevice> PortHandle;
std::unique_ptr<TRecvThread> RecvThread;
core::Flag ResponseSeen;
core::Flag ShowErrors;
core::Flag LoaderError{false, &comlink::wakeRecvThread};
core::Flag Probing;
std::string ProgramPath;

namespace {

// The record's own flag carries the hook too; assignments of the record keep it.
[[maybe_unused]] const bool commErrorWakes =
    (ComParam.CommError.setHook(&comlink::wakeRecvThread), true);

std::atomic<bool> scanAbort{false};
comlink::OpenFailure openFailure;
bool permissionShown = false; // the main window's panel 1 names a refused port

void showMainPortPanel(const QString& s)
{
    if (frmMain)
        frmMain->ShowPortName(s);
}

} // namespace

// ---------------------------------------------------------------- text

QString fromBoard(const std::string& s)
{
    // Board traffic is nearly all ASCII, which needs no converter.
    for (const char c : s)
        if (c & 0x80)
            return QString::fromStdString(platform::cp932ToUtf8(s));
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

std::string toBoard(const QString& s) { return platform::utf8ToCp932(s.toStdString()); }

// ---------------------------------------------------------------- settings

std::string ProgramDir()
{
    const auto slash = ProgramPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : ProgramPath.substr(0, slash);
}

std::string SettingsFileName() { return platform::settingsLocation(ProgramPath).file; }

std::string PortsBase() { return platform::settingsLocation(ProgramPath).portsBase; }

void LoadSettings()
{
    const platform::IniFile ini(platform::settingsLocation(ProgramPath).readFile);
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
    const platform::SettingsLocation where = platform::settingsLocation(ProgramPath);
    std::string error;
    bool saved = where.besideProgram || platform::prepareSettingsFolder(where, &error);
    if (saved) {
        platform::IniFile ini(where.file);
        saved = core::writeSettings(ini, ComParam, {HexFileName, AckLno}, &error);
    }
    if (!saved && frmMain) {
        frmMain->ShowStatus(1, "NG ... " + QString::fromLocal8Bit(where.file.c_str()));
        frmMain->ShowHint(TfrmMain::Hint::Save, QString::fromLocal8Bit(error.c_str()));
    }
}

// ---------------------------------------------------------------- port

namespace {

platform::LineSettings lineSettings(const core::RS232C& p)
{
    platform::LineSettings s;
    s.baudRate = core::lineBaudRate(p.BaudRate);
    s.dataBits = p.ByteSize == 8 ? 8 : 7;
    s.parity = p.Parity == "ODD"    ? platform::Parity::Odd
               : p.Parity == "EVEN" ? platform::Parity::Even
                                    : platform::Parity::None;
    s.twoStopBits = p.StopBits != 1;
    s.rts = p.RtsControl;
    return s;
}

// The device a user would look at: the one a ports/ link points to.
std::string realDevice(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// A failed open: the box of the class library, the reason and the device behind the
// name in the status bar's tooltip (the box names neither).
void reportOpenFailure(const QString& reason, const std::string& path)
{
    if (!ShowErrors)
        return;
    if (frmMain) {
        const QString where = QString::fromLocal8Bit(path.c_str());
        frmMain->ShowHint(TfrmMain::Hint::Link, fromBoard(ComParam.PortName) +
                                                    (where.isEmpty() ? "" : " (" + where + ")") +
                                                    ": " + reason);
    }
    // Above whatever modal window asked for the open (the setup dialog stays on top).
    QWidget* owner = QApplication::activeModalWidget();
    platform::messageBox(owner ? owner : frmMain, "INVALID HANDLE", "COM Open",
                         platform::MsgIcon::Warning);
}

// Panel 1 of the main window names the port a scan found refused for permission, and
// forgets it once a scan no longer meets one; a failed save's text there stays.
void showRefusedPort(const std::string& device)
{
    if (!frmMain || (device.empty() && !permissionShown))
        return;
    permissionShown = !device.empty();
    frmMain->ShowStatus(1, permissionShown ? comlink::permissionText(device) : QString());
    frmMain->ShowHint(TfrmMain::Hint::Link, permissionShown ? comlink::kDialoutHint : "");
}

void failOpen()
{
    showMainPortPanel("---");
    ComParam.CommError = true;
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
}

} // namespace

bool OpenPort(bool withReader)
{
    ClosePort();
    const std::string path = platform::resolvePortName(ComParam.PortName, PortsBase());
    platform::OpenError err = platform::OpenError::NotFound;
    std::unique_ptr<platform::SerialDevice> dev;
    if (!path.empty())
        dev = platform::openSerial(path, lineSettings(ComParam), &err);
    if (!dev) {
        openFailure = {err, path.empty() ? std::string() : realDevice(path)};
        PortHandle.reset();
        failOpen();
        reportOpenFailure(platform::openErrorText(err), path);
        return false;
    }
    openFailure = {};
    PortHandle = std::move(dev);
    ComParam.PortOpen = true;
    if (withReader) {
        // A fresh reader starts with clean flags; it claims to run only once it does.
        ComParam.CommError = false;
        LoaderError = false;
        try {
            RecvThread = std::make_unique<TRecvThread>(
                PortHandle, core::recvModeFor(ComParam.RecvDlmt), ComParam.RecvTout);
        } catch (const std::system_error& e) {
            PortHandle->close();
            PortHandle.reset();
            failOpen();
            reportOpenFailure(QString("cannot start the receive thread (%1)")
                                  .arg(QString::fromLocal8Bit(e.code().message().c_str())),
                              path);
            return false;
        }
        ComParam.ThreadRunning = true;
        if (ShowErrors) {
            if (frmMain)
                frmMain->ShowHint(TfrmMain::Hint::Link, {});
            ShowPortName();
        }
    }
    return true;
}

void ClosePort()
{
    if (ComParam.PortOpen) {
        if (ComParam.ThreadRunning && RecvThread) {
            RecvThread->Terminate();
            platform::waitInEventLoop([] { return !ComParam.ThreadRunning; }, -1);
        } else {
            showMainPortPanel("---");
            if (PortHandle)
                PortHandle->close();
            ComParam.PortOpen = false;
            ComParam.ThreadRunning = false;
            ComParam.CommError = false;
            comlink::portClosed();
        }
    }
    // The reader's last hand-over has run: joining it now is immediate.
    if (!ComParam.ThreadRunning)
        RecvThread.reset();
}

void SendText(const std::string& text)
{
    ResponseSeen = false;
    const std::string bytes = core::frame(text, ComParam.SendHead, ComParam.SendDlmt);
    if (!ComParam.PortOpen || !PortHandle || comlink::lineStatus(*PortHandle).anyError()) {
        ComParam.CommError = true;
        return;
    }
    // A write that fails, also one the line stopped taking, is a lost line.
    if (!PortHandle->write(bytes))
        ComParam.CommError = true;
}

void ShowPortName()
{
    const QString name = fromBoard(ComParam.PortName);
    showMainPortPanel(name);
    if (frmDownload)
        frmDownload->ShowPortName(name);
}

const comlink::OpenFailure& comlink::lastOpenFailure() { return openFailure; }

QString comlink::permissionText(const std::string& device)
{
    return QString(platform::openErrorText(platform::OpenError::Access)) + ": " +
           QString::fromLocal8Bit(device.c_str());
}

// The one place that shows a closed link, whoever closed it: the connection button
// must not claim a connection that is gone.
void comlink::portClosed()
{
    if (frmMain)
        frmMain->ShowDisconnected();
}

// ---------------------------------------------------------------- scan

namespace {
std::atomic<bool> awaited{false};
std::atomic<bool> expected{false};
} // namespace

bool comlink::answerAwaited() { return awaited || expected; }

void ExpectAnswer(bool on)
{
    if (expected.exchange(on) != on && on)
        comlink::wakeRecvThread(); // an answer the reader is holding back goes over now
}

bool WaitResponse(unsigned limit)
{
    return WaitResponse(limit, [] { return false; });
}

bool WaitResponse(unsigned limit, const std::function<bool()>& giveUp)
{
    // Waits nest (a wait's events may start another); the outermost one clears the mark.
    const bool outer = !awaited.exchange(true);
    if (outer)
        comlink::wakeRecvThread(); // an answer the reader is holding back goes over now
    bool seen = false;
    platform::waitInEventLoop(
        [&] {
            seen = ResponseSeen;
            return seen || giveUp();
        },
        limit);
    if (outer)
        awaited = false;
    return seen;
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
    std::string refused; // the first port the user may not open
    for (int n = 1; n <= 99 && !scanAbort; ++n) {
        ComParam.PortName = "COM" + std::to_string(n);
        ShowPortName();
        platform::processPendingEvents();
        if (scanAbort)
            break;
        if (OpenPort(true)) {
            SendText(probe);
            if (WaitResponse(300, [] { return scanAbort.load(); }) && !scanAbort) {
                ShowPortName();
                found = true;
                break;
            }
            ClosePort();
        } else if (refused.empty() && openFailure.error == platform::OpenError::Access) {
            refused = openFailure.device;
        }
    }
    if (!found) {
        ClosePort(); // an aborted scan may stand on an open candidate
        ComParam = saved;
    }
    ShowErrors = true;
    Probing = false;
    showRefusedPort(found ? std::string() : refused);
}
