/*
 * Paints the menu's images in code. Each public function fills a QImage, draws on it with QPainter
 * and returns it by value, with no state shared between them. The wordmark strokes one path per
 * letter with smooth edges on a transparent ground. The two 32 x 32 pictures are painted without
 * antialiasing in colours of the classic palette and then turned into indexed images; the icon
 * also gets a transparent table entry.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// The 16 colours of the classic palette, which the 16-colour pictures keep to.
QList<QRgb> classicColours()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// Maps each pixel to a near palette entry. The flags ask for no dithering, so flat areas stay flat
// instead of turning into dot patterns.
QImage toClassicColours(const QImage& drawn)
{
    return drawn.convertToFormat(QImage::Format_Indexed8, classicColours(),
                                 Qt::ThresholdDither | Qt::AvoidDither);
}

// Letters of the wordmark as strokes on a 10 x 13 cell.
QPainterPath letter(char c)
{
    QPainterPath p;
    switch (c) {
    case 'K':
        p.moveTo(1, 0), p.lineTo(1, 13);
        p.moveTo(9, 0), p.lineTo(2, 7);
        p.moveTo(4, 5), p.lineTo(9.5, 13);
        break;
    case 'O': p.addEllipse(QRectF(0.5, 0, 9, 13)); break;
    case 'R':
        p.moveTo(1, 13), p.lineTo(1, 0), p.lineTo(6, 0);
        p.cubicTo(10, 0, 10, 7, 6, 7);
        p.lineTo(1, 7);
        p.moveTo(5, 7), p.lineTo(9.5, 13);
        break;
    case 'V': p.moveTo(0.5, 0), p.lineTo(5, 13), p.lineTo(9.5, 0); break;
    case 'E':
        p.moveTo(9, 0), p.lineTo(1, 0), p.lineTo(1, 13), p.lineTo(9, 13);
        p.moveTo(1, 6.5), p.lineTo(7.5, 6.5);
        break;
    case 'L': p.moveTo(1, 0), p.lineTo(1, 13), p.lineTo(9, 13); break;
    // A character without strokes gives an empty path and so leaves a gap in the word.
    default: break;
    }
    return p;
}

} // namespace

QImage wordmarkGlyph()
{
    QImage img(80, 19, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 255), 2.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const char* word = "KORVEL";
    for (int i = 0; word[i]; ++i) {
        p.save();
        // Letters advance by 12.8: the last, i = 5, starts at 2.5 + 64 = 66.5 and its 10-wide cell
        // ends at 76.5, inside the 80 pixels. Vertically the cell covers 3 to 16 of 19, which
        // leaves room for half the pen's width, 1.2.
        p.translate(2.5 + i * 12.8, 3);
        p.drawPath(letter(word[i]));
        p.restore();
    }
    return img;
}

QImage placeholderPicture()
{
    // A framed landscape: the usual sign for "a picture goes here".
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(QColor(255, 255, 255));
    QPainter p(&img);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(QColor(0, 255, 255));
    p.drawRect(2, 4, 27, 23);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 0));
    p.drawEllipse(QPoint(22, 10), 3, 3);
    p.setBrush(QColor(0, 128, 0));
    p.drawPolygon(
        QPolygon({QPoint(3, 27), QPoint(12, 13), QPoint(19, 22), QPoint(23, 18), QPoint(29, 27)}));
    p.setBrush(QColor(0, 255, 0));
    p.drawPolygon(QPolygon({QPoint(3, 27), QPoint(12, 17), QPoint(18, 27)}));
    p.end();
    return toClassicColours(img);
}

QImage programIcon()
{
    // A disc of the delivery medium with the maker's blue K.
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(QColor(192, 192, 192));
    p.drawEllipse(1, 1, 29, 29);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(12, 12, 7, 7);
    p.setPen(QPen(QColor(0, 0, 255), 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawLine(6, 5, 6, 26);
    p.drawLine(24, 4, 8, 16);
    p.drawLine(12, 13, 25, 27);
    p.end();
    // Indexed with a transparent entry, so the corners stay clear of the disc.
    QImage indexed = img.convertToFormat(QImage::Format_RGB32);
    QImage out = toClassicColours(indexed);
    QList<QRgb> table = out.colorTable();
    // The new entry gets index 16, after the 16 palette colours; appending keeps the indexes
    // already in the pixels valid.
    table.append(qRgba(0, 0, 0, 0));
    out.setColorTable(table);
    // The RGB32 step dropped the alpha and left the corners black, so the mask is read from img,
    // which still has it. Without antialiasing that alpha is 0 or 255, and 128 parts the two.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (qAlpha(img.pixel(x, y)) < 128)
                out.setPixel(x, y, uint(table.size() - 1));
    return out;
}
