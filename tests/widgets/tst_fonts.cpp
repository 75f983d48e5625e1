// The Windows faces as Debian draws them: Latin that reads at the windows' 12 px, the
// design's widths, and Japanese captions from the same face.
#include "Fonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>

using platform::windowsFont;

namespace {

// Of the rows a glyph inks, those in which its strokes stand apart: two runs of ink with
// paper between them. A letter drawn as a grey block has few.
double rowsApart(const QFont& font, QChar c)
{
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(4, 17, QString(c));
    p.end();
    int inked = 0, apart = 0;
    for (int y = 0; y < img.height(); ++y) {
        int runs = 0;
        bool ink = false;
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(img.pixel(x, y));
            if (g < 128 && !ink)
                ++runs;
            ink = g < 128 || (ink && g <= 160);
        }
        inked += runs > 0;
        apart += runs >= 2;
    }
    return inked ? double(apart) / inked : 0;
}

} // namespace

class tst_fonts : public QObject {
    Q_OBJECT
private slots:
    void latinReadsAt12px_data();
    void latinReadsAt12px();
};

void tst_fonts::latinReadsAt12px_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<bool>("fixedPitch");
    QTest::newRow("form font") << QStringLiteral("ＭＳ ゴシック") << true;
    QTest::newRow("ASCII spelling") << QStringLiteral("MS Gothic") << true;
    QTest::newRow("start prompt font") << QStringLiteral("MS UI Gothic") << false;
}

void tst_fonts::latinReadsAt12px()
{
    QFETCH(QString, face);
    QFETCH(bool, fixedPitch);
    const QFont f = windowsFont(face, 12);
    for (QChar c : {QChar('M'), QChar('m'), QChar('W')})
        QVERIFY2(rowsApart(f, c) >= 0.5,
                 qPrintable(QString("%1 of %2 is a block").arg(c).arg(QFontInfo(f).family())));

    // The layout is in pixels: text keeps the design's widths.
    const QFontMetrics fm(f);
    QCOMPARE(fm.horizontalAdvance(QStringLiteral("接続")), 24);
    if (fixedPitch)
        QCOMPARE(fm.horizontalAdvance(QStringLiteral("Output Mode")), 66);

    // Japanese from the face itself, in both weights, not a stranger's glyphs between.
    for (bool bold : {false, true}) {
        const QRawFont raw =
            QRawFont::fromFont(windowsFont(face, 12, bold), QFontDatabase::Japanese);
        for (QChar c : QStringLiteral("接続登録削除ファイル終了通信設定"))
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString(c)));
    }
}

QTEST_MAIN(tst_fonts)
#include "tst_fonts.moc"
