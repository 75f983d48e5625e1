// The application object: an exception that escapes an event handler is shown in the
// error box, titled with the program's title, and the program goes on.
#include "Application.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {
const QString kTitle = QStringLiteral("KORVEL Pelmora for VMA/VMB-EnOcean");
}

class tst_application : public QObject {
    Q_OBJECT
private slots:
    void handlerExceptionIsShownAndTheProgramGoesOn_data();
    void handlerExceptionIsShownAndTheProgramGoesOn();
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

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(kTitle);
    tst_application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
