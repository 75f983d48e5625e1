// The application object: an exception that escapes an event handler is shown in the
// error box, titled with the program's title, and the program goes on.
#include "Application.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace {
const QString kTitle = QStringLiteral("KORVEL Pelmora for VMA/VMB-EnOcean");
}

class tst_application : public QObject {
    Q_OBJECT
private slots:
    void handlerExceptionIsShownAndTheProgramGoesOn_data();
    void handlerExceptionIsShownAndTheProgramGoesOn();
    void noDisplayIsOneClearLine_data();
    void noDisplayIsOneClearLine();
};

void tst_application::handlerExceptionIsShownAndTheProgramGoesOn_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("message");
    QTest::newRow("std::exception, markup and Japanese as they are")
        << true << QStringLiteral("<b>COM7</b> & 接続 failed");
    QTest::newRow("anything else: an empty message") << false << QString();
}

void tst_application::handlerExceptionIsShownAndTheProgramGoesOn()
{
    QFETCH(bool, standard);
    QFETCH(QString, message);
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("接続"), &window);
    button->setObjectName("btnConnect");
    button->resize(75, 25);
    int clicks = 0;
    connect(button, &QPushButton::clicked, &window, [&] {
        if (++clicks > 1)
            return;
        if (standard)
            throw std::runtime_error(message.toStdString());
        throw 42;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The box runs its own loop inside the click; this runs in that loop and closes it.
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool seen = false;
    QTimer::singleShot(0, &window, [&] {
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&] {
                return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            }))
            return;
        seen = true;
        title = box->windowTitle();
        icon = box->icon();
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
            text = label->text();
            format = label->textFormat();
        }
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(seen);
    QCOMPARE(title, kTitle);
    QCOMPARE(text, message);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(clicks, 1);

    // and the program goes on: the next click is handled, without a box
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_application::noDisplayIsOneClearLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("display"); // null: not set
    QTest::addColumn<QString>("debug");   // the program's variable that lets Qt speak
    for (const auto& [path, debug] :
         {std::pair{PELMORA_PATH, "PELMORA_DEBUG"}, std::pair{LUMIVANE_PATH, "LUMIVANE_DEBUG"}}) {
        const QString name = QFileInfo(QString::fromUtf8(path)).fileName();
        QTest::newRow(qPrintable(name + ", no DISPLAY")) << path << QString() << debug;
        // A display number no X server of this machine serves.
        QTest::newRow(qPrintable(name + ", a display nobody serves"))
            << path << QStringLiteral(":4242") << debug;
    }
}

// Without a display both programs say what to do in one line and end with status 1,
// instead of Qt's abort (status 134) with its advice to reinstall.
void tst_application::noDisplayIsOneClearLine()
{
    QFETCH(QString, program);
    QFETCH(QString, display);
    QFETCH(QString, debug);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove(debug);
    env.insert("QT_QPA_PLATFORM", "xcb");
    if (!display.isNull())
        env.insert("DISPLAY", display);
    QTemporaryDir home; // nothing of the user's is touched
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    p.start(program, {});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString name = QFileInfo(program).fileName();
    const QString where =
        display.isNull() ? QStringLiteral("(DISPLAY is not set)") : u'"' + display + u'"';
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()),
             name + ": cannot open the display " + where +
                 "; set DISPLAY or run from a desktop session\n");
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
}

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(kTitle);
    tst_application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
