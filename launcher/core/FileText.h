#pragma once
// Files the menu reads whole: pictures and the driver explanation. Only regular files
// are read (a folder, a device or a FIFO is refused, without blocking), and a failure
// comes back as a sentence for the platform's error box.
#include <QByteArray>
#include <QString>
#include <QStringList>

bool readRegularFile(const QString& path, QByteArray* data, QString* error);

// The lines of an 8-bit text file (UTF-8 when valid, else code page 932); CR LF, LF and
// CR end lines, and a final line end adds no empty line.
QStringList textFileLines(const QByteArray& data);
