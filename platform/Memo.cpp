#include "Memo.h"
#include "Accessible.h"
#include "PaintPacer.h"
#include "ScrollBar.h"
#include "Style.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace platform {

namespace {
// Cached layouts beyond this are dropped together; a screen holds a few dozen lines.
constexpr int kLayoutCache = 1024;
} // namespace

// A log following its end keeps its thumb in place, yet every batch of lines changes the
// range and the value; held over such a batch, the bar repaints only if it then looks
// different, which spares most of the painting while lines arrive.
class LogScrollBar : public ScrollBar {
public:
    using ScrollBar::ScrollBar;
    void hold() { ++held_; }
    void release()
    {
        if (--held_ > 0)
            return;
        if (changed_ && !(drawn_ && *drawn_ == look()))
            update();
        changed_ = false;
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (held_ > 0 && change != SliderOrientationChange) {
            changed_ = true;
            return;
        }
        ScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* e) override
    {
        ScrollBar::paintEvent(e);
        drawn_ = look();
    }

private:
    struct Look {
        QRect handle;
        bool atStart = false, atEnd = false; // the arrows show the ends
        bool enabled = true;
        bool operator==(const Look&) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {
            style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() <= minimum(), value() >= maximum(), isEnabled() && minimum() < maximum()};
    }
    int held_ = 0;
    bool changed_ = false;
    std::optional<Look> drawn_;
};

// Holds both bars of a log while its lines and scroll position change together.
struct Memo::BarsHeld {
    explicit BarsHeld(Memo* m) : m_(m) { m_->vbar_->hold(), m_->hbar_->hold(); }
    ~BarsHeld() { m_->vbar_->release(), m_->hbar_->release(); }
    Memo* m_;
};

Memo::Memo(QWidget* parent) : QAbstractScrollArea(parent)
{
    installAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent); // paintEvent fills every pixel
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // both scroll bars, like a plain log
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vbar_ = new LogScrollBar(Qt::Vertical, this);
    hbar_ = new LogScrollBar(Qt::Horizontal, this);
    setVerticalScrollBar(vbar_);
    setHorizontalScrollBar(hbar_);
    markBarsOpaque(this); // they change with every batch of lines
    connect(PaintPacer::instance(), &PaintPacer::tick, this, [this] {
        if (std::exchange(due_, false) && isVisible())
            flush();
    });
    dragScroll_.setInterval(50);
    connect(&dragScroll_, &QTimer::timeout, this, [this] {
        QScrollBar* v = verticalScrollBar();
        if (dragPoint_.y() < 0)
            v->setValue(v->value() - 1);
        else if (dragPoint_.y() >= viewport()->height())
            v->setValue(v->value() + 1);
        setSelectionEnd(posAt(dragPoint_));
    });
    updateRanges();
}

int Memo::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int Memo::charWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

bool Memo::followsEnd() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

int Memo::visibleLines() const
{
    return std::max(1, (viewport()->height() - kMargin) / lineHeight());
}

int Memo::firstVisibleLine() const { return verticalScrollBar()->value(); }

// Good enough for the horizontal scroll range of lines not yet drawn: the log font is
// monospaced, East Asian characters twice as wide. A drawn line replaces it by its width.
int Memo::estimatedWidth(const QString& s) const
{
    const int half = charWidth();
    int w = 0;
    for (QChar c : s)
        w += c.unicode() >= 0x1100 ? 2 * half : half;
    return w;
}

// A range change makes the scroll area lay out its bars again and raise them, which
// repaints them whole; with both bars always on there is nothing to lay out, so a range
// that keeps the bar's value is set without telling the area.
static void setMaximumQuietly(QScrollBar* b, int max)
{
    if (b->maximum() == max)
        return;
    const QSignalBlocker quiet(b->value() <= max ? b : nullptr);
    b->setRange(0, max);
}

void Memo::updateRanges()
{
    if (!isVisible()) {
        rangesStale_ = true; // a hidden log loads no font for its metrics; shown, it does
        return;
    }
    const BarsHeld held(this);
    QScrollBar* v = verticalScrollBar();
    const int page = visibleLines();
    setMaximumQuietly(v, std::max(0, shown_ - page));
    v->setPageStep(page);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    setMaximumQuietly(h, std::max(0, widest_ + 2 * kMargin - width));
    h->setPageStep(std::max(1, width));
    h->setSingleStep(charWidth());
}

void Memo::add(const QString& line)
{
    lines_.push_back(line);
    if (!isVisible() || due_)
        return;
    // Shown with the lamps and the grid, so the window repaints once for all of them.
    due_ = true;
    PaintPacer::instance()->request();
}

void Memo::flush()
{
    due_ = false;
    const int total = lineCount();
    if (shown_ == total)
        return;
    const BarsHeld held(this);
    QScrollBar* v = verticalScrollBar();
    const bool follow = followsEnd();
    const int before = shown_;
    const int wide = 2 * charWidth();
    const qsizetype charsBefore = shownChars_;
    for (int i = before; i < total; ++i) {
        const QString& l = lines_[size_t(i)];
        if (l.size() * wide > widest_) // only a line that could be wider needs a look
            widest_ = std::max(widest_, estimatedWidth(l));
        shownChars_ += l.size() + (i > 0);
    }
    shown_ = total;
    if (QAccessible::isActive()) { // what a screen reader reads out as the lines appear
        QAccessibleTextInsertEvent inserted(this, int(charsBefore),
                                            (before > 0 ? QStringLiteral("\n") : QString()) +
                                                textBetween({before, 0}, endOf(total - 1)));
        QAccessible::updateAccessibility(&inserted);
    }
    updateRanges();
    if (follow && v->value() != v->maximum())
        v->setValue(v->maximum());
    // The scroll moved the rows the new lines take as they were drawn, empty; it uncovers
    // only as many rows as it moved, which need not reach up to the first new line. The
    // line above is drawn again too: glyphs reach a pixel or so into the next row.
    const int first = v->value();
    if (before < first + visibleLines() + 1) {
        const int lh = lineHeight();
        const int y = std::max(0, kMargin + (before - 1 - first) * lh);
        viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
    }
}

void Memo::clearLines()
{
    due_ = false;
    if (shown_ > 0 && QAccessible::isActive()) {
        QAccessibleTextRemoveEvent removed(this, 0, textBetween({}, endOf(shown_ - 1)));
        QAccessible::updateAccessibility(&removed);
    }
    lines_.clear();
    layouts_.clear();
    shown_ = 0;
    shownChars_ = 0;
    widest_ = 0;
    select({}, {});
    dragging_ = false;
    dragScroll_.stop();
    updateRanges();
    viewport()->update();
}

QString Memo::lineAt(int i) const
{
    return i >= 0 && i < lineCount() ? lines_[size_t(i)] : QString();
}

QString Memo::allText() const
{
    qsizetype size = 0;
    for (const QString& l : lines_)
        size += l.size() + 1;
    QString out;
    out.reserve(size);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i)
            out += QChar('\n');
        out += lines_[i];
    }
    return out;
}

QString Memo::selectedText() const
{
    const auto [a, b] = std::minmax(anchor_, cursor_);
    return textBetween(a, b);
}

QString Memo::textBetween(Pos a, Pos b) const
{
    QString out;
    for (int i = a.line; i <= b.line && i < lineCount() && a < b; ++i) {
        const QString& l = lines_[size_t(i)];
        const int from = i == a.line ? a.col : 0;
        const int to = i == b.line ? b.col : int(l.size());
        out += l.mid(from, std::max(0, to - from));
        if (i != b.line)
            out += QChar('\n');
    }
    return out;
}

void Memo::selectAll()
{
    flush();
    select({}, shown_ ? endOf(shown_ - 1) : Pos{});
}

void Memo::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

const QStaticText& Memo::layoutOf(int line)
{
    auto it = layouts_.find(line);
    if (it != layouts_.end())
        return *it;
    if (layouts_.size() >= kLayoutCache)
        layouts_.clear();
    QStaticText st(lines_[size_t(line)]);
    st.setTextFormat(Qt::PlainText); // board text is never markup
    st.setPerformanceHint(QStaticText::AggressiveCaching);
    st.prepare(QTransform(), font());
    const int w = int(std::ceil(st.size().width()));
    if (w > widest_) {
        widest_ = w;
        updateRanges();
    }
    return *layouts_.insert(line, st);
}

// Columns and pixels of a line map through a layout as the line is drawn; only mouse
// handling and the selection need it, for a line or two at a time.
static QTextLine laidOut(QTextLayout& layout)
{
    layout.beginLayout();
    QTextLine l = layout.createLine();
    layout.endLayout();
    return l;
}

int Memo::xOf(int line, int col) const
{
    const QString& text = lines_[size_t(line)];
    if (col <= 0 || text.isEmpty())
        return 0;
    QTextLayout layout(text, font());
    return int(laidOut(layout).cursorToX(std::min(col, int(text.size()))));
}

Memo::Pos Memo::posAt(const QPoint& p) const
{
    if (shown_ == 0)
        return {};
    // Above the view (a drag going up) means the lines before the first; the top
    // margin itself still belongs to the first line.
    const int row = p.y() < 0 ? (p.y() - kMargin) / lineHeight() - 1
                              : std::max(0, p.y() - kMargin) / lineHeight();
    const int line = std::clamp(firstVisibleLine() + row, 0, shown_ - 1);
    const QString& text = lines_[size_t(line)];
    const int x = p.x() - kMargin + horizontalScrollBar()->value();
    if (x <= 0 || text.isEmpty())
        return {line, 0};
    QTextLayout layout(text, font());
    return {line, laidOut(layout).xToCursor(x)};
}

void Memo::setSelectionEnd(Pos p)
{
    if (p != cursor_)
        select(anchor_, p);
}

void Memo::select(Pos anchor, Pos cursor)
{
    const bool moved = cursor != cursor_, changed = moved || anchor != anchor_;
    anchor_ = anchor;
    cursor_ = cursor;
    if (!changed)
        return;
    viewport()->update();
    if (!QAccessible::isActive())
        return;
    const auto [a, b] = std::minmax(anchor_, cursor_);
    QAccessibleTextSelectionEvent selection(this, offsetOf(a), offsetOf(b));
    selection.setCursorPosition(offsetOf(cursor_));
    QAccessible::updateAccessibility(&selection);
    if (moved) {
        QAccessibleTextCursorEvent caret(this, offsetOf(cursor_));
        QAccessible::updateAccessibility(&caret);
    }
}

Memo::Pos Memo::endOf(int line) const { return {line, int(lines_[size_t(line)].size())}; }

int Memo::offsetOf(Pos p) const
{
    qsizetype offset = 0;
    for (int i = 0; i < p.line && i < shown_; ++i)
        offset += lines_[size_t(i)].size() + 1;
    return int(offset + p.col);
}

Memo::Pos Memo::posOfOffset(int offset) const
{
    if (shown_ == 0)
        return {};
    qsizetype rest = std::clamp<qsizetype>(offset, 0, shownChars_);
    int line = 0;
    for (; line + 1 < shown_ && rest > lines_[size_t(line)].size(); ++line)
        rest -= lines_[size_t(line)].size() + 1;
    return {line, int(std::min(rest, lines_[size_t(line)].size()))};
}

void Memo::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(e->rect(), pal.color(QPalette::Base));
    p.setFont(font());
    const int lh = lineHeight();
    const int first = firstVisibleLine();
    const int dx = kMargin - horizontalScrollBar()->value();
    const auto [a, b] = std::minmax(anchor_, cursor_);
    const bool sel = hasSelection();
    const int top = e->rect().top(), bottom = e->rect().bottom();
    for (int i = std::max(first, first + (top - kMargin) / lh); i < shown_; ++i) {
        const int y = kMargin + (i - first) * lh;
        if (y > bottom)
            break;
        const QStaticText& st = layoutOf(i);
        p.setPen(pal.color(QPalette::Text));
        p.drawStaticText(dx, y, st);
        if (sel && i >= a.line && i <= b.line) {
            const int x0 = i == a.line ? xOf(i, a.col) : 0;
            // A selected line end shows as a little room after the text.
            const int x1 = i == b.line ? xOf(i, b.col) : int(std::ceil(st.size().width())) + lh / 3;
            if (x1 > x0) {
                const QRect r(dx + x0, y, x1 - x0, lh);
                p.fillRect(r, pal.color(QPalette::Highlight));
                p.save();
                p.setClipRect(r);
                p.setPen(pal.color(QPalette::HighlightedText));
                p.drawStaticText(dx, y, st);
                p.restore();
            }
        }
    }
}

void Memo::resizeEvent(QResizeEvent* e)
{
    const bool follow = followsEnd();
    QAbstractScrollArea::resizeEvent(e);
    updateRanges();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Memo::showEvent(QShowEvent* e)
{
    QAbstractScrollArea::showEvent(e);
    if (std::exchange(widthStale_, false)) {
        for (int i = 0; i < shown_; ++i)
            widest_ = std::max(widest_, estimatedWidth(lines_[size_t(i)]));
    }
    if (std::exchange(rangesStale_, false)) {
        const bool follow = followsEnd();
        updateRanges();
        if (follow)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    flush();
}

void Memo::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        layouts_.clear();
        widest_ = 0;
        widthStale_ = !isVisible();
        for (int i = 0; i < shown_ && !widthStale_; ++i)
            widest_ = std::max(widest_, estimatedWidth(lines_[size_t(i)]));
        updateRanges();
        viewport()->update();
    }
}

// Moving the pixels already drawn leaves only the uncovered strip to paint; on a log
// that follows its end that strip is just the new lines.
void Memo::scrollContentsBy(int dx, int dy)
{
    const int pixels = dy * lineHeight();
    if (std::abs(pixels) < viewport()->height() && std::abs(dx) < viewport()->width()) {
        viewport()->scroll(dx, pixels);
        // The top margin stays empty rather than showing the line that moved through it.
        viewport()->update(0, 0, viewport()->width(), kMargin);
    } else
        viewport()->update();
}

void Memo::keyPressEvent(QKeyEvent* e)
{
    QScrollBar* v = verticalScrollBar();
    if (e == QKeySequence::Copy) {
        copy();
    } else if (e == QKeySequence::SelectAll) {
        selectAll();
    } else if (e == QKeySequence::MoveToStartOfDocument || e->key() == Qt::Key_Home) {
        v->setValue(0);
        horizontalScrollBar()->setValue(0);
    } else if (e == QKeySequence::MoveToEndOfDocument || e->key() == Qt::Key_End) {
        v->setValue(v->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

void Memo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    flush();
    const Pos p = posAt(e->position().toPoint());
    select(e->modifiers() & Qt::ShiftModifier ? anchor_ : p, p);
    dragging_ = true;
    dragPoint_ = e->position().toPoint();
}

void Memo::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_)
        return;
    dragPoint_ = e->position().toPoint();
    setSelectionEnd(posAt(dragPoint_));
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    if (outside && !dragScroll_.isActive())
        dragScroll_.start();
    else if (!outside)
        dragScroll_.stop();
}

void Memo::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        dragScroll_.stop();
        QClipboard* cb = QApplication::clipboard();
        if (hasSelection() && cb->supportsSelection())
            cb->setText(selectedText(), QClipboard::Selection);
    }
}

void Memo::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A log line is the unit one copies.
    if (e->button() != Qt::LeftButton || shown_ == 0)
        return;
    const Pos p = posAt(e->position().toPoint());
    select({p.line, 0}, endOf(p.line));
    dragging_ = false;
}

void Memo::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    QAction* c = menu.addAction(tr("&Copy"), this, &Memo::copy);
    c->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(tr("Select All"), this, &Memo::selectAll);
    all->setEnabled(lineCount() > 0);
    menu.exec(e->globalPos());
}

} // namespace platform
