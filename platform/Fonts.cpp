#include "Fonts.h"

#include <cstdlib>

namespace platform {

namespace {

struct FaceMap {
    const char16_t* names[3];
    const char* families[3];
    bool heavy; // the face is heavier than its stand-in's regular weight
};

// BIZ UDGothic stands for the fixed-pitch gothic: half-width glyphs half as wide as the
// others like the face it replaces, hinted so that "M" and "m" still read as letters in
// their six pixels at 12 px (IPAGothic's turn into grey blocks), a real bold, and the
// Japanese of the captions. The proportional gothics keep IPAPGothic, whose letters are
// wide enough to read and nearer the design's widths than the UD one's.
const FaceMap kFaces[] = {
    {{u"ＭＳ ゴシック", u"MS Gothic", nullptr}, {"BIZ UDGothic", "IPAGothic", nullptr}, false},
    {{u"ＭＳ Ｐゴシック", u"MS PGothic", u"MS UI Gothic"}, {"IPAPGothic", nullptr, nullptr}, false},
    {{u"ＭＳ 明朝", u"MS Mincho", nullptr}, {"IPAMincho", nullptr, nullptr}, false},
    {{u"ＭＳ Ｐ明朝", u"MS PMincho", nullptr}, {"IPAPMincho", nullptr, nullptr}, false},
    {{u"Impact", nullptr, nullptr},
     {"DejaVu Sans Condensed", "Liberation Sans Narrow", nullptr},
     true},
};

const char* const kJapaneseFallback[] = {"BIZ UDGothic", "IPAGothic", "IPAPGothic",
                                         "Noto Sans CJK JP"};

const FaceMap* find(const QString& face)
{
    for (const FaceMap& m : kFaces)
        for (const char16_t* n : m.names)
            if (n && face.compare(QString::fromUtf16(n), Qt::CaseInsensitive) == 0)
                return &m;
    return nullptr;
}

} // namespace

QStringList fontFamiliesFor(const QString& windowsFace)
{
    QStringList out;
    if (const FaceMap* m = find(windowsFace)) {
        for (const char* f : m->families)
            if (f)
                out << QString::fromLatin1(f);
    } else {
        out << windowsFace;
    }
    for (const char* f : kJapaneseFallback)
        if (!out.contains(QLatin1String(f)))
            out << QString::fromLatin1(f);
    return out;
}

QFont windowsFont(const QString& windowsFace, int pixelHeight, bool bold)
{
    QFont f;
    f.setFamilies(fontFamiliesFor(windowsFace));
    f.setPixelSize(std::max(1, std::abs(pixelHeight)));
    const FaceMap* m = find(windowsFace);
    f.setWeight(m && m->heavy ? QFont::Black : bold ? QFont::Bold : QFont::Normal);
    // Japanese and Latin text in the Japanese faces looks the same unshaped, and leaving
    // out the shaper spares loading its tables of every face.
    if (m && !m->heavy)
        f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

} // namespace platform
