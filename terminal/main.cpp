// Pelmora: the board terminal.
#include "Application.h"
#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EndSignals.h"
#include "FlashCli.h"
#include "MsgBox.h"
#include "Options.h"
#include "QtMessages.h"
#include "Widgets.h"

#include <QIcon>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// Where the program lies, before there is an application object to ask.
std::string ownPath(const char* argv0)
{
    char buf[PATH_MAX];
    return ::realpath("/proc/self/exe", buf) ? std::string(buf) : std::string(argv0);
}

} // namespace

int main(int argc, char* argv[])
{
    platform::quietQtMessages("PELMORA_DEBUG");
    const std::string path = ownPath(argv[0]);
    // The updater needs no window: it runs before anything of the windows exists.
    flash::Request request;
    std::string usage;
    switch (options::parseFlash(argc, argv, request, &usage)) {
    case options::FlashParse::Ok: return flash::runCommandLine(request, path, argc, argv);
    case options::FlashParse::Error:
        std::fprintf(stderr, "Pelmora: %s\nTry 'Pelmora --help'.\n", usage.c_str());
        return 2;
    case options::FlashParse::None: break;
    }
    if (const int rc = options::handle(argc, argv, path); rc >= 0)
        return rc;
    platform::Application app(argc, argv);
    int bad = 0;
    const std::string port = options::portArgument(argc, argv, bad); // Qt's options are out
    if (bad)
        return bad;
    app.setApplicationName("Pelmora");
    app.setTitle(kAppTitle);
    app.setWindowIcon(QIcon::fromTheme("Pelmora")); // the installed menu entry's icon
    ProgramPath = path;
    platform::applySlateClassico(); // the system look stays when it cannot be applied
    platform::limitPaintThreads();
    try {
        frmMain = new TfrmMain;
        frmCom = new TfrmCom(frmMain);
        frmDownload = new TfrmDownload(frmMain);
        frmMsg = new TfrmMsg(frmMain);
        frmMain->show();
        platform::closeOnEndSignals(frmMain);
        if (!port.empty())
            QTimer::singleShot(0, frmMain, [port] { frmMain->ConnectTo(port); });
        const int rc = app.exec();
        delete frmMain;
        frmMain = nullptr;
        return rc == 0 ? 0 : rc;
    } catch (const std::exception& e) {
        platform::Application::showException(QString::fromLocal8Bit(e.what()), kAppTitle);
    } catch (...) {
        platform::Application::showException(QString(), kAppTitle);
    }
    return 1;
}
