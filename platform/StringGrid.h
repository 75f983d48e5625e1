#pragma once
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
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    StringGridCells* cells_ = nullptr;
    bool moving_ = false;
};

} // namespace platform
