#pragma once
#include <QHash>
#include <QString>
#include <QTableWidget>

namespace platform {

class StringGridCells;

// A grid of text cells with one fixed heading row and one fixed left column, addressed
// as (column, row) with row 0 the heading row. Selection is by whole row; the current
// row is never a fixed row. selectCell(col, row) is raised before the selection moves
// to another row, whether the user or the program (setRow) moves it; nothing is raised
// when the row stays the same. Its own item delegate draws the cells and the solid grid
// lines (gridStyle() is NoPen for that reason).
//
// cell() and row() answer at once; what the screen shows follows on the paint pacer's
// tick, so a flood of changes moves the row and repaints the changed cells once a tick
// instead of once a change (the selection signal still comes with every change).
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);
    void setGridSize(int cols, int rows); // rows include the heading row
    int colCount() const { return columnCount(); }
    int gridRowCount() const { return rowCount() + 1; }
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    void setColWidth(int col, int width);
    int colWidth(int col) const { return columnWidth(col); }
    void setDefaultRowHeight(int h);
    int row() const; // current row, 1-based like the cells
    void setRow(int row);
    void setCol(int col);
signals:
    void selectCell(int col, int row);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void showChanges(); // brings the view up to cell() and row()
    void changed();
    StringGridCells* cells_ = nullptr;
    bool moving_ = false;
    int pendingRow_ = 0;                             // 1-based row the view is to move to; 0: none
    QHash<QTableWidgetItem*, QString> pendingTexts_; // cells whose new text is not shown yet
    bool due_ = false;
};

} // namespace platform
