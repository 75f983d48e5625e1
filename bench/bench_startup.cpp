// Starts as the terminal's main() does and reports, in milliseconds from the moment its
// runner took before spawning it (CLOCK_MONOTONIC nanoseconds in argv[1]), when the
// application object stood, when the windows were built and when the main window's
// first expose had been handled: painted and handed to the window system.
//   stdout: "app A built B exposed E"
#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "Widgets.h"

#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <unistd.h>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long startNs = 0;
double sinceStart() { return double(nowNs() - startNs) / 1e6; }

class App : public QApplication {
public:
    using QApplication::QApplication;
    double app = 0, built = 0;

    bool notify(QObject* o, QEvent* e) override
    {
        const bool r = QApplication::notify(o, e);
        // After the handler: the expose has been painted and flushed by then.
        if (e->type() == QEvent::Expose && frmMain && o == frmMain->windowHandle() &&
            frmMain->windowHandle()->isExposed()) {
            std::printf("app %.3f built %.3f exposed %.3f\n", app, built, sinceStart());
            std::fflush(stdout);
            ::_exit(0);
        }
        return r;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    startNs = argc > 1 ? std::atoll(argv[1]) : nowNs();
    App app(argc, argv);
    app.app = sinceStart();
    app.setApplicationName("Pelmora");
    ProgramPath = QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
    platform::applySlateClassico();
    frmMain = new TfrmMain;
    frmCom = new TfrmCom(frmMain);
    frmDownload = new TfrmDownload(frmMain);
    frmMsg = new TfrmMsg(frmMain);
    app.built = sinceStart();
    frmMain->show();
    return app.exec() == 0 ? 3 : 4; // exposure ends the run; reaching here is a failure
}
