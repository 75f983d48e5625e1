// The firmware exchange without a window or a port: a scripted loader answers what the
// exchange sends, on a clock of the test's own, so that every outcome runs in
// milliseconds.
#include "DownloadExchange.h"

#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>

using namespace std::chrono_literals;
using namespace std::string_literals;
using core::Time;

namespace {

// Builds one Intel HEX line without its line end. The checksum is the two's complement of the low
// byte of the sum over count, both address bytes, type and data. For type 0 at address 16 with
// sixteen bytes of 01 the sum is 16 + 0 + 16 + 0 + 16 = 48 (30 hex), so the line ends in D0. The
// address field has four digits, so offsets must stay below 65536.
std::string record(int type, unsigned offset, const std::vector<int>& data)
{
    int sum = int(data.size()) + int(offset >> 8) + int(offset & 0xFF) + type;
    char buf[80];
    // snprintf returns the length it wrote, here 9 characters (colon, count, address, type), and
    // that becomes the string's length.
    std::string s(buf, std::size_t(std::snprintf(buf, sizeof buf, ":%02X%04X%02X", int(data.size()),
                                                 offset, type)));
    for (int b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    }
    // The outer mask matters when the sum's low byte is 0: 0x100 - 0 would print as three digits,
    // while the record needs "00".
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return s + buf;
}

// `records` data records of 16 bytes from address 0, then the end-of-file record.
std::string image(int records, bool endRecord = true)
{
    std::string s;
    // Each record is filled with its own number, so the lines differ. A line is 43 characters plus
    // CR LF, 45 bytes in all.
    for (int i = 0; i < records; ++i)
        s += record(0, unsigned(i) * 16, std::vector<int>(16, i & 0xFF)) + "\r\n";
    return endRecord ? s + ":00000001FF\r\n" : s;
}

// What the loader does wrong, and what the user does meanwhile.
struct Script {
    // Acknowledgements are numbered from 0, so -1 matches none of them and nothing is dropped.
    int dropAck = -1;        // acknowledgement number left out (0: the line count's)
    int errorAtLine = 0;     // the loader reports an error after this file line
    int lostAtLine = 0;      // the send of this file line finds the line lost
    int cancelAtLine = 0;    // Download pressed once this file line is out
    bool eraseError = false; // the erase fails
    bool silentAfterAnnounce = false;
    bool pressWhileErasing = false;
};

// Stands on both sides of the exchange: it records what the exchange reports and plays the loader
// that answers. Answers are never delivered from inside send(); react() only queues them in
// `pending`, and run() hands them over later, so the exchange is not re-entered while it is still
// sending.
class Loader : public core::DownloadSink {
public:
    Script script;
    std::vector<std::string> sent; // everything, in order
    std::vector<std::string> logs;
    std::map<int, std::string> panels;
    std::optional<core::DownloadResult> result;
    std::vector<int> states;
    // Holds until an "AckLno:" command replaces it. The files here have at most 41 lines, so
    // without that command no block would be acknowledged.
    int ackEvery = 100;
    int fileLines = 0;
    // Negative means no file line has gone out yet; 0 would not do, since it is a valid time on
    // this clock.
    Time firstLineAt{-1};
    Time lastSentAt{0};
    Time finishedAt{0};
    Time now{0};

    bool send(const std::string& text, bool fileLine) override
    {
        // The counter moves before the comparison, so lines count from 1 and a script value of 0
        // never matches. Commands are not counted, because the && stops before the increment.
        if (fileLine && ++fileLines == script.lostAtLine)
            return false;
        sent.push_back(text);
        lastSentAt = now;
        if (fileLine && firstLineAt < 0ns)
            firstLineAt = now;
        react(text, fileLine);
        return true;
    }
    int ackLines() override { return 15; }
    void log(const std::string& line) override { logs.push_back(line); }
    void status(int panel, const std::string& text) override { panels[panel] = text; }
    void stateChanged(int s) override { states.push_back(s); }
    void finished(const core::DownloadResult& r) override
    {
        // The time is right only because run() sets `now` before each call into the exchange; a
        // test that calls the exchange directly must pass a matching time.
        result = r;
        finishedAt = now;
    }

    // What the loader says next, at its time.
    struct Said {
        Time at;
        enum Kind { Message, Ack, Press } kind;
        core::RouteStep step = core::RouteStep::None;
        std::string text;
    };
    // Kept in order of insertion, not of time. run() picks the earliest entry, and of several due
    // at the same time the one queued first.
    std::vector<Said> pending;

private:
    void say(Time after, core::RouteStep step, std::string text)
    {
        pending.push_back({now + after, Said::Message, step, std::move(text)});
    }
    void ack(int number)
    {
        // Number 0 answers the line count, number n the nth full block of lines. A dropped one is
        // simply never queued, so the exchange has to find out by its own timeout.
        if (number != script.dropAck)
            pending.push_back({now + 1ms, Said::Ack, {}, {}});
    }
    void react(const std::string& text, bool fileLine)
    {
        if (text == "Reset") {
            // Only a reset before the first file line brings up the loader. The one that follows a
            // complete file gets no answer, which lets run() come to rest.
            if (fileLines == 0)
                say(20ms, core::RouteStep::LoaderAnnounced, "VMB-EnOcean-C -Loader Ver.1.00");
        } else if (text.rfind("ErasePage:", 0) == 0) {
            if (script.silentAfterAnnounce)
                return;
            say(20ms, core::RouteStep::EraseProgress, "Erase Page No.000");
            // The delays all count from this command: progress at 20 ms, the press at 25 ms, an
            // erase error at 40 ms. The press therefore lands after the erase has visibly begun.
            if (script.pressWhileErasing)
                pending.push_back({now + 25ms, Said::Press, {}, {}});
            if (script.eraseError)
                say(40ms, core::RouteStep::LoaderError, "Flash erase error (page 000)");
        } else if (text == "Download Ready ?") {
            if (!script.silentAfterAnnounce && !script.eraseError)
                say(60ms, core::RouteStep::LoaderReady, "Please send [.hex] file");
        } else if (text.rfind("AckLno:", 0) == 0) {
            // The number starts after the seven characters of "AckLno:". stoi reads it as decimal
            // despite the leading zero, so "015" gives 15.
            ackEvery = std::stoi(text.substr(7));
            ack(0);
        } else if (fileLine) {
            if (fileLines == script.errorAtLine)
                say(0ms, core::RouteStep::LoaderError, "Flash write error");
            else if (fileLines % ackEvery == 0)
                ack(fileLines / ackEvery);
            if (fileLines == script.cancelAtLine)
                pending.push_back({now, Said::Press, {}, {}});
        }
    }
};

// Runs the exchange and the loader on the test's clock until the exchange rests, or
// until `until` holds.
void run(core::DownloadExchange& x, Loader& l, const core::DownloadFile& file,
         const std::function<bool()>& until = {})
{
    // Each turn handles one event and jumps the clock straight to it, so a wait of 30 s costs no
    // real time. The limit turns an exchange that keeps rescheduling itself into a failure instead
    // of a hang.
    for (int turns = 0; turns < 100000; ++turns) {
        if (until && until())
            return;
        std::optional<Time> next = x.nextDue();
        auto first = std::min_element(l.pending.begin(), l.pending.end(),
                                      [](auto& a, auto& b) { return a.at < b.at; });
        // On a tie the loader goes first. An error or a press queued for the current moment thus
        // reaches the exchange before a next line due at that same time, which the exact line
        // counts in the table rely on.
        if (first != l.pending.end() && (!next || first->at <= *next)) {
            // Copied before the erase, which invalidates the iterator; the call below may also add
            // to `pending` through send() and move its storage.
            const Loader::Said s = *first;
            l.pending.erase(first);
            l.now = std::max(l.now, s.at);
            if (s.kind == Loader::Said::Ack)
                x.acknowledged(l.now);
            else if (s.kind == Loader::Said::Press)
                x.press(l.now, file);
            else
                x.loaderMessage(l.now, s.step, s.text);
        } else if (next) {
            l.now = std::max(l.now, *next);
            x.advance(l.now);
        } else {
            return;
        }
    }
    // QFAIL records the failure and returns from this function only; the calling test goes on with
    // its own checks.
    QFAIL("the exchange never came to rest");
}

bool anyContains(const std::vector<std::string>& v, const std::string& what)
{
    // An empty text passes even when nothing was logged, where any_of alone would give false.
    return what.empty() || std::any_of(v.begin(), v.end(), [&](const std::string& s) {
               return s.find(what) != std::string::npos;
           });
}

} // namespace

// Lets Qt Test carry these types through addColumn and QFETCH.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(std::string)

class tst_exchange : public QObject {
    Q_OBJECT
private slots:
    void outcome_data();
    void outcome();
    void refusesWhatCannotBeSent_data();
    void refusesWhatCannotBeSent();
    void resetNotStartedByUserIsNotAnswered();
    void closingDuringTransferCancels();

private:
    QTemporaryDir dir_;
    std::string write(const std::string& name, const std::string& content)
    {
        std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        // Binary mode keeps the CR LF pairs as given. The temporary stream is closed at the end of
        // the statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

void tst_exchange::outcome_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("lines");  // file lines the loader got
    QTest::addColumn<bool>("reset"); // "Reset" after them
    QTest::addColumn<std::string>("logged");
    QTest::addColumn<int>("waitedMs");  // from the last send to the outcome; -1: not looked at
    const std::string file = image(40); // 41 lines with the end record
    // The byte count includes line ends: 40 records of 45 bytes are 1800, and the end record with
    // its CR LF adds 13.
    QTest::newRow("acknowledged every 15 lines")
        << file << Script{} << "Completed" << 41 << true << "41 lines, 1813 bytes sent in"s << -1;
    QTest::newRow("a missing acknowledgement")
        << file << Script{.dropAck = 2} << "Failure" << 30 << false << "Ack Tout!"s << 5000;
    QTest::newRow("line count not acknowledged")
        << file << Script{.dropAck = 0} << "Completed" << 41 << true << ""s << -1;
    QTest::newRow("error while erasing")
        << file << Script{.eraseError = true} << "Failure" << 0 << false
        << "Failure: the board stays in its loader until an update completes"s << -1;
    QTest::newRow("error while sending")
        << file << Script{.errorAtLine = 20} << "Failure" << 20 << false << "20 lines, "s << -1;
    QTest::newRow("Download pressed while erasing")
        << file << Script{.pressWhileErasing = true} << "Completed" << 41 << true << ""s << -1;
    QTest::newRow("cancel at line 20")
        << file << Script{.cancelAtLine = 20} << "Cancel" << 20 << false
        << "Cancel: the board stays in its loader until an update completes"s << -1;
    QTest::newRow("a lost line") << file << Script{.lostAtLine = 25} << "Cancel" << 24 << false
                                 << "24 lines, "s << -1;
    QTest::newRow("no end-of-file record")
        << image(40, false) << Script{} << "Failure" << 40 << false
        << "HEX file: no end-of-file record was sent"s << -1;
    QTest::newRow("loader silent after its announcement")
        << file << Script{.silentAfterAnnounce = true} << "Failure" << 0 << false
        << "The loader has not answered for 30 s"s << 30000;
}

void tst_exchange::outcome()
{
    QFETCH(std::string, content);
    QFETCH(Script, script);
    QFETCH(QString, outcome);
    QFETCH(int, lines);
    QFETCH(bool, reset);
    QFETCH(std::string, logged);
    QFETCH(int, waitedMs);
    Loader loader;
    loader.script = script;
    core::DownloadExchange x(loader);
    const core::DownloadFile file{write("fw.hex", content), 1, {}};
    QCOMPARE(x.press(0ns, file), core::DownloadExchange::Press::ShowPrompt);
    x.promptShown();
    x.startPressed(0ns);
    run(x, loader, file);

    QVERIFY(loader.result);
    QCOMPARE(QString(core::outcomeText(loader.result->outcome)), outcome);
    QCOMPARE(x.state(), 0);
    QVERIFY(!x.nextDue());
    const auto& s = loader.sent;
    // All three commands are expected even in the row where the loader stays silent after
    // announcing itself, so the third must not depend on an answer to the second.
    QCOMPARE(std::vector<std::string>(s.begin(), s.begin() + 3),
             (std::vector<std::string>{"Reset", "ErasePage:001", "Download Ready ?"}));
    const auto count_ =
        std::find_if(s.begin(), s.end(), [](auto& t) { return t.rfind("AckLno:", 0) == 0; });
    // Counts what follows the line count command, less the closing reset. A completed run sends 46
    // texts: four commands, 41 lines and the reset, so 42 follow and 41 remain. Without the
    // command no file line can have gone out, hence 0.
    const int after = count_ == s.end() ? 0 : int(s.end() - count_ - 1) - (reset ? 1 : 0);
    QCOMPARE(after, lines);
    if (lines > 0)
        QCOMPARE(*count_, std::string("AckLno:015"));
    QCOMPARE(s.back() == "Reset" && s.size() > 3, reset);
    QVERIFY2(anyContains(loader.logs, logged), logged.c_str());
    // A failure closes the window only if file lines had gone out; a failure before that, and any
    // cancel, leave it open.
    QCOMPARE(loader.result->closesWindow, outcome != "Cancel" && lines > 0);
    QCOMPARE(loader.result->boardErased, outcome != "Completed");
    QCOMPARE(QString::fromStdString(loader.result->statusText)
                 .startsWith(outcome + ": the board "
                                       "stays in its loader"),
             outcome != "Completed");
    if (waitedMs >= 0)
        QCOMPARE(loader.finishedAt - loader.lastSentAt, std::chrono::milliseconds(waitedMs));
    // The run ends in state 0 and completes like an undisturbed one, so only the recorded states
    // show that the press had an effect.
    if (script.pressWhileErasing) // the cancel request that the loader's request overrides
        QVERIFY(std::count(loader.states.begin(), loader.states.end(), 4) == 1);
    // The first line's time is the sum of the automatic start, the loader's 20 ms to announce
    // itself, its 60 ms to ask for the file, and the full wait for the missing acknowledgement.
    if (script.dropAck == 0) // the line count's wait runs out and the file goes all the same
        QCOMPARE(loader.firstLineAt - x.kAutoStart - 20ms - 60ms, x.kCountAckWait);
}

void tst_exchange::refusesWhatCannotBeSent_data()
{
    QTest::addColumn<std::string>("name"); // "" for no file
    QTest::addColumn<std::string>("content");
    QTest::addColumn<std::string>("why");
    QTest::newRow("no file") << ""s
                             << ""s
                             << "No HEX file chosen"s;
    QTest::newRow("missing") << "gone.hex"s
                             << ""s
                             << "HEX file: cannot open it: No such file or directory"s;
    QTest::newRow("a folder") << "."s
                              << ""s
                              << "HEX file: cannot open it: a folder, not a file"s;
    QTest::newRow("empty") << "empty.hex"s
                           << ""s
                           << "HEX file: empty"s;
    QTest::newRow("no record") << "text.hex"s
                               << "hello\r\nworld\r\n"s
                               << "HEX file: no record to send"s;
}

void tst_exchange::refusesWhatCannotBeSent()
{
    QFETCH(std::string, name);
    QFETCH(std::string, content);
    QFETCH(std::string, why);
    std::string path;
    if (name == ".")
        path = dir_.path().toStdString();
    else if (name == "gone.hex")
        path = dir_.filePath("gone.hex").toStdString();
    else if (!name.empty())
        path = write(name, content);
    // For no file, a missing file and a folder there is no content to judge, so no reason is
    // passed in and press() must find it from the path. The empty file and the one without records
    // bring their reason along.
    const core::DownloadFile file{
        path, 1,
        content.empty() && name != "empty.hex" ? std::nullopt : core::unsendableReason(content)};
    Loader loader;
    core::DownloadExchange x(loader);
    QCOMPARE(x.press(0ns, file), core::DownloadExchange::Press::Refused);
    QCOMPARE(x.refusal(), why);
    // Comparing the whole list also checks that the reason is logged just once.
    QCOMPARE(loader.logs, std::vector<std::string>{why});
    QCOMPARE(x.state(), 0);
    x.startPressed(0ns); // no prompt was shown: nothing goes out
    QVERIFY(loader.sent.empty());
    QVERIFY(!x.nextDue());
}

void tst_exchange::resetNotStartedByUserIsNotAnswered()
{
    // The prompt is up but Start was not pressed: the board restarted by itself.
    Loader loader;
    core::DownloadExchange x(loader);
    const core::DownloadFile file{write("fw.hex", image(2)), 3, {}};
    QCOMPARE(x.press(0ns, file), core::DownloadExchange::Press::ShowPrompt);
    x.promptShown();
    // The messages are passed in directly, without run(), because nothing was sent that the
    // scripted loader could answer.
    x.loaderMessage(5ms, core::RouteStep::LoaderAnnounced, "VMB-EnOcean-C -Loader Ver.1.00");
    x.loaderMessage(6ms, core::RouteStep::LoaderReady, "Please send [.hex] file");
    QVERIFY(loader.sent.empty());
    QCOMPARE(x.state(), 1);
    QVERIFY(!x.nextDue());
    x.promptCancelled();
    QCOMPARE(x.state(), 0);
}

void tst_exchange::closingDuringTransferCancels()
{
    Loader loader;
    core::DownloadExchange x(loader);
    const core::DownloadFile file{write("fw.hex", image(40)), 1, {}};
    x.press(0ns, file);
    x.promptShown();
    x.startPressed(0ns);
    // Closed once the loader has taken ten lines.
    run(x, loader, file, [&] { return loader.fileLines == 10; });
    QCOMPARE(x.state(), 3);
    // run() is not called again, so the result has to arrive within this call.
    QVERIFY(x.abandon(loader.now));
    QVERIFY(loader.result);
    QCOMPARE(loader.result->outcome, core::DownloadOutcome::Cancel);
    QVERIFY(!loader.result->closesWindow);
    QCOMPARE(loader.fileLines, 10);
    // A reset here would start the board on a half-written image.
    QVERIFY(loader.sent.back() != "Reset");
    QVERIFY(!x.nextDue());
}

// No application object or event loop is needed, since time moves only through the test's own
// clock.
QTEST_APPLESS_MAIN(tst_exchange)
#include "tst_exchange.moc"
