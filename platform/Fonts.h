#pragma once
// The Windows font faces the windows are designed with, mapped once to what Debian has:
// the fixed-pitch gothic to the UD gothic, the other gothic and the mincho faces to the
// IPA fonts, "Impact" to a heavy condensed sans.
// A face the table does not know is asked for by its own name, with the Japanese
// gothic behind it, so Japanese captions never show as empty boxes.
#include <QFont>
#include <QString>
#include <QStringList>

namespace platform {

// The families to ask for, in order, for a Windows face name (full-width or ASCII
// spelling: "ＭＳ ゴシック" and "MS Gothic" are the same face).
QStringList fontFamiliesFor(const QString& windowsFace);

// pixelHeight as the class library's font heights: a negative value is the character
// height in pixels, like a positive one here.
QFont windowsFont(const QString& windowsFace, int pixelHeight, bool bold = false);

} // namespace platform
