#pragma once
// Text from outside the program (a board, a device, a file name, an error) reaches the
// screen as the characters it holds: never as markup, never as a keyboard accelerator.
// Labels, message boxes, logs and grids are set to plain text where they are made; what
// Qt would otherwise guess at goes through here.
#include <QString>

class QWidget;

namespace platform {

// The text as rich text that shows exactly these characters, line breaks and blanks
// kept; unchanged when Qt would not take it for markup anyway.
QString richTextShowing(const QString& text);

// A caption or group title that shows every '&' instead of underlining what follows.
QString captionShowing(const QString& text);

// The widget's tooltips (its own, or for an item view the items') are shown as plain
// text whatever they hold; the tooltip property, and so what accessibility reads, stays
// the text itself.
void keepToolTipsPlain(QWidget* w);

} // namespace platform
