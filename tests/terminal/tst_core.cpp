// Framing, rendering, message assembly and field parsing: the terminal logic that needs
// no window.
#include "Assembler.h"
#include "Framing.h"
#include "Protocol.h"
#include "Render.h"
#include "Router.h"
#include "Settings.h"
#include "Text.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/inotify.h>
#include <unistd.h>

using namespace std::string_literals;
// Drives the core functions with fixed inputs and compares the results. A slot whose name ends in
// _data fills a table, and QtTest then runs the slot of the same name once per row, where QFETCH
// picks the columns by name and type. The slots share no state, so a row can be added or run
// alone. Most of the work is on strings in memory; only the save test touches the disk, in a
// temporary folder of its own. The metatype declarations let std::string and the two route enums
// serve as column types.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(core::RouteTo)
Q_DECLARE_METATYPE(core::RouteStep)

class tst_core : public QObject {
    Q_OBJECT
private slots:
    // QtTest finds a table by its name alone: the slot's name plus _data. Renaming one of the pair
    // without the other leaves the test without its rows.
    void framesSentText_data();
    void framesSentText();
    void rendersControlBytes_data();
    void rendersControlBytes();
    void assemblesMessages_data();
    void assemblesMessages();
    void limitsMessageLength();
    void parsesOutNumber_data();
    void parsesOutNumber();
    void parsesOutMode_data();
    void parsesOutMode();
    void parsesOutPort_data();
    void parsesOutPort();
    void buildsCommands();
    void readsNumbers_data();
    void readsNumbers();
    void routesMessages_data();
    void routesMessages();
    void savesInOneReplace_data();
    void savesInOneReplace();
};

// The type of each value must match its column. A plain literal is stored as QString, which is why
// head and dlmt are QString columns and are converted in the test, while the s suffix makes a
// std::string for the byte columns.
void tst_core::framesSentText_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("dlmt");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("defaults") << "NONE"
                              << "CRLF"
                              << "Reset"s
                              << "Reset\r\n"s;
    QTest::newRow("STX ETX") << "STX"
                             << "ETX"
                             << "Ver"s
                             << "\x02Ver\x03"s;
    // The expected bytes are split into two literals because a hex escape takes every hex digit
    // that follows it: written in one piece, \x01a would be the single byte 1Ah.
    QTest::newRow("SOH CR") << "SOH"
                            << "CR"
                            << "a"s
                            << "\x01"
                               "a\r"s;
    QTest::newRow("LF") << "NONE"
                        << "LF"
                        << "a"s
                        << "a\n"s;
    QTest::newRow("ACK") << "NONE"
                         << "ACK"
                         << "a"s
                         << "a\x06"s;
    QTest::newRow("NAK") << "NONE"
                         << "NAK"
                         << "a"s
                         << "a\x15"s;
    QTest::newRow("0x1B") << "NONE"
                          << "0x1B"
                          << "a"s
                          << "a\x1B"s;
    // Only the low byte of the number is sent: 0x141 is 321, and 321 - 256 = 65, the letter A.
    QTest::newRow("0x141 modulo 256") << "NONE"
                                      << "0x141"
                                      << "a"s
                                      << "aA"s;
    // Digits that cannot be read count as 0, and that byte is still sent. The s suffix keeps the
    // NUL in the expected text, which is two bytes long.
    QTest::newRow("0x not hex") << "NONE"
                                << "0xZZ"
                                << "a"s
                                << "a\0"s;
    // The prefix is matched with a small x only. A delimiter that is neither a known name nor a 0x
    // number adds nothing to the text.
    QTest::newRow("0X is no prefix") << "NONE"
                                     << "0X1B"
                                     << "a"s
                                     << "a"s;
    QTest::newRow("lower case is no name") << "stx"
                                           << "crlf"
                                           << "a"s
                                           << "a"s;
    QTest::newRow("empty text, nothing around") << "NONE"
                                                << "NONE"
                                                << ""s
                                                << ""s;
}

void tst_core::framesSentText()
{
    QFETCH(QString, head);
    QFETCH(QString, dlmt);
    QFETCH(std::string, text);
    QFETCH(std::string, bytes);
    QCOMPARE(core::frame(text, head.toStdString(), dlmt.toStdString()), bytes);
}

// A control byte becomes a blank, two hex digits and h. One more blank follows only if an ordinary
// character comes next, so CR LF has a single blank between the two codes and none at the end.
void tst_core::rendersControlBytes_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("text");
    QTest::newRow("OK CR LF") << "OK\r\n"s
                              << "OK 0Dh 0Ah"s;
    QTest::newRow("CR between letters") << "A\rB"s
                                        << "A 0Dh B"s;
    // The blank before a code is there even at the start of the message. The literal is split
    // after \x02 because A and B are hex digits and would join the escape.
    QTest::newRow("STX AB ETX") << "\x02"
                                   "AB\x03"s
                                << " 02h AB 03h"s;
    QTest::newRow("DEL") << "\x7F"s
                         << " 7Fh"s;
    // The input is two bytes, NUL and x: an octal escape ends at the first character that is not
    // an octal digit. It shows that rendering goes by the given length and does not stop at a NUL.
    QTest::newRow("NUL") << "\0x"s
                         << " 00h x"s;
    // Bytes from 80h up are not control bytes here and pass unchanged, so text in a multi-byte
    // encoding is not broken up.
    QTest::newRow("high bytes stay") << "\x80\xFF"s
                                     << "\x80\xFF"s;
    QTest::newRow("blank stays") << " "s
                                 << " "s;
}

void tst_core::rendersControlBytes()
{
    QFETCH(std::string, bytes);
    QFETCH(std::string, text);
    QCOMPARE(core::renderMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
             text);
}

// Feeds bytes and collects the messages that complete, '|' between them; a trailing
// "+rest" names what is still gathering (the idle flush would hand it over).
static std::string assemble(core::RecvMode mode, const std::string& bytes, int* acks = nullptr)
{
    // One assembler takes the whole input, so what a message leaves behind shows up in the next
    // one.
    core::MessageAssembler a(mode);
    std::string out;
    // Taken as unsigned char so that bytes from 80h up do not turn negative where char is signed.
    for (unsigned char b : bytes) {
        // The two flags are independent: a line with a lone dot reports a response without
        // completing a message, so both are looked at for every byte.
        const auto f = a.feed(b);
        if (f.responseSeen && acks)
            ++*acks;
        if (f.complete) {
            // The text is copied out before clear, because data and length describe the message
            // only until then.
            out.append(reinterpret_cast<const char*>(a.data()), std::size_t(a.length()));
            out += '|';
            a.clear();
        }
    }
    if (a.length() > 0)
        out += "+" + std::string(reinterpret_cast<const char*>(a.data()), std::size_t(a.length()));
    return out;
}

void tst_core::assemblesMessages_data()
{
    QTest::addColumn<QString>("dlmt");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("messages");
    QTest::addColumn<int>("acks");
    QTest::newRow("CRLF drops delimiter") << "CRLF"
                                          << "OK\r\n"s
                                          << "OK|"s << 0;
    // An empty line is handed on as the text <CRLF> and counts as one response, so the reader can
    // tell it from silence.
    QTest::newRow("CRLF empty line") << "CRLF"
                                     << "\r\n"s
                                     << "<CRLF>|"s << 1;
    // The dot line counts as a response but gives no message, and nothing of it may remain in
    // front of the A that follows.
    QTest::newRow("CRLF dot line vanishes") << "CRLF"
                                            << ".\r\nA\r\n"s
                                            << "A|"s << 1;
    // In CRLF mode only the pair ends a message; a CR or LF on its own stays in the text as data.
    QTest::newRow("CRLF lone LF stays") << "CRLF"
                                        << "A\nB\r\n"s
                                        << "A\nB|"s << 0;
    QTest::newRow("CRLF lone CR stays") << "CRLF"
                                        << "A\rB\r\n"s
                                        << "A\rB|"s << 0;
    // The single-character modes keep their delimiter in the message, unlike CRLF. With CR as
    // delimiter the LF after it already belongs to the next message, hence the rest of one \n.
    QTest::newRow("CR keeps CR") << "CR"
                                 << "OK\r\n"s
                                 << "OK\r|+\n"s << 0;
    QTest::newRow("ETX keeps ETX") << "ETX"
                                   << "OK\x03"s
                                   << "OK\x03|"s << 0;
    QTest::newRow("LF keeps LF") << "LF"
                                 << "OK\r\nX"s
                                 << "OK\r\n|+X"s << 0;
    // No byte ends a message in this mode, so all four bytes are still gathering at the end of the
    // input.
    QTest::newRow("ALL waits for idle") << "ALL"
                                        << "OK\r\n"s
                                        << "+OK\r\n"s << 0;
    QTest::newRow("NONE waits for idle") << "NONE"
                                         << "OK\r\n"s
                                         << "+OK\r\n"s << 0;
    // Names are matched by case. An unknown one falls back to the mode that waits for idle.
    QTest::newRow("lower-case name is NONE") << "crlf"
                                             << "OK\r\n"s
                                             << "+OK\r\n"s << 0;
}

void tst_core::assemblesMessages()
{
    QFETCH(QString, dlmt);
    QFETCH(std::string, bytes);
    QFETCH(std::string, messages);
    QFETCH(int, acks);
    int seen = 0;
    // This comparison has to come first, since running assemble is what counts up seen.
    QCOMPARE(assemble(core::recvModeFor(dlmt.toStdString()), bytes, &seen), messages);
    QCOMPARE(seen, acks);
}

void tst_core::limitsMessageLength()
{
    // With no delimiter in 5000 bytes the length limit alone must cut the message. It completes at
    // 4097 bytes and 5000 - 4097 = 903 stay behind, so out is 4097 + 1 + 1 + 903 = 5002 characters
    // long.
    const std::string out = assemble(core::RecvMode::CrLf, std::string(5000, 'x'));
    const auto bar = out.find('|');
    QCOMPARE(bar, std::size_t(4097));
    QCOMPARE(out.size() - bar - 2, std::size_t(903)); // "+" then the rest
}

// The number is at most two decimal digits right after the colon. 0 stands for no number, both
// when the text ends there and when no digit follows.
void tst_core::parsesOutNumber_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("03") << "OUT:03 FFFF-FFFF"s << 3;
    QTest::newRow("16") << "OUT:16 0412ABCD"s << 16;
    QTest::newRow("no number") << "OUT:xx"s << 0;
    QTest::newRow("short") << "OUT:"s << 0;
    QTest::newRow("one digit") << "OUT:7"s << 7;
}

void tst_core::parsesOutNumber()
{
    QFETCH(std::string, text);
    QFETCH(int, number);
    QCOMPARE(core::outNumber(text), number);
}

void tst_core::parsesOutMode_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("pulse");
    QTest::newRow("full") << "OUTMODE:1010,250"s
                          << "1010" << 250;
    // The text ends after twelve characters, eight of keyword and four of flags. Without a comma
    // and number the pulse time is 30.
    QTest::newRow("ends at 12") << "OUTMODE:1010"s
                                << "1010" << 30;
    // Only the first flag is given, as off; the three missing ones read as on.
    QTest::newRow("short reads on") << "OUTMODE:0"s
                                    << "0111" << 30;
    // Only the character 0 means off. Of x, 0, blank and 0, the first and third are therefore on,
    // which gives 1010.
    QTest::newRow("any char but 0 is on") << "OUTMODE:x0 0,5"s
                                          << "1010" << 5;
    QTest::newRow("CR mode tail") << "OUTMODE:0000,030 0Dh"s
                                  << "0000" << 30;
}

void tst_core::parsesOutMode()
{
    QFETCH(std::string, text);
    QFETCH(QString, flags);
    QFETCH(int, pulse);
    const core::OutMode m = core::outMode(text);
    // The flags are joined into one string in array order, so a failure shows all of them at once.
    QString got;
    for (bool b : m.on)
        got += b ? '1' : '0';
    QCOMPARE(got, flags);
    QCOMPARE(m.pulseTime, pulse);
}

// The model decides how many hex digits are read: two for model 1, four for models 2 and 0. The u
// suffix is needed because the column is unsigned and a plain int would not match it.
void tst_core::parsesOutPort_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("model");
    QTest::addColumn<unsigned>("mask");
    QTest::newRow("VMA 05") << "OUTPORT:05"s << 1 << 0x05u;
    // Only 0F is taken for model 1; reading all four digits would give 0FFFh. A mask that is not
    // hex or is missing gives 0, as the last rows show.
    QTest::newRow("VMA 0F reads two digits") << "OUTPORT:0FFF"s << 1 << 0x0Fu;
    QTest::newRow("VMB 8001") << "OUTPORT:8001"s << 2 << 0x8001u;
    QTest::newRow("no model reads four") << "OUTPORT:8001"s << 0 << 0x8001u;
    QTest::newRow("not hex") << "OUTPORT:G001"s << 2 << 0u;
    QTest::newRow("missing") << "OUTPORT:"s << 2 << 0u;
}

void tst_core::parsesOutPort()
{
    QFETCH(std::string, text);
    QFETCH(int, model);
    QFETCH(unsigned, mask);
    QCOMPARE(core::outPortMask(text, model), mask);
}

void tst_core::buildsCommands()
{
    // Numbers count from 1 in the program and from 0 in the command, in two digits: 1 is sent as
    // 00 and 16 as 15.
    QCOMPARE(core::cmdSelect(1), "Dno:00"s);
    QCOMPARE(core::cmdDelete(16), "Del:15"s);
    // The pulse time is filled with zeros to three digits, but a longer one such as 1500 is not
    // cut.
    QCOMPARE(core::cmdPulseOn(5), "Op:1,005"s);
    QCOMPARE(core::cmdPulseOn(1500), "Op:1,1500"s);
    // A number below 5 is raised to 5, while text that is no number gives 30. There is no upper
    // limit at 99999.
    QCOMPARE(core::pulseTimeFromBox("3"), 5);
    QCOMPARE(core::pulseTimeFromBox("abc"), 30);
    QCOMPARE(core::pulseTimeFromBox(""), 30);
    QCOMPARE(core::pulseTimeFromBox("99999"), 99999);
}

void tst_core::readsNumbers_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "115200"s << 115200;
    QTest::newRow("negative") << "-5"s << -5;
    QTest::newRow("hex") << "0x2580"s << 9600;
    QTest::newRow("dollar hex") << "$FF"s << 255;
    // The hex form may fill all 32 bits and is then read as two's complement, so eight F digits
    // give -1.
    QTest::newRow("full 32 bits") << "0xFFFFFFFF"s << -1;
    // One more than the largest int, 2147483647. It gives the default instead of wrapping round to
    // a negative number.
    QTest::newRow("too big") << "2147483648"s << 7;
    // The whole text must be a number; the leading 12 is not taken on its own.
    QTest::newRow("trailing junk") << "12a"s << 7;
    QTest::newRow("prefix alone") << "0x"s << 7;
    QTest::newRow("empty") << ""s << 7;
}

void tst_core::readsNumbers()
{
    QFETCH(std::string, text);
    QFETCH(int, value);
    // The default is 7, a value that none of the readable texts gives, so a 7 can only mean that
    // the text was refused.
    QCOMPARE(core::strToIntDef(text, 7), value);
}

void tst_core::routesMessages_data()
{
    using To = core::RouteTo;
    using Step = core::RouteStep;
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("probing");
    QTest::addColumn<To>("to");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("seen");
    // The download window owns the line, also during a scan; its keywords in their order.
    QTest::newRow("loader") << "VMB-EnOcean-C -Loader"s << true << false << To::Download
                            << Step::LoaderAnnounced << false;
    // The text holds two keywords, and the loader announcement is looked for before the erase
    // progress.
    QTest::newRow("loader before erase") << "-Loader Erase Page No.1"s << true << false
                                         << To::Download << Step::LoaderAnnounced << false;
    QTest::newRow("erase progress")
        << "Erase Page No.003"s << true << false << To::Download << Step::EraseProgress << false;
    QTest::newRow("send file") << "Please send [.hex] file"s << true << false << To::Download
                               << Step::LoaderReady << false;
    QTest::newRow("loader error") << "flash error"s << true << false << To::Download
                                  << Step::LoaderError << false;
    // The keyword is matched by case, so a capital E leaves the line without a step.
    QTest::newRow("Error is not error")
        << "Error"s << true << false << To::Download << Step::None << false;
    // Both flags are set and the download window wins. The model word does not count as an answer
    // to the scan then, so seen stays false.
    QTest::newRow("board text to loader log")
        << "VMA-EnOcean-C Ver.200718"s << true << true << To::Download << Step::None << false;
    QTest::newRow("ack line to loader log")
        << "<CRLF>"s << true << false << To::Download << Step::None << false;
    // A scan: only a model word answers, nothing is handled.
    QTest::newRow("probe VMA") << "VMA-EnOcean-C Ver.200718"s << false << true << To::Probe
                               << Step::None << true;
    // The model word may stand anywhere in the text, so stray characters in front of it do not
    // spoil the answer.
    QTest::newRow("probe VMB") << "xx VMB-EnOcean"s << false << true << To::Probe << Step::None
                               << true;
    // In a scan this line answers nothing, although the same text sets seen once it goes to the
    // main window.
    QTest::newRow("probe OUTPORT dropped")
        << "OUTPORT:0001"s << false << true << To::Probe << Step::None << false;
    QTest::newRow("probe Ver alone dropped")
        << "Ver 1.0"s << false << true << To::Probe << Step::None << false;
    // The main window, keywords in their order.
    QTest::newRow("Ver") << "VMA-EnOcean-C Ver.200718"s << false << false << To::Main << Step::Ver
                         << false;
    // Ver is looked for before OUT:, so a line that holds both is handled as a version.
    QTest::newRow("Ver before OUT:")
        << "OUT:01 Ver"s << false << false << To::Main << Step::Ver << false;
    QTest::newRow("OUT:") << "OUT:03 0412ABCD"s << false << false << To::Main << Step::Out << false;
    // OUTMODE: and OUTPORT: do not contain OUT:, since their colon comes later, so the three
    // keywords cannot be taken for one another.
    QTest::newRow("OUTMODE:") << "OUTMODE:1010,250"s << false << false << To::Main << Step::OutMode
                              << false;
    QTest::newRow("OUTPORT: seen")
        << "OUTPORT:0001"s << false << false << To::Main << Step::OutPort << true;
    QTest::newRow("case matters") << "outport:0001"s << false << false << To::Main << Step::None
                                  << false;
    QTest::newRow("plain text") << "RX 0412 dBm"s << false << false << To::Main << Step::None
                                << false;
    QTest::newRow("empty") << ""s << false << false << To::Main << Step::None << false;
}

void tst_core::routesMessages()
{
    QFETCH(std::string, text);
    QFETCH(bool, download);
    QFETCH(bool, probing);
    QFETCH(core::RouteTo, to);
    QFETCH(core::RouteStep, step);
    QFETCH(bool, seen);
    const core::Route r = core::routeMessage(text, download, probing);
    QCOMPARE(r.to, to);
    QCOMPARE(r.step, step);
    QCOMPARE(r.responseSeen, seen);
}

// Closing the window saves every key at once: the bytes that twelve writes of one key
// each give, in one replace of the file, so a save cut short never mixes old and new.
void tst_core::savesInOneReplace_data()
{
    QTest::addColumn<QByteArray>("before"); // "-": no file
    QTest::newRow("no file") << QByteArray("-");
    // An empty file is created here, unlike the row before: writing no bytes returns 0, which
    // equals the size.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("the keys as saved before")
        << QByteArray("[COMPORT]\r\nPortName=COM3\r\nBaudRate=9600\r\nByteSize=8\r\n"
                      "StopBits=1\r\nParity__=NONE\r\nSendHead=NONE\r\nSendDlmt=CRLF\r\n"
                      "RecvHead=NONE\r\nRecvDlmt=CRLF\r\nRecvTout=100\r\n\r\n[FILE]\r\n"
                      "HexFile_=/fw/a.hex\r\nAckLno__=15\r\n");
    // Section and key names differ in case from those saved, blanks surround an equals sign and
    // the last line has no end. The expected bytes are not spelled out: they are what the
    // key-by-key save makes of the same file.
    QTest::newRow("comments and other sections")
        << QByteArray("; the bench PC\n[OTHER]\nx=1\n\n[comport]\n; port\nportname = COM7\n"
                      "Extra=keep\n[MORE]\ny=2");
    QTest::newRow("keys in another order, FILE first")
        << QByteArray("[FILE]\nAckLno__=3\n[COMPORT]\nRecvTout=5\nPortName=COM2\n");
    QTest::newRow("byte-order mark, no line end") << QByteArray("\xEF\xBB\xBF; note\r");
}

void tst_core::savesInOneReplace()
{
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    // Both files have the same name, so one needs a folder of its own. A watch on the outer folder
    // does not report renames inside keys.
    const QString oneByOne = dir.filePath("keys/Pelmora.ini"), atOnce = dir.filePath("Pelmora.ini");
    // The folder must exist before the loop, because opening a file does not create its folder.
    QVERIFY(QDir(dir.path()).mkdir("keys"));
    for (const QString& path : {oneByOne, atOnce}) {
        QFile f(path);
        // For "-" the file is never opened, so it does not exist when the save begins.
        if (before != "-")
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
    }
    core::RS232C p;
    p.PortName = "COM12";
    p.BaudRate = 57600;
    p.ByteSize = 7;
    p.StopBits = 2;
    p.Parity = "EVEN";
    p.SendHead = "STX";
    p.SendDlmt = "0x0D";
    p.RecvHead = "NONE";
    p.RecvDlmt = "ALL";
    p.RecvTout = 250;
    const core::DownloadSettings d{"/home/u/fw/VMB-EnOcean-C.hex", 7};

    // The key-by-key save the settings always had.
    platform::IniFile keys(oneByOne.toStdString());
    // The keys stand in the order in which the row with the saved keys has them. The numbers are
    // written out as text, so this side does not depend on how writeSettings converts them.
    const std::pair<const char*, std::string> want[] = {
        {"PortName", p.PortName}, {"BaudRate", "57600"},       {"ByteSize", "7"},
        {"StopBits", "2"},        {"Parity__", p.Parity},      {"SendHead", p.SendHead},
        {"SendDlmt", p.SendDlmt}, {"RecvHead", p.RecvHead},    {"RecvDlmt", p.RecvDlmt},
        {"RecvTout", "250"},      {"HexFile_", d.HexFileName}, {"AckLno__", "7"}};
    // The comparison with string_view goes by the characters of the key, not by its pointer. Only
    // the last two keys belong to the FILE section.
    for (const auto& [key, value] : want)
        QVERIFY(keys.writeString(
            std::string_view(key) == "HexFile_" || std::string_view(key) == "AckLno__" ? "FILE"
                                                                                       : "COMPORT",
            key, value));

    // Every rename into the folder is one replace of the file. The temporary file's move
    // is watched too: the kernel merges equal events that follow each other.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch is set up after the key-by-key writes and before writeSettings, so only the save
    // under test is counted. It is non-blocking, so the read loop below ends once the queue is
    // empty instead of waiting.
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(),
                                IN_MOVED_FROM | IN_MOVED_TO) >= 0);
    platform::IniFile ini(atOnce.toStdString());
    std::string error;
    QVERIFY2(core::writeSettings(ini, p, d, &error), error.c_str());
    int replaces = 0;
    // The events are read in place through casts, so the buffer needs their alignment.
    alignas(inotify_event) char buf[4096];
    // One read can return several events of different lengths. Each is a header followed by len
    // bytes of name, and stepping by the header alone would land inside a name. The name is padded
    // with NULs, where QByteArray stops.
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* e = buf; e < buf + n;
             e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
            replaces += (reinterpret_cast<inotify_event*>(e)->mask & IN_MOVED_TO) &&
                        QByteArray(reinterpret_cast<inotify_event*>(e)->name) == "Pelmora.ini";
    ::close(watch);
    QCOMPARE(replaces, 1);

    QFile a(atOnce), b(oneByOne);
    // Opened without the Text flag, so the line ends are compared as they are on the disk.
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), b.readAll());
    core::RS232C back;
    core::DownloadSettings backD;
    // The files being equal does not show that the settings can be read back, so one key from each
    // section is checked as well.
    core::readSettings(platform::IniFile(atOnce.toStdString()), back, backD);
    QCOMPARE(back.PortName, p.PortName);
    QCOMPARE(backD.AckLno, 7);
}

// No application object is created, so a test that needs an event loop or a window does not belong
// here.
QTEST_APPLESS_MAIN(tst_core)
#include "tst_core.moc"
