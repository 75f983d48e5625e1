#include "PictureFile.h"

#include "FileText.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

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
