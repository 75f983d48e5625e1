#pragma once
// What the terminal's tests and benchmarks share: a program folder of their own, the
// four windows created as at start-up and torn down with the link state reset, answers
// for the next modal window, and a user's hand on controls found by object name.
#include "Pty.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class QWidget;

namespace fx {

// ProgramPath points into a temporary folder, so the settings file and the "ports"
// folder beside the program are the test's own; so are XDG_CONFIG_HOME (its "config")
// and the UUCP lock folder (its "lock").
class ProgramDir {
public:
    ProgramDir();
    std::string path(const std::string& name) const;
    // ports/COMn becomes a symlink to device.
    bool mapPort(int n, const std::string& device) const;
    void unmapPort(int n) const;
    QTemporaryDir dir;
};

// The windows as the program creates them.
void createWindows();
// Closes the port, destroys the windows and puts every link flag, the board model and
// the settings globals back to their state before start-up.
void destroyWindows();
void resetLink();

// Answers the next modal window (message box or prompt) with fn once it is shown, as
// long as this object lives; a box that never came cannot catch a later one.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(QWidget*)> fn);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    bool answered() const { return answered_; }

private:
    std::unique_ptr<QTimer> timer_;
    bool answered_ = false;
};
// Closes the next modal window and keeps its "caption|text" (see messageBoxText).
class ModalText {
public:
    ModalText();
    QString text;

private:
    ModalAnswer answer_;
};
// "caption|text" of a message box, "" for anything else.
QString messageBoxText(QWidget* w);

// The controls of a window (by object name) that a screen reader would announce by an
// internal name ("edtRecvTout", "pnlHex") or by nothing at all; containers may stay
// silent, they are passed through.
QStringList controlsWithoutWords(QWidget* window);

// A user's hand: the control is looked up by object name among all windows (a visible
// one first) and given real mouse and key events, so a handler that is not wired to its
// control is not reached. Each returns false when no visible control has that name.
namespace ui {
QWidget* find(const QString& name);
bool click(const QString& name, QPoint at = {});
bool doubleClick(const QString& name);
// Types text into an edit or an editable combo box, character by character.
bool type(const QString& name, const QString& text);
bool key(const QString& name, int key);
// Clicks a row of a string grid (1-based, as the grid's rows are numbered).
bool clickRow(const QString& name, int row);
} // namespace ui

} // namespace fx
