// The command-line updater on a bench of boards: Pelmora --flash FILE --all against 16
// virtual boards with line timing (115200 bit/s, flash times), a 128 KiB image each, on
// 16 pseudo-terminals. Wall time against one board's floor (boardsim --flash-file: the
// ideal terminal, every byte at 10 bit times both ways plus the flash times), the
// program's CPU time in total and its resident memory at its peak.
//
// BENCH_FLASH_BOARDS (16) and BENCH_FLASH_KIB (128) make shorter runs.
#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program; it is passed on so that the child gets
// this process's environment.
extern char** environ;

using bench::num;
using bench::selfDir;

namespace {

const char* const B = "12 flash";

// Unset, zero, negative and non-numeric values all give the default, so the counts used below are
// at least 1.
int envInt(const char* name, int def)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : def;
}

// The result is false in every case, which lets a caller report the reason and leave with one
// return statement.
bool fail(const QString& why)
{
    bench::note(B, why);
    return false;
}

// The program as a child of its own, so that its CPU time and peak memory come from the
// kernel's accounting of that one process.
struct Child {
    // The raw wait status, to be read with WIFEXITED and WEXITSTATUS, not the exit code itself.
    int status = -1;
    double wallSeconds = 0;
    rusage usage{};
    QByteArray out;
};

// Starts the program, blocks until it ends and fills in c. True means only that it was started and
// waited for; whether it succeeded is for the caller to judge from the status and the output.
bool runProgram(const std::string& path, const std::vector<std::string>& args,
                const std::string& outFile, Child& c)
{
    // The array only points into path and args, which must stay unchanged until the spawn.
    // posix_spawn wants char* but does not write to the strings, hence the casts.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard output goes to a file and not to a pipe: nobody reads while wait4 blocks, and a
    // full pipe would stop the child.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const long long t0 = bench::nowNs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself. With no child started there is nothing to wait
    // for.
    if (rc != 0)
        return false;
    // wait4 hands over the usage of just this child, where getrusage with RUSAGE_CHILDREN would
    // add up all the children waited for, the simulators included.
    if (::wait4(pid, &c.status, 0, &c.usage) != pid)
        return false;
    c.wallSeconds = double(bench::nowNs() - t0) / 1e9;
    QFile f(QString::fromStdString(outFile));
    if (f.open(QIODevice::ReadOnly))
        c.out = f.readAll();
    return true;
}

bool benchFlash()
{
    const int boards = envInt("BENCH_FLASH_BOARDS", 16);
    const int kib = envInt("BENCH_FLASH_KIB", 128);
    // Declared before the simulators, so on each way out they are destroyed, and with that killed
    // if still running, before the folder is removed.
    QTemporaryDir dir;
    const auto at = [&](const QString& name) { return dir.filePath(name); };
    const std::string image = at("firmware.hex").toStdString();
    // The order matters: the image is written only once the folder is known to exist, and the
    // ports folder must be there before the boards put their links into it.
    if (!dir.isValid() || !bench::writeHexImage(image, kib * 1024LL) || !QDir().mkpath(at("ports")))
        return fail("cannot write the image");
    const QString boardsim = QString::fromStdString(selfDir() + "/boardsim");
    const QStringList timing{"--line-speed", "115200", "--flash-timing"};

    // One board's floor, and the flash it leaves: every board must end with the same.
    QProcess ideal;
    ideal.start(boardsim, QStringList{"--flash-file", QString::fromStdString(image), "--ack-lines",
                                      "15", "--image-out", at("ref")} +
                              timing);
    if (!ideal.waitForFinished(300000) || ideal.exitCode() != 0)
        return fail("boardsim --flash-file did not complete");
    double erase = -1, transfer = -1;
    for (const QByteArray& l : ideal.readAllStandardOutput().split('\n')) {
        if (l.startsWith("erase "))
            erase = l.split(' ').value(1).toDouble();
        if (l.startsWith("transfer "))
            transfer = l.split(' ').value(1).toDouble();
    }
    if (erase < 0 || transfer < 0)
        return fail("boardsim --flash-file printed no times");
    // The floor of one board also serves for many, because each has its own line: updates that run
    // side by side should take hardly longer than a single one.
    const double floor = erase + transfer;

    std::vector<std::unique_ptr<QProcess>> sims;
    for (int n = 1; n <= boards; ++n) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(boardsim, QStringList{"--link", at("ports/COM%1").arg(n), "--ready-file",
                                       at("ready%1").arg(n), "--image-out", at("img%1").arg(n)} +
                               timing);
        sims.push_back(std::move(p));
    }
    // All boards are already starting, so the waits overlap. The limit of about 10 s applies to
    // each board in turn, not to the whole group.
    for (int n = 1; n <= boards; ++n)
        for (int waited = 0; !QFile::exists(at("ready%1").arg(n)); waited += 10) {
            if (waited > 10000)
                return fail("a virtual board did not come up");
            QThread::msleep(10);
        }

    const std::string program = at("Pelmora").toStdString();
    // The copy is run from the temporary folder, beside the ports folder with the links COM1, COM2
    // and so on.
    if (!QFile::copy(QString::fromStdString(selfDir() + "/Pelmora"), at("Pelmora")))
        return fail("cannot copy the program");
    Child c;
    if (!runProgram(program, {"--flash", image, "--all", "--ack", "15"},
                    at("out.txt").toStdString(), c))
        return fail("cannot run the program");
    // First quit to all, then the waiting, so that the boards shut down at the same time. Their
    // images are read only after this, when no board is running any more.
    for (auto& p : sims)
        p->write("quit\n");
    for (auto& p : sims)
        if (!p->waitForFinished(5000))
            p->kill();

    const QList<QByteArray> lines = c.out.split('\n');
    const int completed = int(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) {
        return l.contains(": Completed, ");
    }));
    const QByteArray ref = [&] {
        QFile f(at("ref.bin"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    int same = 0;
    for (int n = 1; n <= boards; ++n) {
        QFile f(at("img%1.bin").arg(n));
        // Adds 1 for an image equal to the reference byte for byte. The test for an empty
        // reference keeps a missing ref.bin from matching empty images.
        same += f.open(QIODevice::ReadOnly) && !ref.isEmpty() && f.readAll() == ref;
    }
    // The program's own word is not enough: besides exit status 0 and a "Completed" line for each
    // board, each flash image has to equal the reference. Otherwise no times are reported.
    if (!WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0 || completed != boards || same != boards)
        return fail(QString("exit status %1, %2 of %3 boards completed, %4 flashed as the "
                            "floor's board; last line: %5")
                        .arg(WIFEXITED(c.status) ? WEXITSTATUS(c.status) : -1)
                        .arg(completed)
                        .arg(boards)
                        .arg(same)
                        .arg(QString::fromUtf8(c.out.trimmed().split('\n').last())));

    const double ratio = c.wallSeconds / floor;
    const double cpu = double(c.usage.ru_utime.tv_sec + c.usage.ru_stime.tv_sec) +
                       double(c.usage.ru_utime.tv_usec + c.usage.ru_stime.tv_usec) / 1e6;
    // The average number of cores in use: 3 s of CPU time over 30 s of wall time is 0.1, printed
    // as 10.0 %. Several threads together can bring it above 1.
    const double cores = cpu / c.wallSeconds;
    // Linux gives ru_maxrss in units of 1024 bytes, so one division leads to the MB of the target.
    const double rssMb = double(c.usage.ru_maxrss) / 1024;
    const QString what = QString("%1 boards, %2 KiB each, --flash --all").arg(boards).arg(kib);
    bench::result(B, what + ": wall time",
                  num(c.wallSeconds, 2) + " s (" + num(ratio, 3) + " x the floor)",
                  "<= 1.05 x " + num(floor, 2) + " s", ratio <= 1.05);
    bench::result(B, what + ": CPU time, all threads",
                  num(cpu, 2) + " s (" + num(cores * 100, 1) + " % of one core)", "<= one core",
                  cores <= 1.0);
    bench::result(B, what + ": resident memory at its peak", num(rssMb, 1) + " MB", "<= 60 MB",
                  rssMb <= 60);
    bench::note(B, QString("floor (boardsim --flash-file, 115200 bit/s, flash timing, "
                           "acknowledgement every 15 lines): erase %1 s + transfer %2 s; the "
                           "wall time also holds the probe, the reset into the loader and the "
                           "1 s auto-start pause")
                       .arg(num(erase, 3), num(transfer, 3)));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication a(argc, argv);
    // 0 says that the measurement was completed, also when a target was missed; 2 says that there
    // are no valid figures.
    return benchFlash() ? 0 : 2;
}
