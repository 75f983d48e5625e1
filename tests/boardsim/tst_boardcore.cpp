// The board logic driven directly with a virtual clock: exact messages, exact moments.
#include "SimBoard.h"
#include "SimDownload.h"
#include "SimHex.h"
#include "SimOptions.h"
#include "SimState.h"

#include <QtTest>

using namespace boardsim;
using namespace std::chrono_literals;

namespace {

// Two transmitter IDs for the radio rows, whose steps say just A or B; radio() puts the matching
// hexadecimal text into the command before sending it.
constexpr std::uint32_t kA = 0x000000A1, kB = 0x000000B2;

// A board with a clock that only moves when the test says so.
struct Rig {
    // Board, clock and unread output of one simulated session. Input and control commands are
    // handed over at the current value of now, which they leave as it is; only wait() and settle()
    // carry the board forward to a later moment.
    Board board;
    Time now{0};
    // Output taken from the board but not yet returned by out(), so that a message cut off between
    // two calls is completed by the next one.
    std::string pending;

    explicit Rig(BoardConfig c) : board(std::move(c)) {}

    void in(const std::string& bytes) { board.receive(bytes, now); }
    // The check returns from ctl() only: a refused command marks the test as failed, but the
    // calling function runs on.
    void ctl(const std::string& line) { QVERIFY(board.control(line, now).ok); }
    void wait(Time d)
    {
        now += d;
        board.advance(now);
    }
    // Runs every pending timer (erase, loader wait, pulses).
    void settle()
    {
        // Goes from one due moment to the next until the board has none left. The max keeps the
        // clock from stepping back when a timer is already overdue. A timer that kept renewing
        // itself would keep this loop from ending.
        while (auto d = board.nextDue()) {
            now = std::max(now, *d);
            board.advance(now);
        }
    }
    // Complete messages sent since the last call, without their CR LF.
    QStringList out()
    {
        // Splits at CR LF and keeps the rest. A bare CR LF gives an empty string, which is how a
        // plain acknowledgement appears in the tests: an empty list means nothing was sent, a list
        // holding "" means one blank message. Pending text of "\r\nVer" would return {""} and
        // leave "Ver" for later.
        pending += board.takeOutput();
        QStringList l;
        std::size_t e;
        while ((e = pending.find("\r\n")) != std::string::npos) {
            l << QString::fromLatin1(pending.substr(0, e));
            pending.erase(0, e + 2);
        }
        return l;
    }
};

// A default BoardConfig is a VMB with 16 outputs; this one is a VMA with four, so its OUTPORT
// value has two hex digits instead of four.
BoardConfig vma()
{
    BoardConfig c;
    c.model = Model::VMA;
    return c;
}

// The length comes from the QByteArray, so a zero byte in a row's input does not end the text.
std::string bytes(const QByteArray& a) { return a.toStdString(); }

// Resets into the loader and erases `pages`, leaving the loader waiting for HEX lines.
void startDownload(Rig& r, int pages)
{
    // Both commands arrive at the same moment, so the erase request reaches the loader before its
    // 500 ms wait can run out and start the application.
    r.in("Reset\r\n");
    r.in("ErasePage:" + QString::asprintf("%03d", pages).toStdString() + "\r\n");
    r.settle();
    QStringList l = r.out();
    // The text before this line depends on the configuration (blank boot line) and on the page
    // count, so only the last message is compared.
    QCOMPARE(l.last(), QString("Please send [.hex] file"));
    r.in("Download Ready ?\r\n");
    r.in("AckLno:004\r\n");
    // The ready question gets no answer of its own; the single blank message acknowledges AckLno.
    // From here on the loader acknowledges after every fourth line.
    QCOMPARE(r.out(), QStringList{""});
}

// The lines of a two-page image: four data records, the last across the page boundary.
std::vector<std::string> twoPageLines()
{
    // A page has 1024 bytes, so the record at 0x03F8 covers 0x03F8 to 0x0407 and puts eight bytes
    // into each page. The six lines, acknowledged in pairs, bring three acknowledgements.
    return {hexRecordText(4, 0, {0, 0}),
            hexRecordText(0, 0x0000, std::vector<std::uint8_t>(16, 1)),
            hexRecordText(0, 0x0010, std::vector<std::uint8_t>(16, 2)),
            hexRecordText(0, 0x0100, std::vector<std::uint8_t>(16, 3)),
            hexRecordText(0, 0x03F8, std::vector<std::uint8_t>(16, 4)),
            hexRecordText(1, 0, {})};
}

} // namespace

// Qt Test runs the private slots in the order declared here. Where a slot has a partner ending in
// _data, that one fills the table first and the test then runs once for each row. Each test builds
// its own boards, so none relies on what an earlier one left.
class TestBoardCore : public QObject {
    Q_OBJECT

private slots:
    void appCommands_data();
    void appCommands();
    void resetRunsLoaderThenApplication();
    void radio_data();
    void radio();
    void teachInRegistrationMode();
    void hexRecords_data();
    void hexRecords();
    void download();
    void loaderErrors_data();
    void loaderErrors();
    void eraseErrors_data();
    void eraseErrors();
    void acknowledgementFaults_data();
    void acknowledgementFaults();
    void downloadFaultsFireOnce_data();
    void downloadFaultsFireOnce();
    void pulledCableLosesWhatWasOnTheLine();
    void imageNamesTheFirmware_data();
    void imageNamesTheFirmware();
    void idealUpdateIsTheFloor();
    void pagesNeeded_data();
    void pagesNeeded();
    void lineAndFlashTiming();
    void survivesRandomInput();
    void stateFileRoundTrip();
    void options();
};

// Each row is sent as one burst to a board in its application. The expected list is the complete
// output, so an unexpected extra message fails the row too.
void TestBoardCore::appCommands_data()
{
    QTest::addColumn<bool>("vmaModel");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Ver") << true << QByteArray("Ver\r\n")
                         << QStringList{"VMA-EnOcean-C Ver.200718"};
    QTest::newRow("STX header, ETX end")
        << false << QByteArray("\x02Ver\x03") << QStringList{"VMB-EnOcean-C Ver.200718"};
    // The bare CR ends the first command and the bare LF the second, so two commands bring two
    // answers without any CR LF pair.
    QTest::newRow("SOH header, CR end, LF end")
        << true << QByteArray("\x01Ver\rVer\n")
        << QStringList{"VMA-EnOcean-C Ver.200718", "VMA-EnOcean-C Ver.200718"};
    QTest::newRow("CR LF is one line end")
        << true << QByteArray("Ver\r\n\r\nVer\r\n")
        << QStringList{"VMA-EnOcean-C Ver.200718", "VMA-EnOcean-C Ver.200718"};
    // The command counts outputs from 0 and the report from 1, so Del:15 is answered as OUT:16.
    // FFFF-FFFF stands for an output with no transmitter.
    QTest::newRow("Del:15 on VMB")
        << false << QByteArray("Del:15\r\n") << QStringList{"OUT:16 FFFF-FFFF"};
    // On a VMA the numbers 00 to 03 name outputs 1 to 4. 04 would be a fifth, so it is dropped
    // without a message.
    QTest::newRow("Del:04 is no VMA output") << true << QByteArray("Del:04\r\n") << QStringList{};
    // Inverting changes no switching state, but OUTPORT reports the physical level: four outputs
    // that are off read as 0F.
    QTest::newRow("invert turns all VMA outputs on")
        << true << QByteArray("Oi:1\r\n") << QStringList{"OUTMODE:1000,030", "OUTPORT:0F"};
    QTest::newRow("invert on VMB, then off")
        << false << QByteArray("Oi:1\r\nOi:0\r\n")
        << QStringList{"OUTMODE:1000,030", "OUTPORT:FFFF", "OUTMODE:0000,030", "OUTPORT:0000"};
    // The four OUTMODE digits are invert, momentary, radio-button and pulse, followed by the pulse
    // time. Op:0 clears the pulse digit but keeps the time, so 1500 stays in the reports after it.
    // The time is padded to three digits and may grow longer.
    QTest::newRow("mode flags and pulse time")
        << true << QByteArray("Om:1\r\nOr:1\r\nOp:1,250\r\nOp:1,1500\r\nOp:0\r\nOm:0\r\n")
        << QStringList{"OUTMODE:0100,030",  "OUTMODE:0110,030",  "OUTMODE:0111,250",
                       "OUTMODE:0111,1500", "OUTMODE:0110,1500", "OUTMODE:0010,1500"};
    QTest::newRow("malformed and unknown commands are ignored")
        << true
        << QByteArray("Foo\r\nver\r\nVer \r\nDno:05\r\nDel:\r\nDel:x1\r\nOi:2\r\nOp:1,abc\r\n"
                      "Op:1,0\r\nMode:DEV\r\nDno:99\r\n\xff\x00\x7f\r\n\r\n",
                      70)
        << QStringList{};
    QTest::newRow("registration mode and selection report nothing")
        << false << QByteArray("Mode:DEV\r\nDno:03\r\nMode:STD\r\n") << QStringList{};
}

void TestBoardCore::appCommands()
{
    QFETCH(bool, vmaModel);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    BoardConfig c = vmaModel ? vma() : BoardConfig{};
    // Gives the Del:15 row a registered transmitter to delete; index 15 is output 16.
    c.registered[15] = 0x01020304;
    Rig r(c);
    r.in(bytes(input));
    QCOMPARE(r.out(), expected);
    QVERIFY(!r.board.nextDue()); // nothing left behind
}

void TestBoardCore::resetRunsLoaderThenApplication()
{
    BoardConfig c = vma();
    // Index 1 is output 2, so this ID has to come up in the OUT:02 line of the start report.
    c.registered[1] = 0x0412ABCD;
    c.mode.radio = true;
    Rig r(c);
    r.in("Reset\r\n");
    // The empty first message is the blank line sent ahead of the loader's name. Tests that count
    // blank messages as acknowledgements switch it off with bootBlankLine.
    QCOMPARE(r.out(), (QStringList{"", "VMA-EnOcean-C -Loader Ver.1.00"}));
    // The loader waits 500 ms before it starts the application. The two waits stop 1 ms short and
    // then exactly on it, and the Ver between them shows that a plain question does not prolong
    // the wait.
    r.wait(499ms);
    r.in("Ver\r\n"); // the loader answers for itself
    QCOMPARE(r.out(), QStringList{"VMA-EnOcean-C -Loader Ver.1.00"});
    r.wait(1ms);
    QCOMPARE(r.out(), (QStringList{"VMA-EnOcean-C Ver.200718", "OUT:01 FFFF-FFFF",
                                   "OUT:02 0x0412ABCD", "OUT:03 FFFF-FFFF", "OUT:04 FFFF-FFFF",
                                   "OUTMODE:0010,030", "OUTPORT:00"}));
    QCOMPARE(r.board.phase(), Phase::Application);

    // Without a valid application the loader keeps the board.
    c.firmwareValid = false;
    c.bootBlankLine = false;
    Rig broken(c);
    // One name answers Ver and the other comes from the restart. settle() then gives the
    // application every chance to start, yet the board stays idle in its loader.
    broken.in("Ver\r\nReset\r\n");
    broken.settle();
    QCOMPARE(broken.out(),
             (QStringList{"VMA-EnOcean-C -Loader Ver.1.00", "VMA-EnOcean-C -Loader Ver.1.00"}));
    QCOMPARE(broken.board.phase(), Phase::LoaderIdle);
}

void TestBoardCore::radio_data()
{
    // steps and reports run in parallel, one report for each step, and an empty report stands for
    // a step that brings no message. OUTPORT carries output 1 in its lowest bit, so A (outputs 1
    // and 3) reads as 05 and B (output 2) as 02.
    QTest::addColumn<QString>("mode");        // as in OUTMODE:
    QTest::addColumn<QStringList>("steps");   // control commands, or "wait MS"
    QTest::addColumn<QStringList>("reports"); // messages after each step, comma-separated

    // A drives outputs 1 and 3, B output 2.
    QTest::newRow("alternate toggles on press")
        << "0000,030" << QStringList{"press A", "release A", "press A", "release A"}
        << QStringList{"OUTPORT:05", "", "OUTPORT:00", ""};
    // The second release finds the outputs already off, and without a change there is no report.
    QTest::newRow("momentary follows the button")
        << "0100,030" << QStringList{"press A", "release A", "release A"}
        << QStringList{"OUTPORT:05", "OUTPORT:00", ""};
    // A takes over from B: output 2 goes off as 1 and 3 go on, in a single report. Pressing A
    // again turns its own outputs off, as in alternate mode.
    QTest::newRow("radio-button turns the others off")
        << "0010,030" << QStringList{"press B", "press A", "press A"}
        << QStringList{"OUTPORT:02", "OUTPORT:05", "OUTPORT:00"};
    // The release is ignored in pulse mode; the outputs go off 40 ms after the press, not at 39.
    QTest::newRow("pulse ends after its time")
        << "0001,040" << QStringList{"press A", "release A", "wait 39", "wait 1"}
        << QStringList{"OUTPORT:05", "", "", "OUTPORT:00"};
    // The second press at 30 ms changes no output, so it reports nothing, but it starts the 40 ms
    // again: the pulse ends at 70 ms instead of 40.
    QTest::newRow("pulse restarts on a second press")
        << "0001,040" << QStringList{"press A", "wait 30", "press A", "wait 39", "wait 1"}
        << QStringList{"OUTPORT:05", "", "", "", "OUTPORT:00"};
    // With B on, the logical state is 02, and its inverse over four outputs is 0D. With B off
    // again the outputs read 0F.
    QTest::newRow("invert reports the physical state")
        << "1000,030" << QStringList{"press B", "press B"}
        << QStringList{"OUTPORT:0D", "OUTPORT:0F"};
    // The number is how long the button is held, in milliseconds; in momentary mode the release
    // after 50 ms turns the output off.
    QTest::newRow("click releases by itself")
        << "0100,030" << QStringList{"click B 50", "wait 49", "wait 1"}
        << QStringList{"OUTPORT:02", "", "OUTPORT:00"};
    QTest::newRow("unknown transmitter does nothing")
        << "0000,030" << QStringList{"press 0x12345678", "release 0x12345678"}
        << QStringList{"", ""};
}

void TestBoardCore::radio()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, reports);
    BoardConfig c = vma();
    c.registered[0] = c.registered[2] = kA;
    c.registered[1] = kB;
    QVERIFY(parseOutputMode(mode.toStdString(), c.mode));
    Rig r(c);
    for (int i = 0; i < steps.size(); ++i) {
        QString s = steps[i];
        if (s.startsWith("wait "))
            r.wait(std::chrono::milliseconds(s.mid(5).toInt()));
        else
            r.ctl(s.replace(" A", " 0x000000A1").replace(" B", " 0x000000B2").toStdString());
        // Output is collected after each step, so a report that comes one step early or late fails
        // here.
        QCOMPARE(r.out().join(','), reports[i]);
    }
}

void TestBoardCore::teachInRegistrationMode()
{
    Rig r(vma());
    // The control command itself succeeds, as ctl() checks; only the registration does not take
    // place.
    r.ctl("teach 0x00000001"); // outside registration mode: not taken
    QCOMPARE(r.out(), QStringList{});
    // Dno counts from 0, so 02 selects output 3. Each ID taught moves the selection on by one and
    // wraps after the last output: 3, 4, then 1. That leaves index 1, output 2, selected.
    r.in("Mode:DEV\r\nDno:02\r\n");
    r.ctl("teach 0x00000011");
    // The IDs are hexadecimal, with or without 0x and with or without a dash in the middle: 33
    // becomes 0x00000033.
    r.ctl("teach 0412-0022");
    r.ctl("teach 33");
    QCOMPARE(r.out(), (QStringList{"OUT:03 0x00000011", "OUT:04 0x04120022", "OUT:01 0x00000033"}));
    QCOMPARE(r.board.selectedOutput(), 1);
    QVERIFY(r.board.takeStateChanged());
    // Deleting the selected output moves on, as the terminal's selection does.
    r.in("Del:01\r\n");
    QCOMPARE(r.out(), QStringList{"OUT:02 FFFF-FFFF"});
    QCOMPARE(r.board.selectedOutput(), 2);
    r.in("Mode:STD\r\n");
    r.ctl("teach 0x00000044");
    QCOMPARE(r.out(), QStringList{});
    QCOMPARE(r.board.config().registered[0], 0x33u);
    QCOMPARE(r.board.config().registered[2], 0x11u);
    // FFFF-FFFF is how an output without a transmitter is reported, so this value is refused as an
    // ID.
    QVERIFY(!r.board.control("teach FFFFFFFF", r.now).ok);
}

void TestBoardCore::hexRecords_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("why"); // empty: valid
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");

    // The bytes of a record, checksum included, add up to 0 modulo 256. For the end-of-file record
    // that is 00+00+00+01+FF = 0x100.
    QTest::newRow("data") << ":10010000214601360121470136007EFE09D2190140"
                          << "" << 0 << 0x100 << 16;
    QTest::newRow("lower-case digits") << ":10010000214601360121470136007efe09d2190140"
                                       << "" << 0 << 0x100 << 16;
    QTest::newRow("end of file") << ":00000001FF"
                                 << "" << 1 << 0 << 0;
    QTest::newRow("extended linear address") << ":020000040001F9"
                                             << "" << 4 << 0 << 2;
    QTest::newRow("checksum") << ":10010000214601360121470136007EFE09D2190141"
                              << "checksum error" << 0 << 0 << 0;
    // The count says 17 but 16 data bytes follow. The changed count upsets the checksum as well,
    // so this row also fixes that the length is checked first.
    QTest::newRow("count too big") << ":11010000214601360121470136007EFE09D2190140"
                                   << "byte count mismatch" << 0 << 0 << 0;
    QTest::newRow("odd digits") << ":00000001F"
                                << "bad record syntax" << 0 << 0 << 0;
    // Four whole bytes are too few: count, two address bytes, type and checksum make five even
    // without data.
    QTest::newRow("no checksum") << ":00000001"
                                 << "bad record syntax" << 0 << 0 << 0;
    QTest::newRow("not hex") << ":0000000GFF"
                             << "bad record syntax" << 0 << 0 << 0;
    QTest::newRow("trailing blank") << ":00000001FF "
                                    << "bad record syntax" << 0 << 0 << 0;
    QTest::newRow("no colon") << "00000001FF"
                              << "not a record" << 0 << 0 << 0;
}

void TestBoardCore::hexRecords()
{
    QFETCH(QString, line);
    QFETCH(QString, why);
    std::string reason;
    auto rec = parseHexRecord(line.toStdString(), &reason);
    // Parsing must succeed exactly when the row names no reason. The numeric columns are fillers
    // in the failing rows and are not read for them.
    QCOMPARE(rec.has_value(), why.isEmpty());
    if (!rec) {
        QCOMPARE(QString::fromStdString(reason), why);
        return;
    }
    QFETCH(int, type);
    QFETCH(int, offset);
    QFETCH(int, size);
    QCOMPARE(int(rec->type), type);
    QCOMPARE(int(rec->offset), offset);
    QCOMPARE(int(rec->data.size()), size);
    // Writing the parsed record out again must give the input back. The writer uses upper-case
    // digits, hence toUpper() for the lower-case row.
    QCOMPARE(QString::fromStdString(hexRecordText(rec->type, rec->offset, rec->data)),
             line.toUpper());
}

void TestBoardCore::download()
{
    Rig r(vma());
    startDownload(r, 2);
    QCOMPARE(r.board.config().firmwareValid, false); // erased: the old application is gone

    // Values that differ from byte to byte, so data written shifted or in the wrong order is
    // noticed in the comparison of the image.
    std::vector<std::uint8_t> a(16), b(8);
    for (int i = 0; i < 16; ++i)
        a[i] = static_cast<std::uint8_t>(i * 7);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(0xA0 + i);
    // Upper address 0002: only the low 17 bits count, so 0x20100 lands at 0x00100.
    const std::vector<std::string> lines = {hexRecordText(4, 0, {0x00, 0x02}),
                                            hexRecordText(0, 0x0100, a),
                                            hexRecordText(0, 0x07F8, b),
                                            "",
                                            hexRecordText(4, 0, {0x00, 0x00}),
                                            hexRecordText(0, 0x0000, b),
                                            hexRecordText(3, 0, {0, 0, 1, 0}),
                                            hexRecordText(0, 0x0400, a),
                                            hexRecordText(1, 0, {})};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        r.in(lines[i] + "\r\n");
        const QStringList expected = (i + 1) % 4 == 0 ? QStringList{""} : QStringList{};
        QCOMPARE(r.out(), expected);
    }
    QCOMPARE(r.board.phase(), Phase::Done);
    QVERIFY(r.board.takeImageCompleted());

    // Erased flash reads as 0xFF, so every byte no record wrote has to keep that value. Two pages
    // are 2048 bytes, and b at 0x7F8 fills them to the very end.
    std::vector<std::uint8_t> image(2048, 0xFF);
    std::copy(a.begin(), a.end(), image.begin() + 0x100);
    std::copy(b.begin(), b.end(), image.begin() + 0x7F8);
    std::copy(b.begin(), b.end(), image.begin());
    std::copy(a.begin(), a.end(), image.begin() + 0x400);
    QVERIFY(r.board.flash().bytes() == image);

    // The image's own HEX text reads back to the same bytes.
    FlashImage back(2);
    // The upper address stays in force until the next type 4 record, so it has to outlive a single
    // pass of the loop.
    std::uint32_t base = 0;
    const std::string hex = r.board.flash().toHex();
    for (std::size_t p = 0, e; (e = hex.find("\r\n", p)) != std::string::npos; p = e + 2) {
        auto rec = parseHexRecord(hex.substr(p, e - p));
        QVERIFY(rec);
        if (rec->type == 4)
            base = static_cast<std::uint32_t>(rec->data[0] << 8 | rec->data[1]) << 16;
        else if (rec->type == 0)
            QVERIFY(back.write(base + rec->offset, rec->data));
    }
    QVERIFY(back.bytes() == image);

    r.in("Reset\r\n");
    r.settle();
    QStringList l = r.out();
    // Index 0 is the blank boot line, 1 the loader's name and 2 the application's. The old version
    // returns because the image holds no identification. value() gives an empty string if the list
    // is too short, where an index would abort the run.
    QCOMPARE(l.value(2), QString("VMA-EnOcean-C Ver.200718"));
    QVERIFY(r.board.config().firmwareValid);
}

void TestBoardCore::loaderErrors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    const QString data = QString::fromStdString(hexRecordText(0, 0, {1, 2, 3, 4}));
    const QString good = QString::fromStdString(hexRecordText(4, 0, {0, 0}));
    // The checksum of data is F2, since 04+01+02+03+04 = 0x0E; putting 0 for its last digit makes
    // it F0. Other test data needs a checksum that does not end in 0, or this row would send a
    // valid record.
    QTest::newRow("checksum") << "" << QStringList{good, data.chopped(1) + "0"}
                              << "HEX record error at line 2: checksum error";
    // Two erased pages end at 0x07FF. The three bytes cover 0x07FE to 0x0800, and the message
    // names the first address outside, not the start of the record.
    QTest::newRow("outside erased pages")
        << "" << QStringList{QString::fromStdString(hexRecordText(0, 0x07FE, {1, 2, 3}))}
        << "HEX record error at line 1: address 0x00800 outside erased pages";
    QTest::newRow("text that is no record")
        << "" << QStringList{"", "Hello"} << "HEX record error at line 2: not a record";
    QTest::newRow("unsupported type")
        << "" << QStringList{QString::fromStdString(hexRecordText(6, 0, {}))}
        << "HEX record error at line 1: unsupported record type 06";
    QTest::newRow("10000-byte line")
        << "" << QStringList{QString(10000, 'A')} << "HEX record error at line 1: line too long";
    // All three records are valid; the failure comes from the control command alone, which is
    // given before Reset and so has to survive it.
    QTest::newRow("fault at line 3")
        << "erroratline 3" << QStringList{good, data, data} << "Flash write error at line 3";
}

void TestBoardCore::loaderErrors()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    BoardConfig c = vma();
    c.bootBlankLine = false;
    Rig r(c);
    if (!fault.isEmpty())
        r.ctl(fault.toStdString());
    startDownload(r, 2);
    // One line per ack block: the failing line is never acknowledged.
    r.in("AckLno:001\r\n");
    QCOMPARE(r.out(), QStringList{""});
    QStringList got;
    for (auto& l : lines) {
        r.in(l.toStdString() + "\r\n");
        got += r.out();
    }
    QStringList expected;
    for (int i = 1; i < lines.size(); ++i)
        expected << "";
    expected << error;
    QCOMPARE(got, expected);
    QCOMPARE(r.board.phase(), Phase::Failed);
    // After an error the loader ignores further lines without a message until the next Reset.
    r.in(hexRecordText(0, 0, {9}) + "\r\n");
    QCOMPARE(r.out(), QStringList{});
    // The erased board comes back into its loader only.
    r.in("Reset\r\n");
    r.settle();
    QCOMPARE(r.out(), QStringList{"VMA-EnOcean-C -Loader Ver.1.00"});
}

void TestBoardCore::eraseErrors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("firmwareAfter");

    // A bad count is refused before any page is touched, so the old application remains valid. The
    // limit of 128 pages is 128 KiB, the range of a 17-bit address.
    QTest::newRow("page count above 128")
        << ""
        << "ErasePage:200" << QStringList{"ErasePage error: bad page count"} << true;
    QTest::newRow("page count 0") << ""
                                  << "ErasePage:000"
                                  << QStringList{"ErasePage error: bad page count"} << true;
    QTest::newRow("no number") << ""
                               << "ErasePage:x" << QStringList{"ErasePage error: bad page count"}
                               << true;
    // Pages count from 0: page 0 is erased and reported, page 1 fails. With page 0 gone the
    // application is lost.
    QTest::newRow("erase fault at page 1")
        << "erroronerase 1"
        << "ErasePage:003" << QStringList{"Erase Page No.000", "Flash erase error (page 001)"}
        << false;
}

void TestBoardCore::eraseErrors()
{
    QFETCH(QString, fault);
    QFETCH(QString, command);
    QFETCH(QStringList, expected);
    QFETCH(bool, firmwareAfter);
    BoardConfig c = vma();
    c.bootBlankLine = false;
    Rig r(c);
    if (!fault.isEmpty())
        r.ctl(fault.toStdString());
    // Sent in one go, as a terminal that does not wait for answers would. The commands after the
    // failed erase must stay unanswered, so the expected list has no blank message.
    r.in("Reset\r\n" + command.toStdString() + "\r\nDownload Ready ?\r\nAckLno:004\r\n");
    r.settle();
    QCOMPARE(r.out(), QStringList{"VMA-EnOcean-C -Loader Ver.1.00"} + expected);
    QCOMPARE(r.board.phase(), Phase::Failed);
    QCOMPARE(r.board.config().firmwareValid, firmwareAfter);
}

void TestBoardCore::acknowledgementFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("delayMs"); // of acknowledgement 1
    // What follows AckLno:004, line 4 and line 8; "-" for nothing.
    QTest::addColumn<QStringList>("acks");

    QTest::newRow("none") << "" << 0 << QStringList{"", "", ""};
    QTest::newRow("drop AckLno's") << "ackdrop 0" << 0 << QStringList{"-", "", ""};
    QTest::newRow("drop the first line ack") << "ackdrop 1" << 0 << QStringList{"", "-", ""};
    QTest::newRow("dot lines") << "dotack on" << 0 << QStringList{".", ".", "."};
    QTest::newRow("late first line ack") << "ackdelay 1 300" << 300 << QStringList{"", "-", ""};
}

void TestBoardCore::acknowledgementFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, delayMs);
    QFETCH(QStringList, acks);
    Rig r(vma());
    if (!fault.isEmpty())
        r.ctl(fault.toStdString());
    r.in("Reset\r\nErasePage:002\r\n");
    r.settle();
    r.out();
    // A list with one blank message and an empty list would both join to an empty string, so
    // silence gets a sign of its own.
    auto next = [&] {
        const QStringList l = r.out();
        return l.isEmpty() ? QString("-") : l.join(',');
    };
    r.in("AckLno:004\r\n");
    QCOMPARE(next(), acks[0]);
    for (int i = 1; i <= 8; ++i) {
        r.in(
            hexRecordText(0, static_cast<std::uint16_t>(i * 16), std::vector<std::uint8_t>(16, i)) +
            "\r\n");
        if (i % 4)
            QCOMPARE(next(), QString("-"));
        else
            QCOMPARE(next(), acks[i / 4]);
        if (i == 4 && delayMs) {
            r.wait(std::chrono::milliseconds(delayMs - 1));
            QCOMPARE(next(), QString("-"));
            r.wait(1ms);
            QCOMPARE(next(), QString(""));
        }
    }
}

void TestBoardCore::downloadFaultsFireOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("first"); // what shows the fault in the first update

    QTest::newRow("error at a line") << "erroratline 2"
                                     << "Flash write error at line 2";
    QTest::newRow("error while erasing") << "erroronerase 1"
                                         << "Flash erase error (page 001)";
    QTest::newRow("missing acknowledgement") << "ackdrop 1"
                                             << "acks 3";
    QTest::newRow("pulled cable") << "hangupatline 3"
                                  << "hangup";
}

void TestBoardCore::downloadFaultsFireOnce()
{
    QFETCH(QString, fault);
    QFETCH(QString, first);
    BoardConfig c = vma();
    c.bootBlankLine = false;
    Rig r(c);
    r.ctl(fault.toStdString());
    // One update as the terminal runs it, acknowledgements every 2 lines; what came back.
    auto update = [&] {
        r.in("Reset\r\nErasePage:002\r\nDownload Ready ?\r\nAckLno:002\r\n");
        r.settle();
        // The lines go out without waiting for acknowledgements, so a missing one shows in the
        // count instead of stopping the test.
        for (const std::string& l : twoPageLines())
            r.in(l + "\r\n");
        r.settle();
        const QStringList out = r.out();
        QStringList seen = out.filter("error");
        // Counts messages that are exactly empty. This works as a count of acknowledgements
        // because the blank boot line is switched off above.
        seen << QString("acks %1").arg(out.count(""));
        if (r.board.takeHangupRequest())
            seen << "hangup";
        return seen;
    };
    QVERIFY2(update().contains(first), qPrintable(first));
    // The same update again, with no new fault command: one acknowledgement for AckLno and three
    // for six lines, and neither an error nor a hangup in the list.
    QCOMPARE(update(), QStringList{"acks 4"}); // AckLno's and one after every second line
    QCOMPARE(r.board.phase(), Phase::Done);
    // First and last byte of the record that crosses the page boundary, so both pages were
    // written.
    QCOMPARE(r.board.flash().bytes()[0x3F8], std::uint8_t(4));
    QCOMPARE(r.board.flash().bytes()[0x407], std::uint8_t(4));
}

void TestBoardCore::pulledCableLosesWhatWasOnTheLine()
{
    // At 9600 bit/s a burst the terminal wrote is still on the line when the cable goes.
    BoardConfig c = vma();
    c.bootBlankLine = false;
    c.timing.lineBps = 9600;
    Rig r(c);
    r.in("Reset\r\nErasePage:002\r\nAckLno:004\r\n");
    r.settle();
    QCOMPARE(r.out().last(), QString(""));
    const auto lines = twoPageLines();
    // At 9600 bit/s a byte takes about 1.04 ms. The first line is 17 bytes with its CR LF, so
    // after 20 ms it is complete and only some two bytes of the second have arrived.
    r.in(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2].substr(0, 20));
    r.wait(std::chrono::milliseconds(20)); // the first line is in, the second on its way
    r.board.cablePulled(r.now);
    r.settle();
    // Address 0 belongs to the second line, which was still on its way. Bytes lost with the cable
    // must not reach the flash later, even after settle().
    QVERIFY(!r.board.flash().written(0x0000));
    // The cable back in: the next command starts a line of its own.
    r.in("Reset\r\n");
    r.settle();
    QCOMPARE(r.out(), QStringList{"VMA-EnOcean-C -Loader Ver.1.00"});
    QCOMPARE(r.board.phase(), Phase::LoaderIdle);
}

void TestBoardCore::imageNamesTheFirmware_data()
{
    QTest::addColumn<QString>("inImage");
    QTest::addColumn<QString>("after");

    QTest::newRow("new version") << "VMA-EnOcean-C Ver.200801"
                                 << "VMA-EnOcean-C Ver.200801";
    QTest::newRow("firmware of the other model") << "VMB-EnOcean-C Ver.200801"
                                                 << "VMB-EnOcean-C Ver.200801";
    // Without a name in the image the board keeps the version it had before.
    QTest::newRow("no identification in the image") << "some firmware"
                                                    << "VMA-EnOcean-C Ver.200718";
}

void TestBoardCore::imageNamesTheFirmware()
{
    QFETCH(QString, inImage);
    QFETCH(QString, after);
    const std::string hex = firmwareHex(inImage.toStdString(), 2500);
    UpdatePlan plan;
    plan.lines = hexFileLines(hex);
    // The qualifier is needed: inside this class the plain name means the test slot, which hides
    // the function of the namespace. 2500 bytes take more than two pages of 1024, hence 3.
    plan.pages = boardsim::pagesNeeded(plan.lines);
    QCOMPARE(plan.pages, 3);
    for (const std::string& l : plan.lines)
        QVERIFY2(parseHexRecord(l), l.c_str());
    BoardConfig c = vma();
    c.bootBlankLine = false;
    const UpdateRun run = runIdealUpdate(c, plan);
    QVERIFY2(run.ok, run.error.c_str());
    QCOMPARE(QString::fromStdString(run.identification), after);

    // And the board itself says so after its next start.
    Rig r(c);
    // This second way sends the commands by hand, and must end with the same name and the same
    // flash bytes as runIdealUpdate().
    r.in("Reset\r\nErasePage:003\r\nAckLno:100\r\n");
    r.settle();
    for (const std::string& l : plan.lines)
        r.in(l + "\r\n");
    r.in("Reset\r\n");
    r.settle();
    // The loader's name contains "Ver." as well. The application reports after it, so the last
    // match is the one wanted.
    QCOMPARE(r.out().filter("Ver.").last(), after);
    QVERIFY(r.board.flash().bytes() == run.flash.bytes());
}

void TestBoardCore::idealUpdateIsTheFloor()
{
    // 115200 bit/s with the flash times of --flash-timing, acknowledgements every 2 lines.
    BoardConfig c = vma();
    c.timing.lineBps = 115200;
    c.timing.eraseMsPerPage = kFlashEraseMsPerPage;
    c.timing.writeUsPerByte = kFlashWriteUsPerByte;
    auto d = [](std::uint16_t at, std::uint8_t v) {
        return hexRecordText(0, at, std::vector<std::uint8_t>(16, v));
    };
    UpdatePlan plan;
    plan.lines = {hexRecordText(4, 0, {0, 0}),
                  d(0x0000, 1),
                  d(0x0010, 2),
                  d(0x03F8, 3),
                  ":00000001FF",
                  "not sent: the transfer ends at the end-of-file record"};
    plan.pages = 2;
    plan.ackEvery = 2;
    const UpdateRun run = runIdealUpdate(c, plan);
    QVERIFY2(run.ok, run.error.c_str());
    // Four records and the end-of-file record; the sixth line stays unsent.
    QCOMPARE(run.linesSent, 5);

    // Ten bit times a byte, in nanoseconds and cut to a whole number: 86805 at 115200 bit/s. The
    // expected sums multiply this rounded value, since rounding after the multiplication would
    // give other totals.
    const Time bt{10'000'000'000LL / 115200};
    const Time write = 16 * std::chrono::microseconds(kFlashWriteUsPerByte);
    // "ErasePage:002" is taken at its CR, the 14th byte; the last erase step sends "Erase
    // Page No.001" and "Please send [.hex] file", 44 bytes with their CR LF.
    QCOMPARE(run.erase, 14 * bt + 2 * std::chrono::milliseconds(kFlashEraseMsPerPage) + 44 * bt);
    // AckLno:002 (12 bytes) and its acknowledgement; each block of B bytes ending in a data
    // record (B + 1) byte times and one write; the end-of-file line (13 bytes) on its own.
    const int ela = 17, data = 45;
    const Time expected =
        13 * bt + ((ela + data + 1) * bt + write) + ((2 * data + 1) * bt + write) + 13 * bt;
    QCOMPARE(run.transfer, expected);
    FlashImage want(2);
    want.write(0x0000, std::vector<std::uint8_t>(16, 1));
    want.write(0x0010, std::vector<std::uint8_t>(16, 2));
    want.write(0x03F8, std::vector<std::uint8_t>(16, 3));
    QVERIFY(run.flash.bytes() == want.bytes());
}

void TestBoardCore::pagesNeeded_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pages");
    auto d = [](std::uint16_t at, int n = 16) {
        return QString::fromStdString(hexRecordText(0, at, std::vector<std::uint8_t>(n, 0)));
    };
    auto ela = [](std::uint8_t hi) { return QString::fromStdString(hexRecordText(4, 0, {0, hi})); };
    const QString eof = ":00000001FF";

    // The record ends at 0x03FF, the last byte of page 0, so one page is enough; the next row
    // starts eight bytes later and needs two.
    QTest::newRow("last record at 03F0") << d(0) + "\r\n" + d(0x3F0) + "\r\n" << 2 << 1;
    QTest::newRow("last record crosses a page") << d(0x3F8) << 1 << 2;
    // The highest address counts, not that of the last line. The bare CR line ends are part of the
    // row as well.
    QTest::newRow("unsorted") << d(0x800) + "\r" + d(0) + "\r" << 2 << 3;
    // 0x10000 is the start of page 64, so 65 pages are needed.
    QTest::newRow("upper address 1") << ela(1) + "\r\n" + d(0) << 2 << 65;
    // 0x20000 has no bits left within 17, so the data lands at address 0.
    QTest::newRow("only 17 bits") << ela(2) + "\r\n" + d(0) << 2 << 1;
    // The record starts at 0x1FFF8 and passes the top at 0x1FFFF; the result stays at the full 128
    // pages.
    QTest::newRow("across the top of the flash") << ela(1) + "\r\n" + d(0xFFF8) << 2 << 128;
    // The line after the end of file is still returned by hexFileLines(), hence three lines, but
    // its address no longer counts towards the pages.
    QTest::newRow("after the end-of-file record")
        << d(0) + "\r\n" + eof + "\r\n" + d(0x4000) + "\r\n"
        << 3 << 1;
    QTest::newRow("LF line ends") << d(0x800) + "\n" + eof + "\n" << 2 << 3;
    // Segment 0x1000 is shifted by four bits to 0x10000; with 0x1160 that gives 0x11160, which
    // lies in page 68, so 69 pages.
    QTest::newRow("segment address over 64 KiB")
        << d(0) + "\n:020000021000EC\n" + d(0x1160) + "\n" + eof + "\n"
        << 4 << 69;
    // Blank lines are kept, and a last line without a line end counts too.
    QTest::newRow("blank lines") << "\r\n\r\n" + d(0x400) << 3 << 2;
    // Even without data the answer is one page, as the loader refuses a page count of 0.
    QTest::newRow("empty") << "" << 0 << 1;
}

void TestBoardCore::pagesNeeded()
{
    QFETCH(QString, file);
    QFETCH(int, lines);
    QFETCH(int, pages);
    const auto l = hexFileLines(file.toStdString());
    QCOMPARE(int(l.size()), lines);
    // Qualified, since the plain name is this test slot.
    QCOMPARE(boardsim::pagesNeeded(l), pages);
}

void TestBoardCore::lineAndFlashTiming()
{
    // 9600 bit/s: 10 bit times a byte, both ways.
    BoardConfig c = vma();
    c.timing.lineBps = 9600;
    Rig r(c);
    const Time bt{10'000'000'000LL / 9600};
    r.in("Ver\r\n"); // the CR, fourth byte, ends the command
    // Four bytes in, then 24 characters and CR LF out.
    const Time done = bt * (4 + 26);
    r.now = done - 1ns;
    r.board.advance(r.now);
    // Put into pending rather than thrown away, so that out() can join these 25 bytes with the LF
    // that arrives one nanosecond later.
    r.pending = r.board.takeOutput();
    QCOMPARE(r.pending.size(), std::size_t(25));
    QCOMPARE(r.board.nextDue(), std::optional<Time>(done));
    r.wait(1ns);
    QCOMPARE(r.out(), QStringList{"VMA-EnOcean-C Ver.200718"});

    BoardConfig f = vma();
    f.timing.eraseMsPerPage = 20;
    f.timing.writeUsPerByte = 100;
    Rig e(f);
    e.in("Reset\r\nErasePage:002\r\nDownload Ready ?\r\nAckLno:001\r\n");
    e.out();
    // This board has no line speed set, so bytes take no time and the moments tested are those of
    // the flash alone.
    e.wait(20ms - 1ns);
    QCOMPARE(e.out(), QStringList{});
    e.wait(1ns);
    QCOMPARE(e.out(), QStringList{"Erase Page No.000"});
    e.wait(20ms); // the board is busy until then; AckLno waits in its buffer
    QCOMPARE(e.out(), (QStringList{"Erase Page No.001", "Please send [.hex] file", ""}));
    e.in(hexRecordText(0, 0, std::vector<std::uint8_t>(16, 1)) + "\r\n");
    // 16 bytes at 100 µs each. The acknowledgement waits for the write, so it comes at 1600 µs and
    // not before.
    e.wait(1600us - 1ns);
    QCOMPARE(e.out(), QStringList{});
    e.wait(1ns);
    QCOMPARE(e.out(), QStringList{""});
}

void TestBoardCore::survivesRandomInput()
{
    // Garbage in every phase: application, loader waiting, receiving HEX lines.
    BoardConfig c;
    c.faults.echo = true;
    Rig r(c);
    // A fixed seed, so a failure comes back with the same input on the next run.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 3000);
    const char* phases[] = {"", "Reset\r\n", "Reset\r\nErasePage:004\r\nAckLno:001\r\n"};
    for (const char* enter : phases) {
        r.in(enter);
        r.settle();
        for (int i = 0; i < 200; ++i) {
            std::string junk;
            for (int n = len(rng); n > 0; --n) {
                const int b = byte(rng);
                // Makes colons and CRs far more frequent than plain random bytes would, so that
                // the junk often looks like the start of a record and often ends a line.
                junk += b < 8 ? ':' : b < 16 ? '\r' : static_cast<char>(b);
            }
            r.in(junk);
            // The answer is ignored: random control text may be refused, it just must not bring
            // the board down.
            r.board.control(junk.substr(0, 40), r.now);
            r.wait(1ms);
            r.board.takeOutput();
        }
        r.board.takeLog();
    }
    // Both must be off before the final check: echo was switched on above, and it would mix the
    // input into the answer.
    r.ctl("echo off");
    r.ctl("silent off");
    // The leading CR LF ends whatever unfinished line the junk left behind, so that Reset is read
    // as a command of its own.
    r.in("\r\nReset\r\n");
    r.settle();
    r.out();
    r.in("Ver\r\n");
    // Only the start is compared because the loader and the application both answer with it, and
    // the last phase has erased pages.
    QCOMPARE(r.out().value(0).left(4), QString("VMB-"));
}

void TestBoardCore::stateFileRoundTrip()
{
    BoardConfig c;
    c.model = Model::VMA;
    c.fwVersion = "210101";
    c.registered[2] = 0x0412ABCD;
    c.registered[15] = 0x1;
    // In order: invert, momentary, radio-button, pulse, pulse time in milliseconds.
    c.mode = {true, false, true, false, 1500};
    c.firmwareValid = false;
    BoardConfig back;
    std::vector<std::string> warnings;
    parseState(formatState(c), back, &warnings);
    QVERIFY(warnings.empty());
    QCOMPARE(back.model, c.model);
    QCOMPARE(back.fwVersion, c.fwVersion);
    QVERIFY(back.registered == c.registered);
    QVERIFY(back.mode == c.mode);
    QCOMPARE(back.firmwareValid, false);

    BoardConfig tolerant;
    // Four lines are bad: an unknown model, an output above 16, an ID that is no number and a line
    // without a value. Each brings one warning and leaves the default as it was, while the good
    // line is taken in spite of its CR.
    parseState("model=VMC\nout17=0x1\nout01=nothing\ngarbage\nout02=0x2\r\n", tolerant, &warnings);
    QCOMPARE(warnings.size(), std::size_t(4));
    QCOMPARE(tolerant.model, Model::VMB);
    QCOMPARE(tolerant.registered[1], 0x2u);
    QCOMPARE(tolerant.registered[0], kNoDevice);
}

void TestBoardCore::options()
{
    // Returns an empty string on success and the error text otherwise, so one comparison covers
    // both cases.
    auto parse = [](QStringList args, Options& o) {
        args.prepend("boardsim");
        std::vector<std::string> s;
        for (auto& a : args)
            s.push_back(a.toStdString());
        // Pointers are taken only after s is complete; adding another string could move the
        // earlier ones and leave the pointers dangling.
        std::vector<const char*> argv;
        argv.reserve(s.size());
        for (auto& x : s)
            argv.push_back(x.c_str());
        std::string err;
        const bool ok = parseOptions(int(argv.size()), argv.data(), o, &err);
        return ok ? QString() : QString::fromStdString(err);
    };
    Options o;
    // Covers values given as a separate word and after an equals sign, and an option used without
    // a value: --noise alone gives 64. Outputs count from 1 here, so 3= fills index 2.
    QCOMPARE(parse({"--link", "x", "--model", "VMA", "--register", "3=0x0412ABCD", "--outmode",
                    "1010,250", "--ack-delay", "2:300", "--noise", "--error-on-erase=4", "--do",
                    "teach 1"},
                   o),
             QString());
    BoardConfig c;
    o.apply(c);
    QCOMPARE(c.model, Model::VMA);
    QCOMPARE(c.registered[2], 0x0412ABCDu);
    QVERIFY(c.mode == (OutputMode{true, false, true, false, 250}));
    QCOMPARE(c.faults.ackDelayMs.at(2), 300);
    QCOMPARE(c.faults.bootNoise, 64);
    QCOMPARE(c.faults.errorOnErasePage, 4);
    QCOMPARE(o.commands, std::vector<std::string>{"teach 1"});

    // The first two rows give none and two of the exclusive choices and expect the same message,
    // so exactly one is required.
    const std::pair<QStringList, QString> bad[] = {
        {{"--model", "VMA"},
         "give one of --link PATH, --device PATH, --write-firmware FILE or --flash-file FILE"},
        {{"--link", "x", "--flash-file", "f.hex"},
         "give one of --link PATH, --device PATH, --write-firmware FILE or --flash-file FILE"},
        {{"--flash-file", "f.hex", "--send-head", "ETX"}, "bad value for --send-head: ETX"},
        {{"--flash-file", "f.hex", "--pages", "129"}, "bad value for --pages: 129"},
        {{"--link", "x", "--register", "17=0x1"}, "bad value for --register: 17=0x1"},
        {{"--link", "x", "--bogus"}, "unknown option: --bogus"},
        {{"--link", "x", "--echo=1"}, "--echo takes no value"},
        {{"--link", "x", "--line-speed"}, "--line-speed needs a value"},
        {{"--link", "x", "--outmode", "1012"}, "bad value for --outmode: 1012"},
    };
    for (auto& [args, error] : bad) {
        // Fresh options for each row, so that nothing accepted in one row can satisfy or disturb
        // the next.
        Options x;
        QCOMPARE(parse(args, x), error);
    }
}

// Runs the slots with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestBoardCore)
#include "tst_boardcore.moc"
