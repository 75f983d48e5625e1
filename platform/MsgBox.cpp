/*
 * Maps the program's own icon kinds onto a Qt message box with a single OK button.
 */
#include "MsgBox.h"

#include <QMessageBox>

namespace platform {

void messageBox(QWidget* parent, const QString& text, const QString& caption, MsgIcon icon)
{
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText); // board and file texts must never render as markup
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    // Runs a nested event loop: timers and other queued events are still handled while the caller
    // waits here.
    box.exec();
}

} // namespace platform
