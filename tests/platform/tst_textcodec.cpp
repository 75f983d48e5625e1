/*
 * Checks the conversion between code page 932 and UTF-8 in both directions, and the choice between
 * the two for bytes of unknown encoding. Table-driven tests compare single inputs, and a sweep
 * over the two-byte range checks that decoding and encoding again loses no character. The rows
 * also fix the treatment of bad input: decoding puts U+FFFD in its place, encoding a question
 * mark, and the valid text around it stays.
 */
#include "TextCodec.h"

#include <QtTest>

namespace {

// This and sb() pass the length along, so a zero byte inside the data does not end it.
QByteArray qb(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
std::string sb(const QByteArray& b) { return std::string(b.constData(), std::size_t(b.size())); }
QByteArray u8(const QString& s) { return s.toUtf8(); }

// In UTF-8 this is EF BF BD, the sequence that roundTripOfEveryPair() searches for.
const QString kMark(QChar(0xFFFD));

} // namespace

// Code page 932 both ways through the C library's converter, as the board and the
// settings files of Windows editors use it.
class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("cp932");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII and control bytes")
            << QByteArray("OUTPORT:01\r\n\x01", 13) << QString("OUTPORT:01\r\n\x01");
        // The explicit length is needed: without it the array would end before the zero byte.
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString::fromUtf8("a\0b", 3);
        // Some Shift_JIS tables turn 5C into a yen sign and 7E into an overline, which would spoil
        // paths.
        QTest::newRow("backslash stays a backslash") << QByteArray("C:\\x~") << QString("C:\\x~");
        QTest::newRow("kanji") << QByteArray("\x93\xfa\x96\x7b\x8c\xea") << QString("日本語");
        // The second byte of 83 41 is also the letter A, so it must be consumed with its lead
        // byte.
        QTest::newRow("hiragana and katakana")
            << QByteArray("\x82\xa0\x83\x41\x81\x5b") << QString("あアー");
        QTest::newRow("half-width katakana") << QByteArray("\xb1\xdd\xc3\xde") << QString("ｱﾝﾃﾞ");
        QTest::newRow("vendor extension") << QByteArray("\x87\x40") << QString("①");
        // The literals are split because a hex escape takes all hex digits that follow: "\x80A"
        // would be one escape.
        QTest::newRow("undefined single bytes keep their neighbours")
            << QByteArray("\x80"
                          "A\xa0"
                          "B\xfd"
                          "C\xff"
                          "D")
            << kMark + "A" + kMark + "B" + kMark + "C" + kMark + "D";
        // 0D cannot be a second byte, so only 82 is replaced and the line end survives.
        QTest::newRow("lead byte before a line end")
            << QByteArray("\x82\r\n") << kMark + QString("\r\n");
        QTest::newRow("undefined pair keeps its second byte")
            << QByteArray("\x85\x40") << kMark + QString("@");
        QTest::newRow("truncated pair at the end") << QByteArray("OK\x93") << QString("OK") + kMark;
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void decode()
    {
        QFETCH(QByteArray, cp932);
        QFETCH(QString, text);
        QCOMPARE(qb(platform::cp932ToUtf8(sb(cp932))), u8(text));
    }

    void encode_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("cp932");
        QTest::newRow("ASCII") << u8("Ver\r\n") << QByteArray("Ver\r\n");
        QTest::newRow("kanji") << u8("日本語") << QByteArray("\x93\xfa\x96\x7b\x8c\xea");
        QTest::newRow("kana") << u8("あアー") << QByteArray("\x82\xa0\x83\x41\x81\x5b");
        QTest::newRow("half-width katakana") << u8("ｱﾝﾃﾞ") << QByteArray("\xb1\xdd\xc3\xde");
        // One question mark stands for a whole character, though the emoji has four bytes in UTF-8
        // and the euro sign three.
        QTest::newRow("not in the code page") << u8("a😀b€c") << QByteArray("a?b?c");
        QTest::newRow("replacement mark itself") << u8(kMark) << QByteArray("?");
        QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << QByteArray("a?z");
        QTest::newRow("invalid byte") << QByteArray("a\xffz") << QByteArray("a?z");
        // E3 81 begins a three-byte sequence that the letter breaks off; both bytes give one mark
        // and the letter is kept.
        QTest::newRow("sequence cut short keeps what follows") << QByteArray("\xe3\x81"
                                                                             "A")
                                                               << QByteArray("?A");
        QTest::newRow("two-byte lead before a kanji")
            << QByteArray("\xc3") + u8("日") << QByteArray("?\x93\xfa");
        QTest::newRow("truncated at the end") << QByteArray("x\xe6\x97") << QByteArray("x?");
        // C0 AF would decode to "/" in a lax decoder; it must not come out as one.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf"
                                                      "z")
                                        << QByteArray("?z");
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80"
                                                         "z")
                                           << QByteArray("?z");
    }

    void encode()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, cp932);
        QCOMPARE(qb(platform::utf8ToCp932(sb(utf8))), cp932);
    }

    void roundTripOfEveryPair()
    {
        // Every character the code page defines comes back as the same bytes.
        int defined = 0;
        // Lead bytes are 81 to 9F and E0 to FC; the values between are not lead bytes, half-width
        // katakana among them. That makes 60 leads with 189 second bytes, 11340 pairs to try.
        for (int lead = 0x81; lead <= 0xfc; ++lead) {
            if (lead > 0x9f && lead < 0xe0)
                continue;
            for (int trail = 0x40; trail <= 0xfc; ++trail) {
                const std::string bytes{char(lead), char(trail)};
                const std::string text = platform::cp932ToUtf8(bytes);
                // Searched for anywhere in the text, since an undefined pair can keep its second
                // byte: 85 40 gives the mark and "@".
                if (text.find("\xEF\xBF\xBD") != std::string::npos)
                    continue;
                ++defined;
                const std::string back = platform::utf8ToCp932(text);
                // A few vendor duplicates (NEC and IBM rows) go out as their preferred twin.
                if (back != bytes)
                    QCOMPARE(platform::cp932ToUtf8(back), text);
            }
        }
        // Undefined pairs are skipped, so a converter that rejected everything would pass the
        // loop; this lower limit catches that.
        QVERIFY2(defined > 7000, qPrintable(QString::number(defined)));
    }

    void utf8OrCp932_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("COM3") << QString("COM3");
        QTest::newRow("UTF-8 stays") << u8("説明 ｱ") << QString("説明 ｱ");
        QTest::newRow("code page 932") << QByteArray("\x90\xe0\x96\xbe") << QString("説明");
        QTest::newRow("half-width katakana alone") << QByteArray("\xb1") << QString("ｱ");
        // E8 AA are the first two of the three UTF-8 bytes of 説, but as a code page 932 pair they
        // are a complete character.
        QTest::newRow("UTF-8 cut short is code page 932")
            << QByteArray("\xe8\xaa") << QString("隱");
        // Read laxly as UTF-8, C1 81 would be the letter A. As code page 932, C1 is a half-width
        // katakana and 81 a lead byte with nothing after it, hence the mark.
        QTest::newRow("overlong form is not UTF-8")
            << QByteArray("\xc1\x81") << QString("ﾁ") + kMark;
    }

    void utf8OrCp932()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(qb(platform::utf8OrCp932(sb(bytes))), u8(text));
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
