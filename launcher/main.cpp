// Lumivane: the install menu of the delivery medium.
#include "Application.h"
#include "D_Main.h"
#include "Pictures.h"
#include "QtMessages.h"

#include <QIcon>
#include <QPixmap>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr const char* kUsage =
    "Usage: Lumivane [--help | --version]\n"
    "Install menu of the delivery medium: starts the USB driver installer, the\n"
    "application's setup program, the documents folder and the maker's web page.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the program version and exit\n"
    "\n"
    "Without options the menu's window opens. What it shows and starts comes from\n"
    "Lumivane.ini beside the program (the program's own path with .ini appended),\n"
    "section FILE.\n";

} // namespace

int main(int argc, char* argv[])
{
    platform::quietQtMessages("LUMIVANE_DEBUG");
    // The options are handled before the application object exists, so they work without a
    // display. The first one recognised wins, and unknown arguments are passed over.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The version information a Windows program carries in its file.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", kProductName, kFileVersion);
            return 0;
        }
    }
    {
        platform::Application app(argc, argv);
        app.setApplicationName(QStringLiteral("Lumivane"));
        app.setApplicationVersion(QString::fromLatin1(kFileVersion));
        app.setTitle(QString::fromLatin1(kAppTitle));
        app.setWindowIcon(QIcon(QPixmap::fromImage(programIcon())));
        // The menu's colours are those of the classic light look, whatever the desktop's.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            // The application takes ownership of the style, so it is not deleted here. The palette
            // is the style's own, set explicitly so that the desktop's colours do not show
            // through.
            QApplication::setStyle(fusion);
            QApplication::setPalette(fusion->standardPalette());
        }
        // Qt gives this path only once the application object exists; it is set before the main
        // window is built.
        ProgramPath = QCoreApplication::applicationFilePath();
        try {
            frmMain = new TfrmMain;
            frmMain->show();
            const int rc = app.exec();
            // The window has to go while app still lives, since widgets must not outlast the
            // QApplication; app itself ends with the enclosing block.
            delete frmMain;
            frmMain = nullptr;
            return rc;
        } catch (const std::exception& e) {
            // The handlers sit inside the block of app, so the application object still exists
            // while the error is shown.
            platform::Application::showException(QString::fromLocal8Bit(e.what()),
                                                 QString::fromLatin1(kAppTitle));
        } catch (...) {
            platform::Application::showException(QString(), QString::fromLatin1(kAppTitle));
        }
    }
    // Reached only after one of the handlers ran; a normal end returns the event loop's code, and
    // the options return 0.
    return 1;
}
