#include "Application.h"

#include "MsgBox.h"

#include <exception>

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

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
