#pragma once
// Paths that name no regular file, for the readers that must refuse them at once: a FIFO
// would block the open for a writer, a device may never end. Header only.
#include <QByteArray>
#include <QString>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace fx {

// The rows "FIFO", "folder", "device" with columns kind and why (the readers' reason).
inline void notAFileRows()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << "fifo"
                          << "a named pipe, not a file";
    QTest::newRow("folder") << "folder"
                            << "a folder, not a file";
    QTest::newRow("device") << "device"
                            << "a device, not a file";
}

// Makes path a thing of that kind; the device is a link to /dev/null, which a reader
// must refuse from its stat() alone.
inline bool makeNotAFile(const QString& kind, const QByteArray& path)
{
    if (kind == "fifo")
        return ::mkfifo(path.constData(), 0644) == 0;
    if (kind == "folder")
        return ::mkdir(path.constData(), 0755) == 0;
    return ::symlink("/dev/null", path.constData()) == 0;
}

} // namespace fx
