// The link as an object, with no window in the process: what it tells its observers,
// the walk over the COM names that the scan and the port listing share, and two links
// open side by side.
#include "Link.h"
#include "Pty.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Runs Link objects against pseudo-terminals that play the boards. init() builds a fresh Folder,
// mapPorts() turns a layout string into COMn symlinks inside it, and the far ends are kept in
// ends_ under their COM number. A FarEnd hears and answers through a socket notifier on the test's
// own thread, so nothing moves between link and board unless the event loop runs; the checks
// therefore wait with QTRY macros wherever the call under test does not itself wait. The test of
// the reasons for finding no board needs no port and feeds in walks built by hand.
Q_DECLARE_METATYPE(LineOwner)

using namespace std::string_literals;

namespace {

// The program's folder with its "ports": COMn links to whatever the test names.
class Folder {
public:
    Folder()
    {
        // A file name inside the temporary folder; nothing is created under it, only the ports
        // folder beside it.
        ProgramPath = dir.filePath("Pelmora").toStdString();
        ::mkdir(path("ports").c_str(), 0755);
        // Set for the whole process and overwritten by the next Folder. init() makes the Folder
        // before the test body makes a Link, so the link's settings are looked up here.
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        // The machine's own lock files never count.
        ::mkdir(path("lock").c_str(), 0755);
        qputenv("PLATFORM_LOCK_DIRS", dir.filePath("lock").toLocal8Bit());
    }
    std::string path(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    void map(int n, const std::string& target) const
    {
        // symlink() fails if the name exists, so an earlier link of the same number is removed
        // first. The result of unlink() is ignored, because on a first mapping there is nothing to
        // remove.
        const std::string link = path("ports/COM" + std::to_string(n));
        ::unlink(link.c_str());
        QVERIFY(::symlink(target.c_str(), link.c_str()) == 0);
    }
    // Deletes the whole tree when the Folder goes, so the mapped names are good only until then.
    QTemporaryDir dir;
};

// The far end of a port: a board that answers every command with its answer line, or
// stays silent with none. One that stalls asks the scan to stop when it is probed.
class FarEnd : public QObject {
public:
    FarEnd(std::string answer, Link* stallScanOf = nullptr)
        : answer_(std::move(answer)), stall_(stallScanOf),
          notifier_(pty.master, QSocketNotifier::Read)
    {
        // The notifier belongs to the thread that runs the test, so hear() is called only while
        // that thread processes events, be it in a QTRY wait or inside a scan.
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { hear(); });
    }
    void pull()
    {
        // Switched off before the hang-up, so that hear() is not called for a line that is gone.
        notifier_.setEnabled(false);
        pty.hangUp();
    }
    void say(const std::string& line) { pty.write(line + "\r\n"); }

    // Declared before notifier_, which is built from its master descriptor; members are built in
    // this order and destroyed in reverse, so the notifier goes before the descriptor it watches.
    fx::Pty pty;
    // All bytes received since the start, never trimmed, so a test can compare the full traffic,
    // line ends included.
    std::string heard;

private:
    void hear()
    {
        char buf[512];
        ssize_t n;
        // Reads until nothing is left, which relies on the master being non-blocking: a blocking
        // read would hang here after the last byte.
        while ((n = ::read(pty.master, buf, sizeof buf)) > 0)
            heard.append(buf, std::size_t(n));
        // Handles complete lines only. With "Ver\r\n" the end is found at 3, done_ becomes 5, and
        // the next search from 5 finds nothing. A line that arrives in pieces leaves done_ alone
        // until its end is there.
        for (std::size_t at; (at = heard.find("\r\n", done_)) != std::string::npos;) {
            done_ = at + 2;
            // Stopping takes the place of answering, so the probe is still waiting for its reply
            // when the stop reaches it.
            if (stall_)
                stall_->AbortScan();
            else if (!answer_.empty())
                say(answer_);
        }
    }
    std::string answer_;
    Link* stall_;
    // Offset in heard just past the last line handled; keeps a command from being answered twice.
    std::size_t done_ = 0;
    QSocketNotifier notifier_;
};

// What a link told its observers about the board's messages, one line each.
QStringList* recordMessages(Link& link)
{
    // Lives on the heap because the two handlers go on filling it after this function returns.
    auto* seen = new QStringList;
    QObject::connect(&link, &Link::boardReport, &link,
                     [seen](core::RouteStep s, const std::string& t) {
                         *seen << QString("board %1 %2").arg(int(s)).arg(QString::fromStdString(t));
                     });
    QObject::connect(
        &link, &Link::loaderMessage, &link, [seen](core::RouteStep s, const std::string& t) {
            *seen << QString("loader %1 %2").arg(int(s)).arg(QString::fromStdString(t));
        });
    // Ties the list to the link's life: the returned pointer must not be used once the link is
    // destroyed.
    QObject::connect(&link, &QObject::destroyed, [seen] { delete seen; });
    return seen;
}

// Everything the link posted to its own thread until now has run.
void flush(Link& link)
{
    // Qt delivers events posted to one object in order, so once this queued call has run, the
    // earlier ones have too. It is needed before checking that a signal did not come, where
    // waiting for a count of zero would succeed at once.
    bool done = false;
    QMetaObject::invokeMethod(
        &link, [&done] { done = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(done);
}

} // namespace

// Qt Test fills a table from each _data slot and runs the slot of the same name once per row, with
// init() and cleanup() around every row, so no row sees the ports of another.
class tst_linkobject : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scanWalksTheNames_data();
    void scanWalksTheNames();
    void saysWhyNoBoard_data();
    void saysWhyNoBoard();
    void listingWalksTheNames_data();
    void listingWalksTheNames();
    void observerSeesTheLineEnd_data();
    void observerSeesTheLineEnd();
    void routesByLineOwner_data();
    void routesByLineOwner();
    void twoLinksKeepToTheirBoards();

private:
    // Ports by "n:kind" words: board answers as a VMA, silent answers nothing, stall
    // stops the scan when probed, file is a plain file (refused: not a terminal).
    void mapPorts(const QString& layout, Link& link);
    std::unique_ptr<Folder> folder_;
    // Keyed by COM number and walked in ascending order, which the scan test relies on when it
    // compares the ports probed. Plain files have no entry here.
    std::map<int, std::unique_ptr<FarEnd>> ends_;
};

void tst_linkobject::init()
{
    folder_ = std::make_unique<Folder>();
    ends_.clear();
}

void tst_linkobject::cleanup()
{
    // The far ends go before the folder whose links point at them. The test's Link, a local, is
    // already destroyed by now; a stalling far end still holds its address, but no events run here
    // to use it.
    ends_.clear();
    folder_.reset();
}

void tst_linkobject::mapPorts(const QString& layout, Link& link)
{
    // An empty layout gives no words and so no ports. "3:silent" splits into the number 3 and the
    // kind "silent".
    for (const QString& word : layout.split(' ', Qt::SkipEmptyParts)) {
        const int n = word.section(':', 0, 0).toInt();
        const QString kind = word.section(':', 1);
        if (kind == "file") {
            // The name carries the number, so "2:file" creates plain2; the listing test looks for
            // that file by name.
            const std::string file = folder_->path("plain" + std::to_string(n));
            ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644));
            folder_->map(n, file);
            continue;
        }
        // Only "board" gets an answer and only "stall" gets the link; any other kind behaves as
        // silent.
        auto end = std::make_unique<FarEnd>(kind == "board" ? "VMA-EnOcean-C Ver.200718" : "",
                                            kind == "stall" ? &link : nullptr);
        folder_->map(n, end->pty.slavePath);
        ends_[n] = std::move(end);
    }
}

void tst_linkobject::scanWalksTheNames_data()
{
    QTest::addColumn<QString>("ports");
    // 0 stands for no stop.
    QTest::addColumn<int>("abortBefore"); // the scan is stopped as it shows this COM number
    QTest::addColumn<QString>("found");   // "" for none: the settings are put back
    QTest::addColumn<QList<int>>("probed");
    QTest::addColumn<QString>("why"); // what the scan's end tells the user

    const QString none = Link::kNoPortText;
    QTest::newRow("no port at all") << "" << 0 << "" << QList<int>{} << none;
    QTest::newRow("one board") << "4:board" << 0 << "COM4" << QList<int>{4} << "";
    // COM2 cannot be opened and so hears nothing, COM3 hears the question and stays silent, COM6
    // answers. The scan ends there, so COM8 is never asked: probed is 3 and 6.
    QTest::newRow("refused, silent, then a board")
        << "2:file 3:silent 6:board 8:board" << 0 << "COM6" << QList<int>{3, 6} << "";
    // No port is mapped at COM3, yet its name is shown and the stop falls there, after COM2 was
    // asked and before COM5. A stopped scan gives no reason.
    QTest::newRow("aborted before the board")
        << "2:silent 5:board" << 3 << "" << QList<int>{2} << "";
    // The far end of COM2 calls for the stop on hearing the question, so COM5 stays unasked.
    QTest::newRow("aborted while a candidate waits")
        << "2:stall 5:board" << 0 << "" << QList<int>{2} << "";
    QTest::newRow("nothing but a plain file") << "2:file" << 0 << "" << QList<int>{} << none;
}

void tst_linkobject::scanWalksTheNames()
{
    QFETCH(QString, ports);
    QFETCH(int, abortBefore);
    QFETCH(QString, found);
    QFETCH(QList<int>, probed);
    QFETCH(QString, why);

    Link link;
    link.LoadSettings();
    // No row maps COM77, so finding it again afterwards means the setting was put back and not
    // found by the scan.
    link.ComParam.PortName = "COM77";
    link.ComParam.BaudRate = 9600;
    mapPorts(ports, link);
    QSignalSpy shown(&link, &Link::portShown);
    QSignalSpy ended(&link, &Link::scanEnded);
    QList<LineOwner> owners;
    // Runs inside ScanPorts(), as each name is shown. It samples the line owner at that moment,
    // which the checks after the scan could no longer see, and stops the scan before the shown
    // port is probed.
    connect(&link, &Link::portShown, &link, [&](const QString& name) {
        owners << link.lineOwner();
        if (abortBefore && name == QString("COM%1").arg(abortBefore))
            link.AbortScan();
    });

    // The scan is over when this returns, so the checks below do not wait.
    link.ScanPorts("Ver");

    QVERIFY(!link.Probing());
    QCOMPARE(link.lineOwner(), LineOwner::Main);
    QVERIFY(!owners.contains(LineOwner::Main)); // the probe owned the line throughout
    QVERIFY(link.ShowErrors);
    QCOMPARE(link.ComParam.BaudRate, 9600);
    // A find changes the port name and leaves the baud rate; no find leaves both as they were.
    QCOMPARE(link.ComParam.PortName, found.isEmpty() ? "COM77"s : found.toStdString());
    QCOMPARE(bool(link.ComParam.PortOpen), !found.isEmpty());
    QCOMPARE(bool(link.ComParam.ThreadRunning), !found.isEmpty());
    // The last name shown must be the port kept, or observers would display another one.
    if (!found.isEmpty())
        QCOMPARE(shown.last().at(0).toString(), found);
    QList<int> heard;
    for (const auto& [n, end] : ends_)
        if (!end->heard.empty()) {
            // Compares all the traffic, so a question sent twice to one port fails as well.
            QCOMPARE(end->heard, "Ver\r\n"s);
            heard << n;
        }
    QCOMPARE(heard, probed);
    // Exactly one end is announced, for a stopped scan too.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toString(), why);
    QCOMPARE(ended.at(0).at(1).toString(), QString()); // nothing for the user to mend
}

// Why no board was found: the first port refused for permission (with what to do) or
// held by another program; no serial port at all; or nothing, when ports opened and
// were silent. Other refusals are not the user's to mend.
void tst_linkobject::saysWhyNoBoard_data()
{
    using platform::OpenError;
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QList<int>>("refused"); // OpenError of /nonexistent/tty<i> for each i
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("hint");
    const QString denied = "Permission denied: /nonexistent/tty";
    // A board that was found outweighs any refusal, so the denied port goes unmentioned.
    QTest::newRow("board found") << true << QStringList{"COM1"}
                                 << QList<int>{int(OpenError::Access)} << ""
                                 << "";
    QTest::newRow("nothing there")
        << false << QStringList{} << QList<int>{} << Link::kNoPortText << "";
    QTest::newRow("silent ports") << false << QStringList{"COM1", "COM2"} << QList<int>{} << ""
                                  << "";
    // A device that is not a terminal counts as no serial port at all.
    QTest::newRow("not a terminal only")
        << false << QStringList{} << QList<int>{int(OpenError::NotTerminal)} << Link::kNoPortText
        << "";
    // tty0 is passed over as not a terminal, and tty1 is the first refusal that counts, so the
    // text ends in 1 and tty2 is not named.
    QTest::newRow("permission, beside a silent port")
        << false << QStringList{"COM1"}
        << QList<int>{int(OpenError::NotTerminal), int(OpenError::Access), int(OpenError::Access)}
        << denied + "1" << Link::kDialoutHint;
    // The order of the refusals decides, not their kind: the busy tty0 comes before the denied
    // tty1. A busy port carries no hint.
    QTest::newRow("busy before permission")
        << false << QStringList{"COM1"} << QList<int>{int(OpenError::Busy), int(OpenError::Access)}
        << "Busy: /nonexistent/tty0"
        << "";
    QTest::newRow("every port busy")
        << false << QStringList{} << QList<int>{int(OpenError::Busy), int(OpenError::Busy)}
        << "Busy: /nonexistent/tty0"
        << "";
}

void tst_linkobject::saysWhyNoBoard()
{
    QFETCH(bool, kept);
    QFETCH(QStringList, opened);
    QFETCH(QList<int>, refused);
    QFETCH(QString, why);
    QFETCH(QString, hint);
    PortWalk walk;
    walk.kept = kept;
    for (const QString& name : opened)
        walk.opened.push_back(name.toStdString());
    // Index 1 becomes COM11 on /nonexistent/tty1, so the digit in an expected text tells which
    // refusal was picked.
    for (int i = 0; i < refused.size(); ++i)
        walk.refused.push_back({"COM" + std::to_string(10 + i), platform::OpenError(refused[i]),
                                "/nonexistent/tty" + std::to_string(i)});
    const Link::Reason no = Link::whyNoBoard(walk);
    QCOMPARE(no.why, why);
    QCOMPARE(no.hint, hint);
}

void tst_linkobject::listingWalksTheNames_data()
{
    QTest::addColumn<int>("stopBefore"); // the visitor ends the walk at this number
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("refused");

    QTest::newRow("all names") << 0 << QStringList{"COM1", "COM4", "COM7"} << QStringList{"COM2"};
    // The visitor refuses number 3, so COM1 and COM2 are done and COM4 and COM7 are never reached.
    QTest::newRow("stopped halfway") << 3 << QStringList{"COM1"} << QStringList{"COM2"};
}

void tst_linkobject::listingWalksTheNames()
{
    QFETCH(int, stopBefore);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, refused);

    Link link;
    link.LoadSettings();
    link.ComParam.PortName = "COM77";
    mapPorts("1:silent 2:file 4:board 7:silent", link);
    struct Visitor : PortVisitor {
        int stop = 0;
        bool showErrorsOff = true;
        Link* link = nullptr;
        bool before(int n, const std::string&) override
        {
            // Once false it stays false, so a single name visited with errors switched on fails
            // the test.
            showErrorsOff = showErrorsOff && !link->ShowErrors;
            // With stop at 0 no COM number matches and the walk goes through all names.
            return n != stop;
        }
    } visitor;
    visitor.stop = stopBefore;
    visitor.link = &link;
    QSignalSpy failed(&link, &Link::openRefused);

    const PortWalk walk = link.WalkPorts(false, visitor);

    QVERIFY(!walk.kept);
    QStringList names, refusedNames;
    for (const std::string& n : walk.opened)
        names << QString::fromStdString(n);
    QCOMPARE(names, opened);
    for (const PortRefusal& r : walk.refused) {
        refusedNames << QString::fromStdString(r.name);
        QCOMPARE(r.error, platform::OpenError::NotTerminal);
        char real[PATH_MAX];
        // The refusal names the real file behind the COM link. The expected path goes through
        // realpath() too, since the temporary folder may itself lie behind a symlink.
        QCOMPARE(r.device, std::string(::realpath(folder_->path("plain2").c_str(), real)));
    }
    QCOMPARE(refusedNames, refused);
    QVERIFY(visitor.showErrorsOff);
    for (const QList<QVariant>& f : failed)
        QVERIFY(!f.at(2).toBool()); // nobody is to be told during a walk
    QVERIFY(link.ShowErrors);
    QCOMPARE(link.ComParam.PortName, "COM77"s);
    QVERIFY(!link.ComParam.PortOpen);
    for (const auto& [n, end] : ends_)
        QVERIFY(end->heard.empty()); // a listing sends nothing
}

void tst_linkobject::observerSeesTheLineEnd_data()
{
    QTest::addColumn<bool>("reader");
    QTest::addColumn<bool>("showErrors");
    QTest::addColumn<bool>("pull"); // the far end hangs up instead of a ClosePort
    QTest::addColumn<bool>("lost"); // lineLost expected

    QTest::newRow("closed with its reader") << true << true << false << false;
    QTest::newRow("closed without a reader") << false << true << false << false;
    QTest::newRow("hung up, errors shown") << true << true << true << true;
    // The line still closes with an error, but with ShowErrors off no lineLost follows.
    QTest::newRow("hung up, errors off") << true << false << true << false;
}

void tst_linkobject::observerSeesTheLineEnd()
{
    QFETCH(bool, reader);
    QFETCH(bool, showErrors);
    QFETCH(bool, pull);
    QFETCH(bool, lost);

    Link link;
    link.LoadSettings();
    link.ComParam.PortName = "COM5";
    mapPorts("5:silent", link);
    QSignalSpy closed(&link, &Link::closed);
    QSignalSpy lineLost(&link, &Link::lineLost);
    QVERIFY(link.OpenPort(reader));
    // Changed only once the port is open, so it bears on how the line ends and not on the opening.
    link.ShowErrors = showErrors;

    if (pull)
        ends_[5]->pull();
    else
        link.ClosePort();

    QTRY_COMPARE(closed.count(), 1);
    // The signal carries whether the port had a reader.
    QCOMPARE(closed.at(0).at(0).toBool(), reader);
    QVERIFY(!link.ComParam.PortOpen);
    QVERIFY(!link.ComParam.ThreadRunning);
    QCOMPARE(bool(link.ComParam.CommError), pull);
    // A lineLost still queued would otherwise be missed, and the rows expecting none would pass
    // too early.
    flush(link);
    QCOMPARE(lineLost.count(), lost ? 1 : 0);
    if (lost)
        QCOMPARE(lineLost.at(0).at(0).toString(), QString("COM5"));
    link.ClosePort();
    QCOMPARE(closed.count(), 1); // closed once, whatever follows
}

void tst_linkobject::routesByLineOwner_data()
{
    QTest::addColumn<LineOwner>("owner");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("responseSeen");

    // Expected texts take the number from the enum, so they hold if its values are reordered.
    const auto step = [](core::RouteStep s) { return QString::number(int(s)); };
    QTest::newRow("report") << LineOwner::Main << "OUTPORT:01"
                            << QStringList{"board " + step(core::RouteStep::OutPort) +
                                           " OUTPORT:01"}
                            << true;
    QTest::newRow("unknown text") << LineOwner::Main << "hello"
                                  << QStringList{"board " + step(core::RouteStep::None) + " hello"}
                                  << false;
    // With the main program owning the line, an identification is reported but does not count as a
    // response; under a probe it does, as the last row shows.
    QTest::newRow("identification")
        << LineOwner::Main << "VMB-EnOcean-C Ver.200718"
        << QStringList{"board " + step(core::RouteStep::Ver) + " VMB-EnOcean-C Ver.200718"}
        << false;
    QTest::newRow("loader announces itself")
        << LineOwner::Download << "EnOcean-Loader V1.00"
        << QStringList{"loader " + step(core::RouteStep::LoaderAnnounced) + " EnOcean-Loader V1.00"}
        << false;
    QTest::newRow("a board report during the exchange")
        << LineOwner::Download << "OUT:01"
        << QStringList{"loader " + step(core::RouteStep::None) + " OUT:01"} << false;
    // The bar separates two lines sent one after the other. Neither is told to observers; the
    // second sets ResponseSeen.
    QTest::newRow("probe drops all but the answer")
        << LineOwner::Probe << "OUT:01 FFFF-FFFF|VMA-EnOcean-C Ver.200718" << QStringList{} << true;
}

void tst_linkobject::routesByLineOwner()
{
    QFETCH(LineOwner, owner);
    QFETCH(QString, lines);
    QFETCH(QStringList, told);
    QFETCH(bool, responseSeen);

    Link link;
    link.LoadSettings();
    link.ComParam.PortName = "COM5";
    mapPorts("5:silent", link);
    const QStringList* seen = recordMessages(link);
    QVERIFY(link.OpenPort(true));
    // Owner and flag are set after opening and before the far end speaks, so every line of the row
    // is routed under this owner.
    link.setLineOwner(owner);
    link.ResponseSeen = false;
    for (const QString& l : lines.split('|'))
        ends_[5]->say(l.toStdString());
    // Where told is empty the comparison below would succeed before anything had arrived, so the
    // flag is awaited first.
    if (responseSeen)
        QTRY_VERIFY(link.ResponseSeen);
    QTRY_COMPARE(*seen, told);
    QCOMPARE(bool(link.ResponseSeen), responseSeen);
    link.ClosePort();
}

void tst_linkobject::twoLinksKeepToTheirBoards()
{
    Link a, b;
    a.LoadSettings();
    b.LoadSettings();
    a.ComParam.PortName = "COM1";
    b.ComParam.PortName = "COM2";
    // The link passed matters only to stalling ports; these are silent, so handing over just the
    // first link binds neither port to it.
    mapPorts("1:silent 2:silent", a);
    const QStringList* seenA = recordMessages(a);
    const QStringList* seenB = recordMessages(b);
    QSignalSpy closedA(&a, &Link::closed), closedB(&b, &Link::closed);
    QVERIFY(a.OpenPort(true));
    QVERIFY(b.OpenPort(true));

    // Each board sends a different text, so a message reaching the wrong link shows up in its
    // list.
    ends_[1]->say("VMA-EnOcean-C Ver.1");
    ends_[2]->say("VMB-EnOcean-C Ver.2");
    const QString ver = QString::number(int(core::RouteStep::Ver));
    QTRY_COMPARE(*seenA, QStringList{"board " + ver + " VMA-EnOcean-C Ver.1"});
    QTRY_COMPARE(*seenB, QStringList{"board " + ver + " VMB-EnOcean-C Ver.2"});

    a.SendText("Reset");
    b.SendText("Ver");
    QTRY_COMPARE(ends_[1]->heard, "Reset\r\n"s);
    QTRY_COMPARE(ends_[2]->heard, "Ver\r\n"s);

    // One cable pulled: that link ends, the other goes on.
    ends_[1]->pull();
    QTRY_COMPARE(closedA.count(), 1);
    QVERIFY(!a.ComParam.PortOpen);
    QVERIFY(b.ComParam.PortOpen);
    ends_[2]->say("OUTPORT:02");
    QTRY_COMPARE(seenB->size(), 2);
    QCOMPARE(seenB->last(),
             "board " + QString::number(int(core::RouteStep::OutPort)) + " OUTPORT:02");
    QVERIFY(b.ResponseSeen);
    // Still just its own identification: the report sent to the second link has not leaked into
    // the first.
    QCOMPARE(seenA->size(), 1);
    QCOMPARE(closedB.count(), 0);
    b.ClosePort();
}

// Builds a QCoreApplication, which supplies the event loop that the notifiers and QTRY waits need.
QTEST_GUILESS_MAIN(tst_linkobject)
#include "tst_linkobject.moc"
