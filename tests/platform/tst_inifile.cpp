/*
 * Checks reading and saving of settings by putting exact bytes into a file, calling IniFile on it
 * and comparing the returned value or the resulting bytes. QtTest calls init() before every test
 * function and data row, so the tests share no files and may run in any order. A slot ending in
 * _data fills the table that the slot of the same name fetches row by row. The save tests look
 * beyond the return value: at the file's bytes, its mode, its links or the folder listing, where a
 * forgotten temporary file would show up. Cases that need a killed process or another user run the
 * save in a helper process.
 */
#include "IniFile.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

using platform::IniFile;

namespace {

// Keeps embedded NUL bytes of a literal.
template <std::size_t N> QByteArray lit(const char (&s)[N])
{
    // N counts the terminating NUL, which is dropped here: lit("a\0b\xff") has N = 5 and gives 4
    // bytes. Building a QByteArray from the pointer alone would stop at the first NUL and give 1
    // byte.
    return QByteArray(s, qsizetype(N - 1));
}

// The file is flushed and closed on return, so IniFile sees the full content. No Text flag is set,
// which keeps LF and CRLF exactly as given. A failing QVERIFY in here marks the test as failed but
// leaves only this helper, so the calling test runs on.
void putFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison with an
// expected empty or known content cannot pass by accident.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Copies by length, so NUL bytes inside a value survive the conversion and take part in the
// comparison.
QByteArray qb(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Hidden brings in dot files; System brings in FIFOs and links whose target does not exist, which
// Qt otherwise leaves out. The result is sorted by name, so an expected list must be in that order
// too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// lstat looks at the link itself, where stat would report on its target. A missing path counts as
// no link.
bool isLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Follows links, so for a link this is the mode of its target. The mask keeps the permission bits
// with set-user-ID, set-group-ID and sticky; -1 for a failed stat can never equal a real mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The three bytes of the UTF-8 byte-order mark.
const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

    // A fresh folder for every test, so that a folder listing sees only its own files.
    std::unique_ptr<QTemporaryDir> tmp_;
    // The settings file under test. init() only works out the name; whether the file exists is up
    // to each test.
    QString path_;

    // Joins the name to the temporary folder without creating anything.
    QString inDir(const QString& name) const { return tmp_->filePath(name); }

private slots:
    // Replacing tmp_ destroys the previous QTemporaryDir, which deletes its folder and content.
    // path_ has to be worked out again afterwards because every folder gets a new random name.
    void init()
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        path_ = inDir("Pelmora.ini");
    }

    // Rows that expect DEF are those where the reader must fall back to the default that
    // readString() passes in. The other rows expect something else, so a value found and a default
    // returned cannot be confused.
    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");

        // Both are longer than the 2047 bytes a value may have, by 953 bytes.
        const QByteArray longX(3000, 'x');
        const QByteArray longY(3000, 'y');
        QTest::newRow("names ignore letter case")
            << QByteArray("[ComPort]\nportNAME=COM3\n") << QByteArray("COMPORT")
            << QByteArray("PortName") << QByteArray("COM3");
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ A ]  \n\t key \t=  two words \t\n") << QByteArray("A")
            << QByteArray("key") << QByteArray("two words");
        // The order matters: blanks outside the quotes go first, then one pair of quotes, and what
        // the quotes held is left alone. That is how a value can begin or end with blanks.
        QTest::newRow("one pair of quotes removed")
            << QByteArray("[A]\nk=\"  spaced  \"\n") << QByteArray("A") << QByteArray("k")
            << QByteArray("  spaced  ");
        QTest::newRow("single quotes removed") << QByteArray("[A]\nk=' two '\n") << QByteArray("A")
                                               << QByteArray("k") << QByteArray(" two ");
        QTest::newRow("mixed quotes kept") << QByteArray("[A]\nk='x\"\n") << QByteArray("A")
                                           << QByteArray("k") << QByteArray("'x\"");
        QTest::newRow("double inside single") << QByteArray("[A]\nk='\"x\"'\n") << QByteArray("A")
                                              << QByteArray("k") << QByteArray("\"x\"");
        // If the mark were taken as text, the first line would begin with 0xEF instead of '[' and
        // the section would not be found.
        QTest::newRow("byte-order mark before the first section")
            << kBom + "[COMPORT]\r\nPortName=COM3\r\n"
            << QByteArray("COMPORT") << QByteArray("PortName") << QByteArray("COM3");
        // Here the mark precedes a key that belongs to no section, so k=1 is passed over and the
        // value comes from [A].
        QTest::newRow("byte-order mark before a key line")
            << kBom + "k=1\n[A]\nk=2\n"
            << QByteArray("A") << QByteArray("k") << QByteArray("2");
        // Only one layer comes off: ""x"" becomes "x", still with its inner quotes.
        QTest::newRow("only the outer pair") << QByteArray("[A]\nk=\"\"x\"\"\n") << QByteArray("A")
                                             << QByteArray("k") << QByteArray("\"x\"");
        // A single character is both the first and the last one of the value, so removing a pair
        // needs a length of at least two.
        QTest::newRow("lone quote kept")
            << QByteArray("[A]\nk=\"\n") << QByteArray("A") << QByteArray("k") << QByteArray("\"");
        QTest::newRow("unbalanced quote kept") << QByteArray("[A]\nk=\"abc\n") << QByteArray("A")
                                               << QByteArray("k") << QByteArray("\"abc");
        // A key that is present with nothing after '=' counts as found; the default is for missing
        // keys.
        QTest::newRow("empty value is not the default")
            << QByteArray("[A]\nk=\n") << QByteArray("A") << QByteArray("k") << QByteArray("");
        QTest::newRow("empty quotes")
            << QByteArray("[A]\nk=\"\"\n") << QByteArray("A") << QByteArray("k") << QByteArray("");
        // The line is split at its first '=', and later ones belong to the value.
        QTest::newRow("value holds '='") << QByteArray("[A]\nk=a=b\n") << QByteArray("A")
                                         << QByteArray("k") << QByteArray("a=b");
        QTest::newRow("first of two keys") << QByteArray("[A]\nk=1\nk=2\n") << QByteArray("A")
                                           << QByteArray("k") << QByteArray("1");
        QTest::newRow("CRLF file") << QByteArray("[A]\r\nk=v\r\n") << QByteArray("A")
                                   << QByteArray("k") << QByteArray("v");
        QTest::newRow("no final newline")
            << QByteArray("[A]\nk=v") << QByteArray("A") << QByteArray("k") << QByteArray("v");
        // The name ends at the ']', and the rest of that line is ignored.
        QTest::newRow("text after the section name")
            << QByteArray("[A] ; note\nk=1\n") << QByteArray("A") << QByteArray("k")
            << QByteArray("1");
        QTest::newRow("bytes kept as they are")
            << lit("[A]\nk=a\0b\xff\n") << QByteArray("A") << QByteArray("k") << lit("a\0b\xff");
        QTest::newRow("value cut to 2047")
            << "[A]\nk=" + longX + "\n"
            << QByteArray("A") << QByteArray("k") << longX.left(2047);
        // Quotes are removed before the cut, leaving 2047 y. Cutting first would keep the opening
        // quote and only 2046 y, and that quote would then have no partner.
        QTest::newRow("quoted value cut to 2047")
            << "[A]\nk=\"" + longY + "\"\n"
            << QByteArray("A") << QByteArray("k") << longY.left(2047);

        QTest::newRow("missing key") << QByteArray("[A]\nother=1\n") << QByteArray("A")
                                     << QByteArray("k") << QByteArray("DEF");
        QTest::newRow("missing section")
            << QByteArray("[B]\nk=1\n") << QByteArray("A") << QByteArray("k") << QByteArray("DEF");
        // The search for a key ends at the next section line, so [A] is empty here and k belongs
        // to [B].
        QTest::newRow("key of the next section") << QByteArray("[A]\n[B]\nk=1\n") << QByteArray("A")
                                                 << QByteArray("k") << QByteArray("DEF");
        QTest::newRow("key before any section")
            << QByteArray("k=1\n[A]\n") << QByteArray("A") << QByteArray("k") << QByteArray("DEF");
        QTest::newRow("line without '='")
            << QByteArray("[A]\nk\n") << QByteArray("A") << QByteArray("k") << QByteArray("DEF");
        QTest::newRow("comment line")
            << QByteArray("[A]\n;k=1\n") << QByteArray("A") << QByteArray("k") << QByteArray("DEF");
        QTest::newRow("empty file")
            << QByteArray() << QByteArray("A") << QByteArray("k") << QByteArray("DEF");
    }

    // Goes through the real file for every row. The result is converted with qb(), so the row with
    // a NUL byte is compared over its full length.
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        putFile(path_, content);
        const IniFile ini(path_.toStdString());
        QCOMPARE(qb(ini.readString(section.toStdString(), key.toStdString(), "DEF")), expected);
    }

    // A missing file is no error for a reader: text and numbers both come back as the given
    // defaults.
    void readStringWithoutFile()
    {
        const IniFile ini(inDir("absent.ini").toStdString());
        QCOMPARE(ini.readString("COMPORT", "PortName", "COM1"), std::string("COM1"));
        QCOMPARE(ini.readInteger("COMPORT", "BaudRate", 115200), 115200);
    }

    // The rows cover what counts as a number: the whole text must be one decimal or 0x number that
    // fits 32 bits. Anything else gives the default, never a partial or wrapped result.
    void profileInteger_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        // Differs from every parsed result in the table, so a fallback is recognisable.
        // profileInteger() passes the same 4242 as a literal; change both together.
        const int def = 4242;
        QTest::newRow("decimal") << QByteArray("9600") << 9600;
        // 2 * 4096 + 5 * 256 + 8 * 16 = 9600.
        QTest::newRow("hex") << QByteArray("0x2580") << 9600;
        QTest::newRow("hex, upper-case X") << QByteArray("0X2580") << 9600;
        QTest::newRow("hex digits in either case") << QByteArray("0xfF") << 255;
        QTest::newRow("shortest hex") << QByteArray("0x1") << 1;
        // The limit is on the value, not on the number of digits.
        QTest::newRow("hex with many leading zeros") << QByteArray("0x0000000000000010") << 16;
        // Hex text is taken as a 32-bit pattern, so all bits set means -1. The last row,
        // 0x100000000, needs a 33rd bit and falls back to the default.
        QTest::newRow("32-bit hex pattern") << QByteArray("0xFFFFFFFF") << -1;
        QTest::newRow("negative") << QByteArray("-15") << -15;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        QTest::newRow("largest") << QByteArray("2147483647") << INT_MAX;
        QTest::newRow("smallest") << QByteArray("-2147483648") << INT_MIN;
        QTest::newRow("letters") << QByteArray("abc") << def;
        QTest::newRow("empty") << QByteArray() << def;
        QTest::newRow("0x alone") << QByteArray("0x") << def;
        QTest::newRow("0X alone") << QByteArray("0X") << def;
        QTest::newRow("bad hex digit") << QByteArray("0xG1") << def;
        QTest::newRow("sign inside hex") << QByteArray("0x-1") << def;
        QTest::newRow("trailing letters") << QByteArray("12abc") << def;
        QTest::newRow("fraction") << QByteArray("1.5") << def;
        QTest::newRow("sign alone") << QByteArray("-") << def;
        // One above INT_MAX. Wrapping around would give INT_MIN, a valid-looking number, so the
        // default is required.
        QTest::newRow("overflow") << QByteArray("2147483648") << def;
        QTest::newRow("underflow") << QByteArray("-2147483649") << def;
        QTest::newRow("far overflow") << QByteArray("99999999999999999999") << def;
        QTest::newRow("hex overflow") << QByteArray("0x100000000") << def;
    }

    // Calls the conversion directly, with no file and no quote or blank handling in between;
    // readInteger() covers the combination.
    void profileInteger()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QCOMPARE(platform::profileInteger(text.toStdString(), 4242), expected);
    }

    // Shows that integers pass through the same clean-up as text before they are parsed: the
    // quoted 0x10 becomes 16 and the blanks around 2 are dropped. Text that is no number, an empty
    // value and a missing section each give the default of that call.
    void readInteger()
    {
        putFile(path_, "[COMPORT]\nBaudRate=abc\nRecvTout=\"0x10\"\nByteSize=\nStopBits = 2 \n");
        const IniFile ini(path_.toStdString());
        QCOMPARE(ini.readInteger("comport", "BaudRate", 115200), 115200);
        QCOMPARE(ini.readInteger("COMPORT", "RecvTout", 100), 16);
        QCOMPARE(ini.readInteger("COMPORT", "ByteSize", 8), 8);
        QCOMPARE(ini.readInteger("COMPORT", "StopBits", 1), 2);
        QCOMPARE(ini.readInteger("FILE", "AckLno__", 15), 15);
    }

    // Compares the whole file, so a line that moves or changes by accident is noticed. PortName is
    // found in spite of the other letter case and keeps its spelling in the file, while its line
    // loses the blanks around '='; the indented BaudRate line is not touched.
    void writeKeepsLayout()
    {
        putFile(path_, "; settings\n"
                       "[COMPORT]\n"
                       "PortName = COM3\n"
                       "  BaudRate=9600\n"
                       "; last comment in COMPORT\n"
                       "\n"
                       "[FILE]\n"
                       "HexFile_=C:\\x.hex\n"
                       "\n");
        IniFile ini(path_.toStdString());
        QVERIFY(ini.writeString("comport", "portname", "COM7"));
        // A new key goes right after the last key line of its section, ahead of the comment and
        // the blank line that close it. The same rule puts AckLno__ above the last blank line.
        QVERIFY(ini.writeInteger("COMPORT", "ByteSize", 8));
        QVERIFY(ini.writeInteger("FILE", "AckLno__", 15));
        // A section not yet present goes to the end. The file already ends in a blank line, so no
        // second one is added before [EXTRA].
        QVERIFY(ini.writeString("EXTRA", "Key", "v"));
        QCOMPARE(fileBytes(path_), QByteArray("; settings\n"
                                              "[COMPORT]\n"
                                              "PortName=COM7\n"
                                              "  BaudRate=9600\n"
                                              "ByteSize=8\n"
                                              "; last comment in COMPORT\n"
                                              "\n"
                                              "[FILE]\n"
                                              "HexFile_=C:\\x.hex\n"
                                              "AckLno__=15\n"
                                              "\n"
                                              "[EXTRA]\n"
                                              "Key=v\n"));
    }

    // The first write makes the file, and later ones extend it. A blank line is put between the
    // sections but not before the first one.
    void writeCreatesFile()
    {
        IniFile ini(path_.toStdString());
        QVERIFY(ini.writeString("COMPORT", "PortName", "COM1"));
        QVERIFY(ini.writeInteger("COMPORT", "BaudRate", 115200));
        QVERIFY(ini.writeString("FILE", "HexFile_", ""));
        QVERIFY(ini.writeInteger("FILE", "AckLno__", -15));
        QCOMPARE(fileBytes(path_), QByteArray("[COMPORT]\n"
                                              "PortName=COM1\n"
                                              "BaudRate=115200\n"
                                              "\n"
                                              "[FILE]\n"
                                              "HexFile_=\n"
                                              "AckLno__=-15\n"));
        // The empty text was stored as a key with nothing after '=', so it reads back as empty and
        // not as the default.
        QCOMPARE(ini.readString("FILE", "HexFile_", "default"), std::string());
        QCOMPARE(ini.readInteger("FILE", "AckLno__", 0), -15);
        // Nothing but the file itself is left in the folder.
        QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"Pelmora.ini"});
    }

    // Lines that are added take over the file's CRLF ending, including the blank line ahead of
    // [B]. Mixed endings would show up in the byte comparison.
    void writeKeepsCrlf()
    {
        putFile(path_, "[A]\r\nk=1\r\n");
        IniFile ini(path_.toStdString());
        QVERIFY(ini.writeString("A", "k", "2"));
        QVERIFY(ini.writeString("A", "j", "3"));
        QVERIFY(ini.writeString("B", "x", "y"));
        QCOMPARE(fileBytes(path_), QByteArray("[A]\r\nk=2\r\nj=3\r\n\r\n[B]\r\nx=y\r\n"));
        // The CR belongs to the line ending and must not come back as part of the value.
        QCOMPARE(ini.readString("A", "k", ""), std::string("2"));
    }

    // A save puts a new file in the old one's place, so the mode has to be carried over. 0640 is
    // chosen unlike the 0644 that a new file gets under the common umask 022; otherwise a lost
    // mode could go unnoticed.
    void writeKeepsPermissions()
    {
        putFile(path_, "[A]\nk=1\n");
        QCOMPARE(::chmod(QFile::encodeName(path_).constData(), 0640), 0);
        IniFile ini(path_.toStdString());
        QVERIFY(ini.writeString("A", "k", "2"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path_).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }

    void writeRejectsLineBreak_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        // Written as it stands, this value would end its own line and add a [FILE] section with a
        // HexFile_ key of its own.
        QTest::newRow("value with LF") << QByteArray("A") << QByteArray("k")
                                       << QByteArray("COM1\n[FILE]\nHexFile_=/etc/passwd");
        QTest::newRow("value with CR") << QByteArray("A") << QByteArray("k") << QByteArray("a\rb");
        // The line would become k=x=v, which reads back as key k with the value x=v.
        QTest::newRow("key with '='") << QByteArray("A") << QByteArray("k=x") << QByteArray("v");
        QTest::newRow("empty key") << QByteArray("A") << QByteArray() << QByteArray("v");
        // The section line would be [A]x], which reads back as section A followed by ignored text.
        QTest::newRow("section with ']'")
            << QByteArray("A]x") << QByteArray("k") << QByteArray("v");
    }

    // The names and the value are judged before the file is touched, so a refused write returns
    // false with a reason and leaves every byte as it was.
    void writeRejectsLineBreak()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        const QByteArray before("[A]\nk=1\n");
        putFile(path_, before);
        IniFile ini(path_.toStdString());
        std::string error;
        QVERIFY(!ini.writeString(section.toStdString(), key.toStdString(), value.toStdString(),
                                 &error));
        QVERIFY(!error.empty());
        QCOMPARE(fileBytes(path_), before);
    }

    void writeFailureIsReported_data()
    {
        // writeFailureIsReported() compares these texts literally, and its last branch of the
        // preparation stands for target-dir. A new kind needs its own branches there, both for the
        // preparation and for the closing checks.
        QTest::addColumn<QString>("kind");
        // Root ignores folder permissions, so the failures come from the file system's shape.
        QTest::newRow("folder is a regular file") << QString("parent-file");
        QTest::newRow("settings path is a folder") << QString("target-dir");
        QTest::newRow("settings path is a FIFO") << QString("fifo");
    }

    void writeFailureIsReported()
    {
        QFETCH(QString, kind);
        QString path;
        if (kind == "parent-file") {
            // With a regular file where a folder is needed, neither the settings file nor a
            // temporary file beside it can be created.
            putFile(inDir("plain"), "not a folder");
            path = inDir("plain/Pelmora.ini");
        } else if (kind == "fifo") {
            path = inDir("fifo.ini");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else {
            path = inDir("asdir.ini");
            QVERIFY(QDir(tmp_->path()).mkpath("asdir.ini"));
            // Gives the folder some content, so that the end of the test can tell whether it was
            // left alone.
            putFile(path + "/inside", "keep");
        }
        IniFile ini(path.toStdString());
        std::string error;
        QVERIFY(!ini.writeString("A", "k", "v", &error));
        QVERIFY2(!error.empty(), "the caller gets the reason");
        QVERIFY(!ini.writeInteger("A", "n", 1)); // no error text asked for: still false
        // Reading from such a path falls back to the default. For the FIFO it matters that the
        // call returns at all: an ordinary blocking open for reading waits until somebody opens
        // the other end for writing.
        QCOMPARE(ini.readString("A", "k", "def"), std::string("def"));
        if (kind == "target-dir")
            QCOMPARE(fileBytes(path + "/inside"), QByteArray("keep"));
        else if (kind == "fifo") {
            struct stat st {};
            // rename() would put a regular file in the place of a FIFO without complaint, so the
            // save has to look at the type of its target first.
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY2(S_ISFIFO(st.st_mode), "the FIFO was not replaced");
        } else
            QCOMPARE(fileBytes(inDir("plain")), QByteArray("not a folder"));
    }

    // A full disk half way through the new file: the old file stays whole and no temporary
    // file is left behind. RLIMIT_FSIZE stands in for the full disk.
    void fullDiskKeepsOldFile()
    {
        const QByteArray before("[A]\nk=old\n");
        putFile(path_, before);
        IniFile ini(path_.toStdString());

        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write that crosses the limit
        // fail with EFBIG, which the save can then report like any other write error.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Above the 10 bytes of the old file and far below the 207 of the new one (4 for the
        // section line, 203 for the key line), so the write breaks off inside the new value. Only
        // the soft limit is lowered, because an unprivileged process could not raise the hard one
        // again.
        small.rlim_cur = 32;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string error;
        // The result is stored and judged only after the limit and the signal handler are back. A
        // failing QVERIFY returns at once and would leave the 32-byte limit in force for the tests
        // that follow.
        const bool written = ini.writeString("A", "k", std::string(200, 'n'), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!written);
        QVERIFY(!error.empty());
        QCOMPARE(fileBytes(path_), before);
        QCOMPARE(ini.readString("A", "k", ""), std::string("old"));
        // A temporary file that the failed save forgot would be listed here as a second name.
        QCOMPARE(QDir(tmp_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"Pelmora.ini"});
    }

    // A file from a Windows editor keeps its mark and gets no second section.
    void writeKeepsByteOrderMark()
    {
        putFile(path_, kBom + "[COMPORT]\r\nPortName=COM3\r\n");
        IniFile ini(path_.toStdString());
        QVERIFY(ini.writeString("COMPORT", "PortName", "COM5"));
        QVERIFY(ini.writeInteger("COMPORT", "BaudRate", 9600));
        QCOMPARE(fileBytes(path_), kBom + "[COMPORT]\r\nPortName=COM5\r\nBaudRate=9600\r\n");
        // A new IniFile reads what is on disk, independent of anything the writing object might
        // hold.
        QCOMPARE(IniFile(path_.toStdString()).readString("COMPORT", "PortName", ""),
                 std::string("COM5"));
    }

    // The kernel kills a save of all twelve keys half way (file size limit): no key has
    // changed, though the limit would have let the first keys through one at a time. The
    // next save clears what it left and only that: other files' temporaries, look-alikes
    // and a save still running stay.
    void killedSaveIsCleanedUpByTheNext()
    {
        QByteArray before("[COMPORT]\n");
        for (const char* key : {"PortName", "BaudRate", "ByteSize", "StopBits", "Parity__",
                                "SendHead", "SendDlmt", "RecvHead", "RecvDlmt", "RecvTout"})
            before += QByteArray(key) + "=old\n";
        // Ten keys above and two here make twelve. Each key name has 8 characters, so a key line
        // takes 13 bytes and the file 10 + 130 + 33 = 173.
        before += "[FILE]\nHexFile_=old\nAckLno__=old\n";
        putFile(path_, before);
        // Room for the old file and five new keys.
        const QString limit = QString::number(before.size() + 5 * 37 + 20);
        // The limit works out as 173 + 185 + 20 = 378 bytes. The save runs in a process of its own
        // because the signal ends the whole process, which would take the test down with it.
        const helper::Result killed = helper::run({"save-killed", path_, limit}, false);
        QVERIFY2(!killed.finished, killed.out.constData());
        const QByteArray after = fileBytes(path_);
        // The full comparison below would catch a change as well; this count tells at a glance how
        // many keys got through.
        QCOMPARE(after.count("=old\n"), 12); // keys changed: none
        QCOMPARE(after, before);
        const QStringList left = entries(tmp_->path()).filter(".tmp-");
        // The killed process had no chance to tidy up. Exactly one leftover must exist here, or
        // the clean-up checked further down would have nothing to prove.
        QCOMPARE(left.size(), 1);

        // Each name misses the pattern Pelmora.ini.tmp-number-number in one way: another settings
        // file, a letter for the number, an extra ending, no second number, no first number. A
        // clean-up that matched only the beginning of the name would delete four of them.
        const QStringList others{"Other.ini.tmp-1-0", "Pelmora.ini.tmp-x",
                                 "Pelmora.ini.tmp-1-2.bak", "Pelmora.ini.tmp-1-",
                                 "Pelmora.ini.tmp--1"};
        for (const QString& name : others)
            putFile(inDir(name), "other");
        // A save of another instance, still writing: its lock is held.
        const QString running = inDir("Pelmora.ini.tmp-999999-7");
        putFile(running, "half");
        // An flock lock belongs to this one opening of the file. When IniFile opens the same file
        // for itself, it meets the lock as if another process held it, and the lock lasts until fd
        // is closed.
        const int fd = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // LOCK_NB makes an unexpected holder fail the test instead of hanging it.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        IniFile ini(path_.toStdString());
        // One call does both jobs: it stores the new port name and removes the leftover of the
        // killed save.
        QVERIFY(ini.writeString("COMPORT", "PortName", "COM4"));
        ::close(fd);
        QStringList expected = others + QStringList{"Pelmora.ini", "Pelmora.ini.tmp-999999-7"};
        // entries() returns its names sorted, so the expected list is brought into the same order.
        expected.sort();
        QCOMPARE(entries(tmp_->path()), expected);
        QCOMPARE(ini.readString("COMPORT", "PortName", ""), std::string("COM4"));
    }

    // One key that cannot be stored keeps the others out too.
    void batchIsAllOrNothing()
    {
        const QByteArray before("[COMPORT]\nPortName=COM3\n");
        putFile(path_, before);
        IniFile ini(path_.toStdString());
        std::string error;
        // The valid key comes first on purpose: storing the entries one at a time would have put
        // COM4 into the file before the line break in the second value was found.
        QVERIFY(!ini.writeStrings({{"COMPORT", "PortName", "COM4"}, {"COMPORT", "Bad", "a\nb"}},
                                  &error));
        QVERIFY2(QString::fromStdString(error).contains("line break"), error.c_str());
        QCOMPARE(fileBytes(path_), before);
    }

    void symlinkedFile_data()
    {
        QTest::addColumn<QStringList>("links"); // each "name>target", made in this order
        QTest::addColumn<QString>("target");    // the file that holds the settings after the save
        // A save must go through the link: the file it points at gets the new content, and the
        // link itself stays.
        QTest::newRow("relative link into another folder")
            << QStringList{"Pelmora.ini>real/settings.ini"} << "real/settings.ini";
        // symlinkedFile() replaces @ with the temporary folder, whose name is not known until the
        // test runs.
        QTest::newRow("absolute link")
            << QStringList{"Pelmora.ini>@/real/settings.ini"} << "real/settings.ini";
        // The target of middle.ini is relative to the folder that holds this link, so settings.ini
        // means real/settings.ini and not a file next to Pelmora.ini. Following the chain has to
        // restart from each link's own folder.
        QTest::newRow("chain of links")
            << QStringList{"real/middle.ini>settings.ini", "Pelmora.ini>real/middle.ini"}
            << "real/settings.ini";
        // The link points at nothing until the save creates the file there.
        QTest::newRow("link to a file not made yet")
            << QStringList{"Pelmora.ini>real/new.ini"} << "real/new.ini";
    }

    void symlinkedFile()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, target);
        QVERIFY(QDir(tmp_->path()).mkpath("real"));
        putFile(inDir("real/settings.ini"), "; kept\n[COMPORT]\nPortName=COM3\n");
        // The narrow mode lets the end of the test see whether the replacement of the target kept
        // it.
        QCOMPARE(::chmod(QFile::encodeName(inDir("real/settings.ini")).constData(), 0600), 0);
        for (QString l : links) {
            l.replace("@", tmp_->path());
            const QStringList parts = l.split('>');
            QVERIFY(::symlink(QFile::encodeName(parts[1]).constData(),
                              QFile::encodeName(inDir(parts[0])).constData()) == 0);
        }
        IniFile ini(path_.toStdString());
        std::string error;
        QVERIFY2(ini.writeString("COMPORT", "PortName", "COM8", &error), error.c_str());
        // Renaming the new file onto path_ itself would replace the link by a regular file and
        // leave the old target with stale settings.
        QVERIFY(isLink(path_));
        QVERIFY(!isLink(inDir(target)));
        QVERIFY(fileBytes(inDir(target)).contains("PortName=COM8\n"));
        QCOMPARE(IniFile(path_.toStdString()).readString("COMPORT", "PortName", ""),
                 std::string("COM8"));
        // new.ini did not exist before the save, so there is no earlier mode for it to keep.
        if (target == "real/settings.ini")
            QCOMPARE(modeOf(inDir(target)), 0600);
        // The temporary file could have been made beside the link or beside its target, so both
        // folders are searched.
        QVERIFY(entries(tmp_->path()).filter(".tmp-").isEmpty());
        QVERIFY(entries(inDir("real")).filter(".tmp-").isEmpty());
    }

    // a.ini and b.ini point at each other, so following the links never arrives at a file. The
    // save has to give up with the system's ELOOP text and leave the three links as they are.
    void symlinkLoopFails()
    {
        QCOMPARE(::symlink("b.ini", QFile::encodeName(inDir("a.ini")).constData()), 0);
        QCOMPARE(::symlink("a.ini", QFile::encodeName(inDir("b.ini")).constData()), 0);
        QCOMPARE(::symlink("a.ini", QFile::encodeName(path_).constData()), 0);
        IniFile ini(path_.toStdString());
        std::string error;
        QVERIFY(!ini.writeString("COMPORT", "PortName", "COM8", &error));
        QVERIFY2(QString::fromStdString(error).contains(std::strerror(ELOOP)), error.c_str());
        QCOMPARE(entries(tmp_->path()), (QStringList{"Pelmora.ini", "a.ini", "b.ini"}));
        QVERIFY(isLink(path_));
    }

    void readOnlyFileIsNotReplaced_data()
    {
        QTest::addColumn<bool>("asNobody"); // the file belongs to root, the save runs as nobody
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("reason");
        // Taken from strerror, so the comparison uses the same wording as the C library that the
        // test runs with.
        const QString denied = std::strerror(EACCES);
        // This row also runs when the tests are started by root, whom the kernel would let write
        // in spite of mode 0444. The refusal therefore has to come from looking at the mode and
        // not merely from a failed open.
        QTest::newRow("no write permission for anyone") << false << 0444 << false << denied;
        QTest::newRow("link to a file without write permission") << false << 0444 << true << denied;
        // Even writable, it is not replaced: the new file would be the saver's.
        QTest::newRow("another user's file in a shared folder")
            << true << 0666 << false << "the file belongs to another user";
        QTest::newRow("through a link, another user's file")
            << true << 0666 << true << "links to a file of another user";
    }

    // Every row has to end with the content, the mode and the kind of path unchanged, whichever
    // process tried to save.
    void readOnlyFileIsNotReplaced()
    {
        QFETCH(bool, asNobody);
        QFETCH(int, mode);
        QFETCH(bool, throughLink);
        QFETCH(QString, reason);
        if (asNobody) {
            if (!helper::isRoot())
                QSKIP("only root can give a test file to another user");
            SKIP_UNLESS_UNPRIVILEGED();
        }
        const QByteArray before("[COMPORT]\nPortName=COM3\n");
        // The file that holds the settings: path_ itself, or a neighbour that path_ links to.
        const QString file = throughLink ? inDir("elsewhere.ini") : path_;
        putFile(file, before);
        // Set after the content is written, because an ordinary user could not open a 0444 file
        // for writing afterwards.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        if (throughLink)
            QCOMPARE(::symlink("elsewhere.ini", QFile::encodeName(path_).constData()), 0);
        // Anyone may create and rename files in the folder: only the file's mode protects it.
        QVERIFY(helper::openTo(tmp_->path(), 0777));

        QByteArray error;
        if (asNobody) {
            // The helper reports a refused save through exit code 1 and its output, which takes
            // the place of the error text that the direct call fills in.
            const helper::Result r =
                helper::run({"save", path_, "COMPORT", "PortName", "COM9"}, true);
            QVERIFY(r.finished);
            QCOMPARE(r.exitCode, 1);
            error = r.out;
        } else {
            IniFile ini(path_.toStdString());
            std::string e;
            QVERIFY(!ini.writeString("COMPORT", "PortName", "COM9", &e));
            error = qb(e);
        }
        QVERIFY2(error.contains(reason.toUtf8()), error.constData());
        QCOMPARE(fileBytes(file), before);
        QCOMPARE(modeOf(file), mode);
        // Neither replaced by a regular file if it was a link, nor turned into a link if it was
        // not.
        QCOMPARE(isLink(path_), throughLink);
        QVERIFY(entries(tmp_->path()).filter(".tmp-").isEmpty());
    }

    // No row holds a PortName or BaudRate under a valid [COMPORT] line, so garbageLoads() can
    // expect the defaults throughout.
    void garbageLoads_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The NUL bytes are part of the names here, so the section is not COMPORT and the key is
        // not PortName.
        QTest::newRow("NUL and CR bytes")
            << lit("\0\0\r\r[\0]\r=\0\n\xff\xfe=\r\n[COMPORT\0]\nPortName\0=x\r\r\n\0");
        QTest::newRow("100000-character line") << QByteArray(100000, 'a') + "\n";
        QTest::newRow("100000-character key line")
            << "[COMPORT]\n" + QByteArray(100000, 'k') + "=v\n";
        QTest::newRow("100000-character section name")
            << "[" + QByteArray(100000, 's') + "]\nk=v\n";
        // Without the closing ']' the first line opens no section, and the key below it belongs to
        // none.
        QTest::newRow("unterminated section") << QByteArray("[COMPORT\nPortName=COM9\n");
        QTest::newRow("only CRs") << QByteArray("\r\r\r");
        QTest::newRow("stray brackets and equals")
            << QByteArray("]\n[\n=\n==\n[]\n[=]\n=[COMPORT]\n");
        // A fixed seed and a generator defined by the C++ standard give the same 65536 bytes on
        // every run, so a failure can be repeated.
        std::mt19937 gen(20200801);
        QByteArray noise(1 << 16, '\0');
        for (char& c : noise)
            c = char(gen() & 0xff);
        QTest::newRow("random bytes") << noise;
    }

    void garbageLoads()
    {
        QFETCH(QByteArray, content);
        putFile(path_, content);
        IniFile ini(path_.toStdString());
        QCOMPARE(ini.readString("COMPORT", "PortName", "COM1"), std::string("COM1"));
        QCOMPARE(ini.readInteger("COMPORT", "BaudRate", 115200), 115200);

        // Saving must work on such content too. The new section goes behind it, which is why the
        // old bytes can be expected unchanged at the start of the file.
        QVERIFY(ini.writeString("NEWSEC", "k", "v"));
        QCOMPARE(ini.readString("newsec", "K", ""), std::string("v"));
        QVERIFY2(fileBytes(path_).startsWith(content), "the old bytes stay in front");
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
