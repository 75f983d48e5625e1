/*
 * Checks how serial ports are listed and described by building a fake device tree in a temporary
 * folder and comparing the result with whole expected lines. The tree is built once in
 * initTestCase() and shared, so a test that altered it would upset the ones after it. What varies
 * is the ports folder under prog_: init() removes it before each test and portsFolderEntries()
 * fills it with links. Expected lines hold placeholders such as @dev, which at() swaps for the
 * real temporary paths.
 */
#include "PortInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Creates the parent folders first, so callers can name a deep path at once. A short write counts
// as failure; empty content writes 0 of 0 bytes and passes, which is how the fake device nodes are
// made.
bool putFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) &&
           f.write(content) == content.size();
}

// The target is stored as given and need not exist, so relative, dangling and looping links can be
// made. symlink() fails when the name is already taken.
bool link(const QString& target, const QString& at)
{
    return QDir().mkpath(QFileInfo(at).path()) &&
           ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

QStringList lines(const std::vector<platform::PortInfo>& ports)
{
    QStringList out;
    for (const auto& p : ports)
        out << QString::fromStdString(platform::portLine(p));
    return out;
}

} // namespace

// A fake sysfs and /dev in a temporary folder, shaped as the kernel lays them out for a CDC
// ACM device (the tty's device is the USB interface) and a USB serial converter (a port
// below the interface). Nothing of the machine's own devices is looked at.
class TestPortInfo : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString sys_, dev_, prog_;
    platform::DeviceRoots roots_;

    // Takes s by value because replace() edits in place. The folders are set in initTestCase(), so
    // it is of use only after that.
    QString at(QString s) const
    {
        return s.replace("@dev", dev_).replace("@sys", sys_).replace("@prog", prog_);
    }

    // A tty of the fake kernel: its /dev node, its class link, and the USB device above.
    void tty(const QString& name, const QString& usbDevice, const QString& below,
             const QMap<QString, QByteArray>& attributes)
    {
        QVERIFY(putFile(dev_ + "/" + name, {}));
        const QString usb = sys_ + "/devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice;
        const QString device = usb + "/" + below;
        QVERIFY(QDir().mkpath(device + "/tty/" + name));
        // Attributes go into the USB device's folder, not the one the class link points at. A
        // lookup has to climb to find them: one level from 1-2:1.2, two from 1-3:1.0/ttyUSB0.
        for (auto a = attributes.begin(); a != attributes.end(); ++a)
            QVERIFY(putFile(usb + "/" + a.key(), a.value()));
        QVERIFY(QDir().mkpath(sys_ + "/class/tty/" + name));
        // The target is relative to the link's own folder: from class/tty/ttyACM0, three steps up
        // end at sys_, where devices begins.
        QVERIFY(link("../../../devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice + "/" + below,
                     sys_ + "/class/tty/" + name + "/device"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        sys_ = root_.filePath("sys");
        dev_ = root_.filePath("dev");
        prog_ = root_.filePath("prog");
        roots_ = {sys_.toStdString(), dev_.toStdString()};
        QVERIFY(QDir().mkpath(prog_));

        // Values end in a newline, as in sysfs; the expected lines show them without it.
        tty("ttyACM0", "1-2", "1-2:1.2",
            {{"idVendor", "04d8\n"},
             {"idProduct", "00dd\n"},
             {"product", "MCP2221 USB-I2C/UART Combo\n"},
             {"serial", "0001234567\n"}});
        tty("ttyACM1", "1-4", "1-4:1.0", {{"idVendor", "1a86\n"}, {"idProduct", "55d4\n"}});
        // ESC, BEL, CR, LF and the two-byte U+009B are each expected as one question mark, and so
        // is the lone byte 0xff in the serial. The literal is split before 2J, and an A is written
        // as \x41, because a hex escape swallows any hex digits that follow it.
        tty("ttyUSB0", "1-3", "1-3:1.0/ttyUSB0",
            {{"idVendor", "0403\n"},
             {"idProduct", "6001\n"},
             {"product", "FT232R \x1b]0;owned\x07USB\r\nUART \xc2\x9b"
                         "2J\n"},
             {"serial", "A\xff\x41\n"}});
        // Unplugged half way through the listing: /dev still has the node, sysfs has lost it.
        QVERIFY(putFile(dev_ + "/ttyACM2", {}));
        tty("ttyACM3", "1-5", "1-5:1.0", {{"idVendor", "2341\n"}, {"idProduct", "0043\n"}});
        // The class link stays and now dangles, whereas ttyACM2 has no class entry at all. Both
        // still take up a COM number and are listed by path alone.
        QVERIFY(QDir(sys_ + "/devices/pci0000:00/0000:00:14.0/usb1/1-5").removeRecursively());
        // An attribute that cannot be read.
        tty("ttyACM4", "1-6", "1-6:1.0", {{"idVendor", "0483\n"}, {"idProduct", "5740\n"}});
        // A folder in place of the file makes the read fail even for root. The IDs must still be
        // shown.
        QVERIFY(QDir().mkpath(sys_ + "/devices/pci0000:00/0000:00:14.0/usb1/1-6/product"));
        // An on-board UART with its own sysfs entry: never a COM name.
        QVERIFY(putFile(dev_ + "/ttyS0", {}));
        QVERIFY(QDir().mkpath(sys_ + "/class/tty/ttyS0"));
        // Two steps up from serial/by-id lead to dev_, so this is a second name for ttyACM1.
        QVERIFY(link("../../ttyACM1", dev_ + "/serial/by-id/usb-1a86_USB_Serial-if00"));
    }

    // Runs before each test and each data row. Links are removed, not followed, so the COM8 link
    // to dev_ does not cost later tests their devices.
    void init() { QDir(prog_ + "/ports").removeRecursively(); }

    void usbDevicesInComOrder()
    {
        QCOMPARE(
            lines(platform::listPorts(prog_.toStdString(), roots_)),
            (QStringList{
                at("COM1  @dev/ttyACM0  04d8:00dd  MCP2221 USB-I2C/UART Combo  0001234567"),
                at("COM2  @dev/ttyACM1  @dev/serial/by-id/usb-1a86_USB_Serial-if00  1a86:55d4"),
                at("COM3  @dev/ttyACM2"),
                at("COM4  @dev/ttyACM3"),
                at("COM5  @dev/ttyACM4  0483:5740"),
                at("COM6  @dev/ttyUSB0  0403:6001  FT232R ?]0;owned?USB??UART ?2J  A?A"),
            }));
    }

    void portsFolderEntries()
    {
        // Here the entry's name gives the number, so gaps stay, and COM12 comes after COM9 by
        // number. COM8, COM100 and README are expected to be left out.
        const QString ports = prog_ + "/ports/";
        QVERIFY(link(at("@dev/ttyUSB0"), ports + "COM1"));
        QVERIFY(link(at("@dev/serial/by-id/usb-1a86_USB_Serial-if00"), ports + "COM2"));
        QVERIFY(link("COM5", ports + "COM3")); // a loop
        QVERIFY(link("COM3", ports + "COM5"));
        QVERIFY(link(at("@dev/ttyACM9"), ports + "COM7")); // unplugged, or a typing error
        QVERIFY(link(at("@dev"), ports + "COM8"));         // a folder
        QVERIFY(link(at("@dev/ttyACM0"), ports + "COM12"));
        QVERIFY(link(at("@dev/ttyACM0"), ports + "COM100"));
        QVERIFY(link(at("@dev/ttyACM0"), ports + "README"));
        // No link to follow, so the entry is listed under its own path.
        QVERIFY(putFile(ports + "COM9", "plain file"));

        QCOMPARE(
            lines(platform::listPorts(prog_.toStdString(), roots_)),
            (QStringList{
                at("COM1  @dev/ttyUSB0  0403:6001  FT232R ?]0;owned?USB??UART ?2J  A?A"),
                at("COM2  @dev/ttyACM1  @dev/serial/by-id/usb-1a86_USB_Serial-if00  1a86:55d4"),
                at("COM3  COM5  (broken link)"),
                at("COM5  COM3  (broken link)"),
                at("COM7  @dev/ttyACM9  (broken link)"),
                at("COM9  @prog/ports/COM9"),
                at("COM12  @dev/ttyACM0  04d8:00dd  MCP2221 USB-I2C/UART Combo  0001234567"),
            }));
    }

    void deviceDescription_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("description");
        QTest::newRow("ACM device")
            << "@dev/ttyACM0"
            << "@dev/ttyACM0  04d8:00dd  MCP2221 USB-I2C/UART Combo  0001234567";
        // The resolved device is shown without the by-id name, which listPorts() does add.
        QTest::newRow("through a link") << "@dev/serial/by-id/usb-1a86_USB_Serial-if00"
                                        << "@dev/ttyACM1  1a86:55d4";
        QTest::newRow("no sysfs entry") << "@dev/ttyACM2"
                                        << "@dev/ttyACM2";
        QTest::newRow("on-board UART") << "@dev/ttyS0"
                                       << "@dev/ttyS0";
        QTest::newRow("nothing there") << "@dev/ttyACM9"
                                       << "";
    }

    void deviceDescription()
    {
        QFETCH(QString, path);
        QFETCH(QString, description);
        QCOMPARE(
            QString::fromStdString(platform::deviceDescription(at(path).toStdString(), roots_)),
            at(description));
    }

    void rootsFromEnvironment()
    {
        qputenv("PLATFORM_SYSFS_ROOT", sys_.toLocal8Bit());
        qputenv("PLATFORM_DEV_ROOT", dev_.toLocal8Bit());
        const platform::DeviceRoots moved = platform::DeviceRoots::fromEnvironment();
        const auto listed = platform::listPorts(prog_.toStdString());
        // Both variables are reset before the first check, because a failing QCOMPARE leaves the
        // function at once and would let them leak into whatever runs next.
        qputenv("PLATFORM_SYSFS_ROOT", "");
        qunsetenv("PLATFORM_DEV_ROOT");
        const platform::DeviceRoots plain = platform::DeviceRoots::fromEnvironment();
        QCOMPARE(moved.sys, roots_.sys);
        QCOMPARE(moved.dev, roots_.dev);
        // Five ACM devices and one USB converter; ttyS0 does not count. This check also guards the
        // access to listed[0] below.
        QCOMPARE(listed.size(), std::size_t(6));
        QCOMPARE(listed[0].usb.serial, std::string("0001234567"));
        QCOMPARE(plain.sys, std::string("/sys"));
        QCOMPARE(plain.dev, std::string("/dev"));
    }
};

QTEST_GUILESS_MAIN(TestPortInfo)
#include "tst_portinfo.moc"
