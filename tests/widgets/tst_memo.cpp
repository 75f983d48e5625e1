// The log view: what it keeps, where it scrolls, that drawing line by line leaves the
// same picture as drawing at once, and what a user can select and copy.
#include "Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using platform::Memo;

namespace {

QString line(int i)
{
    return QString("OUT:%1 0x0412AB%2 #%3")
        .arg(i % 16 + 1, 2, 10, QChar('0'))
        .arg(i, 2, 16, QChar('0'))
        .arg(i);
}

// A shown top-level window holding one log of a fixed size.
struct Shown {
    explicit Shown(QSize size = {320, 160})
    {
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        memo = new Memo(&window);
        l->addWidget(memo);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // What the window really shows, as its backing store holds it.
    QImage onScreen()
    {
        QApplication::processEvents();
        const QPoint at = memo->viewport()->mapTo(&window, QPoint(0, 0));
        return window.screen()
            ->grabWindow(window.winId(), at.x(), at.y(), memo->viewport()->width(),
                         memo->viewport()->height())
            .toImage();
    }
    QWidget window;
    Memo* memo = nullptr;
};

} // namespace

class tst_memo : public QObject {
    Q_OBJECT
private slots:
    void keepsLinesWhileHidden();
    void screenReaderReadsLinesCaretAndSelection();
    void followsTheEndUnlessScrolledBack();
    void drawingInBatchesMatchesDrawingAtOnce();
    void selectsAndCopies();
    void clearForgetsSelectionAndScroll();
};

void tst_memo::keepsLinesWhileHidden()
{
    Memo memo;
    for (int i = 0; i < 3; ++i)
        memo.add(line(i));
    memo.add(QString());
    memo.add("<b>日本語</b>");
    QCOMPARE(memo.lineCount(), 5);
    QCOMPARE(memo.lineAt(4), QString("<b>日本語</b>"));
    QCOMPARE(memo.lineAt(5), QString());
    QCOMPARE(memo.allText(), line(0) + "\n" + line(1) + "\n" + line(2) + "\n\n<b>日本語</b>");
}

// What a screen reader asks of the text interface: the lines, a line at an offset, the
// caret and the selection the user made, a selection it makes itself, and where a
// character is on the screen.
void tst_memo::screenReaderReadsLinesCaretAndSelection()
{
    Shown s({480, 200});
    Memo* m = s.memo;
    const QStringList lines{line(0), "<b>日本語</b> 受信", QString(), line(3)};
    for (const QString& l : lines)
        m->add(l);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m);
    QVERIFY(a);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QVERIFY(a->state().readOnly && a->state().multiLine);
    QTRY_COMPARE(t->characterCount(), lines.join('\n').size()); // once the lines are shown
    QCOMPARE(t->text(0, t->characterCount()), lines.join('\n'));
    QCOMPARE(a->text(QAccessible::Value), m->allText());

    const int line1 = int(lines[0].size()) + 1, line3 = line1 + int(lines[1].size()) + 2;
    int start = -1, end = -1;
    QCOMPARE(t->textAtOffset(line1 + 4, QAccessible::LineBoundary, &start, &end).trimmed(),
             lines[1]);
    QCOMPARE(start, line1);
    QCOMPARE(t->text(line1 + 3, line1 + 6), QString("日本語"));
    QCOMPARE(t->text(line3 - 1, line3 + 3), "\n" + lines[3].left(3));

    // The user's click puts the caret, a drag selects.
    QWidget* vp = m->viewport();
    const int lh = m->fontMetrics().lineSpacing();
    const QPoint row3(1, Memo::kMargin + 3 * lh + lh / 2);
    QTest::mouseClick(vp, Qt::LeftButton, {}, row3);
    QCOMPARE(t->cursorPosition(), line3);
    QCOMPARE(t->selectionCount(), 0);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(20, Memo::kMargin + lh + lh / 2));
    QCOMPARE(t->selectionCount(), 1);
    t->selection(0, &start, &end);
    QCOMPARE(t->text(start, end), lines[1]);

    // The screen reader's own selection is the user's.
    t->setSelection(0, 2, line1 + 6);
    QCOMPARE(m->selectedText(), lines[0].mid(2) + "\n" + lines[1].left(6));
    t->setCursorPosition(line1 + 1);
    QCOMPARE(t->selectionCount(), 0);
    QCOMPARE(m->selectedText(), QString());
    QCOMPARE(t->cursorPosition(), line1 + 1);

    // Characters are where the screen shows them, half- and full-width alike.
    for (int offset : {0, 5, line1 + 3, line1 + 4, line3 + 2}) {
        const QRect r = t->characterRect(offset);
        QVERIFY2(r.isValid(), qPrintable(QString::number(offset)));
        QCOMPARE(t->offsetAtPoint(r.center()), offset);
    }
    QVERIFY(t->characterRect(line1 + 4).width() > t->characterRect(0).width());
    QCOMPARE(t->offsetAtPoint(vp->mapToGlobal(QPoint(-5, 5))), -1);
}

void tst_memo::followsTheEndUnlessScrolledBack()
{
    Shown s;
    Memo* m = s.memo;
    for (int i = 0; i < 100; ++i)
        m->add(line(i));
    m->flush();
    QCOMPARE(m->firstVisibleLine(), 100 - m->visibleLines());
    m->verticalScrollBar()->setValue(10); // the user reads back
    for (int i = 100; i < 120; ++i)
        m->add(line(i));
    QTRY_COMPARE(m->verticalScrollBar()->maximum(), 120 - m->visibleLines());
    QCOMPARE(m->firstVisibleLine(), 10);
    m->verticalScrollBar()->setValue(m->verticalScrollBar()->maximum()); // and returns
    for (int i = 120; i < 130; ++i)
        m->add(line(i));
    QTRY_COMPARE(m->firstVisibleLine(), 130 - m->visibleLines());
    // A taller log still ends on its last line.
    s.window.resize(320, 300);
    QTRY_COMPARE(m->firstVisibleLine(), 130 - m->visibleLines());
}

// New lines move what is drawn instead of drawing it again; a fault there shows as torn
// or doubled lines, which only the window's own pixels reveal.
void tst_memo::drawingInBatchesMatchesDrawingAtOnce()
{
    Shown batched, atOnce;
    for (int i = 0; i < 60; ++i) {
        batched.memo->add(line(i) + (i % 7 == 0
                                         ? QString(" 受信 wide line %1").arg(QString(40, 'x'))
                                         : QString()));
        if (i % 3 == 0) {
            batched.memo->flush();
            QApplication::processEvents();
        }
    }
    batched.memo->flush();
    for (int i = 0; i < batched.memo->lineCount(); ++i)
        atOnce.memo->add(batched.memo->lineAt(i));
    atOnce.memo->flush();
    QCOMPARE(batched.memo->firstVisibleLine(), atOnce.memo->firstVisibleLine());
    const QImage a = batched.onScreen(), b = atOnce.onScreen();
    QVERIFY(!a.isNull());
    QCOMPARE(a, b);
    // and shows something: the last line is drawn in the text colour
    bool inked = false;
    for (int x = 0; x < a.width() && !inked; ++x)
        for (int y = a.height() / 2; y < a.height() && !inked; ++y)
            inked = a.pixelColor(x, y) != batched.memo->palette().color(QPalette::Base);
    QVERIFY(inked);
}

void tst_memo::selectsAndCopies()
{
    Shown s({480, 200});
    Memo* m = s.memo;
    for (int i = 0; i < 3; ++i)
        m->add(line(i));
    m->flush();
    QApplication::processEvents();
    QWidget* vp = m->viewport();
    const int lh = m->fontMetrics().lineSpacing();
    const int x5 = Memo::kMargin + m->fontMetrics().horizontalAdvance(line(1).left(5));

    // A drag from the start of the first line to the fifth character of the second.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(1, Memo::kMargin + lh / 2));
    QTest::mouseMove(vp, QPoint(x5, Memo::kMargin + lh + lh / 2));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(x5, Memo::kMargin + lh + lh / 2));
    QCOMPARE(m->selectedText(), line(0) + "\n" + line(1).left(5));

    QTest::keyClick(m, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), line(0) + "\n" + line(1).left(5));

    // A double click takes the whole line; shift-click extends from where it began.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(20, Memo::kMargin + 2 * lh + lh / 2));
    QCOMPARE(m->selectedText(), line(2));
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(1, Memo::kMargin + lh / 2));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(x5, Memo::kMargin + lh / 2));
    QCOMPARE(m->selectedText(), line(0).left(5));

    QTest::keyClick(m, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(m->selectedText(), m->allText());
}

void tst_memo::clearForgetsSelectionAndScroll()
{
    Shown s;
    Memo* m = s.memo;
    for (int i = 0; i < 50; ++i)
        m->add(line(i));
    m->selectAll();
    QVERIFY(m->firstVisibleLine() > 0);
    m->clearLines();
    QCOMPARE(m->lineCount(), 0);
    QCOMPARE(m->selectedText(), QString());
    QCOMPARE(m->firstVisibleLine(), 0);
    QCOMPARE(m->verticalScrollBar()->maximum(), 0);
    m->add("after");
    m->flush();
    QCOMPARE(m->allText(), QString("after"));
    QCOMPARE(m->firstVisibleLine(), 0);
}

QTEST_MAIN(tst_memo)
#include "tst_memo.moc"
