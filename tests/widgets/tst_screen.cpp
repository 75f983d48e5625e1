// What the widgets leave on a real X screen (run on its own Xvfb, xcb platform). A
// widget's own rendering (grab()) bypasses the window's backing store, where scrolled
// pixels are moved rather than drawn again; only the screen's pixels show what a user
// sees.
#include "Fonts.h"
#include "LampPanel.h"
#include "Memo.h"
#include "Style.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using platform::Memo;

namespace {

QString line(int i)
{
    return QString("RX 0412AB%1 RPS 30 dBm-89 #%2").arg(i, 2, 16, QChar('0')).arg(i);
}

// A shown top-level window holding one log, with the terminal's log font.
struct LogWindow {
    explicit LogWindow(QSize size)
    {
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        memo = new Memo(&window);
        memo->setFont(platform::windowsFont(QStringLiteral("ＭＳ ゴシック"), 13));
        l->addWidget(memo);
        window.resize(size);
    }
    // The log's area as the screen shows it.
    QImage onScreen() const
    {
        const QPoint at = memo->viewport()->mapTo(&window, QPoint(0, 0));
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), memo->viewport()->width(),
                         memo->viewport()->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The log drawn afresh, as a full repaint would show it.
    QImage drawn() const
    {
        return memo->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QWidget window;
    Memo* memo = nullptr;
};

} // namespace

class tst_screen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void logShowsEveryLine_data();
    void logShowsEveryLine();
    void lampShowsItsColour();
};

void tst_screen::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run through on-xvfb.sh)");
}

// A burst is the lines that reach the log before the screen is looked at; the log
// shows them with its next flush.
void tst_screen::logShowsEveryLine_data()
{
    QTest::addColumn<QList<int>>("bursts");
    QTest::newRow("singly, filling the view and beyond") << QList<int>(30, 1);
    QTest::newRow("bursts across the bottom of a part-filled view")
        << QList<int>{3, 8, 8, 5, 8, 8, 8};
    QTest::newRow("mixed, with a burst longer than the view")
        << QList<int>{1, 1, 2, 9, 1, 1, 1, 40, 1, 3, 1};
}

void tst_screen::logShowsEveryLine()
{
    QFETCH(QList<int>, bursts);
    LogWindow live({360, 200});
    live.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&live.window));
    // The same lines added at once, drawn by the widget itself: what the screen must show.
    LogWindow reference({360, 200});
    reference.window.move(live.window.geometry().topRight() + QPoint(20, 0));
    reference.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference.window));
    QCOMPARE(reference.memo->viewport()->size(), live.memo->viewport()->size());

    int n = 0;
    for (int burst : bursts) {
        for (int i = 0; i < burst; ++i, ++n) {
            live.memo->add(line(n));
            reference.memo->add(line(n));
        }
        reference.memo->flush();
        // The live log shows the lines when its own flush comes; until then, and for
        // good if it draws a line as an empty row, the screen differs.
        QTRY_COMPARE(live.memo->firstVisibleLine(), reference.memo->firstVisibleLine());
        const QImage want = reference.drawn();
        QTRY_COMPARE(live.onScreen(), want);
    }
    QVERIFY(live.memo->firstVisibleLine() > 0); // it did scroll
}

// A lamp draws from a copy of its last face in each colour; the screen must follow
// every switch between them.
void tst_screen::lampShowsItsColour()
{
    QWidget window;
    window.resize(80, 50);
    auto* lamp = new platform::LampPanel(QStringLiteral("12"), &window);
    lamp->move(20, 15);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto shown = [&] {
        return window.screen()
            ->grabWindow(window.winId(), lamp->x(), lamp->y(), lamp->width(), lamp->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    using namespace platform;
    for (const QColor& c : {clr::Red, clr::Silver, clr::Red, clr::Silver}) {
        lamp->setColor(c);
        QTRY_COMPARE(shown().pixelColor(3, 3), c);
        QCOMPARE(shown(), lamp->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

QTEST_MAIN(tst_screen)
#include "tst_screen.moc"
