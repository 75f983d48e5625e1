#pragma once
// Controls the terminal's windows need that Qt lacks, shaped after what the windows
// expect of them. Like Qt's own controls each exposes an accessible name and role, so
// screen readers and desktop automation see it by the caption a user sees.
#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QTableWidget>
#include <QWidget>
#include <vector>

#include "Fonts.h"

class QAbstractScrollArea;

namespace platform {

// Small integer a window keeps on a control as a state flag.
inline int tag(const QObject* o) { return o->property("Tag").toInt(); }
inline void setTag(QObject* o, int v) { o->setProperty("Tag", v); }

// A switch of 34 x 14 pixels followed by the caption of its state. Accessible as a
// check box named by the current state caption. click() is emitted after every change
// of state, whether the user or the program made it; the state has already changed.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    void setStateCaptions(const QString& on, const QString& off);
    QString stateCaption() const;
    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    QSize sizeHint() const override;
signals:
    void click();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString on_, off_;
};

// An output lamp: a small lowered panel with its caption centred in bold cream text on
// the lamp colour. Accessible as a pane named by its caption.
class LampPanel : public QFrame {
    Q_OBJECT
public:
    explicit LampPanel(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_; }
    QColor color() const { return color_; }
    void setColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void drawLamp(QPainter& p);
    QString caption_;
    QColor color_;
    // The lamp as last drawn in each of its two colours: output reports switch lamps
    // between red and silver many times a second, and laying out the caption and asking
    // the style for the bevel each time cost far more than copying the finished lamp.
    struct Face {
        QColor color;
        int colorGroup = -1;
        QPixmap pixmap;
    };
    Face faces_[2];
    int nextFace_ = 0;
};

// A status bar of fixed-width panels; the last panel takes what is left. Texts are
// plain text. Accessible as a status bar whose name is the panel texts.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    struct Panel {
        Panel(int w, Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter, QString t = {})
            : width(w), alignment(a), text(std::move(t))
        {
        }
        int width;
        Qt::Alignment alignment;
        QString text;
    };
    explicit StatusBar(QWidget* parent = nullptr);
    void setPanels(std::vector<Panel> panels);
    int panelCount() const { return int(panels_.size()); }
    QString panelText(int i) const;
    void setPanelText(int i, const QString& text);
    QSize sizeHint() const override;
signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    std::vector<Panel> panels_;
};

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

// Placement rules of the windows: each child carries an alignment and is laid out in
// its parent like the class library did: Top children stack from the top, Bottom from
// the bottom, then Left and Right, and Client fills what is left. Within one alignment
// the current position decides the order. Hidden children take no room.
enum class Align { None, Top, Bottom, Left, Right, Client };
void setAlign(QWidget* w, Align a);
Align align(const QWidget* w);
// Lays out the aligned children of parent now; installAligner() does it on every
// resize and on every show or hide of a child.
void realign(QWidget* parent);
void installAligner(QWidget* parent);

// A thin bar above a bottom-aligned control; dragging it changes that control's height
// (never below minimum). Vertical-split cursor.
class Splitter : public QWidget {
    Q_OBJECT
public:
    explicit Splitter(QWidget* parent = nullptr);
    void setControl(QWidget* below) { below_ = below; }
    int minimum = 30;
signals:
    void moved();

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QWidget* below_ = nullptr;
    int startY_ = 0, startH_ = 0;
    bool dragging_ = false;
};

// A panel with VCL-like bevels and an optional centred caption; background and text
// colours come from the palette (or set with setColors).
class Panel : public QFrame {
    Q_OBJECT
public:
    enum Bevel { None, Raised, Lowered };
    explicit Panel(QWidget* parent = nullptr);
    void setBevels(Bevel inner, Bevel outer);
    void setCaption(const QString& c);
    QString caption() const { return caption_; }
    void setColors(const QColor& background, const QColor& text);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Bevel inner_ = None, outer_ = Raised;
    QString caption_;
    QColor bg_, fg_;
    bool ownColors_ = false;
};

// The program's look "Slate Classico": a slate palette and style sheet carried in the
// program. Returns false (and leaves the system look) when it cannot be applied.
bool applySlateClassico();

// Tells Qt that the area's scroll bars paint their whole area, which they do: a bar
// that changes often then repaints alone, without the window's panels behind it.
void markBarsOpaque(QAbstractScrollArea* area);

// Keeps Qt's painting from handing parts of large fills to a crowd of pool threads:
// for widgets this small, waking them costs more than the fill (the program gives the
// pool no work of its own).
void limitPaintThreads();

// Standard colours the windows name.
namespace clr {
inline const QColor Red{255, 0, 0};
inline const QColor Silver{192, 192, 192};
inline const QColor Blue{0, 0, 255};
inline const QColor Black{0, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor Cream{255, 251, 240};
} // namespace clr

} // namespace platform
