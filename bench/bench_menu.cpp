// Starts as the install menu's main() does and reports, in milliseconds from the moment
// its runner took before spawning it (CLOCK_MONOTONIC nanoseconds in argv[1]), when the
// application object stood, when the window was built and when its first expose had
// been handled. Run as "Lumivane" beside the sample delivery, so it reads that INI file
// and its pictures as the menu does from a medium.
//   stdout: "app A built B exposed E"
#include "Application.h"
#include "D_Main.h"
#include "Pictures.h"

#include <QIcon>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>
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

// Sees the window's first expose; the report waits for the handler (paint and flush) by
// going through the event loop once more.
class ExposeWatch : public QObject {
public:
    double app = 0, built = 0;
    bool seen = false;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && frmMain && o == frmMain->windowHandle() &&
            frmMain->windowHandle()->isExposed() && !seen) {
            seen = true;
            QTimer::singleShot(0, [this] {
                std::printf("app %.3f built %.3f exposed %.3f\n", app, built, sinceStart());
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    startNs = argc > 1 ? std::atoll(argv[1]) : nowNs();
    platform::Application app(argc, argv);
    ExposeWatch watch;
    watch.app = sinceStart();
    app.installEventFilter(&watch);
    app.setApplicationName(QStringLiteral("Lumivane"));
    app.setWindowIcon(QIcon(QPixmap::fromImage(programIcon())));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
    ProgramPath = QCoreApplication::applicationFilePath();
    frmMain = new TfrmMain;
    watch.built = sinceStart();
    frmMain->show();
    return app.exec() == 0 ? 3 : 4; // exposure ends the run; reaching here is a failure
}
