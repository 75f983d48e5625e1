/*
 * Drives the shared widgets the way the program and a user would, then checks state, signals,
 * accessible names, geometry and painted pixels. Most grid checks rest on a split: the
 * StringGrid's own row and cell values change at once, while the underlying table view catches up
 * later in the event loop, so the view is read through QTRY macros. Layout tests compare child
 * rectangles with hand-computed ones. Painting tests set a widget that went through many changes
 * against a full repaint, or against a new widget put straight into the end state.
 */
#include "Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

// One child of a layout table row: how it is aligned, the geometry it has before realign(),
// whether it is left unhidden, and the geometry it must have afterwards. Its place in the list is
// the order of creation, which the rows deliberately make differ from the order of placement.
struct Kid {
    Align align;
    QRect start;
    bool visible;
    QRect expect;
};
using Kids = QList<Kid>;

QString accName(QWidget* w)
{
    // A missing interface yields a marker text instead of a null dereference, so the comparison
    // fails with a readable message.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QAccessible::Role accRole(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    // NoRole differs from the roles the tests expect, so a widget without an interface fails the
    // check rather than crashing the run.
    return a ? a->role() : QAccessible::NoRole;
}

// Text is antialiased into its background, so match by hue rather than exactly.
template <class Pred> int countPixels(const QImage& img, Pred pred)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += pred(img.pixelColor(x, y));
    return n;
}

} // namespace

// Test table columns are stored by meta type, which is what lets a whole list of children pass
// through addColumn and QFETCH.
Q_DECLARE_METATYPE(Kid)
Q_DECLARE_METATYPE(Kids)

class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the private slots in the order they are declared, and calls a slot once for
    // each row that its _data partner adds. Moving a slot can therefore change the application
    // state that another one starts from.
    void toggleSwitchReportsEveryChange();
    void gridSelectCell_data();
    void gridSelectCell();
    void gridAddressing();
    void gridMoveScrollsToRowOnly();
    void gridShowsAFloodOnce();
    void realignPlacesChildren_data();
    void realignPlacesChildren();
    void alignerFollowsResizeAndVisibility();
    void splitterDragKeepsMinimum();
    void statusBarPanels();
    void statusBarRepaintsOnlyItsPanel();
    void lamp();
    void slateLookKeepsWindowFontsAndColours(); // last: it changes the application's look
    void gridRepaintsWhatChanged_data();
    void gridRepaintsWhatChanged();
    void lampLooksFreshAfterChange_data();
    void lampLooksFreshAfterChange();
};

// Changes the switch by code, mouse and keyboard in turn. One list collects the results, so each
// comparison also proves that no extra signal came from the steps before.
void TestWidgets::toggleSwitchReportsEveryChange()
{
    ToggleSwitch sw;
    sw.setStateCaptions(QStringLiteral("on  - Invert"), QStringLiteral("off - Invert"));
    QCOMPARE(accRole(&sw), QAccessible::CheckBox);
    QCOMPARE(accName(&sw), QStringLiteral("off - Invert"));

    QList<bool> seen; // the state as the click handler finds it
    // Reading isOn() inside the handler proves that the new state is already set when the signal
    // goes out.
    connect(&sw, &ToggleSwitch::click, [&] { seen << sw.isOn(); });

    sw.setOn(true);
    QCOMPARE(seen, QList<bool>{true});
    QCOMPARE(accName(&sw), QStringLiteral("on  - Invert"));
    sw.setOn(true); // no change, no click
    QCOMPARE(seen.size(), 1);

    // Without a layout the switch has no fitting size yet; taking the size hint first puts the
    // click point, 5 pixels from the left at mid-height, inside it.
    sw.resize(sw.sizeHint());
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(5, sw.height() / 2));
    QCOMPARE(seen, (QList<bool>{true, false}));
    QCOMPARE(accName(&sw), QStringLiteral("off - Invert"));

    QTest::keyClick(&sw, Qt::Key_Space);
    QCOMPARE(seen, (QList<bool>{true, false, true}));

    // New captions on a switch that is on must change its accessible name at once, yet must not
    // count as a change of state: the signal count stays at 3.
    sw.setStateCaptions(QStringLiteral("on  - Pulse"), QStringLiteral("off - Pulse"));
    QCOMPARE(accName(&sw), QStringLiteral("on  - Pulse"));
    QCOMPARE(seen.size(), 3);
}

// Moves on a 2 x 17 grid like the device grid. start 0 = no current cell yet.
void TestWidgets::gridSelectCell_data()
{
    // Rows are counted as the grid counts them, with the heading as row 0, so 17 rows run from 0
    // to 16 and the first data row is 1. An empty "emitted" means that no signal may come.
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("emitted"); // "col,row;..."
    QTest::addColumn<int>("rowAfter");

    QTest::newRow("setRow to the same row") << 3 << "setRow" << 3 << 1 << "" << 3;
    QTest::newRow("setRow to another row") << 3 << "setRow" << 7 << 1 << "1,7" << 7;
    QTest::newRow("setRow 1 with nothing current") << 0 << "setRow" << 1 << 1 << "" << 1;
    // 17 is the first number past the end, because the last of 17 rows is 16. The request is
    // dropped and row 3 stays.
    QTest::newRow("setRow out of range") << 3 << "setRow" << 17 << 1 << "" << 3;
    QTest::newRow("setRow heading row") << 3 << "setRow" << 0 << 1 << "" << 3;
    QTest::newRow("move to another row") << 3 << "current" << 6 << 1 << "1,6" << 6;
    QTest::newRow("move within the row") << 3 << "current" << 3 << 0 << "" << 3;
    // Column 0 is fixed, so a move onto it is announced as column 1 of the new row.
    QTest::newRow("move to fixed cell of another row") << 3 << "current" << 9 << 0 << "1,9" << 9;
    QTest::newRow("first move to row 1") << 0 << "current" << 1 << 1 << "" << 1;
    QTest::newRow("click another row") << 2 << "click" << 5 << 1 << "1,5" << 5;
    QTest::newRow("click fixed cell of another row") << 2 << "click" << 4 << 0 << "1,4" << 4;
    QTest::newRow("click the current row") << 5 << "click" << 5 << 1 << "" << 5;
    // The key press ignores the row and col values; the two zeros only fill the columns.
    QTest::newRow("key down") << 2 << "down" << 0 << 0 << "1,3" << 3;
}

void TestWidgets::gridSelectCell()
{
    QFETCH(int, start);
    QFETCH(QString, how);
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, emitted);
    QFETCH(int, rowAfter);

    QWidget top;
    StringGrid grid(&top);
    grid.setGridSize(2, 17);
    grid.setDefaultRowHeight(18);
    grid.setGeometry(0, 0, 300, 400);
    // Done before the signal is connected, so that the starting move is not recorded among the
    // results.
    if (start > 0)
        grid.setRow(start);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    // currentRow() is the table's own index without the heading, one less than the grid's row.
    // Waiting here keeps a late catch-up from mixing with the move under test.
    if (start > 0)
        QTRY_COMPARE(grid.currentRow(), start - 1); // the view follows the row set

    QStringList got;
    QList<int> rowAtEmit;
    connect(&grid, &StringGrid::selectCell, [&](int c, int r) {
        got << QStringLiteral("%1,%2").arg(c).arg(r);
        // Stores what row() says during the signal, which shows whether the announcement comes
        // before or after the change.
        rowAtEmit << grid.row();
    });

    if (how == "setRow") {
        grid.setRow(row);
        // The program's move is announced while the old row is still current.
        for (int r : rowAtEmit)
            QCOMPARE(r, start);
    } else if (how == "current") {
        // The table's own index is needed here, hence row - 1: grid row 6 is table row 5.
        grid.setCurrentCell(row - 1, col);
    } else if (how == "click") {
        const QRect cell = grid.visualItemRect(grid.item(row - 1, col));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    } else if (how == "down") {
        // Key events reach the cell navigation as they would for a user who has the grid focused.
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Down);
    }

    // Compared without waiting, since the announcement must be made during the move itself. Two
    // signals for one move would join to "1,5;1,5" and fail.
    QCOMPARE(got.join(';'), emitted);
    QCOMPARE(grid.row(), rowAfter);
    QTRY_COMPARE(grid.currentRow(), rowAfter - 1);
    // The current cell may be in the data column or absent (-1), but must not rest on the fixed
    // column 0, even after a move or click aimed there.
    QVERIFY(grid.currentColumn() == 1 || grid.currentColumn() == -1);
}

void TestWidgets::gridAddressing()
{
    StringGrid grid;
    grid.setGridSize(2, 17);
    // The same grid has two row counts: 17 with the heading, and 16 in the table, where the
    // heading is a header and not a row.
    QCOMPARE(grid.gridRowCount(), 17);
    QCOMPARE(grid.colCount(), 2);
    QCOMPARE(grid.rowCount(), 16);

    grid.setCell(0, 0, QStringLiteral("OUT No."));
    grid.setCell(1, 0, QStringLiteral("Device ID"));
    // Row 0 is written to the horizontal header, so it has no table item to look at.
    QCOMPARE(grid.horizontalHeaderItem(0)->text(), QStringLiteral("OUT No."));
    QCOMPARE(grid.cell(1, 0), QStringLiteral("Device ID"));

    grid.setCell(0, 16, QStringLiteral("    16"));
    grid.setCell(1, 1, QStringLiteral("<b>OUT:01</b>"));
    // Grid row 16 is table row 15. The item gets its text later than cell() does, so the item is
    // waited for while cell() is read directly.
    QTRY_COMPARE(grid.item(15, 0)->text(), QStringLiteral("    16"));
    QCOMPARE(grid.cell(1, 1), QStringLiteral("<b>OUT:01</b>"));
    // A cell that was never set and a cell outside the grid both read as an empty string.
    QCOMPARE(grid.cell(1, 2), QString());
    QCOMPARE(grid.cell(1, 17), QString());
    grid.setCell(1, 17, QStringLiteral("x")); // beyond the grid: ignored
    QCOMPARE(grid.rowCount(), 16);

    // Items in the fixed column cannot be selected; those in the data column can, but cannot be
    // edited in place.
    QVERIFY(!(grid.item(3, 0)->flags() & Qt::ItemIsSelectable));
    QVERIFY(grid.item(3, 1)->flags() & Qt::ItemIsSelectable);
    QVERIFY(!(grid.item(3, 1)->flags() & Qt::ItemIsEditable));

    grid.setDefaultRowHeight(18);
    QCOMPARE(grid.rowHeight(10), 18);
    grid.setColWidth(0, 54);
    QCOMPARE(grid.colWidth(0), 54);
}

// A data column wider than the grid must not be scrolled to its right end (its text
// would vanish), while the row moved to must come into view.
void TestWidgets::gridMoveScrollsToRowOnly()
{
    StringGrid grid;
    grid.setGridSize(2, 17);
    grid.setDefaultRowHeight(18);
    grid.setColWidth(0, 54);
    // 54 + 600 pixels of columns in a grid 200 wide, and 16 rows of 18 pixels in one 120 high,
    // make scrolling possible in both directions.
    grid.setColWidth(1, 600);
    grid.resize(200, 120);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    grid.setRow(16);
    // Grid row 16 is table row 15. Its narrow first cell is tested because the wide data cell
    // could never fit in the viewport.
    QTRY_VERIFY(grid.viewport()->rect().contains(grid.visualItemRect(grid.item(15, 0))));
    QCOMPARE(grid.horizontalScrollBar()->value(), 0);

    grid.setFocus();
    // Fifteen steps up lead from row 16 to row 1, so the view has to scroll back by keyboard as
    // well.
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(&grid, Qt::Key_Up);
    QCOMPARE(grid.row(), 1);
    QCOMPARE(grid.horizontalScrollBar()->value(), 0);
    QVERIFY(grid.viewport()->rect().contains(grid.visualItemRect(grid.item(0, 0))));
}

// Board reports handled in one go change the grid many times: every change holds at
// once and every row move is announced, but the view moves and repaints once for all.
void TestWidgets::gridShowsAFloodOnce()
{
    StringGrid grid;
    grid.setGridSize(2, 17);
    grid.setDefaultRowHeight(18);
    grid.resize(200, 120);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Starts on row 1 and lets the view settle before the spies exist. The loop's first move goes
    // to row 2, so it is a real change and gets announced.
    grid.setRow(1);
    QTRY_COMPARE(grid.currentRow(), 0);
    QSignalSpy announced(&grid, &StringGrid::selectCell);
    QSignalSpy moved(&grid, &QTableWidget::currentCellChanged);
    QSignalSpy cellsChanged(grid.model(), &QAbstractItemModel::dataChanged);
    for (int i = 1; i <= 200; ++i) {
        // i % 16 + 1 runs through rows 1 to 16 and differs from the row before on each pass, so
        // 200 passes must give 200 announcements.
        grid.setRow(i % 16 + 1);
        grid.setCell(1, i % 16 + 1, QStringLiteral("OUT:%1").arg(i));
    }
    QCOMPARE(announced.size(), 200);
    // 200 % 16 is 8, so the last pass ends on grid row 9, and the one before it on row 8. Neither
    // value needs the event loop to run first.
    QCOMPARE(grid.row(), 200 % 16 + 1);
    QCOMPARE(grid.cell(1, 200 % 16 + 1), QStringLiteral("OUT:200"));
    QCOMPARE(grid.cell(1, 199 % 16 + 1), QStringLiteral("OUT:199"));
    QTRY_COMPARE(grid.currentRow(), 200 % 16);
    QTRY_COMPARE(grid.item(199 % 16, 1)->text(), QStringLiteral("OUT:199"));
    // Counted only after the waits above, when the view has caught up: 200 moves have become one
    // change of the current cell.
    QCOMPARE(moved.size(), 1);
    QCOMPARE(cellsChanged.size(), 16); // each cell once, with its last text
    QCOMPARE(grid.item(200 % 16, 1)->text(), QStringLiteral("OUT:200"));
}

// The parent is 200 x 100 with a margin of 2, so its contents rect is 2, 2, 196 x 96.
void TestWidgets::realignPlacesChildren_data()
{
    QTest::addColumn<Kids>("kids");
    // A start geometry for client children, whose old position and size have no effect on the
    // result.
    const QRect any(0, 0, 5, 5);

    // The second child starts higher (y 5 against 50), so it goes first: y 2 with height 20. The
    // other follows at 2 + 20 = 22.
    QTest::newRow("top children stack in order of their position")
        << Kids{{Align::Top, {0, 50, 10, 10}, true, {2, 22, 196, 10}},
                {Align::Top, {0, 5, 10, 20}, true, {2, 2, 196, 20}}};
    // The contents end at y 98. The child at y 80 is placed first, at 98 - 15 = 83, and the other
    // above it at 83 - 10 = 73.
    QTest::newRow("bottom children stack upwards from the lowest")
        << Kids{{Align::Bottom, {0, 0, 10, 10}, true, {2, 73, 196, 10}},
                {Align::Bottom, {0, 80, 10, 15}, true, {2, 83, 196, 15}}};
    // The children are listed in the reverse of the order they are placed in. Top takes y 2 to 12
    // and bottom starts at 98 - 19 = 79, which leaves a height of 67. Right starts at 198 - 40 =
    // 158, left ends at 32, and the client gets 158 - 32 = 126 in width.
    QTest::newRow("left and right between top and bottom, client in the rest")
        << Kids{{Align::Client, any, true, {32, 12, 126, 67}},
                {Align::Right, {0, 0, 40, 5}, true, {158, 12, 40, 67}},
                {Align::Left, {0, 0, 30, 5}, true, {2, 12, 30, 67}},
                {Align::Bottom, {0, 0, 5, 19}, true, {2, 79, 196, 19}},
                {Align::Top, {0, 0, 5, 10}, true, {2, 2, 196, 10}}};
    // The contents end at x 198. The child at x 150 comes first, at 198 - 30 = 168, and the other
    // goes to 168 - 20 = 148.
    QTest::newRow("right children stack leftwards from the rightmost")
        << Kids{{Align::Right, {0, 0, 20, 5}, true, {148, 2, 20, 96}},
                {Align::Right, {150, 0, 30, 5}, true, {168, 2, 30, 96}}};
    // Only the visible top child uses room, so the client runs from y 12 to 98, a height of 86.
    QTest::newRow("hidden children take no room and stay put")
        << Kids{{Align::Top, {0, 0, 10, 20}, false, {0, 0, 10, 20}},
                {Align::Top, {0, 40, 10, 10}, true, {2, 2, 196, 10}},
                {Align::Bottom, {0, 90, 10, 30}, false, {0, 90, 10, 30}},
                {Align::Client, any, true, {2, 12, 196, 86}}};
    QTest::newRow("unaligned children are left alone")
        << Kids{{Align::None, {5, 6, 7, 8}, true, {5, 6, 7, 8}},
                {Align::Client, any, true, {2, 2, 196, 96}}};
    // Two heights of 60 do not fit into 96. Bottom is still measured from the lower edge (98 - 60
    // = 38) and overlaps top, which ends at 62. The client's height would be 38 - 62 = -24 and is
    // held at 0.
    QTest::newRow("rooms never go negative")
        << Kids{{Align::Top, {0, 0, 5, 60}, true, {2, 2, 196, 60}},
                {Align::Bottom, {0, 0, 5, 60}, true, {2, 38, 196, 60}},
                {Align::Client, any, true, {2, 62, 196, 0}}};
}

void TestWidgets::realignPlacesChildren()
{
    QFETCH(Kids, kids);
    QWidget parent;
    parent.resize(200, 100);
    parent.setContentsMargins(2, 2, 2, 2);
    QList<QWidget*> ws;
    for (const Kid& k : kids) {
        auto* w = new QWidget(&parent);
        w->setGeometry(k.start);
        setAlign(w, k.align);
        // The parent is never shown, so isVisible() is false for the other children too. They must
        // be placed all the same; only an explicit hide() takes a child out of the layout.
        if (!k.visible)
            w->hide();
        ws << w;
    }
    realign(&parent);
    for (int i = 0; i < kids.size(); ++i)
        QCOMPARE(ws[i]->geometry(), kids[i].expect);
}

// Follows one parent through a chain of events, each step starting from the geometry the last one
// left. Apart from the deletion, the results are checked without waiting, so the layout has to be
// redone within the call that causes it.
void TestWidgets::alignerFollowsResizeAndVisibility()
{
    QWidget window;
    auto* parent = new QWidget(&window);
    parent->setGeometry(0, 0, 200, 100);
    auto* topKid = new QWidget(parent);
    topKid->resize(10, 20);
    setAlign(topKid, Align::Top);
    auto* bottomKid = new QWidget(parent);
    bottomKid->resize(10, 19);
    setAlign(bottomKid, Align::Bottom);
    auto* client = new QWidget(parent);
    setAlign(client, Align::Client);
    installAligner(parent);
    // Installing the aligner lays the children out at once, before the window is shown: 100 - 20 -
    // 19 = 61.
    QCOMPARE(client->geometry(), QRect(0, 20, 200, 61));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    parent->resize(300, 150);
    QCOMPARE(bottomKid->geometry(), QRect(0, 131, 300, 19));
    QCOMPARE(client->geometry(), QRect(0, 20, 300, 111));

    topKid->hide();
    QCOMPARE(client->geometry(), QRect(0, 0, 300, 131));
    topKid->show();
    QCOMPARE(client->geometry(), QRect(0, 20, 300, 111));

    // A child's own resize also starts a new layout. The bottom child keeps its new height and
    // moves up to 150 - 40 = 110, leaving the client 110 - 20 = 90.
    bottomKid->resize(300, 40);
    QCOMPARE(bottomKid->geometry(), QRect(0, 110, 300, 40));
    QCOMPARE(client->geometry(), QRect(0, 20, 300, 90));

    // A child added later joins the layout as it is shown.
    auto* late = new QWidget(parent);
    // Starts at y 0, level with the top child already there; the newcomer must end up above it.
    late->setGeometry(0, 0, 10, 5);
    setAlign(late, Align::Top);
    late->show();
    QCOMPARE(late->geometry(), QRect(0, 0, 300, 5));
    QCOMPARE(topKid->geometry(), QRect(0, 5, 300, 20));
    QCOMPARE(client->geometry(), QRect(0, 25, 300, 85));

    delete late; // its room goes back once the posted layout request runs
    // Delivers just the parent's pending layout request, without running the rest of the event
    // loop.
    QCoreApplication::sendPostedEvents(parent, QEvent::LayoutRequest);
    QCOMPARE(topKid->geometry(), QRect(0, 0, 300, 20));
    QCOMPARE(client->geometry(), QRect(0, 20, 300, 90));
}

void TestWidgets::splitterDragKeepsMinimum()
{
    QWidget window;
    window.resize(200, 300);
    auto* pane = new QWidget(&window);
    // The pane starts below the bar (y 150 against 146), so it is placed at the window's bottom
    // first and the bar goes directly on top of it. Equal or swapped positions would put this
    // order at risk.
    pane->setGeometry(0, 150, 200, 100);
    setAlign(pane, Align::Bottom);
    auto* bar = new Splitter(&window);
    bar->setGeometry(0, 146, 200, 4);
    setAlign(bar, Align::Bottom);
    bar->setControl(pane);
    bar->minimum = 30;
    installAligner(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy moved(bar, &Splitter::moved);

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 2));
    // Points are relative to the bar. From the press at y 2 to -18 is 20 pixels up, so the pane
    // grows from 100 to 120.
    QTest::mouseMove(bar, QPoint(10, -18)); // 20 up
    QCOMPARE(pane->height(), 120);
    // QRect::bottom() is y + height - 1, so 299 is the last pixel row of a window 300 high. The
    // same rule is behind the + 1 in the next check.
    QCOMPARE(pane->geometry().bottom(), 299);
    QCOMPARE(bar->geometry().bottom() + 1, pane->y());
    QVERIFY(moved.count() >= 1);
    QTest::mouseMove(bar, QPoint(10, 200)); // far down: stops at the minimum
    QCOMPARE(pane->height(), 30);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 200));
    const int h = pane->height();
    QTest::mouseMove(bar, QPoint(10, -100)); // released: no more dragging
    QCOMPARE(pane->height(), h);
}

void TestWidgets::statusBarPanels()
{
    StatusBar bar;
    // The second panel gives a width only, so its text is empty.
    bar.setPanels({{70, Qt::AlignCenter, QStringLiteral("COM10")}, {50}});
    QCOMPARE(bar.panelCount(), 2);
    QCOMPARE(bar.sizeHint().height(), 19);
    QCOMPARE(bar.panelText(0), QStringLiteral("COM10"));
    QCOMPARE(accRole(&bar), QAccessible::StatusBar);
    // An empty panel keeps its place in the accessible name, hence the separator at the end.
    QCOMPARE(accName(&bar), QStringLiteral("COM10 | "));

    bar.setPanelText(1, QStringLiteral("<i>Ready</i>"));
    bar.setPanelText(2, QStringLiteral("nowhere")); // no such panel: ignored
    QCOMPARE(bar.panelText(1), QStringLiteral("<i>Ready</i>"));
    QCOMPARE(bar.panelText(2), QString());
    QCOMPARE(accName(&bar), QStringLiteral("COM10 | <i>Ready</i>"));

    QSignalSpy dbl(&bar, &StatusBar::doubleClicked);
    bar.resize(300, 19);
    // x 100 lies past the first panel's 70 pixels, so the double click lands on the second one.
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(100, 9));
    QCOMPARE(dbl.count(), 1);
}

// A panel's new text repaints that panel, not the bar: the port name stays as drawn.
void TestWidgets::statusBarRepaintsOnlyItsPanel()
{
    // Adds up the regions of the paint events it sees. It returns false so that the bar still
    // handles each event and really paints.
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } painted;
    StatusBar bar;
    bar.setPanels({{70, Qt::AlignCenter, QStringLiteral("COM7")}, {50}, {60}});
    bar.resize(300, 19);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Installed after the window is exposed, to keep the bar's first full paint out of the
    // collected region.
    bar.installEventFilter(&painted);
    bar.setPanelText(1, QStringLiteral("busy"));
    QTRY_VERIFY(!painted.region.isEmpty());
    // The second panel begins where the first one's 70 pixels end and is 50 wide.
    QCOMPARE(painted.region.boundingRect(), QRect(70, 0, 50, 19));
    painted.region = {};
    bar.setPanelText(2, QStringLiteral("the last panel takes the rest"));
    QTRY_VERIFY(!painted.region.isEmpty());
    // The last panel starts at 70 + 50 = 120. Its width of 60 is not the limit: it reaches the
    // bar's end, 300 - 120 = 180.
    QCOMPARE(painted.region.boundingRect(), QRect(120, 0, 180, 19));
}

void TestWidgets::lamp()
{
    LampPanel lamp(QStringLiteral("3"));
    QCOMPARE(lamp.size(), QSize(21, 21));
    QCOMPARE(lamp.color(), clr::Silver);
    QCOMPARE(accName(&lamp), QStringLiteral("3"));
    QCOMPARE(accRole(&lamp), QAccessible::Pane);

    const QPoint inside(3, 3); // inside the bevel, clear of the caption
    // color() alone would not show that the lamp paints the colour, so a pixel of the picture is
    // checked as well.
    QCOMPARE(lamp.grab().toImage().pixelColor(inside), clr::Silver);
    lamp.setColor(clr::Red);
    QCOMPARE(lamp.color(), clr::Red);
    QCOMPARE(lamp.grab().toImage().pixelColor(inside), clr::Red);
}

void TestWidgets::slateLookKeepsWindowFontsAndColours()
{
    QVERIFY(applySlateClassico());

    // The windows set one font on the form before creating its controls, and colour
    // controls through palettes; the look must let both through.
    QWidget form;
    // Set before the children are created, so they have to get it by inheritance; a style that
    // gave them fonts of its own would fail the family check below.
    const QFont formFont = windowsFont(QStringLiteral("ＭＳ ゴシック"), 12);
    form.setFont(formFont);
    auto* window = new Panel(&form);
    window->setGeometry(0, 0, 300, 100);
    auto* group = new QGroupBox(QStringLiteral("Output Mode"), window);
    auto* sw = new ToggleSwitch(group);
    auto* button = new QPushButton(QStringLiteral("接続"), window);
    button->setGeometry(0, 0, 75, 25);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, clr::Blue);
    button->setPalette(pal);
    auto* clock = new Panel(window);
    clock->setGeometry(80, 0, 145, 19);
    clock->setColors(clr::Black, clr::Yellow);
    clock->setCaption(QStringLiteral("2020.07.19 23:45:56"));
    auto* lamp = new LampPanel(QStringLiteral("1"), group);
    group->setGeometry(230, 0, 60, 60);
    lamp->move(10, 20);
    lamp->setColor(clr::Red);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    for (QWidget* w :
         {static_cast<QWidget*>(button), static_cast<QWidget*>(sw), static_cast<QWidget*>(lamp)})
        QCOMPARE(w->font().families(), formFont.families());

    // Measures how far blue stands out from the stronger of the other two channels. A grey of 192,
    // 192, 192 gives 0 and fails, while a blended edge of 60, 60, 200 gives 140 and passes.
    const auto bluish = [](QColor c) { return c.blue() - std::max(c.red(), c.green()) > 60; };
    // The weaker of red and green has to exceed blue clearly: 200, 200, 40 gives 160 and counts as
    // yellow, while white gives 0.
    const auto yellowish = [](QColor c) { return std::min(c.red(), c.green()) - c.blue() > 100; };
    QVERIFY(countPixels(button->grab().toImage(), bluish) > 0);
    const QImage clockImg = clock->grab().toImage();
    QVERIFY(countPixels(clockImg, yellowish) > 0);
    // A pixel at the left edge, halfway down, must show the plain background colour.
    QCOMPARE(clockImg.pixelColor(2, clockImg.height() / 2), clr::Black);
    QCOMPARE(lamp->grab().toImage().pixelColor(3, 3), clr::Red);
}

// The row follows every output report and the grid repaints only the cells that
// change: the window must then show what a full repaint of the grid shows (no stale
// highlight, no missing grid line), and a grid drawing the same state for the first time
// the same.
void TestWidgets::gridRepaintsWhatChanged_data()
{
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<int>("cols");
    QTest::newRow("device grid") << false << 2;
    QTest::newRow("right to left") << true << 2;
    QTest::newRow("two data columns") << false << 3;
    QTest::newRow("two data columns, right to left") << true << 3;
}

void TestWidgets::gridRepaintsWhatChanged()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("reads the window's pixels as the offscreen platform keeps them");
    QFETCH(bool, rightToLeft);
    QFETCH(int, cols);
    // Both grids go through this same setup. They get the same size as well, because their
    // pictures are compared pixel by pixel at the end.
    const auto setUp = [&](StringGrid* g, int x) {
        g->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        g->setDefaultRowHeight(18);
        g->setGridSize(cols, 17);
        for (int c = 0; c < cols; ++c)
            g->setColWidth(c, c == 0 ? 54 : 100);
        g->setCell(0, 0, QStringLiteral("OUT No."));
        for (int r = 1; r <= 16; ++r) {
            g->setCell(0, r, QString::asprintf("%6d", r));
            // Rows divisible by 3 keep an empty data cell, so the highlight is tried on cells with
            // and without text. Row 1 reads "OUT:01 0x04120309", as 777 is 309 in hexadecimal.
            if (r % 3)
                g->setCell(1, r, QString::asprintf("OUT:%02d 0x0412%04X", r, r * 777));
            if (cols == 3)
                g->setCell(2, r, QStringLiteral("x%1").arg(r));
        }
        g->setGeometry(x, 0, 250, 220);
    };
    QWidget window;
    window.resize(510, 220);
    auto* moved = new StringGrid(&window);
    setUp(moved, 0);
    // Away from both grids: a scroll bar under the pointer shows hover feedback, and in
    // right to left the pointer's usual spot is on the moved grid's vertical bar.
    QCursor::setPos(window.screen()->geometry().bottomRight());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Takes the pixels the window has gathered through its partial repaints, cut down to the grid.
    // Anything left stale shows up here.
    const auto shown = [&] {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .copy(moved->geometry())
            .convertToFormat(QImage::Format_RGB32);
    };
    // grab() makes the grid paint itself completely, so this picture holds no leftovers from
    // earlier states.
    const auto rendered = [&] {
        return moved->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };

    // Mixes steps to a neighbour, long jumps, both ends and repeated returns. Row 16 lies at 16 x
    // 18 = 288 pixels, beyond the grid's height of 220, so scrolling is covered too.
    const int rows[] = {2, 3, 9, 1, 2, 3, 2, 3, 2, 5, 3, 16, 1, 2};
    for (int r : rows) {
        moved->setRow(r);
        // Must come before the pixel check: until the view has followed, both pictures could agree
        // on the old row.
        QTRY_COMPARE(moved->currentRow(), r - 1); // the view has followed
        QTRY_COMPARE(shown(), rendered());
    }
    if (cols == 3) {
        // With a second data column the current cell can change column as well as row, and the
        // highlight has to follow both.
        moved->setCol(2);
        moved->setRow(4);
        QTRY_COMPARE(moved->currentRow(), 3);
        QTRY_COMPARE(shown(), rendered());
    }
    // Column 1 of grid row 2 is table item (1, 1). With two columns this is the current row; with
    // three the current row is now 4, so a changed cell is tried both in and outside it.
    moved->setCell(1, 2, QStringLiteral("OUT:02 0x04120000"));
    QTRY_COMPARE(moved->item(1, 1)->text(), QStringLiteral("OUT:02 0x04120000"));
    QTRY_COMPARE(shown(), rendered());

    // Reaches the end state directly, without the earlier moves, and so shows whether the first
    // grid's history left a mark on how it paints.
    auto* fresh = new StringGrid(&window);
    setUp(fresh, 260);
    fresh->setCell(1, 2, QStringLiteral("OUT:02 0x04120000"));
    fresh->setCol(moved->currentColumn());
    fresh->setRow(moved->row());
    // A child added to a window already on screen stays hidden until it is shown.
    fresh->show();
    QTRY_COMPARE(fresh->currentRow(), moved->currentRow());
    QTRY_COMPARE(fresh->item(1, 1)->text(), QStringLiteral("OUT:02 0x04120000"));
    QCOMPARE(rendered(), fresh->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// A lamp keeps what it painted in each colour; after any change it must look like a
// lamp made that way.
void TestWidgets::lampLooksFreshAfterChange_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("colour back") << 0;
    QTest::newRow("resized") << 1;
    QTest::newRow("font") << 2;
    QTest::newRow("palette") << 3;
    QTest::newRow("disabled") << 4;
}

void TestWidgets::lampLooksFreshAfterChange()
{
    QFETCH(int, change);
    QPalette shades = QApplication::palette();
    shades.setColor(QPalette::Dark, QColor(0x80, 0x00, 0x80));
    shades.setColor(QPalette::Light, QColor(0x00, 0x80, 0x00));
    // The earlier setColor() calls without a group set the colour for all groups, so this one has
    // to follow them. It gives a disabled lamp a dark shade different from an enabled one's.
    shades.setColor(QPalette::Disabled, QPalette::Dark, QColor(0x00, 0x00, 0x80));
    // Both lamps get their final look from here. Red is set in each case, a colour the first lamp
    // has already painted and left for silver, so returning to it tests the kept picture.
    const auto endState = [&](LampPanel& l) {
        l.setColor(clr::Red);
        switch (change) {
        case 1: l.resize(30, 24); break;
        case 2: l.setFont(windowsFont(QStringLiteral("ＭＳ ゴシック"), 16)); break;
        case 3:
        // Shares the palette with the case above; the two differ in the disabling that follows
        // outside.
        case 4: l.setPalette(shades); break;
        default: break;
        }
    };

    LampPanel lamp(QStringLiteral("12"));
    // With the palette in place before the first painting, disabling is the only later change that
    // can make the kept pictures outdated.
    if (change == 4)
        lamp.setPalette(shades);
    // Each grab forces a painting, so there is a kept picture in both colours before the change is
    // made.
    for (const QColor& c : {clr::Red, clr::Silver}) {
        lamp.setColor(c);
        (void)lamp.grab();
    }
    endState(lamp);
    if (change == 4)
        lamp.setEnabled(false);

    LampPanel fresh(QStringLiteral("12"));
    endState(fresh);
    if (change == 4)
        fresh.setEnabled(false);
    // The whole pictures are compared, so a difference in size fails as well as one in colour or
    // caption.
    QCOMPARE(lamp.grab().toImage(), fresh.grab().toImage());
}

// Supplies main() with the QApplication the widgets need. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
