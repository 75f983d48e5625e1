#include "PortAccess.h"
#include "SerialDevice.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The port under test: a pseudo-terminal slave, its master kept open by the test.
struct Pty {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string slave;
    // The slave can be opened only after grantpt and unlockpt. If any step fails, slave stays
    // empty, and tests that open the port check for that first. The name is copied because ptsname
    // returns a buffer that its next call may overwrite.
    Pty()
    {
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            if (const char* name = ::ptsname(master))
                slave = name;
    }
    // The master must stay open as long as the port is in use, since closing it hangs up the
    // slave.
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

// Reports failure as a result instead of checking it here, so that a QVERIFY at the call ends the
// test itself. Existing content is replaced.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The other form of lock file: the PID as four raw bytes in the machine's own byte order.
QByteArray binaryPid(qint64 pid)
{
    const std::int32_t v = std::int32_t(pid);
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

// The name for the real user ID, or empty if the user database has no entry for it.
QString userName()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

class TestPortAccess : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The folder for the fake LCK.. files and the one for by-id links. Both live in dir_, which is
    // shared by all tests of this class.
    QString locks_, byId_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        locks_ = dir_.filePath("lock");
        QVERIFY(QDir().mkpath(locks_));
        byId_ = dir_.filePath("dev/serial/by-id");
        QVERIFY(QDir().mkpath(byId_));
        // The by-id links are then looked up under this folder instead of /dev. Of the two lock
        // folders set next, the first is never created, so the search has to go on past a missing
        // one.
        qputenv("PLATFORM_DEV_ROOT", dir_.filePath("dev").toLocal8Bit());
        // Only the fake lock folders count, never the machine's own.
        qputenv("PLATFORM_LOCK_DIRS", (dir_.filePath("none") + ":" + locks_).toLocal8Bit());
        // A holder by the name minicom shows in /proc/PID/comm.
        QVERIFY(QFile::copy("/bin/sleep", dir_.filePath("minicom")));
    }

    // Pseudo-terminal names are reused, so a lock file left by one row could block the port of the
    // next.
    void init()
    {
        for (const QString& f : QDir(locks_).entryList(QDir::Files))
            QVERIFY(QFile::remove(locks_ + "/" + f));
    }

    void busyPortNamesHolder_data()
    {
        QTest::addColumn<QString>("holder");   // minicom, ended, or the helper's hold mode
        QTest::addColumn<QString>("lockFile"); // "": none; ascii/binary: of the device or link
        QTest::addColumn<bool>("viaLink");     // open the port through a link named ttyACM0
        QTest::addColumn<QString>("lockName"); // "": the port's own; else a by-id link's
        QTest::addColumn<QString>("holderName");
        QTest::newRow("live lock file, ASCII PID") << "minicom"
                                                   << "ascii" << false << ""
                                                   << "minicom";
        QTest::newRow("live lock file, binary PID") << "minicom"
                                                    << "binary" << false << ""
                                                    << "minicom";
        QTest::newRow("live lock file of the link's name") << "minicom"
                                                           << "ascii" << true << ""
                                                           << "minicom";
        QTest::newRow("live lock file of a by-id name")
            << "minicom"
            << "ascii" << false << "usb-Maker_Board_0001-if01"
            << "minicom";
        // An empty holderName means that the port is expected to open.
        QTest::newRow("stale lock file") << "ended"
                                         << "ascii" << false << ""
                                         << "";
        QTest::newRow("held with flock") << "flock"
                                         << "" << false << ""
                                         << "platform_helper";
        // TIOCEXCL leaves no lock file and no flock behind, so the holder has to be found in
        // another way.
        QTest::newRow("held with TIOCEXCL only") << "excl"
                                                 << "" << false << ""
                                                 << "platform_helper";
        // The holder has the slave open by its own name while the test comes in through a link.
        // They must be recognised as the same device although the paths differ.
        QTest::newRow("held by a second terminal") << "serial"
                                                   << "" << true << ""
                                                   << "platform_helper";
    }

    // A port someone holds is refused before anything is written to it, and the refusal
    // names who holds it; a lock whose process is gone blocks nothing.
    void busyPortNamesHolder()
    {
        QFETCH(QString, holder);
        QFETCH(QString, lockFile);
        QFETCH(bool, viaLink);
        QFETCH(QString, lockName);
        QFETCH(QString, holderName);
        // Declared ahead of the process and the device handle, so it is destroyed after them and
        // the master outlives both.
        Pty pty;
        QVERIFY(!pty.slave.empty());
        const QString slave = QString::fromStdString(pty.slave);
        QString port = slave;
        if (viaLink) {
            port = dir_.filePath("ttyACM0");
            // dir_ lasts for the whole run, so the link of an earlier row may still be there,
            // pointing at an old terminal.
            QFile::remove(port);
            QVERIFY(QFile::link(slave, port));
        }

        QProcess other;
        if (holder == "minicom" || holder == "ended") {
            // The argument makes the copy of sleep wait 1000 seconds, long enough to outlast the
            // test; true ignores it and ends at once.
            other.start(holder == "minicom" ? dir_.filePath("minicom") : "/bin/true", {"1000"});
            QVERIFY(other.waitForStarted());
        } else {
            other.start(PLATFORM_HELPER, {"hold", holder, slave});
            // The port may be tried only once the helper has it. Its line "held" marks that
            // moment; without the wait the test would race against it.
            QVERIFY(other.waitForReadyRead(30000));
            QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
        }
        // Must be read before waiting for the end, because QProcess reports 0 once the process has
        // finished.
        const qint64 pid = other.processId();
        // Waiting also collects the exit status. Until then the ended process would remain as a
        // zombie and its PID would still exist.
        if (holder == "ended")
            QVERIFY(other.waitForFinished());
        if (!lockFile.isEmpty()) {
            // The lock file is named after the last part of the path: for /dev/pts/5 it is LCK..5.
            QString name = QFileInfo(port).fileName();
            if (!lockName.isEmpty()) {
                name = lockName;
                QFile::remove(byId_ + "/" + name);
                QVERIFY(QFile::link(slave, byId_ + "/" + name));
            }
            // The ASCII form is the PID padded on the left to ten characters plus a newline: 1234
            // becomes six blanks, the four digits and LF.
            const QByteArray content = lockFile == "binary"
                                           ? binaryPid(pid)
                                           : QByteArray::number(pid).rightJustified(10) + "\n";
            QVERIFY(writeFile(locks_ + "/LCK.." + name, content));
        }

        platform::OpenError err = platform::OpenError::None;
        auto dev = platform::openSerial(port.toStdString(), {}, &err);
        // Asked for in every row, but compared only where a holder is expected.
        const QString text = QString::fromStdString(platform::busyText(port.toStdString()));
        if (holderName.isEmpty()) {
            QVERIFY2(dev, platform::openErrorText(err));
            QVERIFY(!platform::uucpLockHolder(port.toStdString()));
        } else {
            QVERIFY(!dev);
            QCOMPARE(err, platform::OpenError::Busy);
            QCOMPARE(text,
                     "Busy: " + port + " (" + holderName + ", PID " + QString::number(pid) + ")");
        }
        // Gives back the port where the open succeeded, so that the last open of the test does not
        // meet the test's own handle.
        dev.reset();

        if (holder == "minicom")
            other.kill();
        else
            other.closeWriteChannel(); // the helper lets go of the port and ends
        // The state is tested first because waitForFinished returns false for a process that has
        // already ended, as in the stale row.
        QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished());
        // The holder gone, the port opens again: nothing of the refusal stays behind.
        QVERIFY2(platform::openSerial(port.toStdString(), {}, &err), platform::openErrorText(err));
    }

    void lockFileContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("words") << QByteArray("minicom\n");
        // 0 is no PID of a process: kill() takes it as the caller's own process group, so a plain
        // existence test would find it alive.
        QTest::newRow("PID 0") << QByteArray("         0\n");
        // A negative number given to kill() means a process group, so it must not be accepted as a
        // holder either.
        QTest::newRow("negative binary") << binaryPid(-5);
        // Two bytes are neither decimal digits nor a complete four-byte PID.
        QTest::newRow("short binary") << QByteArray("\x01\x02", 2);
    }

    // A lock file that names no process blocks nothing.
    void lockFileContent()
    {
        QFETCH(QByteArray, content);
        Pty pty;
        QVERIFY(!pty.slave.empty());
        const QString name = QFileInfo(QString::fromStdString(pty.slave)).fileName();
        QVERIFY(writeFile(locks_ + "/LCK.." + name, content));
        QVERIFY(!platform::uucpLockHolder(pty.slave));
        // The returned handle is dropped at the end of this statement, so the port is free again
        // when busyText is asked below.
        QVERIFY(platform::openSerial(pty.slave, {}));
        // With no holder found, the text ends after the port name, without the part in brackets.
        QCOMPARE(platform::busyText(pty.slave), "Busy: " + pty.slave);
    }

    // The list is built anew on each call, which is why changes to the variable take effect at
    // once. The saved value is put back for the tests that rely on the fake folder.
    void lockDirsFromEnvironment()
    {
        const QByteArray saved = qgetenv("PLATFORM_LOCK_DIRS");
        qunsetenv("PLATFORM_LOCK_DIRS");
        QCOMPARE(platform::lockDirs(), (std::vector<std::string>{"/run/lock", "/var/lock"}));
        // The empty entry between the two colons is dropped instead of being taken as a folder.
        qputenv("PLATFORM_LOCK_DIRS", "/a::/b");
        QCOMPARE(platform::lockDirs(), (std::vector<std::string>{"/a", "/b"}));
        qputenv("PLATFORM_LOCK_DIRS", saved);
    }

    void groupHint_data()
    {
        QTest::addColumn<QString>("groupLine"); // @user, @gid replaced
        QTest::addColumn<bool>("sessionGid");   // the gid is this process's own
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("hint");
        QTest::newRow("not a member") << "uucp:x:@gid:someone" << false << "uucp"
                                      << "Add your user to the group uucp and log in again";
        // The group file already names the user, but a running session keeps the groups it was
        // started with. The advice is therefore to log in again, not to join.
        QTest::newRow("member since this session began")
            << "dialout:x:@gid:someone,@user" << false << "dialout"
            << "Log in again: this session started before your user joined the group dialout";
        // The session already carries the group, so there is nothing to advise.
        QTest::newRow("session has it") << "tty:x:@gid:" << true << "tty"
                                        << "";
        // Without a name for the group, its number is used in both the result and the advice.
        QTest::newRow("group file does not name it") << "" << false << "@gid"
                                                     << "Add your user to the group @gid and "
                                                        "log in again";
    }

    void groupHint()
    {
        QFETCH(QString, groupLine);
        QFETCH(bool, sessionGid);
        QFETCH(QString, group);
        QFETCH(QString, hint);
        // A gid nobody has: the session cannot carry it, the file alone names it.
        const gid_t gid = sessionGid ? ::getegid() : gid_t(64999);
        QVERIFY(sessionGid || !::getgrgid(gid));
        // The same replacement serves the file, the expected group and the expected hint, so they
        // agree on the user name and the number.
        const auto fill = [&](QString s) {
            return s.replace("@user", userName()).replace("@gid", QString::number(gid));
        };
        const QString file = dir_.filePath("group");
        // Two lines come before the one that counts: a group that has the user but another number,
        // and a line without fields. Neither may be taken for the wanted group or stop the search.
        QVERIFY(writeFile(file,
                          fill("other:x:64998:@user\nbroken line\n" + groupLine + "\n").toUtf8()));
        const platform::GroupAccess a = platform::groupAccess(gid, file.toStdString());
        QCOMPARE(QString::fromStdString(a.group), fill(group));
        QCOMPARE(a.inSession, sessionGid);
        QCOMPARE(QString::fromStdString(platform::permissionHint(a)), fill(hint));
    }

    // The group is the device's own, not a guess; a mode that shuts the group out
    // asks for no group.
    void deviceGroupIsRead_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("groupMayOpen");
        QTest::newRow("crw-rw----") << 0660 << true;
        // Reading alone is not enough: a port is opened for reading and writing, so joining the
        // group would not help.
        QTest::newRow("crw-r-----") << 0640 << false;
        QTest::newRow("c---------") << 0000 << false;
    }

    void deviceGroupIsRead()
    {
        QFETCH(int, mode);
        QFETCH(bool, groupMayOpen);
        // A regular file is enough here, as only its group and mode are looked at.
        const QString device = dir_.filePath("ttyFake");
        QVERIFY(writeFile(device, {}));
        QCOMPARE(::chmod(QFile::encodeName(device).constData(), mode_t(mode)), 0);
        const QString file = dir_.filePath("group");
        // A new file gets the effective group of the process, so naming that number dialout makes
        // the lookup return this name and a session that has the group.
        QVERIFY(writeFile(file, "dialout:x:" + QByteArray::number(::getegid()) + ":\n"));
        platform::GroupAccess a =
            platform::deviceGroupAccess(device.toStdString(), file.toStdString());
        QCOMPARE(a.group, std::string("dialout"));
        QVERIFY(a.inSession);
        QCOMPARE(a.groupMayOpen, groupMayOpen);
        // Being in the group would suppress the hint in every row. With that cleared, the hint
        // depends on groupMayOpen alone.
        a.inSession = false; // as for a user outside the group
        QCOMPARE(platform::permissionHint(a).empty(), !groupMayOpen);
        // A device that does not exist gives an empty group name.
        QCOMPARE(platform::deviceGroupAccess(dir_.filePath("gone").toStdString()).group,
                 std::string());
    }
};

QTEST_GUILESS_MAIN(TestPortAccess)
#include "tst_portaccess.moc"
