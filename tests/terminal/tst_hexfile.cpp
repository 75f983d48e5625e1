// The HEX file read in pieces gives the lines the walk over the whole file gives, with
// the same line ends, wherever the pieces happen to split it.
#include "HexFile.h"
#include "HexImage.h"

#include "FileRead.h"
#include "NotAFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;
Q_DECLARE_METATYPE(std::string)

namespace {

// The text is an owned copy, so collected lines outlive later next() calls and the reader itself.
// The defaulted comparison covers text, end and number, so comparing two vectors checks all three.
struct Line {
    std::string text;
    std::size_t end;
    int number;
    bool operator==(const Line&) const = default;
};

std::vector<Line> walkWhole(const std::string& data)
{
    std::vector<Line> out;
    core::HexLineWalker w(data);
    core::HexLine l;
    while (w.next(l))
        out.push_back({std::string(l.text), l.end, l.number});
    return out;
}

// Runs the same loop as walkWhole(), with piece as the reader's second argument, so a difference
// between the two results comes from reading in pieces.
std::vector<Line> readInPieces(const std::string& path, std::size_t piece)
{
    std::vector<Line> out;
    core::HexFileReader r(path, piece);
    core::HexLine l;
    while (r.next(l))
        out.push_back({std::string(l.text), l.end, l.number});
    return out;
}

} // namespace

class tst_hexfile : public QObject {
    Q_OBJECT
private slots:
    void matchesWholeWalk_data();
    void matchesWholeWalk();
    void missingFile();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();

private:
    QTemporaryDir dir;
};

void tst_hexfile::matchesWholeWalk_data()
{
    QTest::addColumn<std::string>("data");
    QTest::newRow("CR LF") << ":00000001FF\r\n:10000000AA\r\n"s;
    QTest::newRow("CR only") << "a\rb\rc"s;
    QTest::newRow("LF only") << "a\nb\nc\n"s;
    // Cut into threes this is "ab\r", "\ncd", "\r\n\r", "\nef", "\r": a LF that opens a piece
    // belongs to the CR that ended the piece before and must not add a blank line.
    QTest::newRow("CR LF split by every piece size") << "ab\r\ncd\r\n\r\nef\r"s;
    QTest::newRow("blank lines") << "a\r\n\r\n\r\nb\r\n"s;
    QTest::newRow("two LFs after a CR") << "a\r\n\nb"s;
    QTest::newRow("LF first") << "\n\na\r"s;
    QTest::newRow("empty") << ""s;
    // At 4096 bytes a piece this line spans 25 pieces, so its text has to be carried across many
    // reads.
    QTest::newRow("long line") << std::string(100000, 'A') + "\r\nB"s;
    // Every byte of the three that matter, at random.
    std::mt19937 rng(7);
    std::string mix;
    for (int i = 0; i < 5000; ++i)
        mix += "\r\nA"[rng() % 3];
    QTest::newRow("random CR LF text") << mix;
}

void tst_hexfile::matchesWholeWalk()
{
    QFETCH(std::string, data);
    const std::string path = dir.filePath("f.hex").toStdString();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before readInPieces() opens it. Each row overwrites the same file.
    std::ofstream(path, std::ios::binary) << data;
    const std::vector<Line> whole = walkWhole(data);
    // 1 << 20 exceeds the longest row, 100 003 bytes, so the last size covers the whole file in
    // one piece.
    for (std::size_t piece : {1, 2, 3, 7, 64, 4096, 1 << 20}) {
        const std::vector<Line> got = readInPieces(path, piece);
        QVERIFY2(got == whole, qPrintable(QString("piece of %1 bytes").arg(piece)));
    }
}

void tst_hexfile::missingFile()
{
    core::HexFileReader r(dir.filePath("none.hex").toStdString());
    QVERIFY(!r.isOpen());
    QVERIFY(!r.error().empty());
    core::HexLine l;
    QVERIFY(!r.next(l));
    core::HexFileReader d(dir.path().toStdString()); // a folder is no file
    QVERIFY(!d.isOpen());
}

// A FIFO would block the open and the read for ever, a device may never end.
void tst_hexfile::refusesWhatIsNoFile_data() { fx::notAFileRows(); }

void tst_hexfile::refusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QByteArray path = QFile::encodeName(dir.filePath(kind));
    QVERIFY(fx::makeNotAFile(kind, path));
    core::HexFileReader r(path.toStdString());
    QVERIFY(!r.isOpen());
    // The reader and readRegularFile() below must give the same reason text for the same kind of
    // path.
    QCOMPARE(QString::fromStdString(r.error()), why);
    core::HexLine l;
    QVERIFY(!r.next(l));
    std::string data, error;
    QVERIFY(!platform::readRegularFile(path.toStdString(), data, &error));
    QCOMPARE(QString::fromStdString(error), why);
}

QTEST_APPLESS_MAIN(tst_hexfile)
#include "tst_hexfile.moc"
