#pragma once
// Message boxes of the windows. Texts are always shown as plain text.
#include <QString>
class QWidget;

namespace platform {

enum class MsgIcon { None, Information, Warning, Error, Question };
// Modal; returns when the user closed the box.
void messageBox(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon);

} // namespace platform
