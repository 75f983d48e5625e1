#include "SerialDevice.h"
#include "Unprivileged.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using platform::LineSettings;
using platform::OpenError;
using platform::Parity;

Q_DECLARE_METATYPE(platform::Parity)
Q_DECLARE_METATYPE(platform::OpenError)

namespace {

constexpr int kWaitMs = 10000; // upper bound only; a working pty answers at once

// The other end of the line: a pseudo-terminal master, the slave path stands for the port.
struct Pty {
    int master = -1;
    std::string slave;

    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            if (const char* name = ::ptsname(master))
                slave = name;
    }
    ~Pty() { hangUp(); }
    bool ok() const { return master >= 0 && !slave.empty(); }
    void hangUp()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    bool send(const QByteArray& data) const
    {
        return ::write(master, data.constData(), size_t(data.size())) == data.size();
    }

    // Collects n bytes from the master, or what came before the deadline.
    QByteArray receive(qsizetype n) const
    {
        QByteArray got;
        QDeadlineTimer deadline(kWaitMs);
        char buf[4096];
        while (got.size() < n && !deadline.hasExpired()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            const ssize_t r = ::read(master, buf, sizeof buf);
            if (r <= 0)
                break;
            got.append(buf, r);
        }
        return got;
    }
};

bool waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kWaitMs) == 1;
}

QByteArray allByteValues()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

LineSettings line(int baud, int dataBits = 8, bool twoStop = false, Parity parity = Parity::None,
                  bool rts = false)
{
    LineSettings s;
    s.baudRate = baud;
    s.dataBits = dataBits;
    s.twoStopBits = twoStop;
    s.parity = parity;
    s.rts = rts;
    return s;
}

#if defined(__linux__) && defined(TCGETS2)
// Only to read back what openSerial stored; same layout as the kernel's termios2.
struct Termios2 {
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
#endif

} // namespace

class TestSerialDevice : public QObject {
    Q_OBJECT

private slots:
    // Every byte value crosses unchanged both ways: catches CR/LF translation, XON/XOFF
    // eaten by IXON, signal characters and 7-bit stripping.
    void bytesPassUnchanged()
    {
        Pty pty;
        QVERIFY(pty.ok());
        OpenError err = OpenError::Other;
        auto dev = platform::openSerial(pty.slave, line(115200), &err);
        QVERIFY(dev);
        QCOMPARE(err, OpenError::None);
        QVERIFY(!dev->status().anyError());

        const QByteArray all = allByteValues();
        QVERIFY(dev->write(std::string_view(all.constData(), size_t(all.size()))));
        QCOMPARE(pty.receive(all.size()), all);

        QByteArray reversed = all;
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(pty.send(reversed));
        QVERIFY(waitReadable(dev->fd()));
        const platform::LineStatus st = dev->status();
        QVERIFY(st.ok);
        QVERIFY(!st.anyError()); // pseudo-terminals count no line errors
        QCOMPARE(st.waiting, size_t(256));
        std::uint8_t buf[512];
        QCOMPARE(dev->read(buf, sizeof buf), ssize_t(256));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buf), 256), reversed);

        QCOMPARE(dev->status().waiting, size_t(0));
        // Nothing waiting: read returns at once instead of blocking.
        errno = 0;
        QCOMPARE(dev->read(buf, sizeof buf), ssize_t(-1));
        QCOMPARE(errno, EAGAIN);
        QVERIFY(dev->write("")); // an empty text is a write of nothing, not a failure
    }

    // More than the pseudo-terminal buffers hold: write() has to wait for the line.
    void largeWriteWaitsForLine()
    {
        Pty pty;
        QVERIFY(pty.ok());
        auto dev = platform::openSerial(pty.slave, line(9600));
        QVERIFY(dev);
        QByteArray block(256 * 1024, '\0');
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char((i * 7) % 251);
        bool written = false;
        std::thread writer([&] {
            written = dev->write(std::string_view(block.constData(), size_t(block.size())));
        });
        const QByteArray got = pty.receive(block.size());
        writer.join();
        QVERIFY(written);
        QCOMPARE(got.size(), block.size());
        QVERIFY(got == block);
    }

    void lineSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<bool>("twoStop");
        QTest::addColumn<Parity>("parity");
        QTest::addColumn<bool>("rts");
        QTest::addColumn<int>("speedConstant"); // 0: no Bxxx, set through termios2

        QTest::newRow("9600 8N1") << 9600 << 8 << false << Parity::None << false << int(B9600);
        QTest::newRow("115200 7E2 RTS")
            << 115200 << 7 << true << Parity::Even << true << int(B115200);
        QTest::newRow("1200 8O1") << 1200 << 8 << false << Parity::Odd << false << int(B1200);
        QTest::newRow("57600 7N2") << 57600 << 7 << true << Parity::None << false << int(B57600);
        QTest::newRow("56000 8N1") << 56000 << 8 << false << Parity::None << false << 0;
        QTest::newRow("76800 8E1 RTS") << 76800 << 8 << false << Parity::Even << true << 0;
    }

    void lineSettings()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(bool, twoStop);
        QFETCH(Parity, parity);
        QFETCH(bool, rts);
        QFETCH(int, speedConstant);
        QVERIFY(platform::isSupportedBaud(baud));

        Pty pty;
        QVERIFY(pty.ok());
        OpenError err = OpenError::None;
        // A pseudo-terminal has no modem lines: asking for RTS must not fail the open.
        auto dev =
            platform::openSerial(pty.slave, line(baud, dataBits, twoStop, parity, rts), &err);
        QVERIFY2(dev, platform::openErrorText(err));

        termios t{};
        QCOMPARE(::tcgetattr(dev->fd(), &t), 0);
        // Linux pseudo-terminals force 8 bits without parity (characterFormat covers those);
        // the stop bits are kept.
        QCOMPARE((t.c_cflag & CSTOPB) != 0, twoStop);
        QCOMPARE(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
        QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), tcflag_t(0));
        QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));

        // A pseudo-terminal ignores the speed but keeps what was stored, which is what can
        // be checked here; a real UART would also run at it.
        if (speedConstant != 0) {
            QCOMPARE(int(::cfgetospeed(&t)), speedConstant);
            QCOMPARE(int(::cfgetispeed(&t)), speedConstant);
        } else {
#if defined(__linux__) && defined(TCGETS2)
            Termios2 t2{};
            QCOMPARE(::ioctl(dev->fd(), _IOR('T', 0x2A, Termios2), &t2), 0);
            QCOMPARE(int(t2.c_ospeed), baud);
            QCOMPARE(int(t2.c_ispeed), baud);
#else
            QSKIP("no termios2 on this system");
#endif
        }
    }

    void characterFormat_data()
    {
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<bool>("twoStop");
        QTest::addColumn<Parity>("parity");
        QTest::addColumn<uint>("expected");
        QTest::newRow("8N1") << 8 << false << Parity::None << uint(CS8);
        QTest::newRow("7E2") << 7 << true << Parity::Even << uint(CS7 | CSTOPB | PARENB);
        QTest::newRow("8O1") << 8 << false << Parity::Odd << uint(CS8 | PARENB | PARODD);
        QTest::newRow("7O2") << 7 << true << Parity::Odd << uint(CS7 | CSTOPB | PARENB | PARODD);
        QTest::newRow("other than 8 is 7") << 5 << false << Parity::None << uint(CS7);
    }

    void characterFormat()
    {
        QFETCH(int, dataBits);
        QFETCH(bool, twoStop);
        QFETCH(Parity, parity);
        QFETCH(uint, expected);
        QCOMPARE(platform::detail::characterFormatFlags(line(9600, dataBits, twoStop, parity)),
                 expected);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("baud");
        QTest::addColumn<OpenError>("expected");
        QTest::newRow("missing device") << QString("missing") << 9600 << OpenError::NotFound;
        QTest::newRow("empty path") << QString("empty") << 9600 << OpenError::NotFound;
        QTest::newRow("not a terminal") << QString("file") << 9600 << OpenError::NotTerminal;
        QTest::newRow("speed not offered") << QString("pty") << 300 << OpenError::Config;
        QTest::newRow("speed above the list") << QString("pty") << 230400 << OpenError::Config;
    }

    void openFailures()
    {
        QFETCH(QString, what);
        QFETCH(int, baud);
        QFETCH(OpenError, expected);
        QTemporaryDir dir;
        Pty pty;
        QVERIFY(pty.ok());
        std::string path;
        if (what == "missing")
            path = dir.filePath("ttyACM0").toStdString();
        else if (what == "file") {
            path = dir.filePath("plain").toStdString();
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (what == "pty")
            path = pty.slave;
        QVERIFY(!platform::isSupportedBaud(baud) || baud == 9600);

        OpenError err = OpenError::None;
        QVERIFY(!platform::openSerial(path, line(baud), &err));
        QCOMPARE(err, expected);
        QVERIFY(*platform::openErrorText(err));
        if (what == "pty") // the failed open released the port
            QVERIFY(platform::openSerial(path, line(9600)));
    }

    // A port whose mode shuts the user out is named as such, not as missing or busy. Run as
    // nobody, since root opens any device; the open port is the control.
    void permissionDeniedIsNamed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("mode denies the user")
            << 0000
            << "error " + QByteArray::number(int(OpenError::Access)) + ": Permission denied";
        QTest::newRow("mode lets everyone in") << 0666 << QByteArray("opened");
    }

    void permissionDeniedIsNamed()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, expected);
        SKIP_UNLESS_UNPRIVILEGED();
        Pty pty;
        QVERIFY(pty.ok());
        QCOMPARE(::chmod(pty.slave.c_str(), mode_t(mode)), 0);
        const helper::Result r = helper::run({"open", QString::fromStdString(pty.slave)}, true);
        QVERIFY(r.finished);
        QCOMPARE(r.out, expected);
        QCOMPARE(r.exitCode, expected == "opened" ? 0 : 1);
    }

    // Exclusive access also for root (who passes TIOCEXCL): the second opener gets Busy and
    // leaves the first one's line settings alone.
    void secondOpenIsBusy()
    {
        Pty pty;
        QVERIFY(pty.ok());
        auto first = platform::openSerial(pty.slave, line(19200, 7, true, Parity::Even));
        QVERIFY(first);
        termios before{};
        QCOMPARE(::tcgetattr(first->fd(), &before), 0);

        OpenError err = OpenError::None;
        QVERIFY(!platform::openSerial(pty.slave, line(9600), &err));
        QCOMPARE(err, OpenError::Busy);

        termios after{};
        QCOMPARE(::tcgetattr(first->fd(), &after), 0);
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(::cfgetospeed(&after), speed_t(B19200));
        QVERIFY(first->write("still mine"));
        QCOMPARE(pty.receive(10), QByteArray("still mine"));

        first->dropModemLines(); // no modem lines on a pty: quietly nothing
        first->close();
        QCOMPARE(first->fd(), -1);
        QVERIFY(!first->write("x"));
        QVERIFY(first->status().lost());
        auto again = platform::openSerial(pty.slave, line(9600), &err);
        QVERIFY2(again, platform::openErrorText(err));
    }

    void hangUpIsLost()
    {
        Pty pty;
        QVERIFY(pty.ok());
        auto dev = platform::openSerial(pty.slave, line(115200));
        QVERIFY(dev);
        QVERIFY(!dev->status().lost());
        pty.hangUp();
        const platform::LineStatus st = dev->status();
        QVERIFY(st.lost());
        QVERIFY(st.hangup);
        std::uint8_t buf[16];
        QCOMPARE(dev->read(buf, sizeof buf), ssize_t(0));
        QVERIFY(!dev->write("Ver\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSerialDevice)
#include "tst_serialdevice.moc"
