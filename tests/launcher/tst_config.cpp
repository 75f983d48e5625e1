// The menu's settings as read from the INI file beside the program.
#include "MenuSettings.h"
#include "TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Looks a setting up by the name it has in the INI file, so that the rows can be plain text. A key
// missing from this map gives a text no row expects; an empty result would let a misspelt key pass
// wherever the expected value is empty. A new setting needs an entry here before a row can check
// it.
QString setting(const MenuSettings& s, const QString& key)
{
    const QMap<QString, QString> all{
        {"QVZ_LOGO", s.QVZ_LOGO}, {"APP_NAME", s.APP_NAME}, {"APP_FILE", s.APP_FILE},
        {"APP_IMG_", s.APP_IMG_}, {"APP_CMT_", s.APP_CMT_}, {"USB_PATH", s.USB_PATH},
        {"USB_FILE", s.USB_FILE}, {"USB_CMT_", s.USB_CMT_}, {"DOC_PATH", s.DOC_PATH},
        {"DOC_CMT_", s.DOC_CMT_}, {"URL_ADRS", s.URL_ADRS}};
    return all.value(key, QStringLiteral("<no such key>"));
}

// Encodes a UTF-8 literal of this source as code page 932, for INI files in that encoding.
QByteArray cp932(const char* utf8)
{
    return QByteArray::fromStdString(platform::utf8ToCp932(utf8));
}

// What a Windows editor saves as "Unicode" (little endian) or "Unicode big endian".
QByteArray utf16(const QString& text, bool bigEndian = false)
{
    // The byte-order mark comes first and is what tells a reader the order of the bytes that
    // follow.
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    // Works on UTF-16 code units, so a character outside the basic plane is written as its two
    // surrogates. The letter A, 0x0041, becomes 41 00 in little endian and 00 41 in big endian.
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        // The explicit length of one keeps zero bytes, which a constructor taking a terminated
        // string would drop.
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1}
                         : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

} // namespace

// Writes INI files into temporary folders, reads them with readMenuSettings and compares single
// fields of the result. The table covers encodings, quoting, length limits, defaults and path
// separators; the two plain tests cover where the file is looked for and a file of 50 MB. No
// window is made, and the expected values are those the menu gets before it acts on them.
class TestConfig : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheProfileFunctions_data();
    void readsAsTheProfileFunctions();
    void iniFileIsNamedAfterTheRealProgram();
    void hugeFileStillReads();
};

// A row checks just the keys it lists, so a change to another setting goes unnoticed there. The
// bytes are given raw because the encoding is part of what is tested.
void TestConfig::readsAsTheProfileFunctions_data()
{
    QTest::addColumn<QString>("kind"); // "file", "none" or "folder" at the INI's place
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("expect"); // KEY=value; <dir> is the program's folder

    // What a reader gets when the file yields nothing: a setup program beside the menu, and empty
    // text for the other keys listed. The binary row expects the same, since its bytes hold no
    // FILE section.
    const QStringList defaults{"APP_FILE=<dir>qvzApp/Setup.exe",
                               "QVZ_LOGO=", "USB_PATH=", "DOC_PATH=", "URL_ADRS="};
    QTest::newRow("no file") << "none"
                             << "d" << QByteArray() << defaults;
    QTest::newRow("empty file") << "file"
                                << "d" << QByteArray() << defaults;
    QTest::newRow("a folder where the file would be") << "folder"
                                                      << "d" << QByteArray() << defaults;
    QTest::newRow("binary") << "file"
                            << "d" << QByteArray("\x00\xff\xfe[\x01]\x00=\x80\n\xff\xff", 12)
                            << defaults;
    // APP_FILE is later split as a command line. With a blank in the folder the default comes in
    // quotes, so it stays one program name; in folder "d" it comes without them.
    QTest::newRow("blank in the folder: the default stays one program")
        << "none"
        << "my disc" << QByteArray() << QStringList{"APP_FILE=\"<dir>qvzApp/Setup.exe\""};
    QTest::newRow("every key")
        << "file"
        << "d"
        << QByteArray("[FILE]\nQVZ_LOGO=l.bmp\nAPP_NAME=n\nAPP_FILE=s.sh a\nAPP_IMG_=i.jpg\n"
                      "APP_CMT_=c\nUSB_PATH=u/\nUSB_FILE=f.sh\nUSB_CMT_=t.txt\nDOC_PATH=docs\n"
                      "DOC_CMT_=dc\nURL_ADRS=http://x/\n")
        << QStringList{"QVZ_LOGO=l.bmp", "APP_NAME=n",  "APP_FILE=s.sh a",   "APP_IMG_=i.jpg",
                       "APP_CMT_=c",     "USB_PATH=u/", "USB_FILE=f.sh",     "USB_CMT_=t.txt",
                       "DOC_PATH=docs",  "DOC_CMT_=dc", "URL_ADRS=http://x/"};
    QTest::newRow("names in any letter case")
        << "file"
        << "d" << QByteArray("[file]\r\nqvz_logo=a.bmp\r\nUsb_Path=x/\r\n")
        << QStringList{"QVZ_LOGO=a.bmp", "USB_PATH=x/"};
    // One outer pair is removed and the blanks inside it stay. From ""x"" the inner pair is left,
    // giving "x" with its quotes.
    QTest::newRow("one pair of quotes goes")
        << "file"
        << "d" << QByteArray("[FILE]\nAPP_NAME=\"  Name  \"\nAPP_CMT_=\"\"x\"\"\n")
        << QStringList{"APP_NAME=  Name  ", "APP_CMT_=\"x\""};
    // The default stands in for a missing key, not for an empty value.
    QTest::newRow("present but empty beats the default")
        << "file"
        << "d" << QByteArray("[FILE]\nAPP_FILE=\n") << QStringList{"APP_FILE="};
    QTest::newRow("other sections and keys outside FILE are ignored")
        << "file"
        << "d" << QByteArray("APP_NAME=top\n[OTHER]\nAPP_NAME=other\n[FILE]\nAPP_NAME=mine\n")
        << QStringList{"APP_NAME=mine"};
    // Of 10000 characters the first 2047 remain. The rows below place a multi-byte character on
    // that limit to show that the cut counts bytes.
    QTest::newRow("a long value is cut to 2047")
        << "file"
        << "d"
        << "[FILE]\nAPP_CMT_=" + QByteArray(10000, 'x') + "\n"
        << QStringList{"APP_CMT_=" + QString(2047, u'x')};
    // 2046 letters leave room for one byte, but the next character needs three in UTF-8. The
    // partial character is dropped instead of being decoded as rubbish, so 2046 letters remain.
    QTest::newRow("the cut inside a UTF-8 character drops it")
        << "file"
        << "d"
        << "[FILE]\nAPP_CMT_=" + QByteArray(2046, 'a') + "あいう\n"
        << QStringList{"APP_CMT_=" + QString(2046, u'a')};
    QTest::newRow("code page 932") << "file"
                                   << "d"
                                   << "[FILE]\nAPP_CMT_=" + cp932("日本語のコメント") + "\n"
                                   << QStringList{"APP_CMT_=日本語のコメント"};
    QTest::newRow("the cut inside a code page 932 character drops it")
        << "file"
        << "d"
        << "[FILE]\nAPP_CMT_=" + QByteArray(2046, 'a') + cp932("あいう") + "\n"
        << QStringList{"APP_CMT_=" + QString(2046, u'a')};
    // 2045 letters and one two-byte character make exactly 2047, so that character stays and the
    // next one goes.
    QTest::newRow("the cut after a code page 932 character keeps it")
        << "file"
        << "d"
        << "[FILE]\nAPP_CMT_=" + QByteArray(2045, 'a') + cp932("あいう") + "\n"
        << QStringList{"APP_CMT_=" + QString(2045, u'a') + "あ"};
    // This character takes one byte, so 2046 + 1 fits. A reader that took it for the first half of
    // a pair would lose it.
    QTest::newRow("half-width katakana are one byte")
        << "file"
        << "d"
        << "[FILE]\nAPP_CMT_=" + QByteArray(2046, 'a') + cp932("ｱｲｳ") + "\n"
        << QStringList{"APP_CMT_=" + QString(2046, u'a') + "ｱ"};
    QTest::newRow("UTF-16 with its byte-order mark")
        << "file"
        << "d"
        << utf16("[FILE]\r\nAPP_NAME=日本語 ✓\r\nURL_ADRS=\"http://u/\"\r\nusb_path=drv/\r\n")
        << QStringList{"APP_NAME=日本語 ✓", "URL_ADRS=http://u/", "USB_PATH=drv/",
                       "APP_FILE=<dir>qvzApp/Setup.exe"};
    QTest::newRow("UTF-16 big endian")
        << "file"
        << "d" << utf16("[FILE]\nAPP_NAME=名前\n", true) << QStringList{"APP_NAME=名前"};
    QTest::newRow("UTF-16, a long value cut to 2047")
        << "file"
        << "d" << utf16("[FILE]\nAPP_CMT_=" + QString(3000, u'x') + "\n")
        << QStringList{"APP_CMT_=" + QString(2047, u'x')};
    // Paths kept for Windows media; command lines are read when they start.
    QTest::newRow("paths with backslashes between folders")
        << "file"
        << "d"
        << QByteArray("[FILE]\nQVZ_LOGO=pic\\logo.bmp\nAPP_IMG_=qvzApp\\app.jpg\n"
                      "USB_PATH=Driver\\MCP2221\\\nUSB_CMT_=txt\\readme.txt\n"
                      "DOC_PATH=Documents\\PDF\nAPP_FILE=qvzApp\\Setup.exe /S\n"
                      "APP_NAME=a\\b\n")
        << QStringList{"QVZ_LOGO=pic/logo.bmp",
                       "APP_IMG_=qvzApp/app.jpg",
                       "USB_PATH=Driver/MCP2221/",
                       "USB_CMT_=txt/readme.txt",
                       "DOC_PATH=Documents/PDF",
                       "APP_FILE=qvzApp\\Setup.exe /S",
                       "APP_NAME=a\\b"};
    // A slash anywhere in the value marks it as a path of this system, where a backslash is a
    // legal character in a name, so nothing is converted.
    QTest::newRow("a path with a slash keeps its backslashes")
        << "file"
        << "d" << QByteArray("[FILE]\nUSB_PATH=/media/cd/a\\b/\n")
        << QStringList{"USB_PATH=/media/cd/a\\b/"};
    QTest::newRow("UTF-8") << "file"
                           << "d" << QByteArray("[FILE]\nAPP_CMT_=日本語\n")
                           << QStringList{"APP_CMT_=日本語"};
}

// Puts a file, a folder or nothing at the INI's place, reads the settings and checks the listed
// keys one by one.
void TestConfig::readsAsTheProfileFunctions()
{
    QFETCH(QString, kind);
    QFETCH(QString, folder);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, expect);
    QTemporaryDir tmp;
    // Ends in a slash, so that it can take the place of <dir> directly before a file name.
    const QString dir = tmp.path() + u'/' + folder + u'/';
    QVERIFY(QDir().mkpath(dir));
    const QString program = dir + QStringLiteral("Lumivane");
    if (kind == QLatin1String("file")) {
        // The file object lives in this block alone, so it is closed and its bytes are written out
        // before the settings are read.
        QFile f(program + QStringLiteral(".ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(program + QStringLiteral(".ini")));
    }
    const MenuSettings s = readMenuSettings(program);
    for (const QString& e : expect) {
        const QString key = e.section(u'=', 0, 0);
        // Takes everything after the first equals sign, so a value may contain more of them:
        // KEY=a=b gives a=b.
        QString value = e.section(u'=', 1);
        value.replace(QStringLiteral("<dir>"), dir);
        QCOMPARE(setting(s, key), value);
    }
}

// The file goes with the program, wherever the current folder is.
void TestConfig::iniFileIsNamedAfterTheRealProgram()
{
    // The extension is appended to the program's path, and the folder is returned with its final
    // slash.
    QCOMPARE(menuIniPath(QStringLiteral("/media/disc/Lumivane")),
             QStringLiteral("/media/disc/Lumivane.ini"));
    QCOMPARE(programFolder(QStringLiteral("/media/disc/Lumivane")), QStringLiteral("/media/disc/"));
    QTemporaryDir tmp;
    QFile f(tmp.path() + QStringLiteral("/Menu.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[FILE]\nAPP_NAME=beside\n");
    f.close();
    const QString before = QDir::currentPath();
    // From the root folder a lookup by bare file name would miss the INI, so finding it proves
    // that the program's path was used.
    QDir::setCurrent(QDir::rootPath());
    const MenuSettings s = readMenuSettings(tmp.path() + QStringLiteral("/Menu"));
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later tests in the root folder.
    QDir::setCurrent(before);
    QCOMPARE(s.APP_NAME, QStringLiteral("beside"));
}

// Puts the one section that matters behind 50 MB of others, so the reader has to get through the
// whole file to find the address.
void TestConfig::hugeFileStillReads()
{
    QTemporaryDir tmp;
    QFile f(tmp.path() + QStringLiteral("/Lumivane.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray line = "[JUNK]\nfiller=" + QByteArray(80, 'z') + "\n";
    const QByteArray block = line.repeated(1000);
    // A line is 95 bytes and a block 95,000, so the loop passes 52,428,800 bytes after 552 blocks,
    // or 552,000 sections named JUNK.
    while (f.size() < 50 * 1024 * 1024)
        f.write(block);
    f.write("[FILE]\nURL_ADRS=http://end/\n");
    f.close();
    QElapsedTimer clock;
    clock.start();
    const MenuSettings s = readMenuSettings(tmp.path() + QStringLiteral("/Lumivane"));
    // The time is printed for information and has no limit, so a slow machine does not fail the
    // test.
    qInfo("a 50 MB INI file read in %lld ms", clock.elapsed());
    QCOMPARE(s.URL_ADRS, QStringLiteral("http://end/"));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
