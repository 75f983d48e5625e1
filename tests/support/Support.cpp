/*
 * Gives a test its own program folder, the terminal's windows and a way to work them like a user.
 * ProgramDir redirects the program through ProgramPath and two environment variables, and
 * destroyWindows() ends in resetLink() so that the next createWindows() starts from cleared
 * globals. The ui functions find a control by object name and send it QTest events; a modal window
 * they open holds the caller in its own event loop, so a ModalAnswer has to be in place before the
 * click.
 */
#include "Support.h"

#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace fx {

ProgramDir::ProgramDir()
{
    ProgramPath = dir.filePath("Pelmora").toStdString();
    ::mkdir(path("ports").c_str(), 0755);
    // Where the settings would go if the folder could not be written: never the user's.
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    // The UUCP lock folder is the test's own: the machine's lock files never count.
    ::mkdir(path("lock").c_str(), 0755);
    qputenv("PLATFORM_LOCK_DIRS", dir.filePath("lock").toLocal8Bit());
}

std::string ProgramDir::path(const std::string& name) const
{
    return dir.filePath(QString::fromStdString(name)).toStdString();
}

bool ProgramDir::mapPort(int n, const std::string& device) const
{
    // symlink() refuses a name that exists, so an earlier mapping of the same number is removed
    // first; that there was none does not matter.
    const std::string link = path("ports/COM" + std::to_string(n));
    ::unlink(link.c_str());
    return ::symlink(device.c_str(), link.c_str()) == 0;
}

void ProgramDir::unmapPort(int n) const { ::unlink(path("ports/COM" + std::to_string(n)).c_str()); }

void createWindows()
{
    frmMain = new TfrmMain;
    frmCom = new TfrmCom(frmMain);
    frmDownload = new TfrmDownload(frmMain);
    frmMsg = new TfrmMsg(frmMain);
}

void destroyWindows()
{
    ShowErrors = false;
    ClosePort();
    delete frmMain; // owns the other three
    // All four pointers would dangle after the delete; they are null before resetLink() calls
    // ClosePort() a second time.
    frmMain = nullptr;
    frmCom = nullptr;
    frmDownload = nullptr;
    frmMsg = nullptr;
    resetLink();
}

void resetLink()
{
    ShowErrors = false;
    ClosePort();
    // PortOpen is part of ComParam, so the port is closed before this wipes it.
    ComParam = {};
    HexFileName.clear();
    AckLno = 0;
    PortHandle.reset();
    ResponseSeen = false;
    LoaderError = false;
    windowLink().setLineOwner(LineOwner::Main);
    BoardModel = 0;
    ErasePageCount = 0;
}

// The timer polls from whatever event loop is running, the modal window's own included. The
// handler captures this, which holds because timer_ dies with the object and takes the connection
// along.
ModalAnswer::ModalAnswer(std::function<void(QWidget*)> fn) : timer_(std::make_unique<QTimer>())
{
    timer_->setInterval(5);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, fn = std::move(fn)] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before fn runs: fn may enter an event loop itself, and another tick would
            // answer a second time.
            timer_->stop();
            answered_ = true;
            fn(w);
        }
    });
    timer_->start();
}

ModalAnswer::~ModalAnswer() = default;

ModalText::ModalText()
    : answer_([this](QWidget* w) {
          // Read first, while the box is certain to exist; a modal window that is no message box
          // leaves text empty.
          text = messageBoxText(w);
          w->close();
      })
{
}

QString messageBoxText(QWidget* w)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    return box ? box->windowTitle() + "|" + box->text() : QString();
}

QStringList controlsWithoutWords(QWidget* window)
{
    // The type prefixes of the controls' object names.
    static const QRegularExpression internal(
        "^(btn|cmb|edt|pnl|lbl|gbox|gbx|ck|tgsw|tm|mm|sBar|sGrid|memo|prg|dlg|frm)[A-Z0-9_]");
    QList<QWidget*> all = window->findChildren<QWidget*>();
    // findChildren() leaves out the window itself, whose title is checked as well.
    all.prepend(window);
    QStringList out;
    for (QWidget* w : all) {
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue; // the parts Qt's controls are made of
        if (w->window() != window)
            continue; // a window of its own, owned by this one
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a)
            continue;
        const QString name = a->text(QAccessible::Name);
        const QAccessible::Role role = a->role();
        // A pane without child widgets is no container: nothing inside it could speak in its
        // place, so it needs a name.
        const bool container =
            role == QAccessible::Client || role == QAccessible::Grouping ||
            role == QAccessible::PopupMenu ||
            (role == QAccessible::Pane && !w->findChildren<QWidget*>().isEmpty());
        // "pnlHex" is caught as a prefix followed by a capital, while "memory" passes because a
        // small letter follows "memo".
        if (internal.match(name).hasMatch() || name == w->objectName() ||
            (name.trimmed().isEmpty() && !container))
            out << w->objectName() + "='" + name + "'";
    }
    return out;
}

namespace ui {

// The first visible match wins at once; the first hidden one is kept as a fallback, so a test can
// still inspect a control that is not shown. Null means that no widget has the name.
QWidget* find(const QString& name)
{
    QWidget* hidden = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<QWidget*> all = top->findChildren<QWidget*>(name);
        if (top->objectName() == name)
            all.prepend(top);
        for (QWidget* w : all) {
            if (w->isVisible())
                return w;
            if (!hidden)
                hidden = w;
        }
    }
    return hidden;
}

namespace {
QWidget* visible(const QString& name)
{
    QWidget* w = find(name);
    if (!w || !w->isVisible()) {
        qWarning("no visible control named %s", qPrintable(name));
        return nullptr;
    }
    return w;
}

// Keys go to the edit inside an editable combo box, as the user's typing does.
QWidget* keyTarget(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit())
        return c->lineEdit();
    return w;
}
} // namespace

// A null point means the centre, and QPoint(0, 0) is null too.
bool click(const QString& name, QPoint at)
{
    QWidget* w = visible(name);
    if (!w)
        return false;
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    return true;
}

bool doubleClick(const QString& name)
{
    QWidget* w = visible(name);
    if (!w)
        return false;
    QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
    return true;
}

// Adds to what the edit already holds; a caller that wants only its own text clears the edit
// first.
bool type(const QString& name, const QString& text)
{
    QWidget* w = visible(name);
    if (!w)
        return false;
    QWidget* target = keyTarget(w);
    target->setFocus();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.unicode() < 0x80) {
            QTest::keyClick(target, char(ch.unicode()));
            continue;
        }
        // One key press per character, a surrogate pair included.
        const qsizetype n = ch.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text.mid(i, n), {});
        // The loop header adds the last step: a pair at index 3 has n = 2, so i becomes 4 here and
        // 5 there.
        i += n - 1;
    }
    return true;
}

bool key(const QString& name, int key)
{
    QWidget* w = visible(name);
    if (!w)
        return false;
    QWidget* target = keyTarget(w);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    return true;
}

bool clickRow(const QString& name, int row)
{
    auto* grid = qobject_cast<QAbstractItemView*>(visible(name));
    if (!grid || row < 1 || row > grid->model()->rowCount())
        return false;
    // Row 5 of the grid is row 4 of the model.
    const QModelIndex index = grid->model()->index(row - 1, 1);
    grid->scrollTo(index); // as the user scrolls to a row out of sight
    // Taken after the scrolling, since the rectangle is in viewport coordinates and moves with it;
    // for the same reason the click goes to the viewport.
    const QRect cell = grid->visualRect(index);
    if (!cell.isValid())
        return false;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    return true;
}

} // namespace ui

} // namespace fx
