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

int main(int argc, char* argv[])
{
    platform::quietQtMessages("LUMIVANE_DEBUG");
    // The version information a Windows program carries in its file.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", kProductName, kFileVersion);
            return 0;
        }
    }
    try {
        platform::Application app(argc, argv);
        app.setApplicationName(QStringLiteral("Lumivane"));
        app.setApplicationVersion(QString::fromLatin1(kFileVersion));
        app.setTitle(QString::fromLatin1(kAppTitle));
        app.setWindowIcon(QIcon(QPixmap::fromImage(programIcon())));
        // The menu's colours are those of the classic light look, whatever the desktop's.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
            QApplication::setPalette(fusion->standardPalette());
        }
        ProgramPath = QCoreApplication::applicationFilePath();
        try {
            frmMain = new TfrmMain;
            frmMain->show();
            const int rc = app.exec();
            delete frmMain;
            frmMain = nullptr;
            return rc;
        } catch (const std::exception& e) {
            platform::Application::showException(QString::fromLocal8Bit(e.what()),
                                                 QString::fromLatin1(kAppTitle));
        } catch (...) {
            platform::Application::showException(QString(), QString::fromLatin1(kAppTitle));
        }
    } catch (...) {
        // No application object, so no box: the display could not be opened.
        std::fprintf(stderr, "%s: cannot start\n", kAppTitle);
    }
    return 1;
}
