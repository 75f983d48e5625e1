#include "Application.h"

#include "MsgBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace platform {

namespace {

// Qt paints into images it shares with the X server, and before it paints again where
// it painted last (the clock each second, the lamps) it waits for the server: a round
// trip and two wake-ups a paint. These windows' small updates cost the server no more
// sent over the socket. Only the X connection made now reads the setting; programs
// started later do not inherit it.
bool noShmSet = false;

void shareNoImagesWithX()
{
    noShmSet = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (noShmSet)
        qputenv("QT_XCB_NO_MITSHM", "1");
}

QtMessageHandler beforeStart = nullptr;
const char* startingProgram = "";

// Qt's only fatal message while the application object is made is the platform plugin's
// failure, which it follows with an abort (status 134) and a hint to reinstall; what
// the user can do about it is said instead.
void whileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (beforeStart)
            beforeStart(type, context, message);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        std::fprintf(stderr, "%s: cannot open the display \"%s\"", startingProgram, display);
    else
        std::fprintf(stderr, "%s: cannot open the display (DISPLAY is not set)", startingProgram);
    std::fputs("; set DISPLAY or run from a desktop session\n", stderr);
    std::fflush(stderr);
    std::_Exit(1); // the half-made application object must not be torn down
}

int& watchStart(int& argc, char** argv)
{
    const char* name = argc > 0 && argv[0] ? argv[0] : "";
    const char* slash = std::strrchr(name, '/');
    startingProgram = slash ? slash + 1 : name;
    beforeStart = qInstallMessageHandler(whileStarting);
    shareNoImagesWithX();
    return argc;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(watchStart(argc, argv), argv)
{
    qInstallMessageHandler(beforeStart);
    if (noShmSet)
        qunsetenv("QT_XCB_NO_MITSHM");
}

void Application::showException(const QString& message, const QString& title)
{
    messageBox(activeWindow(), message, title, MsgIcon::Error);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (!showing_) {
        showing_ = true;
        showException(message, title_);
        showing_ = false;
    }
    return false;
}

} // namespace platform
