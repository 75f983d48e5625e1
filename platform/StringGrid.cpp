#include "StringGrid.h"

#include "PaintPacer.h"
#include "ScrollBar.h"
#include "Style.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace platform {

// Fixed cells look like the heading row, so column 0 reads as a second header. The
// cells also draw the grid's lines (see StringGrid::paintEvent).
//
// Board reports repaint the grid many times a second with the same few texts: the current
// row follows every output report. A laid-out text is kept per string, so a repaint draws
// glyphs without shaping again.
class StringGridCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QColor grid; // invalid: no lines

protected:
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(opt);
        initStyleOption(&o, index);
        const bool fixed = index.column() == 0;
        const QPalette::ColorGroup cg =
            o.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const bool selected = o.state & QStyle::State_Selected;
        const QBrush bg = selected ? o.palette.brush(cg, QPalette::Highlight)
                          : fixed  ? o.palette.brush(QPalette::Button)
                                   : o.backgroundBrush;
        if (bg.style() == Qt::SolidPattern)
            p->fillRect(o.rect, bg.color()); // the painter's quicker path, the same pixels
        else if (bg.style() != Qt::NoBrush)
            p->fillRect(o.rect, bg);
        if (!o.text.isEmpty())
            drawText(p, o,
                     selected ? o.palette.color(cg, QPalette::HighlightedText)
                     : fixed  ? o.palette.color(QPalette::ButtonText)
                              : o.palette.color(cg, QPalette::Text));
        if (grid.isValid()) {
            // The line below the cell and the one on its trailing side, where the view
            // would stroke them: the cell's rectangle leaves them out.
            const QRect& c = o.rect;
            const int x = o.direction == Qt::RightToLeft ? c.left() - 1 : c.right() + 1;
            p->fillRect(QRect(std::min(x, c.left()), c.bottom() + 1, c.width() + 1, 1), grid);
            p->fillRect(QRect(x, c.top(), 1, c.height()), grid);
        }
    }

private:
    struct Text {
        QStaticText text;
        QFont font;
        bool prepared = false;
    };
    static constexpr qsizetype kMaxTexts = 512;

    void drawText(QPainter* p, const QStyleOptionViewItem& o, const QColor& pen) const
    {
        if (texts_.size() > kMaxTexts)
            texts_.clear();
        Text& t = texts_[o.text];
        if (t.text.text().isEmpty()) {
            t.text.setTextFormat(Qt::PlainText);
            t.text.setText(o.text);
            t.text.setPerformanceHint(QStaticText::AggressiveCaching);
        }
        if (!t.prepared || t.font != o.font) {
            // Laid out once for its font; the painter lays it out again by itself should
            // its transformation ever differ.
            t.text.prepare(p->transform(), o.font);
            t.font = o.font;
            t.prepared = true;
        }
        p->save();
        p->setClipRect(o.rect);
        p->setFont(o.font);
        p->setPen(pen);
        const QSizeF size = t.text.size();
        const QRectF r = QRectF(o.rect).adjusted(3, 0, -3, 0);
        const qreal x = o.displayAlignment & Qt::AlignRight ? r.right() - size.width() : r.left();
        p->drawStaticText(QPointF(x, r.top() + (r.height() - size.height()) / 2), t.text);
        p->restore();
    }

    mutable QHash<QString, Text> texts_;
};

namespace {

// The heading row shows no selection (its sections are never highlighted), yet Qt
// repaints the whole row at every change of the grid's selection; the grid's current
// row follows every output report.
class GridHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override
    {
        if (highlightSections())
            QHeaderView::selectionChanged(selected, deselected);
    }
};

constexpr Qt::ItemFlags kFixedFlags = Qt::ItemIsEnabled;
constexpr Qt::ItemFlags kDataFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;

} // namespace

StringGrid::StringGrid(QWidget* parent) : QTableWidget(parent)
{
    cells_ = new StringGridCells(this);
    setItemDelegate(cells_);
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setGridStyle(Qt::NoPen); // the cells draw the lines
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cells show whole board messages; eliding them costs a text layout per cell per paint.
    setTextElideMode(Qt::ElideNone);
    // Qt's own scroll to each new current cell is replaced by the one below, which keeps
    // the fixed column in view and does nothing when the row is visible already.
    setAutoScroll(false);

    connect(PaintPacer::instance(), &PaintPacer::tick, this, [this] {
        if (std::exchange(due_, false))
            showChanges();
    });
    setVerticalScrollBar(new ScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new ScrollBar(Qt::Horizontal, this));
    markBarsOpaque(this); // the current row follows every output report and scrolls a short grid
    // At every scroll Qt asks where the mouse is, to update the cell under it: on X a
    // round trip to the server each time the current row scrolls the grid. Only a mouse
    // over the grid has a cell under it. (The bars set here lack Qt's own connections.)
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &StringGrid::verticalScrollbarAction);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            &StringGrid::horizontalScrollbarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (viewport()->underMouse())
            verticalScrollbarValueChanged(value);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (viewport()->underMouse())
            horizontalScrollbarValueChanged(value);
    });

    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int curRow, int curCol, int prevRow, int) {
                if (curRow < 0)
                    return;
                // Qt would scroll to the current cell, which pushes the start of a wide
                // data column out of view; rows are what is selected, so show the row
                // with its fixed cell instead. With that cell in full view already,
                // scrollTo would move nothing and only repaint it.
                const QRect fixedCell(columnViewportPosition(0), rowViewportPosition(curRow),
                                      columnWidth(0), rowHeight(curRow));
                if (!isLeftToRight() || !viewport()->rect().contains(fixedCell))
                    scrollTo(model()->index(curRow, 0));
                if (moving_)
                    return;
                // The user moved it, from the row last set whether shown yet or not.
                const int before = pendingRow_ ? pendingRow_ - 1 : std::max(prevRow, 0);
                pendingRow_ = 0;
                int col = curCol;
                if (col == 0 && columnCount() > 1) {
                    // The fixed column is never current; keep the user in the data.
                    moving_ = true;
                    setCurrentCell(curRow, 1);
                    moving_ = false;
                    col = 1;
                }
                // With no current cell the grid already reports row 1 as current.
                if (curRow != before)
                    emit selectCell(col, curRow + 1);
            });
}

void StringGrid::setGridSize(int cols, int rows)
{
    showChanges(); // shrinking deletes items that may have texts waiting
    const bool wasMoving = std::exchange(moving_, true); // shrinking moves the current cell
    setColumnCount(std::max(cols, 0));
    setRowCount(std::max(rows - 1, 0));
    for (int c = 0; c < columnCount(); ++c) {
        if (!horizontalHeaderItem(c))
            setHorizontalHeaderItem(c, new QTableWidgetItem());
        for (int r = 0; r < rowCount(); ++r) {
            if (!item(r, c)) {
                auto* it = new QTableWidgetItem();
                it->setFlags(c == 0 ? kFixedFlags : kDataFlags);
                setItem(r, c, it);
            }
        }
    }
    moving_ = wasMoving;
}

QString StringGrid::cell(int col, int row) const
{
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount())
        return {};
    QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    if (!it)
        return {};
    const auto pending = pendingTexts_.constFind(it);
    return pending != pendingTexts_.cend() ? *pending : it->text();
}

void StringGrid::setCell(int col, int row, const QString& text)
{
    if (col < 0 || col >= columnCount() || row < 0 || row > rowCount())
        return;
    if (row == 0) {
        if (QTableWidgetItem* h = horizontalHeaderItem(col))
            h->setText(text);
        else
            setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    if (QTableWidgetItem* it = item(row - 1, col)) {
        if (it->text() == text) {
            pendingTexts_.remove(it);
            return;
        }
        pendingTexts_.insert(it, text);
        changed();
        return;
    }
    auto* it = new QTableWidgetItem(text);
    it->setFlags(col == 0 ? kFixedFlags : kDataFlags);
    setItem(row - 1, col, it);
}

void StringGrid::setColWidth(int col, int width) { setColumnWidth(col, std::max(width, 0)); }

void StringGrid::setDefaultRowHeight(int h)
{
    verticalHeader()->setMinimumSectionSize(h);
    verticalHeader()->setDefaultSectionSize(h);
    // The heading row is as high as the others, as in the class library's grid.
    horizontalHeader()->setFixedHeight(h);
}

int StringGrid::row() const
{
    if (pendingRow_)
        return pendingRow_;
    const int r = currentRow();
    return r < 0 ? 1 : r + 1;
}

void StringGrid::setRow(int r)
{
    if (r < 1 || r > rowCount())
        return;
    const int col = currentColumn() >= 1 ? currentColumn() : 1;
    const int target = std::min(col, std::max(columnCount() - 1, 0));
    if (r != row())
        emit selectCell(col, r);
    else if (pendingRow_ == r || (!pendingRow_ && currentColumn() == target))
        return; // nothing moves, nothing to repaint
    pendingRow_ = r;
    if (currentRow() < 0)
        showChanges(); // Qt would make its first row current meanwhile, as if the user had
    else
        changed();
}

void StringGrid::changed()
{
    if (!due_) {
        due_ = true;
        PaintPacer::instance()->request();
    }
}

void StringGrid::showChanges()
{
    for (auto it = pendingTexts_.cbegin(); it != pendingTexts_.cend(); ++it)
        it.key()->setText(it.value());
    pendingTexts_.clear();
    if (const int r = std::exchange(pendingRow_, 0); r >= 1 && r <= rowCount()) {
        const int col = currentColumn() >= 1 ? currentColumn() : 1;
        const bool wasMoving = std::exchange(moving_, true);
        setCurrentCell(r - 1, std::min(col, std::max(columnCount() - 1, 0)));
        moving_ = wasMoving;
    }
}

// Keys move on from the row last set, which the view may not show yet.
void StringGrid::keyPressEvent(QKeyEvent* e)
{
    showChanges();
    QTableWidget::keyPressEvent(e);
}

// Qt strokes every grid line across each repainted rectangle, which costs more than the
// cells in them; the cells fill in their own lines instead, in the colour Qt takes.
void StringGrid::paintEvent(QPaintEvent* e)
{
    QColor grid;
    if (showGrid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        grid = QColor::fromRgba(
            static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    }
    cells_->grid = grid;
    QTableWidget::paintEvent(e);
}

// What a change of selection repaints. Qt takes whole rows, grid lines and a pixel of
// the neighbouring cells included, though the fixed column's cells are never selectable
// and nothing else changes: the selected data cells alone, which with the current row
// following every output report halves the grid's repaint.
QRegion StringGrid::visualRegionForSelection(const QItemSelection& selection) const
{
    if (verticalHeader()->sectionsHidden() || horizontalHeader()->sectionsHidden())
        return QTableWidget::visualRegionForSelection(selection);
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int left = std::max(range.left(), 1);
        if (left > range.right())
            continue;
        QRect cells = visualRect(model()->index(range.top(), left)) |
                      visualRect(model()->index(range.bottom(), range.right()));
        if (isRightToLeft())
            cells.adjust(0, 0, 1, 0); // the cells lie a pixel right of their visual rects
        region += cells & view;
    }
    return region;
}

// Qt repaints a changed cell's visual rect; right to left, the cell is painted a pixel
// right of it, so a text running to the cell's edge would keep a stale last column.
void StringGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                             const QList<int>& roles)
{
    QTableWidget::dataChanged(topLeft, bottomRight, roles);
    if (isRightToLeft() && topLeft == bottomRight && topLeft.isValid())
        viewport()->update(visualRect(topLeft).adjusted(0, 0, 1, 0));
}

void StringGrid::setCol(int col)
{
    if (col < 0 || col >= columnCount() || rowCount() == 0)
        return;
    const int r = row();
    pendingRow_ = 0;
    const bool wasMoving = std::exchange(moving_, true);
    setCurrentCell(r - 1, col);
    moving_ = wasMoving;
}

} // namespace platform
