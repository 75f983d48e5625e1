#pragma once
// Runs the platform helper program, if asked as a user without privileges: as `nobody`
// through setpriv when the tests run as root (who passes every file mode), as the test's
// own user otherwise. Where that cannot be done, unprivilegedUnavailable() says why.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helper {

struct Result {
    bool finished = false; // ran to its end, not killed
    int exitCode = -1;
    QByteArray out;
};

inline bool isRoot() { return ::geteuid() == 0; }

// A copy of the helper where any user may run it: the build folder may sit in root's
// home, which nobody else can enter.
inline QString publicHelper()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QString copy = dir.filePath("platform_helper");
        if (!dir.isValid() || !QFile::copy(PLATFORM_HELPER, copy) ||
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0 ||
            ::chmod(QFile::encodeName(copy).constData(), 0755) != 0)
            return QString();
        return copy;
    }();
    return path;
}

inline Result run(const QStringList& args, bool unprivileged,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (unprivileged && isRoot()) {
        const passwd* pw = ::getpwnam("nobody");
        if (!pw)
            return {};
        p.start(QStandardPaths::findExecutable("setpriv"),
                QStringList{"--reuid=" + QString::number(pw->pw_uid),
                            "--regid=" + QString::number(pw->pw_gid), "--clear-groups", "--",
                            publicHelper()} +
                    args);
    } else {
        p.start(PLATFORM_HELPER, args);
    }
    Result r;
    if (!p.waitForFinished(60000))
        return r;
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().trimmed();
    return r;
}

// Empty when run(..., true) gives a process that file modes bind; else the reason.
inline QString unprivilegedUnavailable()
{
    static const QString reason = [] {
        if (!isRoot())
            return QString();
        if (!::getpwnam("nobody"))
            return QString("running as root and there is no user nobody");
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            return QString("running as root and setpriv (util-linux) is not installed");
        if (publicHelper().isEmpty())
            return QString("cannot copy the helper program where nobody may run it");
        const Result r = run({"uid"}, true);
        if (!r.finished || r.exitCode != 0 || r.out == "0")
            return QString("setpriv cannot switch to the user nobody here: ") +
                   QString::fromLocal8Bit(r.out);
        return QString();
    }();
    return reason;
}

// Lets the helper's user into a test folder (a temporary folder is private to its owner).
inline bool openTo(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Makes a test file the helper's user's own, as a file that user made would be.
inline bool giveToHelperUser(const QString& path)
{
    if (!isRoot())
        return true;
    const passwd* pw = ::getpwnam("nobody");
    return pw && ::lchown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

} // namespace helper

#define SKIP_UNLESS_UNPRIVILEGED()                                                                 \
    do {                                                                                           \
        if (const QString why = helper::unprivilegedUnavailable(); !why.isEmpty())                 \
            QSKIP(qPrintable(why));                                                                \
    } while (false)
