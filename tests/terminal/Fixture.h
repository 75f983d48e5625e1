#pragma once
// What the terminal's tests share: a program folder of its own in a temporary folder
// (settings file and "ports" beside the program), pseudo-terminals mapped as COM ports,
// and the four windows created as at start-up.
#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace fx {

// The far end of a COM port: the test reads what the terminal wrote and writes what the
// board would send. Pseudo-terminals ignore speed and modem lines.
class Pty {
public:
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        slavePath = ptsname(master);
        // Held open so the master never sees a hang-up before the terminal opens the port.
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() { hangUp(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Writes while the event loop runs: the terminal reads through the GUI thread, so a
    // blocking write larger than the pseudo-terminal's buffer would never finish.
    void write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size() && master >= 0) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += std::size_t(n);
            else if (n < 0 && errno != EAGAIN)
                break;
            else
                pump(2);
        }
    }
    // Everything the terminal writes until `want` has arrived or the limit passed; the
    // event loop keeps running so the terminal can work meanwhile.
    std::string readUntil(const std::string& want, int limitMs = 3000)
    {
        const auto start = platform::tickMs();
        while (got.find(want) == std::string::npos &&
               platform::tickMs() - start < unsigned(limitMs))
            pump(20);
        std::string out;
        const auto at = got.find(want);
        if (at != std::string::npos) {
            out = got.substr(0, at + want.size());
            got.erase(0, at + want.size());
        }
        return out;
    }
    // All that arrived within the time given.
    std::string drain(int ms = 100)
    {
        const auto start = platform::tickMs();
        while (platform::tickMs() - start < unsigned(ms))
            pump(10);
        std::string out;
        out.swap(got);
        return out;
    }
    void hangUp()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
        slave = master = -1;
    }

    int master = -1;
    int slave = -1;
    std::string slavePath;
    std::string got;

private:
    void pump(int ms)
    {
        platform::waitInEventLoop([] { return false; }, ms);
        char buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (master < 0 || ::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                break;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, std::size_t(n));
        }
    }
};

// A program folder: ProgramPath points into it, so settings and ports are the test's own.
class ProgramDir {
public:
    ProgramDir() { ProgramPath = dir.filePath("Pelmora").toStdString(); }
    std::string path(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    void mapPort(int n, const std::string& device) const
    {
        ::mkdir(path("ports").c_str(), 0755);
        const std::string link = path("ports/COM" + std::to_string(n));
        ::unlink(link.c_str());
        QVERIFY(::symlink(device.c_str(), link.c_str()) == 0);
    }
    QTemporaryDir dir;
};

// The windows as the program creates them, torn down in reverse.
inline void createWindows()
{
    frmMain = new TfrmMain;
    frmCom = new TfrmCom(frmMain);
    frmDownload = new TfrmDownload(frmMain);
    frmMsg = new TfrmMsg(frmMain);
}

inline void destroyWindows()
{
    if (ComParam.PortOpen) {
        ShowErrors = false;
        ClosePort();
    }
    delete frmMain; // owns the other three
    frmMain = nullptr;
    frmCom = nullptr;
    frmDownload = nullptr;
    frmMsg = nullptr;
}

// Answers the next modal window (message box or prompt) with fn, once it is shown.
template <class Fn> void onNextModal(Fn fn)
{
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, fn] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            t->stop();
            t->deleteLater();
            fn(w);
        }
    });
    t->start();
}

inline QString messageBoxText(QWidget* w)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    return box ? box->windowTitle() + "|" + box->text() : QString();
}

} // namespace fx
