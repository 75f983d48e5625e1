#include "PortNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates an empty file, but no folders: the parent must exist already.
bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// A fake /dev and a program folder in a temporary folder; nothing of the machine's own
// devices is looked at.
class TestPortNames : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString dev_, prog_;

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        dev_ = root_.filePath("dev");
        prog_ = root_.filePath("prog");
        QVERIFY(QDir().mkpath(dev_));
        QVERIFY(QDir().mkpath(prog_));
        // Not USB serial devices, each for its own reason: an on-board UART, no number,
        // a suffix that is no number.
        for (const char* name : {"ttyACM0", "ttyACM10", "ttyACM2", "ttyUSB0", "ttyS0", "ttyUSB",
                                 "ttyACMx", "ttyUSB1a", "tty0"})
            QVERIFY(touch(dev_ + "/" + name));
    }

    // A ports folder left by an earlier row would make the next ones resolve into it rather than
    // to the USB devices. This clears a folder only; a plain file named ports stays.
    void init() { QDir(prog_ + "/ports").removeRecursively(); }

    void usbDevicesInComOrder()
    {
        const auto devices = platform::usbSerialDevices(dev_.toStdString());
        const std::string d = dev_.toStdString() + "/";
        // Numbers are compared as numbers within each kind, so ttyACM2 comes before ttyACM10,
        // which text order would reverse. ACM devices precede all USB ones.
        QCOMPARE(devices, (std::vector<std::string>{d + "ttyACM0", d + "ttyACM2", d + "ttyACM10",
                                                    d + "ttyUSB0"}));
        // A missing device folder gives an empty list, not an error.
        QVERIFY(platform::usbSerialDevices(root_.filePath("nodev").toStdString()).empty());
    }

    void resolve_data()
    {
        QTest::addColumn<bool>("portsFolder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // "@dev/" and "@prog/" stand for the folders

        QTest::newRow("COM1 is the first ACM") << false << "COM1"
                                               << "@dev/ttyACM0";
        QTest::newRow("numeric, not text order") << false << "COM2"
                                                 << "@dev/ttyACM2";
        QTest::newRow("ACM10 after ACM2") << false << "COM3"
                                          << "@dev/ttyACM10";
        QTest::newRow("USB after all ACM") << false << "COM4"
                                           << "@dev/ttyUSB0";
        // Four devices qualify, so COM4 is the last number in use.
        QTest::newRow("more COM than devices") << false << "COM5"
                                               << "";
        QTest::newRow("COM99 without device") << false << "COM99"
                                              << "";
        QTest::newRow("COM0") << false << "COM0"
                              << "";
        QTest::newRow("COM100") << false << "COM100"
                                << "";
        QTest::newRow("leading zero") << false << "COM01"
                                      << "";
        QTest::newRow("COM alone") << false << "COM"
                                   << "";
        QTest::newRow("trailing text") << false << "COM1x"
                                       << "";
        QTest::newRow("lower case") << false << "com1"
                                    << "";
        QTest::newRow("device name without path") << false << "ttyACM0"
                                                  << "";
        QTest::newRow("empty") << false << ""
                               << "";
        QTest::newRow("path kept") << false << "/dev/ttyS0"
                                   << "/dev/ttyS0";
        // A slash anywhere makes the name a path, which is returned as it stands, even if it ends
        // in a COM name.
        QTest::newRow("relative path kept") << false << "sub/COM1"
                                            << "sub/COM1";

        QTest::newRow("ports folder entry") << true << "COM2"
                                            << "@prog/ports/COM2";
        // Only COM2 is created in the folder, yet the path for COM7 is returned: the entry is not
        // looked for, and there is no fallback to the USB devices.
        QTest::newRow("ports folder, entry missing") << true << "COM7"
                                                     << "@prog/ports/COM7";
        // The folder does not widen the range of accepted names.
        QTest::newRow("ports folder, COM100") << true << "COM100"
                                              << "";
        QTest::newRow("ports folder, lower case") << true << "com2"
                                                  << "";
        QTest::newRow("ports folder, path kept") << true << "/dev/ttyUSB0"
                                                 << "/dev/ttyUSB0";
    }

    void resolve()
    {
        QFETCH(bool, portsFolder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        if (portsFolder) {
            QVERIFY(QDir().mkpath(prog_ + "/ports"));
            QVERIFY(touch(prog_ + "/ports/COM2"));
        }
        // Only the placeholders are expanded, so a real path such as /dev/ttyS0 is expected back
        // unchanged.
        expected.replace("@dev/", dev_ + "/").replace("@prog/", prog_ + "/");
        const std::string got =
            platform::resolvePortName(name.toStdString(), prog_.toStdString(), dev_.toStdString());
        QCOMPARE(QString::fromStdString(got), expected);
    }

    // A file named "ports" is no folder of links: the USB devices stay in use.
    void portsFileIsNoFolder()
    {
        QVERIFY(touch(prog_ + "/ports"));
        const std::string got =
            platform::resolvePortName("COM1", prog_.toStdString(), dev_.toStdString());
        // Removed before the check, since a failing QCOMPARE returns at once and init() would not
        // delete a plain file. The next test would then start with it in place.
        QFile::remove(prog_ + "/ports");
        QCOMPARE(QString::fromStdString(got), dev_ + "/ttyACM0");
    }

    void onlyOnBoardUarts()
    {
        // A device folder of its own, because the shared one holds USB devices that COM1 would
        // resolve to. On-board UARTs must not fill in for them.
        QTemporaryDir dev;
        QVERIFY(touch(dev.filePath("ttyS0")) && touch(dev.filePath("ttyS1")));
        QCOMPARE(platform::resolvePortName("COM1", prog_.toStdString(), dev.path().toStdString()),
                 std::string());
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
