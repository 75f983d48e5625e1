// The firmware file logic of the download: erase page scan, line walk, per-line facts
// and the record check, straight on the file's bytes.
#include "HexImage.h"

#include <QTest>

using namespace std::string_literals;
Q_DECLARE_METATYPE(std::string)

namespace {

// One record with a correct checksum; data bytes 0x00, 0x11, 0x22 ... when only a count
// is given.
std::string record(int type, unsigned offset, std::vector<int> data)
{
    // Count, offset high, offset low and type come first, then the data. Only the offset is masked
    // to bytes, so the type and each data value must be 0 to 255 and there may be at most 255 of
    // them; a larger value would index past the digit table below.
    std::vector<int> raw{int(data.size()), int(offset >> 8 & 0xFF), int(offset & 0xFF), type};
    raw.insert(raw.end(), data.begin(), data.end());
    int sum = 0;
    for (int b : raw)
        sum += b;
    // The checksum is the low byte of the negated sum, so that all bytes together add up to 0
    // modulo 256. For ela(1) the bytes 02 00 00 04 00 01 add up to 07, which gives F9 and the
    // record ":020000040001F9".
    raw.push_back(-sum & 0xFF);
    std::string s = ":";
    for (int b : raw) {
        s += "0123456789ABCDEF"[b >> 4];
        s += "0123456789ABCDEF"[b & 15];
    }
    return s;
}
std::string data(unsigned offset, int count = 16)
{
    std::vector<int> d;
    d.reserve(std::size_t(count));
    // The multiplication binds before the mask: byte 15 is 0xFF, and byte 16 is 0x110 cut to 0x10.
    for (int i = 0; i < count; ++i)
        d.push_back(i * 0x11 & 0xFF);
    return record(0, offset, d);
}
// The high byte is not masked, so upper must fit in 16 bits; the same holds for segment in esa().
// esa(0x1000) gives ":020000021000EC", the record the later tables spell out.
std::string ela(unsigned upper) { return record(4, 0, {int(upper >> 8), int(upper & 0xFF)}); }
std::string esa(unsigned segment) { return record(2, 0, {int(segment >> 8), int(segment & 0xFF)}); }
const std::string eof = ":00000001FF";

// 50 MiB is 52 428 800 bytes, room for 1 165 084 records of 45 characters. At 16 data bytes each
// and rounded down to whole 64 KiB blocks, kHuge becomes 284 blocks, 0x11C0000 bytes.
constexpr std::size_t kHugeBytes = 50u << 20;
// Data bytes of an image whose HEX text is about 50 MB (45 characters a record).
constexpr std::size_t kHuge = kHugeBytes / 45 * 16 / 0x10000 * 0x10000;

// Lines joined with CR LF, each ended by it.
std::string file(std::initializer_list<std::string> lines)
{
    std::string s;
    for (auto& l : lines)
        s += l + "\r\n";
    return s;
}

} // namespace

class tst_heximage : public QObject {
    Q_OBJECT
private slots:
    void scansErasePages_data();
    void scansErasePages();
    void walksLines_data();
    void walksLines();
    void tellsLineFacts_data();
    void tellsLineFacts();
    void showsTransferAddress();
    void checksRecords_data();
    void checksRecords();
    void handlesHugeInput_data();
    void handlesHugeInput();
};

// The expected text holds the upper and lower 16 bits of the last byte's address in hex, then the
// page count in decimal. The count is the low 17 bits of that address divided by 1024, plus 1:
// 0x13F8F is 81 807, which lies in the 80th page.
void tst_heximage::scansErasePages_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("status");

    // Sorted files give the counts they always gave; the address shown is now the last
    // byte written.
    QTest::newRow("upper 0001, last record at 3F80")
        << file({ela(0), data(0), ela(1), data(0x3F70), data(0x3F80), eof})
        << "LastAdrs[0x0001:3F8F] ErasePage:080"s;
    QTest::newRow("one-byte record at 0001:3F80")
        << file({ela(1), data(0x3F80, 1), eof}) << "LastAdrs[0x0001:3F80] ErasePage:080"s;
    // 0x040F is 1039, just past the first 1024 bytes, so two pages. The next row ends at 0x03FF,
    // the last byte of the first page, and needs one.
    QTest::newRow("last record at 0400")
        << file({data(0x03F0), data(0x0400), eof}) << "LastAdrs[0x0000:040F] ErasePage:002"s;
    QTest::newRow("last record at 03F0")
        << file({data(0x0000), data(0x03F0), eof}) << "LastAdrs[0x0000:03FF] ErasePage:001"s;
    // The address 0x2000F keeps its upper half in the text, but modulo 0x20000 it is 0x0F, so the
    // count starts again at 1.
    QTest::newRow("only 17 bits count")
        << file({ela(2), data(0x0000), eof}) << "LastAdrs[0x0002:000F] ErasePage:001"s;
    QTest::newRow("records after the end-of-file record")
        << file({data(0x0000), eof, data(0x8000)}) << "LastAdrs[0x0000:000F] ErasePage:001"s;
    QTest::newRow("empty") << ""s
                           << "LastAdrs[0x0000:0000] ErasePage:001"s;
    // An extended address record moves the base without writing a byte, so the result is the same
    // as for an empty file.
    QTest::newRow("address records only")
        << file({ela(1), eof}) << "LastAdrs[0x0000:0000] ErasePage:001"s;

    // The highest address written, wherever its record stands.
    QTest::newRow("unsorted: highest record first")
        << file({data(0x0800), data(0x0000), eof}) << "LastAdrs[0x0000:080F] ErasePage:003"s;
    // The end of the record decides, not its start: 0x03F8 plus 15 is 0x0407, in the second page.
    QTest::newRow("last record crosses a page boundary")
        << file({data(0x0000), data(0x03F8)}) << "LastAdrs[0x0000:0407] ErasePage:002"s;
    QTest::newRow("highest under an earlier extended address")
        << file({ela(1), data(0x0000), ela(0), data(0x0100), eof})
        << "LastAdrs[0x0001:000F] ErasePage:065"s;
    // The sum of offset and length carries into the upper half: 0xFFF8 plus 15 is 0x10007.
    // Wrapping at 16 bits would show 0000:0007 and one page.
    QTest::newRow("record crosses into the next 64 KiB")
        << file({data(0xFFF8), eof}) << "LastAdrs[0x0001:0007] ErasePage:065"s;
    QTest::newRow("255-byte record")
        << file({data(0x0000, 255), eof}) << "LastAdrs[0x0000:00FE] ErasePage:001"s;

    // Segment addresses (what objcopy writes below 1 MiB) count as paragraphs, and either
    // kind of extended address replaces the other.
    QTest::newRow("objcopy's segment for 0x10000")
        << file({data(0xFFF0), esa(0x1000), data(0x1160, 16), eof})
        << "LastAdrs[0x0001:116F] ErasePage:069"s;
    // Segment 0x0123 times 16 is 0x1230, so the last byte stands at 0x123F. That is 4671, in the
    // fifth page.
    QTest::newRow("segment not on 64 KiB")
        << file({esa(0x0123), data(0x0000), eof}) << "LastAdrs[0x0000:123F] ErasePage:005"s;
    QTest::newRow("linear after segment")
        << file({esa(0x1000), data(0x0000), ela(0), data(0x0100), eof})
        << "LastAdrs[0x0001:000F] ErasePage:065"s;
    // The segment replaces the linear base of 0x10000. If the two were added, the last byte would
    // be at 0x1010F.
    QTest::newRow("segment after linear")
        << file({ela(1), esa(0), data(0x0100), eof}) << "LastAdrs[0x0000:010F] ErasePage:001"s;

    // Only the second type digit counts, and "00" as byte count ends the scan.
    QTest::newRow("type 14 counts as 04, 20 as 00")
        << file({":02000014000100", ":10040020" + std::string(34, '0')})
        << "LastAdrs[0x0001:040F] ErasePage:066"s;
    // The count "00" stops the scan at the second record, so the data at 0x4000 must not show up
    // in the result.
    QTest::newRow("data record without data stops")
        << file({data(0x0000), ":0004000000", data(0x4000)})
        << "LastAdrs[0x0000:000F] ErasePage:001"s;
    // The checksum field holds 00, which does not fit these bytes, and the record still counts:
    // the scan does not depend on the checksum, which is checkHexImage()'s business.
    QTest::newRow("lower-case digits") << file({":10"
                                                "3f80"
                                                "00" +
                                                    std::string(34, '0'),
                                                eof})
                                       << "LastAdrs[0x0000:3F8F] ErasePage:016"s;

    // Fields that are no number read as 0; a count that is no number writes one byte.
    QTest::newRow("offset no number") << file({data(0x0400), ":10XYZW00" + std::string(34, '0')})
                                      << "LastAdrs[0x0000:040F] ErasePage:002"s;
    // "G0" is no count, so a single byte is taken as written at 0x0800. That is 2048, the first
    // byte of the third page.
    QTest::newRow("byte count no number")
        << file({data(0x0000), ":G0080000" + std::string(34, '0')})
        << "LastAdrs[0x0000:0800] ErasePage:003"s;
    QTest::newRow("upper address no number")
        << file({":02000004ZZZZ00", data(0x0100)}) << "LastAdrs[0x0000:010F] ErasePage:001"s;

    // Cut-off records are not evaluated; line ends play no part.
    QTest::newRow("truncated data record") << data(0x0400) + "\r\n:1008000"s
                                           << "LastAdrs[0x0000:040F] ErasePage:002"s;
    QTest::newRow("truncated address record") << data(0x0400) + "\r\n:020000040"s
                                              << "LastAdrs[0x0000:040F] ErasePage:002"s;
    QTest::newRow("lone colon at the end") << data(0x0400) + ":"
                                           << "LastAdrs[0x0000:040F] ErasePage:002"s;
    // The records are found by their colons, so they may follow each other directly. The last byte
    // is at 0x1080F, in page 67.
    QTest::newRow("no line ends at all")
        << ela(1) + data(0x0800) + eof << "LastAdrs[0x0001:080F] ErasePage:067"s;
    // The literal is split because a hex escape takes all hex digits that follow, and the E would
    // become part of "\x7F". The s suffix keeps the zero bytes, where a plain C string would stop
    // at the first.
    QTest::newRow("binary") << "\x7F"
                               "ELF\x02\x01\x01\0\0:\xFF\xFE"s
                            << "LastAdrs[0x0000:0000] ErasePage:001"s;
}

void tst_heximage::scansErasePages()
{
    QFETCH(std::string, bytes);
    QFETCH(std::string, status);
    const core::HexScan s = core::scanHexImage(bytes);
    QCOMPARE(s.statusText(), status);
    // The count is the one the text shows, from the address it shows.
    QCOMPARE(s.erasePages, int((s.upper * 65536u + s.lower) % 0x20000 / 1024 + 1));
}

// An end is the index of the first line end character after the line, or the size of the data if
// the last line has none. In "a\r\nbc\r\n" the two CRs stand at 1 and 5.
void tst_heximage::walksLines_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QList<int>>("ends");

    QTest::newRow("CR LF") << "a\r\nbc\r\n"s << QList<QByteArray>{"a", "bc"} << QList<int>{1, 5};
    QTest::newRow("CR only") << "a\rbc\r"s << QList<QByteArray>{"a", "bc"} << QList<int>{1, 4};
    QTest::newRow("LF only") << "a\nbc\n"s << QList<QByteArray>{"a", "bc"} << QList<int>{1, 4};
    // CR LF, LF and CR may alternate within one text. The last line "d" has no end, so its value
    // is 8, the size of the data.
    QTest::newRow("mixed line ends")
        << "a\r\nb\nc\rd"s << QList<QByteArray>{"a", "b", "c", "d"} << QList<int>{1, 4, 6, 8};
    QTest::newRow("blank line") << "a\r\n\r\nb"s << QList<QByteArray>{"a", "", "b"}
                                << QList<int>{1, 3, 6};
    QTest::newRow("last line without its end")
        << "a\r\nb"s << QList<QByteArray>{"a", "b"} << QList<int>{1, 4};
    QTest::newRow("blank LF line")
        << "a\n\nb"s << QList<QByteArray>{"a", "", "b"} << QList<int>{1, 2, 4};
    QTest::newRow("leading LF") << "\na\r"s << QList<QByteArray>{"", "a"} << QList<int>{0, 2};
    // The first LF completes the CR before it; the second has no CR of its own and ends a blank
    // line at index 3.
    QTest::newRow("CR LF then LF")
        << "a\r\n\nb\r\n"s << QList<QByteArray>{"a", "", "b"} << QList<int>{1, 3, 5};
    // A pair counts as one line end just in the order CR LF. Here the LF ends one blank line and
    // the CR another.
    QTest::newRow("LF CR is two line ends")
        << "\n\r"s << QList<QByteArray>{"", ""} << QList<int>{0, 1};
    // No bytes give no line, while the lone LF of the next row gives one blank line.
    QTest::newRow("empty") << ""s << QList<QByteArray>{} << QList<int>{};
    QTest::newRow("lone LF") << "\n"s << QList<QByteArray>{""} << QList<int>{0};
}

void tst_heximage::walksLines()
{
    QFETCH(std::string, bytes);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QList<int>, ends);
    core::HexLineWalker walk(bytes);
    core::HexLine line;
    QList<QByteArray> got;
    QList<int> gotEnds;
    while (walk.next(line)) {
        // Line numbers start at 1. The check runs before the line is appended, hence the size plus
        // 1.
        QCOMPARE(line.number, got.size() + 1);
        // A view into the data, not a copy.
        QVERIFY(line.text.empty() ||
                (line.text.data() >= bytes.data() &&
                 line.text.data() + line.text.size() <= bytes.data() + bytes.size()));
        got << QByteArray(line.text.data(), qsizetype(line.text.size()));
        gotEnds << int(line.end);
    }
    QCOMPARE(got, lines);
    QCOMPARE(gotEnds, ends);
    // Once the walker has reported the end, a further call must report it again.
    QVERIFY(!walk.next(line));
}

void tst_heximage::tellsLineFacts_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::string>("digits");
    using K = core::HexLineKind;

    QTest::newRow("end of file") << eof << int(K::EndOfFile) << ""s;
    QTest::newRow("data record without data") << ":0004000000"s << int(K::EndOfFile) << ""s;
    // ":00" is looked for in the whole line, not just at its start, so the x in front does not
    // hide it.
    QTest::newRow(":00 anywhere") << "x:00"s << int(K::EndOfFile) << ""s;
    QTest::newRow("extended linear address") << ela(0x0001) << int(K::ExtendedLinear) << "0001"s;
    // The record ends after two of its four address digits. It keeps its kind, and digits holds
    // what is there.
    QTest::newRow("extended linear address, short")
        << ":0200000400"s << int(K::ExtendedLinear) << "00"s;
    QTest::newRow("data") << data(0x3F80) << int(K::Data) << "3F80"s;
    // The second type digit alone decides, as in the page scan, so 20 counts as 00. The line needs
    // no data bytes after the type to be recognized.
    QTest::newRow("type 20 is data") << ":10040020"s << int(K::Data) << "0400"s;
    // Segment records carry no address here, unlike in scanHexImage(), which moves its base by
    // them.
    QTest::newRow("segment address") << ":020000021000EC"s << int(K::Other) << ""s;
    QTest::newRow("start address") << ":0400000300003800C1"s << int(K::Other) << ""s;
    QTest::newRow("short line") << ":100400"s << int(K::Other) << ""s;
    QTest::newRow("empty") << ""s << int(K::Other) << ""s;
}

void tst_heximage::tellsLineFacts()
{
    QFETCH(std::string, line);
    QFETCH(int, kind);
    QFETCH(std::string, digits);
    const core::HexLineFacts f = core::hexLineFacts(line);
    QCOMPARE(int(f.kind), kind);
    QCOMPARE(std::string(f.digits), digits);
}

void tst_heximage::showsTransferAddress()
{
    core::HexAddressText panel;
    QStringList shown;
    // An address record does not change the display itself; its upper half is kept, across the
    // blank line too, until the next data record shows it. Before the first one the text has
    // nothing in front of the colon. The end-of-file record shows nothing.
    for (const std::string& l : {data(0x0010), ela(0x0001), ""s, data(0x3F80), eof}) {
        if (panel.take(core::hexLineFacts(l)))
            shown << QString::fromStdString(panel.text());
    }
    QCOMPARE(shown, (QStringList{":0010", "0x0001:3F80"}));
}

void tst_heximage::checksRecords_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("problem"); // empty: clean

    QTest::newRow("clean") << file({ela(0), data(0x0000), data(0x0010), eof}) << "";
    // Blank lines are passed over, and checking stops at the end-of-file record, so "junk" behind
    // it is no problem.
    QTest::newRow("clean with blank lines, lower case, junk after the end")
        << file({"", ":10010000214601360121470136007efe09d2190140", "", eof, "junk"}) << "";
    QTest::newRow("clean, CR line ends") << ela(0) + "\r" + data(0) + "\r" + eof + "\r"
                                         << "";
    QTest::newRow("clean, no line end after the last record") << data(0) + "\r\n" + eof << "";
    QTest::newRow("clean, LF line ends") << data(0) + "\n" + data(0x10) + "\n" + eof + "\n"
                                         << "";
    QTest::newRow("linear and start linear address records")
        << file({":04000005000000CD2A", ela(2), data(0), eof}) << "";

    // The loader may not place segment-addressed records as the file means them.
    QTest::newRow("segment address record")
        << file({data(0), ":020000021000EC", data(0), eof})
        << "HEX line 2: segment addresses: the board's loader may place these records "
           "differently";
    QTest::newRow("start segment address record")
        << "\n"s + ":0400000300003800C1\n" + eof + "\n"
        << "HEX line 2: segment addresses: the board's loader may place these records "
           "differently";
    QTest::newRow("a broken record goes before the segment note")
        << file({":020000021000EC", ":10010000214601360121470136007EFE09D2190141", eof})
        << "HEX line 2: checksum 41, should be 40";
    QTest::newRow("no end after segment records")
        << file({":020000021000EC", data(0)})
        << "HEX file: no end-of-file record (:00000001FF) in its 2 lines";

    QTest::newRow("empty") << ""s
                           << "HEX file: empty";
    QTest::newRow("no end-of-file record")
        << file({data(0), data(0x10)})
        << "HEX file: no end-of-file record (:00000001FF) in its 2 lines";
    // Blank lines count as lines, so this is not the "empty" case above, which is kept for a file
    // without any bytes.
    QTest::newRow("blank lines only")
        << "\r\n\r\n"s
        << "HEX file: no end-of-file record (:00000001FF) in its 2 lines";
    QTest::newRow("binary") << "\x7F"
                               "ELF\x02\x01\x01\0"s
                            << "HEX line 1: no ':' at the start of the record";
    // The first 20 bytes add up to 0x3C0, whose low byte C0 needs 40 as its complement. The record
    // carries 41.
    QTest::newRow("checksum at line 3")
        << file({ela(0), data(0), ":10010000214601360121470136007EFE09D2190141", eof})
        << "HEX line 3: checksum 41, should be 40";
    // The 16 digits are 8 bytes. Count, offset, type and checksum take 5 of them, which leaves 3
    // for data. The message gives the count in hex, as in the record, and the number found in
    // decimal.
    QTest::newRow("truncated inside a record") << file({ela(0)}) + ":1001000021460136"
                                               << "HEX line 2: byte count 10, but 3 data bytes";
    // Columns start at 1 with the colon, so the 20 good bytes fill columns 2 to 41 and the G
    // stands at 42.
    QTest::newRow("no hex digit") << file({":10010000214601360121470136007EFE09D21901G0", eof})
                                  << "HEX line 1: 'G' at column 42 is no hexadecimal digit";
    QTest::newRow("trailing blank")
        << file({":00000001FF "}) << "HEX line 1: 0x20 at column 12 is no hexadecimal digit";
    QTest::newRow("odd digits") << file({":00000001F"})
                                << "HEX line 1: odd number of hexadecimal digits";
    // Eight digits make four bytes, one fewer than the five that a record without data needs.
    QTest::newRow("too short") << file({":00000001"}) << "HEX line 1: too short for a record";
    // Raising the count to 11 also makes the checksum wrong by one, but the length is reported
    // first.
    QTest::newRow("count too big") << file({":11010000214601360121470136007EFE09D2190140", eof})
                                   << "HEX line 1: byte count 11, but 16 data bytes";
    // The checksum is right and the count is 00, so the row also shows that an unknown type is
    // reported before the stop for a record without data.
    QTest::newRow("unknown type") << file({":00000006FA", eof})
                                  << "HEX line 1: unknown record type 06";
    QTest::newRow("address record of one byte")
        << file({":0100000400FB", eof})
        << "HEX line 1: record type 04 must carry 2 data bytes, not 1";
    QTest::newRow("end-of-file record with data")
        << file({record(1, 0, {0}), eof})
        << "HEX line 1: record type 01 must carry 0 data bytes, not 1";
    QTest::newRow("data record without data stops the transfer")
        << file({data(0), ":0000000000", data(0x10), eof})
        << "HEX line 2: a record without data ends the transfer here, before the end-of-file "
           "record";
    // 99 998 digits are 49 999 bytes, less the 5 that are not data.
    QTest::newRow("line of 99 999 characters") << file({":" + std::string(99998, 'A'), eof})
                                               << "HEX line 1: byte count AA, but 49994 data bytes";
}

void tst_heximage::checksRecords()
{
    QFETCH(std::string, bytes);
    QFETCH(QString, problem);
    const auto got = core::checkHexImage(bytes);
    // A problem arrives as an optional string. No value becomes a null QString, which compares
    // equal to the "" of the clean rows.
    QCOMPARE(got ? QString::fromStdString(*got) : QString(), problem);
}

void tst_heximage::handlesHugeInput_data()
{
    // 50 MB each: a real image, and the worst cases of each loop. Built in the test, so
    // that only one is held at a time.
    QTest::addColumn<char>("fill"); // 0: the image
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("problem");

    // One data record for each 16 bytes, one address record for each 64 KiB and the end-of-file
    // record: 1 163 264 + 284 + 1 = 1 163 549 lines.
    const int imageLines = int(kHuge / 16) + int(kHuge / 0x10000) + 1;
    const unsigned last = unsigned(kHuge) - 1;
    // The last byte is at 0x11BFFFF. Its low 17 bits are all set, 131 071, so the count is 128,
    // the highest the formula can give.
    QTest::newRow("image") << '\0' << imageLines
                           << QString::asprintf("LastAdrs[0x%04X:%04X] ErasePage:%03d", last >> 16,
                                                last & 0xFFFF, (last & 0x1FFFF) / 1024 + 1)
                           << "";
    // Without a line end the whole text is one line, and each colon could start a record.
    QTest::newRow("colons") << ':' << 1 << "LastAdrs[0x0000:0000] ErasePage:001"
                            << "HEX line 1: ':' at column 2 is no hexadecimal digit";
    QTest::newRow("CR")
        << '\r' << int(kHugeBytes) << "LastAdrs[0x0000:0000] ErasePage:001"
        << QString("HEX file: no end-of-file record (:00000001FF) in its %1 lines").arg(kHugeBytes);
    QTest::newRow("LF")
        << '\n'
        << int(kHugeBytes) << "LastAdrs[0x0000:0000] ErasePage:001"
        << QString("HEX file: no end-of-file record (:00000001FF) in its %1 lines").arg(kHugeBytes);
}

void tst_heximage::handlesHugeInput()
{
    QFETCH(char, fill);
    QFETCH(int, lines);
    QFETCH(QString, status);
    QFETCH(QString, problem);
    std::string bytes;
    // The character 0 marks the image row, so it cannot serve as a fill byte itself.
    if (fill) {
        bytes.assign(kHugeBytes, fill);
    } else {
        // kHuge bytes of data in 16-byte records, about 50 MB of text.
        bytes.reserve(kHugeBytes + kHugeBytes / 8);
        for (unsigned a = 0; a < kHuge; a += 16) {
            // A record's offset has just 16 bits, so each 64 KiB block needs its own address
            // record before its first data record. At a = 0x10000 this writes ela(1), then
            // data(0).
            if (a % 0x10000 == 0)
                bytes += ela(a >> 16) + "\r\n";
            bytes += data(a & 0xFFFF) + "\r\n";
        }
        bytes += eof + "\r\n";
    }
    core::HexLineWalker walk(bytes);
    core::HexLine line;
    int n = 0;
    while (walk.next(line)) {
        ++n;
        // The result is dropped; the call is there to run hexLineFacts() on each line, including
        // the one of 50 MiB.
        core::hexLineFacts(line.text);
    }
    QCOMPARE(n, lines);
    QCOMPARE(QString::fromStdString(core::scanHexImage(bytes).statusText()), status);
    const auto got = core::checkHexImage(bytes);
    QCOMPARE(got ? QString::fromStdString(*got) : QString(), problem);
}

QTEST_APPLESS_MAIN(tst_heximage)
#include "tst_heximage.moc"
