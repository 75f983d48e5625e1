/*
 * Reads a whole file into memory and cuts text into lines. The two functions are independent:
 * readRegularFile() delivers raw bytes, and textFileLines() decodes such bytes, unifies the line
 * ends and splits.
 */
#include "FileText.h"

#include "TextCodec.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readRegularFile(const QString& path, QByteArray* data, QString* error)
{
    const auto fail = [&](const QString& why) {
        *error = QStringLiteral("Cannot open the file \"%1\": %2.").arg(path, why);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    const QByteArray native = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
    // below can refuse it. That check uses the descriptor, so it concerns the very file that is
    // read.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(folder ? QStringLiteral("it is a folder")
                           : QStringLiteral("it is not a regular file"));
    }
    // Failures before this point leave the caller's data as it was; a read error later leaves the
    // part read so far.
    data->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close() may change errno.
            const int err = errno;
            ::close(fd);
            return fail(QString::fromLocal8Bit(std::strerror(err)));
        }
        if (n == 0)
            break;
        data->append(buf, n);
    }
    ::close(fd);
    return true;
}

QStringList textFileLines(const QByteArray& data)
{
    const std::string text = platform::utf8OrCp932(std::string_view(data.constData(), data.size()));
    QString all = QString::fromStdString(text);
    // Pairs go first; otherwise CR LF would become two line ends.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(u'\r', u'\n');
    if (all.endsWith(u'\n'))
        all.chop(1);
    // Splitting an empty string would give one empty line instead of none.
    if (all.isEmpty())
        return {};
    return all.split(u'\n');
}
