#pragma once
// A read-only multi-line log of plain-text lines. A text document lays out and keeps
// formats for every line it holds, which a flood of board messages turns into most of
// the program's CPU; this view keeps the lines as strings and lays out only the ones on
// screen, each once. Added lines reach the screen together with the window's other
// changes, at most every kFlushMs (painting costs more than all else a line does), and
// only while the log is visible. The user can select with the mouse or the keyboard
// and copy, as in any log; a screen reader reads the lines shown, the caret and the
// selection through MemoAccessible.
#include "PaintPacer.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <vector>

namespace platform {

class LogScrollBar;
class MemoAccessible;

class Memo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);
    void add(const QString& line);
    void clearLines();
    int lineCount() const { return int(lines_.size()); }
    QString lineAt(int i) const;  // 0-based
    QString allText() const;      // the lines joined by '\n'
    QString selectedText() const; // lines joined by '\n'
    void selectAll();
    void copy() const;
    void flush(); // shows the lines added since the last flush now
    static constexpr int kFlushMs = PaintPacer::kIntervalMs;
    static constexpr int kMargin = 4;

    // The first line on screen and how many fit; for tests and the scroll rules.
    int firstVisibleLine() const;
    int visibleLines() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    friend class MemoAccessible;
    struct Pos {
        int line = 0, col = 0;
        auto operator<=>(const Pos&) const = default;
    };
    // Character offsets over the lines shown, each line ended by one '\n' but the last,
    // as a screen reader counts them.
    int offsetOf(Pos p) const;
    Pos posOfOffset(int offset) const;
    void select(Pos anchor, Pos cursor);     // and tells a screen reader
    QString textBetween(Pos a, Pos b) const; // lines joined by '\n'
    Pos endOf(int line) const;
    int lineHeight() const;
    int charWidth() const;   // of a half-width character
    bool followsEnd() const; // scrolled to the last line
    const QStaticText& layoutOf(int line);
    int estimatedWidth(const QString& s) const;
    void updateRanges();
    Pos posAt(const QPoint& viewportPoint) const;
    int xOf(int line, int col) const;
    bool hasSelection() const { return anchor_ != cursor_; }
    void setSelectionEnd(Pos p);

    struct BarsHeld;
    LogScrollBar* vbar_ = nullptr;
    LogScrollBar* hbar_ = nullptr;
    std::vector<QString> lines_;
    int shown_ = 0;            // lines already within the scroll range
    qsizetype shownChars_ = 0; // characters of the lines shown, as offsetOf counts them
    int widest_ = 0;           // pixels, the widest line seen or estimated
    QHash<int, QStaticText> layouts_;
    bool due_ = false; // lines added since the last flush wait for the pacer's tick
    bool rangesStale_ = false, widthStale_ = false; // changed while hidden
    Pos anchor_, cursor_;
    bool dragging_ = false;
    QTimer dragScroll_;
    QPoint dragPoint_;
};

} // namespace platform
