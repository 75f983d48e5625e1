#include "PictureFile.h"

#include "FileText.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

namespace {

unsigned byteAt(const QByteArray& d, qsizetype i) { return static_cast<unsigned char>(d[i]); }

quint32 le(const QByteArray& d, qsizetype at, int size)
{
    quint32 v = 0;
    for (int k = size - 1; k >= 0; --k)
        v = v << 8 | byteAt(d, at + k);
    return v;
}

// The decoders fill what a cut file lacks with black or grey and call it a picture; the
// file's own structure tells whether all of it is there.

// An uncompressed bitmap holds every row its header promises.
bool bmpComplete(const QByteArray& d)
{
    if (d.size() < 26)
        return false;
    const qint64 offset = le(d, 10, 4);
    const quint32 header = le(d, 14, 4);
    qint64 width, height;
    quint32 bits, compression = 0;
    if (header == 12) { // the old core header
        width = qint16(le(d, 18, 2));
        height = qint16(le(d, 20, 2));
        bits = le(d, 24, 2);
    } else {
        if (d.size() < 38)
            return false;
        width = qint32(le(d, 18, 4));
        height = qint32(le(d, 22, 4));
        bits = le(d, 28, 2);
        compression = le(d, 30, 4);
    }
    qint64 size;
    if (compression == 0 || compression == 3 || compression == 6) // plain and bit fields
        size = (qAbs(width) * bits + 31) / 32 * 4 * qAbs(height);
    else if (compression == 1 || compression == 2) // run lengths: the header's own size
        size = le(d, 34, 4);
    else
        return true; // the decoder judges the rest
    return offset + size <= d.size();
}

// A JPEG ends in its end-of-image marker after the last scan's data.
bool jpegComplete(const QByteArray& d)
{
    const qsizetype n = d.size();
    if (n < 4 || byteAt(d, 0) != 0xFF || byteAt(d, 1) != 0xD8)
        return false;
    qsizetype i = 2;
    while (i < n) {
        if (byteAt(d, i) != 0xFF)
            return false;
        while (i < n && byteAt(d, i) == 0xFF) // fill bytes
            ++i;
        if (i >= n)
            return false;
        const unsigned marker = byteAt(d, i++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 2 > n)
            return false;
        const qsizetype length = qsizetype(byteAt(d, i) << 8 | byteAt(d, i + 1));
        if (length < 2 || i + length > n)
            return false;
        i += length;
        if (marker == 0xDA) { // scan data runs to the next marker but a stuffed or restart one
            while (i + 1 < n && !(byteAt(d, i) == 0xFF && byteAt(d, i + 1) != 0x00 &&
                                  (byteAt(d, i + 1) < 0xD0 || byteAt(d, i + 1) > 0xD7)))
                ++i;
            if (i + 1 >= n)
                return false;
        }
    }
    return false;
}

} // namespace

bool loadPicture(const QString& path, QImage* picture, QString* error)
{
    // Windows metafiles (wmf, emf) have no reader here and fail like any unknown kind.
    static const char* const kFormats[][2] = {
        {"bmp", "bmp"}, {"ico", "ico"}, {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"png", "png"}};
    const QString ext = QFileInfo(path).suffix().toLower();
    const char* format = nullptr;
    for (const auto& f : kFormats)
        if (ext == QLatin1String(f[0]))
            format = f[1];
    if (!format) {
        *error = QStringLiteral("The picture \"%1\" cannot be loaded: there is no picture "
                                "format for the extension \"%2\".")
                     .arg(path, ext.isEmpty() ? QString() : u'.' + ext);
        return false;
    }
    QByteArray data;
    if (!readRegularFile(path, &data, error))
        return false;
    const QByteArray kind(format);
    if ((kind == "bmp" && !bmpComplete(data)) || (kind == "jpeg" && !jpegComplete(data))) {
        *error = QStringLiteral("The picture \"%1\" cannot be loaded: the file ends before "
                                "the picture does.")
                     .arg(path);
        return false;
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    QImage img = reader.read();
    if (img.isNull()) {
        *error = QStringLiteral("The picture \"%1\" cannot be loaded: %2.")
                     .arg(path, reader.errorString());
        return false;
    }
    *picture = img;
    return true;
}
