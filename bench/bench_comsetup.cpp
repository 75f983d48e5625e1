// The port setup dialog's listing of COM1 to COM99 with no port present: from the
// dialog's opening to the end of its listing, with an empty ports folder and with COM
// names taken from the USB serial devices in /dev.
#include "BenchCommon.h"
#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Main.h"
#include "OnSetupDialog.h"
#include "Support.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>

namespace {

// Milliseconds from open() to the listing's end, or -1 when it did not end.
double listOnce()
{
    TfrmCom dialog(frmMain);
    const long long t0 = bench::nowNs();
    dialog.open();
    if (!QTest::qWaitFor([&] { return OnSetupDialog::listed(&dialog); }, 10000))
        return -1;
    const double took = bench::ms(bench::nowNs() - t0);
    dialog.done(QDialog::Rejected);
    return ComParam.PortOpen ? -1 : took;
}

bool measure(const char* figure, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = listOnce();
        if (t < 0)
            return false;
        times.push_back(t);
    }
    const double med = bench::median(times);
    const double worst = *std::max_element(times.begin(), times.end());
    bench::result("8 listing", figure,
                  QString::number(med, 'f', 1) + " ms (max " + QString::number(worst, 'f', 1) +
                      " ms)",
                  "<= 100 ms", worst <= 100.0);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const char* n = std::getenv("BENCH_LISTING_RUNS");
    const int runs = n ? std::max(1, std::atoi(n)) : 20;
    fx::ProgramDir prog;
    if (!bench::showWindows())
        return 2;
    bool ok = measure("open to listed, empty ports folder", runs);
    QDir(prog.dir.filePath("ports")).removeRecursively();
    ok = ok && measure("open to listed, COM names from /dev", runs);
    fx::destroyWindows();
    return ok ? 0 : 2;
}
