// The firmware update's benchmarks, one case per run: bench_download floor|reaction|memory.
//
//   floor     a 128 KiB image to the virtual board at 115200 bit/s with its flash times,
//             "DispHex" off and on, against the ideal terminal's times (boardsim
//             --flash-file): every byte at 10 bit times both ways plus the flash times.
//   reaction  the terminal's own time per line: from an acknowledgement's arrival to the
//             next line going out, with a loader played on the pseudo-terminal by a
//             thread of this process that answers at once.
//   memory    resident memory while a 50 MB HEX file is sent to that loader.
//
// The terminal runs here with its real windows, receive thread and router; the update is
// driven through the download window's controls as a user does.
#include "BenchCommon.h"
#include "Support.h"

#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "EventWait.h"
#include "Memo.h"
#include "Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

using bench::ms;
using bench::nowNs;

using bench::num;
using bench::selfDir;

namespace {

// The process's resident high-water mark.
long long peakRssKb()
{
    // Covers the process's whole life, so it also catches peaks outside the transfer, which the
    // loader's samples during the update cannot see.
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Answers the start prompt with Start and every message box with its default button, and
// keeps the boxes' texts.
class Hand : public QObject {
public:
    // In order of appearance; the first one is taken as the outcome of the update.
    QStringList boxes;
    Hand()
    {
        // A modal dialog runs an event loop of its own, in which this timer goes on firing. That
        // is how the boxes get answered while the code that opened them is still waiting.
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // One click for each showing of the prompt: the flag is set before the click, so later
            // ticks leave the button alone, and it is cleared once the prompt is hidden, ready for
            // the next update.
            if (!frmMsg->isVisible())
                started_ = false;
            QWidget* w = QApplication::activeModalWidget();
            if (w == frmMsg && !started_) {
                started_ = true;
                QTest::mouseClick(frmMsg->btnStart, Qt::LeftButton);
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes << box->text();
                box->accept();
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
    bool started_ = false;
};

// One update through the window, the file already chosen: Download, Start, the outcome.
QString runUpdate(int limitMs)
{
    // Must exist before the click, since the prompt and the boxes that follow need someone to
    // answer them.
    Hand hand;
    QWidget* b = frmDownload->btnDownload;
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    // Both conditions are needed: a box alone may appear while the update is still running, and
    // state 0 alone also holds before it has begun.
    platform::waitInEventLoop(
        [&] { return !hand.boxes.isEmpty() && frmDownload->DownloadState() == 0; }, limitMs);
    // An empty string when no box appeared within the limit, so callers that compare with
    // "Completed" treat a timeout as a failure.
    return hand.boxes.value(0);
}

void openWindow(const std::string& file, bool monitor)
{
    HexFileName = file; // as the settings file has it when the window is made
    frmDownload->pnlHex->setCaption(QString::fromStdString(file));
    frmDownload->show();
    (void)QTest::qWaitForWindowExposed(frmDownload);
    // The double click toggles the panel, so it is sent only when the panel's present state
    // differs from the wanted one. This lets the floor case call the function again on a window
    // that has already been used.
    if (monitor != frmDownload->pnlSend->isVisible())
        QTest::mouseDClick(frmDownload->sBar, Qt::LeftButton, {},
                           frmDownload->sBar->rect().center());
}

// ---- floor

struct Entry {
    double t;
    char dir;
    QString text;
};

std::vector<Entry> transcript(const QString& file)
{
    // Captures the time, one direction character and the text, and drops a trailing remark set off
    // by two spaces and "#". "12.5 < AckLno:15  # x" gives 12.5, '<' and "AckLno:15". Lines of
    // another form do not match and are skipped.
    static const QRegularExpression line("^\\s*([0-9.]+) (\\S)(?: (.*?))?(?:  # .*)?$");
    std::vector<Entry> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const auto m = line.match(QString::fromLatin1(raw));
        if (m.hasMatch())
            out.push_back(
                {m.captured(1).toDouble(), m.captured(2)[0].toLatin1(), m.captured(3).trimmed()});
    }
    return out;
}

// The times of the k-th update (from 0) in the board's transcript.
struct Times {
    // A phase whose end is not found in the transcript stays at -1. The phases are filled in
    // order, so a valid transfer means that the other two are valid as well.
    double erase = -1, pause = -1, transfer = -1;
};
// Walks once through the transcript with a single index, each search going on where the last one
// stopped: the k-th "ErasePage:", the loader's prompt, "AckLno:" and the end record. Erase, pause
// and transfer are the gaps between these four, all on the board's clock.
Times updateTimes(const std::vector<Entry>& e, int k)
{
    Times t;
    std::size_t i = 0;
    // seen counts only the "ErasePage:" lines, because the increment comes last in the condition.
    // For k = 1 the first such line brings it to 0 and the second to 1, where the loop stops.
    for (int seen = -1; i < e.size(); ++i)
        if (e[i].dir == '<' && e[i].text.startsWith("ErasePage:") && ++seen == k)
            break;
    if (i == e.size())
        return t;
    const double erase0 = e[i].t;
    for (; i < e.size() && !(e[i].dir == '>' && e[i].text == "Please send [.hex] file"); ++i) {
    }
    if (i == e.size())
        return t;
    t.erase = e[i].t - erase0;
    const double ready = e[i].t;
    for (; i < e.size() && !(e[i].dir == '<' && e[i].text.startsWith("AckLno:")); ++i) {
    }
    if (i == e.size())
        return t;
    t.pause = e[i].t - ready;
    const double start = e[i].t;
    for (; i < e.size() && !(e[i].dir == '<' && e[i].text == ":00000001FF"); ++i) {
    }
    if (i < e.size())
        t.transfer = e[i].t - start;
    return t;
}

// Gets the floor from boardsim first, then runs two updates against one board and one set of
// windows, reading the times from the board's transcript. Returns 2 when a step fails; a missed
// target is only reported and still returns 0.
int benchFloor()
{
    const char* const B = "9 update";
    fx::ProgramDir prog;
    const std::string image = prog.path("VMB-EnOcean-128k.hex");
    if (!bench::writeHexImage(image, 128 * 1024))
        return 2;
    const QString boardsim = QString::fromStdString(selfDir() + "/boardsim");
    // Given to both the ideal run and the board, since the comparison holds only if the two have
    // the same line speed and flash times.
    const QStringList timing{"--line-speed", "115200", "--flash-timing"};

    // The floor, from the ideal terminal on the board's clock.
    QProcess ideal;
    ideal.start(boardsim,
                QStringList{"--flash-file", QString::fromStdString(image), "--ack-lines", "15"} +
                    timing);
    if (!ideal.waitForFinished(120000) || ideal.exitCode() != 0)
        return 2;
    // Negative means not printed; the check after the loop keeps a missing time from entering the
    // division further down.
    double floorErase = -1, floorTransfer = -1;
    for (const QByteArray& l : ideal.readAllStandardOutput().split('\n')) {
        if (l.startsWith("erase "))
            floorErase = l.split(' ').value(1).toDouble();
        if (l.startsWith("transfer "))
            floorTransfer = l.split(' ').value(1).toDouble();
    }
    if (floorErase < 0 || floorTransfer < 0)
        return 2;
    const double floorTotal = floorErase + floorTransfer;

    const QString log = QString::fromStdString(prog.path("board.log"));
    QProcess board;
    board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    board.start(boardsim, QStringList{"--link", QString::fromStdString(prog.path("ports/COM3")),
                                      "--ready-file", QString::fromStdString(prog.path("ready")),
                                      "--transcript", log, "--loader-wait", "100"} +
                              timing);
    // The board creates its end of COM3 in its own process, so connecting has to wait for the
    // ready file.
    if (!platform::waitInEventLoop(
            [&] { return QFile::exists(QString::fromStdString(prog.path("ready"))); }, 5000))
        return 2;
    if (!bench::showWindows())
        return 2;
    QTest::mouseClick(frmMain->btnConnect, Qt::LeftButton);
    // An open port is not enough: the first "OUTPORT:" in the log shows that data from the board
    // reaches the window.
    if (!ComParam.PortOpen ||
        !platform::waitInEventLoop([] { return frmMain->memoRecv->allText().contains("OUTPORT:"); },
                                   10000))
        return 2;

    bench::note(B,
                QString("floor (boardsim --flash-file, 115200 bit/s, flash timing): erase %1 s + "
                        "transfer %2 s = %3 s; 8192 data lines of 16 bytes, acknowledgement every "
                        "15 lines")
                    .arg(num(floorErase, 3), num(floorTransfer, 3), num(floorTotal, 3)));
    // The transcript goes on growing over both updates and is read from its start each time, so k
    // picks the update that has just run.
    int k = 0;
    for (const bool disp : {false, true}) {
        openWindow(image, disp);
        const QString outcome = runUpdate(180000);
        if (outcome != "Completed") {
            bench::note(B, "the update ended in \"" + outcome + "\"");
            return 2;
        }
        const Times t = updateTimes(transcript(log), k++);
        if (t.transfer < 0)
            return 2;
        // The pause is left out here because the floor has no such part; the note below reports it
        // separately.
        const double total = t.erase + t.transfer;
        // With a floor of 30 s, a total of 30.6 s gives +2.00 % and meets the target, while 31.2 s
        // gives +4.00 % and does not.
        const double over = (total / floorTotal - 1) * 100;
        const QString label = disp ? "DispHex on" : "DispHex off";
        bench::result(B, "128 KiB image, " + label + ": erase + transfer",
                      num(total, 3) + " s (" + (over >= 0 ? "+" : "") + num(over, 2) +
                          " % of the floor)",
                      "<= +3 %", over <= 3.0);
        bench::note(B,
                    label + QString(": erase %1 s, transfer %2 s; then the auto-start pause of the "
                                    "window's timer, %3 s, not counted")
                                .arg(num(t.erase, 3), num(t.transfer, 3), num(t.pause, 3)));
        // The condition is never true, so this simply runs the event loop for 500 ms.
        platform::waitInEventLoop([] { return false; }, 500); // the board restarts
    }
    frmDownload->hide();
    board.write("quit\n");
    board.waitForFinished(3000);
    return 0;
}

// ---- a loader played by a thread on the pseudo-terminal

class Loader {
public:
    // The thread starts inside the constructor and uses the other members at once. worker_ is
    // therefore declared last: members are initialised in the order of their declaration, and
    // moving it up would let run() touch members not yet built.
    explicit Loader(int master) : fd_(master), worker_([this] { run(); }) {}
    ~Loader() { stop(); }
    // Ends the loader; what it measured is read after this.
    void stop()
    {
        // The worker sees the flag at the latest when its 200 ms poll times out. A second call, as
        // from the destructor after an explicit stop, finds nothing left to join.
        stop_ = true;
        if (worker_.joinable())
            worker_.join();
    }
    // Plain members written by the worker without a lock, so they may be read only after stop()
    // has joined it. lines is atomic and has no such limit.
    std::vector<double> reactionsMs; // ack written -> next line's first byte here
    long long maxRssKb = 0;
    std::atomic<long long> lines{0};

private:
    void send(const char* s) { writeAll(s, std::strlen(s)); }
    void writeAll(const char* p, std::size_t n)
    {
        // write may take only part of the data, so the rest is sent in further rounds; on an error
        // the remainder is dropped.
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w <= 0)
                return;
            p += w;
            n -= std::size_t(w);
        }
    }
    // Splits the incoming bytes into lines and answers each command of the update. The thread ends
    // by itself after the end record, otherwise when stop() sets the flag.
    void run()
    {
        std::string buf;
        char chunk[65536];
        int every = 100;
        long long ackAt = -1; // ns when the last acknowledgement went out
        bool done = false;
        while (!stop_ && !done) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            // Taken before the data is parsed, so the loader's own work on the lines does not
            // count. The first bytes after an acknowledgement end the measurement, even if the
            // line is not complete yet.
            if (ackAt >= 0) {
                reactionsMs.push_back(ms(nowNs() - ackAt));
                ackAt = -1;
            }
            buf.append(chunk, std::size_t(n));
            std::size_t start = 0;
            // One read can hold several lines or end in the middle of one. Complete lines are
            // handled here, and what follows the last CR LF stays in buf for the next read.
            for (std::size_t e; (e = buf.find("\r\n", start)) != std::string::npos; start = e + 2) {
                const std::string line = buf.substr(start, e - start);
                if (line == "Ver") {
                    send("VMB-EnOcean-C Ver.200718\r\n");
                } else if (line == "Reset") {
                    send("\r\nVMB-EnOcean-C -Loader Ver.1.00\r\n");
                } else if (line == "Download Ready ?") {
                    send("Please send [.hex] file\r\n");
                } else if (line.rfind("AckLno:", 0) == 0) {
                    // The number starts after the 7 characters of "AckLno:". The lower limit of 1
                    // keeps a zero or unreadable value from becoming a division by zero in k %
                    // every.
                    every = std::max(1, std::atoi(line.c_str() + 7));
                    lines = 0;
                    send("\r\n");
                } else if (!line.empty() && line[0] == ':') {
                    const long long k = ++lines;
                    // The loader is a thread of the terminal's process, so this reads the
                    // terminal's memory. It comes before the acknowledgement is sent and stamped,
                    // which keeps the cost of reading /proc out of the reaction times.
                    if (k % 1000 == 0)
                        maxRssKb = std::max(maxRssKb, bench::rssKb());
                    // The end record gets no acknowledgement, even when its number is a multiple
                    // of every.
                    if (line == ":00000001FF") {
                        done = true;
                    } else if (k % every == 0) {
                        send("\r\n");
                        // Only when the terminal waits for it: the next line is its answer.
                        if (buf.find("\r\n", e + 2) == std::string::npos)
                            ackAt = nowNs();
                    }
                }
            }
            buf.erase(0, start);
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// The port has to be mapped before Connect is clicked, as the click is what opens it. A false
// result can leave the windows created; main destroys them.
bool startOnLoader(fx::ProgramDir& prog, fx::Pty& pty)
{
    if (!prog.mapPort(3, pty.slavePath) || !bench::showWindows())
        return false;
    QTest::mouseClick(frmMain->btnConnect, Qt::LeftButton);
    return ComParam.PortOpen;
}

int benchReaction(fx::Pty& pty)
{
    const char* const B = "10 line";
    fx::ProgramDir prog;
    const std::string image = prog.path("VMB-EnOcean-128k.hex");
    if (!bench::writeHexImage(image, 128 * 1024))
        return 2;
    // Declared after prog and so destroyed before it, which joins the thread on every early
    // return. It already listens when the terminal connects.
    Loader loader(pty.master);
    if (!startOnLoader(prog, pty))
        return 2;
    openWindow(image, false);
    const QString outcome = runUpdate(120000);
    loader.stop();
    // 8195 lines with an acknowledgement every 15 make 546. Acknowledgements for which the next
    // line had already arrived are not timed, so fewer samples can be normal, but below 500 the
    // percentiles are not reported.
    if (outcome != "Completed" || loader.reactionsMs.size() < 500) {
        bench::note(B, QString("the update ended in \"%1\" after %2 acknowledgements")
                           .arg(outcome)
                           .arg(loader.reactionsMs.size()));
        return 2;
    }
    std::vector<double> r = loader.reactionsMs;
    std::sort(r.begin(), r.end());
    const double med = bench::median(r);
    // r is sorted, so this is an index: 546 samples give 546 * 99 / 100 = 540, leaving five larger
    // values above it. The minimum keeps the index inside the vector.
    const double p99 = r[std::min(r.size() - 1, r.size() * 99 / 100)];
    bench::result(B, "acknowledgement in -> next line out, median", num(med, 3) + " ms", "<= 1 ms",
                  med <= 1.0);
    bench::result(B, "acknowledgement in -> next line out, 99th percentile", num(p99, 3) + " ms",
                  "<= 5 ms", p99 <= 5.0);
    bench::note(B, QString("%1 acknowledgements (every 15 lines of 8195), largest %2 ms")
                       .arg(r.size())
                       .arg(num(r.back(), 3)));
    return 0;
}

int benchMemory(fx::Pty& pty)
{
    const char* const B = "11 memory";
    fx::ProgramDir prog;
    const std::string image = prog.path("VMB-EnOcean-50MB.hex");
    // 16-byte records of 45 bytes a line: 50 MB of file (BENCH_HEX_MB for shorter runs).
    const char* mb = std::getenv("BENCH_HEX_MB");
    // An unset, zero, negative or unreadable variable falls back to 50.
    const long long bytes = (mb && std::atoi(mb) > 0 ? std::atoi(mb) : 50) * 1000LL * 1000;
    // The division turns file size into records: 50,000,000 / 45 = 1,111,111 records, or
    // 17,777,776 data bytes. Address records come on top, so the limit below is worked out from
    // the real file size.
    if (!bench::writeHexImage(image, bytes / 45 * 16))
        return 2;
    const long long fileKb = QFile(QString::fromStdString(image)).size() / 1024;
    Loader loader(pty.master);
    if (!startOnLoader(prog, pty))
        return 2;
    // Taken with the main window up but before the download window has loaded the file, so that
    // the note can show what the file adds.
    const long long before = bench::rssKb();
    openWindow(image, false);
    frmDownload->edtAckLno->setText("100"); // as a technician sets it for a long file
    const long long t0 = nowNs();
    const QString outcome = runUpdate(600000);
    const double seconds = double(nowNs() - t0) / 1e9;
    loader.stop();
    if (outcome != "Completed") {
        bench::note(B, "the update ended in \"" + outcome + "\"");
        return 2;
    }
    // The largest sample during the transfer, which is what the target applies to; the peak over
    // the whole run appears only in the note.
    const long long peak = loader.maxRssKb;
    const long long limit = fileKb + 40 * 1024;
    bench::result(B,
                  QString("resident while sending a %1 MB HEX file").arg(num(fileKb / 1024.0, 1)),
                  num(peak / 1024.0, 1) + " MB",
                  "<= file + 40 MB = " + num(limit / 1024.0, 1) + " MB", peak <= limit);
    bench::note(B, QString("resident before the window %1 MB, at most %2 MB at any time (the "
                           "HEX check holds the file once, when the window first shows it); %3 "
                           "lines in %4 s with an acknowledgement every 100")
                       .arg(num(before / 1024.0, 1))
                       .arg(num(peakRssKb() / 1024.0, 1))
                       .arg(loader.lines.load())
                       .arg(num(seconds, 1)));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Without a known case name the usage line is printed and the result stays 2, the same as for
    // a benchmark that could not finish.
    const std::string which = argc > 1 ? argv[1] : "";
    // The far end exists before Qt starts any thread.
    std::unique_ptr<fx::Pty> pty;
    if (which == "reaction" || which == "memory") {
        pty = std::make_unique<fx::Pty>(false);
        if (!pty->ok())
            return 2;
    }
    QApplication a(argc, argv);
    a.setApplicationName("Pelmora");
    int rc = 2;
    if (which == "floor")
        rc = benchFloor();
    else if (which == "reaction")
        rc = benchReaction(*pty);
    else if (which == "memory")
        rc = benchMemory(*pty);
    else
        std::fprintf(stderr, "usage: bench_download floor|reaction|memory\n");
    // A case can end before its windows were created, and then there is nothing to destroy.
    if (frmMain)
        fx::destroyWindows();
    return rc;
}
