#include "Fonts.h"

#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/mman.h>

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

bool isFontFile(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pfa"})
        if (::strcasecmp(dot, ext) == 0)
            return true;
    return false;
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint pass this event belongs to still draws the children.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    releaseFontPages();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

long long releaseFontPages()
{
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return 0;
    long long released = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &pathAt) < 3 ||
            pathAt == 0)
            continue;
        char* path = line + pathAt;
        path[std::strcspn(path, "\n")] = '\0';
        // Only read-only private mappings: they hold no page of their own that dropping
        // could lose, so every page comes back as the file has it.
        if (std::strcmp(perms, "r--p") != 0 || !isFontFile(path))
            continue;
        if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
            released += static_cast<long long>(to - from);
    }
    std::fclose(maps);
    return released;
}

void releaseFontPagesAfterFirstPaint(QWidget* window) { new FirstPaint(window); }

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
