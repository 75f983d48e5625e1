#pragma once
// The Windows font faces the windows are designed with, mapped once to what Debian has:
// the fixed-pitch gothic to the UD gothic, the other gothic and the mincho faces to the
// IPA fonts, "Impact" to a heavy condensed sans.
// A face the table does not know is asked for by its own name, with the Japanese
// gothic behind it, so Japanese captions never show as empty boxes.
#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The families to ask for, in order, for a Windows face name (full-width or ASCII
// spelling: "ＭＳ ゴシック" and "MS Gothic" are the same face).
QStringList fontFamiliesFor(const QString& windowsFace);

// pixelHeight as the class library's font heights: a negative value is the character
// height in pixels, like a positive one here.
QFont windowsFont(const QString& windowsFace, int pixelHeight, bool bold = false);

// Unmaps the pages of the font files the process has mapped read-only; the files stay
// mapped and a glyph read later brings its page back from the page cache. Returns the
// bytes of the mappings so treated. Loading a face maps far more of its file than the
// glyphs drawn use: the kernel maps whole runs around each page read.
long long releaseFontPages();

// Calls releaseFontPages() once, after window's first paint has finished.
void releaseFontPagesAfterFirstPaint(QWidget* window);

} // namespace platform
