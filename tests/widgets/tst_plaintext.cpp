// Text from outside reaches the screen as its characters: markup stays text, an image
// named in it is never loaded, '&' is no accelerator. Each row goes through every shared
// control that shows such text.
#include "MsgBox.h"
#include "PlainText.h"
#include "Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What a label draws: its text, or the characters of the rich text it renders.
QString rendered(const QLabel* l)
{
    QString t = l->text();
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(t));
    if (!rich)
        return t;
    QTextDocument doc;
    doc.setHtml(t);
    return doc.toPlainText();
}

QLabel* shownToolTip()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return static_cast<QLabel*>(w);
    return nullptr;
}

// The tooltip a resting mouse pointer asks for, at a point of the widget.
QLabel* hover(QWidget* w, QPoint at)
{
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    return shownToolTip();
}

// Files opened in a folder, from the kernel's own account.
class OpenWatch {
public:
    explicit OpenWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(fd_); }
    bool valid() const { return fd_ >= 0; }
    int opened()
    {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char* e = buf; e < buf + got;
                 e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
                ++n;
        return n;
    }

private:
    int fd_;
};

} // namespace

class tst_plaintext : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe_ = dir_.filePath("probe.png");
        QFile f(probe_);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void showsTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << "<b>x</b> y";
        QTest::newRow("image") << "<b>x</b><img src=@>";
        QTest::newRow("entity") << "A &amp; B";
        QTest::newRow("ampersand") << "VMB-EnOcean-C A&B Ver.200801";
        QTest::newRow("lines and blanks") << "<i>one</i>\n  two  <u>x</u>";
    }

    // The status bar's hints and panels.
    void showsTextAsItIs()
    {
        QFETCH(QString, text);
        text.replace("@", probe_);
        OpenWatch watch(dir_.path());
        QVERIFY(watch.valid());

        platform::StatusBar bar;
        bar.setPanels({{100}, {200}});
        bar.resize(300, 19);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setToolTip(text);
        bar.setPanelText(1, text);
        const QLabel* tip = hover(&bar, {150, 9});
        QVERIFY(tip);
        QCOMPARE(watch.opened(), 0); // the image was never loaded
        QCOMPARE(rendered(tip), text);
        QCOMPARE(bar.panelText(1), text);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&bar);
        QCOMPARE(a->text(QAccessible::Description), text);
        QVERIFY(a->text(QAccessible::Name).endsWith(text));
    }

    // A combo box lists devices by their strings: its own tooltip and its items'.
    void comboToolTips_data() { showsTextAsItIs_data(); }
    void comboToolTips()
    {
        QFETCH(QString, text);
        text.replace("@", probe_);
        OpenWatch watch(dir_.path());
        QComboBox combo;
        combo.setEditable(true); // the port box takes typed names
        combo.addItem("COM3");
        combo.setItemData(0, text, Qt::ToolTipRole);
        combo.setToolTip(text);
        platform::keepToolTipsPlain(&combo);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        // The pointer rests on the edit field, which passes the request to the box.
        QLabel* tip = hover(combo.lineEdit(), combo.lineEdit()->rect().center());
        QVERIFY(tip);
        QCOMPARE(rendered(tip), text);
        QCOMPARE(QAccessible::queryAccessibleInterface(&combo)->text(QAccessible::Description),
                 text);
        QTest::keyClick(&combo, Qt::Key_F4); // the list opens
        QAbstractItemView* view = combo.view();
        QTRY_VERIFY(view->isVisible());
        tip = hover(view->viewport(), view->visualRect(view->model()->index(0, 0)).center());
        QVERIFY(tip);
        QCOMPARE(rendered(tip), text);
        combo.hidePopup();
        QCOMPARE(watch.opened(), 0);
    }

    // Message boxes and group titles.
    void boxesAndTitles_data() { showsTextAsItIs_data(); }
    void boxesAndTitles()
    {
        QFETCH(QString, text);
        text.replace("@", probe_);
        OpenWatch watch(dir_.path());
        QString shown;
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = static_cast<QMessageBox*>(QApplication::activeModalWidget());
            for (QLabel* l : box->findChildren<QLabel*>())
                if (l->objectName() == "qt_msgbox_label")
                    shown = rendered(l);
            box->close();
        });
        platform::messageBox(nullptr, text, text, platform::MsgIcon::Warning);
        QCOMPARE(shown, text);

        QGroupBox group;
        group.setTitle(platform::captionShowing(text));
        QVERIFY(QKeySequence::mnemonic(group.title()).isEmpty()); // no accelerator
        QCOMPARE(QAccessible::queryAccessibleInterface(&group)->text(QAccessible::Name), text);
        QCOMPARE(watch.opened(), 0);
    }

private:
    QTemporaryDir dir_;
    QString probe_;
};

QTEST_MAIN(tst_plaintext)
#include "tst_plaintext.moc"
