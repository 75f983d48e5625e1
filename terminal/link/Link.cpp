// The link: settings and their file, opening, closing and framing, and the walk over the
// COM names that the scan and the port listing share.
#include "Link.h"

#include "EventWait.h"
#include "Framing.h"
#include "IniFile.h"
#include "PortAccess.h"
#include "PortNames.h"
#include "SettingsLocation.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

std::string ProgramPath;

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

std::string SettingsNote() { return platform::settingsLocation(ProgramPath).note; }

Link::Link(QObject* parent) : QObject(parent)
{
    ComParam.CommError.setHook(&Link::wakeHook, this);
    LoaderError.setHook(&Link::wakeHook, this);
}

Link::~Link()
{
    // A running reader's last hand-over needs the event loop: it must run before the
    // reader can be joined.
    if (QCoreApplication::instance())
        ClosePort();
}

void Link::wakeHook(void* link) { static_cast<Link*>(link)->wakeRecvThread(); }

void Link::LoadSettings()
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

void Link::SaveSettings()
{
    const platform::SettingsLocation where = platform::settingsLocation(ProgramPath);
    std::string error;
    bool saved = where.besideProgram || platform::prepareSettingsFolder(where, &error);
    if (saved) {
        platform::IniFile ini(where.file);
        saved = core::writeSettings(ini, ComParam, {HexFileName, AckLno}, &error);
    }
    if (!saved)
        emit saveFailed(QString::fromLocal8Bit(where.file.c_str()),
                        QString::fromLocal8Bit(error.c_str()));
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

} // namespace

void Link::failOpen(const QString& reason, const std::string& path)
{
    ComParam.CommError = true;
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
    emit openRefused(reason, QString::fromLocal8Bit(path.c_str()), ShowErrors);
}

bool Link::OpenPort(bool withReader)
{
    ClosePort();
    const std::string path = platform::resolvePortName(ComParam.PortName, PortsBase());
    platform::OpenError err = platform::OpenError::NotFound;
    std::unique_ptr<platform::SerialDevice> dev;
    if (!path.empty())
        dev = platform::openSerial(path, lineSettings(ComParam), &err);
    if (!dev) {
        openFailure_ = {err, path.empty() ? std::string() : realDevice(path)};
        PortHandle.reset();
        failOpen(platform::openErrorText(err), path);
        return false;
    }
    openFailure_ = {};
    PortHandle = std::move(dev);
    ComParam.PortOpen = true;
    if (withReader) {
        // A fresh reader starts with clean flags; it claims to run only once it does.
        ComParam.CommError = false;
        LoaderError = false;
        try {
            RecvThread = std::make_unique<TRecvThread>(
                *this, PortHandle, core::recvModeFor(ComParam.RecvDlmt), ComParam.RecvTout);
        } catch (const std::system_error& e) {
            PortHandle->close();
            PortHandle.reset();
            failOpen(QString("cannot start the receive thread (%1)")
                         .arg(QString::fromLocal8Bit(e.code().message().c_str())),
                     path);
            return false;
        }
        ComParam.ThreadRunning = true;
        if (ShowErrors) {
            emit opened();
            ShowPortName();
        }
    }
    return true;
}

void Link::ClosePort()
{
    if (ComParam.PortOpen) {
        if (ComParam.ThreadRunning && RecvThread) {
            RecvThread->Terminate();
            platform::waitInEventLoop([this] { return !ComParam.ThreadRunning; }, -1);
        } else {
            if (PortHandle)
                PortHandle->close();
            ComParam.PortOpen = false;
            ComParam.ThreadRunning = false;
            ComParam.CommError = false;
            emit closed(false);
        }
    }
    // The reader's last hand-over has run: joining it now is immediate.
    if (!ComParam.ThreadRunning)
        RecvThread.reset();
}

void Link::readerEnded(platform::SerialDevice& device)
{
    device.dropModemLines();
    device.close();
    ComParam.PortOpen = false;
    ComParam.ThreadRunning = false;
    emit closed(true);
    if (ComParam.CommError && ShowErrors) {
        // Told once this hand-over has returned, so the worker is free to end and be
        // joined while an observer's box is up.
        const QString name = fromBoard(ComParam.PortName);
        QTimer::singleShot(0, this, [this, name] { emit lineLost(name); });
    }
}

void Link::SendText(const std::string& text)
{
    ResponseSeen = false;
    const std::string bytes = core::frame(text, ComParam.SendHead, ComParam.SendDlmt);
    if (!ComParam.PortOpen || !PortHandle || lineStatus(*PortHandle).anyError()) {
        ComParam.CommError = true;
        return;
    }
    // A write that fails, also one the line stopped taking, is a lost line.
    if (!PortHandle->write(bytes))
        ComParam.CommError = true;
}

void Link::ShowPortName() { emit portShown(fromBoard(ComParam.PortName)); }

QString Link::permissionText(const std::string& device)
{
    return QString(platform::openErrorText(platform::OpenError::Access)) + ": " +
           QString::fromLocal8Bit(device.c_str());
}

// ---------------------------------------------------------------- walk and scan

PortWalk Link::WalkPorts(bool withReader, PortVisitor& visitor)
{
    PortWalk walk;
    const core::RS232C saved = ComParam;
    ShowErrors = false;
    for (int n = 1; n <= 99; ++n) {
        const std::string name = "COM" + std::to_string(n);
        ComParam.PortName = name;
        if (!visitor.before(n, name))
            break;
        if (OpenPort(withReader)) {
            walk.opened.push_back(name);
            if (visitor.opened(name)) {
                walk.kept = true;
                break;
            }
            ClosePort();
        } else if (openFailure_.error != platform::OpenError::NotFound) {
            walk.refused.push_back({name, openFailure_.error, openFailure_.device});
        }
    }
    if (!walk.kept) {
        ClosePort(); // an aborted walk may stand on an open candidate
        ComParam = saved;
    }
    ShowErrors = true;
    return walk;
}

bool Link::WaitResponse(unsigned limit)
{
    return WaitResponse(limit, [] { return false; });
}

bool Link::WaitResponse(unsigned limit, const std::function<bool()>& giveUp)
{
    // Waits nest (a wait's events may start another); the outermost one clears the mark.
    const bool outer = !awaited_.exchange(true);
    if (outer)
        wakeRecvThread(); // an answer the reader is holding back goes over now
    bool seen = false;
    platform::waitInEventLoop(
        [&] {
            seen = ResponseSeen;
            return seen || giveUp();
        },
        limit);
    if (outer)
        awaited_ = false;
    return seen;
}

void Link::ExpectAnswer(bool on)
{
    if (expected_.exchange(on) != on && on)
        wakeRecvThread(); // an answer the reader is holding back goes over now
}

void Link::AbortScan() { scanAbort_ = true; }

void Link::ScanPorts(const std::string& probe)
{
    if (scanning_)
        return; // a scan started from inside a running scan's wait would nest
    scanning_ = true;
    scanAbort_ = false;
    if (owner_ == LineOwner::Main)
        owner_ = LineOwner::Probe;

    struct Probe : PortVisitor {
        Link& link;
        const std::string& probe;
        Probe(Link& l, const std::string& p) : link(l), probe(p) {}
        bool before(int, const std::string&) override
        {
            link.ShowPortName();
            platform::processPendingEvents();
            return !link.scanAbort_;
        }
        bool opened(const std::string&) override
        {
            link.SendText(probe);
            if (!link.WaitResponse(300, [this] { return link.scanAbort_.load(); }) ||
                link.scanAbort_)
                return false;
            link.ShowPortName();
            return true;
        }
    } visitor(*this, probe);
    const PortWalk walk = WalkPorts(true, visitor);

    if (owner_ == LineOwner::Probe)
        owner_ = LineOwner::Main;
    scanning_ = false;
    if (walk.kept)
        emit opened(); // the candidates opened quietly; this one stays
    const Reason no = whyNoBoard(walk);
    emit scanEnded(no.why, no.hint);
}

Link::Reason Link::refusalReason(const PortRefusal& r)
{
    switch (r.error) {
    case platform::OpenError::Access:
        return {permissionText(r.device),
                QString::fromLocal8Bit(
                    platform::permissionHint(platform::deviceGroupAccess(r.device)).c_str())};
    case platform::OpenError::Busy:
        return {QString::fromLocal8Bit(platform::busyText(r.device).c_str()), {}};
    default: return {};
    }
}

Link::Reason Link::whyNoBoard(const PortWalk& walk)
{
    if (walk.kept)
        return {};
    // The first port the user can do something about: the board may well be behind it.
    for (const PortRefusal& r : walk.refused)
        if (Reason why = refusalReason(r); !why.why.isEmpty())
            return why;
    if (walk.opened.empty())
        return {kNoPortText, {}};
    return {}; // the ports that opened were silent
}
