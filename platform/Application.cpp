#include "Application.h"

#include "MsgBox.h"

#include <exception>

namespace platform {

namespace {

// Qt paints into images it shares with the X server, and before it paints again where
// it painted last (the clock each second, the lamps) it waits for the server: a round
// trip and two wake-ups a paint. These windows' small updates cost the server no more
// sent over the socket. Only the X connection made now reads the setting; programs
// started later do not inherit it.
bool noShmSet = false;

int& shareNoImagesWithX(int& argc)
{
    noShmSet = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (noShmSet)
        qputenv("QT_XCB_NO_MITSHM", "1");
    return argc;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(shareNoImagesWithX(argc), argv)
{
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
