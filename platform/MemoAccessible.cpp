/*
 * Answers a screen reader's questions about the log by converting between character offsets and
 * line and column positions. Requests arrive as offsets, go through posOfOffset, and then act on
 * the Memo's own anchor, cursor and scroll bars; answers come back through offsetOf. Nothing is
 * stored here, so the Memo stays the single source for text and selection. Offsets cover only
 * lines already shown: added lines that still wait for a flush do not count yet.
 */
#include "MemoAccessible.h"

#include "Memo.h"

#include <QScrollBar>

#include <algorithm>

namespace platform {

MemoAccessible::MemoAccessible(Memo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

Memo* MemoAccessible::memo() const { return static_cast<Memo*>(widget()); }

// The text interface is a second base, so the pointer must be adjusted by a typed cast before it
// becomes void*.
void* MemoAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State MemoAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString MemoAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Value ? text(0, characterCount()) : QAccessibleWidget::text(t);
}

void MemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const Memo* m = memo();
    if (selectionIndex != 0 || !m->hasSelection())
        return;
    // A selection made backwards has its anchor after its cursor; the reader expects start before
    // end.
    const auto [a, b] = std::minmax(m->anchor_, m->cursor_);
    *startOffset = m->offsetOf(a);
    *endOffset = m->offsetOf(b);
}

int MemoAccessible::selectionCount() const { return memo()->hasSelection() ? 1 : 0; }

// The log holds one selection; a new one replaces it.
void MemoAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void MemoAccessible::removeSelection(int selectionIndex)
{
    // Anchor equal to cursor means no selection, so this drops the selection and leaves the caret
    // where it was.
    if (selectionIndex == 0)
        memo()->select(memo()->cursor_, memo()->cursor_);
}

void MemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // The end offset becomes the cursor, so the caret lands there.
    if (selectionIndex == 0)
        memo()->select(memo()->posOfOffset(startOffset), memo()->posOfOffset(endOffset));
}

int MemoAccessible::cursorPosition() const { return memo()->offsetOf(memo()->cursor_); }

void MemoAccessible::setCursorPosition(int position)
{
    const Memo::Pos p = memo()->posOfOffset(position);
    memo()->select(p, p);
}

QString MemoAccessible::text(int startOffset, int endOffset) const
{
    const Memo* m = memo();
    return m->textBetween(m->posOfOffset(startOffset), m->posOfOffset(endOffset));
}

int MemoAccessible::characterCount() const { return int(memo()->shownChars_); }

QRect MemoAccessible::characterRect(int offset) const
{
    const Memo* m = memo();
    if (offset < 0 || offset >= characterCount())
        return {};
    const Memo::Pos p = m->posOfOffset(offset);
    const int x = m->xOf(p.line, p.col);
    // The offset of a line's '\n' has no glyph, so it gets the width of one half-width character.
    const bool lineEnd = p.col >= m->lines_[size_t(p.line)].size();
    const int w = lineEnd ? m->charWidth() : std::max(1, m->xOf(p.line, p.col + 1) - x);
    const int lh = m->lineHeight();
    const QPoint at(Memo::kMargin - m->horizontalScrollBar()->value() + x,
                    Memo::kMargin + (p.line - m->firstVisibleLine()) * lh);
    return {m->viewport()->mapToGlobal(at), QSize(w, lh)};
}

int MemoAccessible::offsetAtPoint(const QPoint& point) const
{
    const Memo* m = memo();
    const QPoint local = m->viewport()->mapFromGlobal(point);
    if (!m->viewport()->rect().contains(local) || m->shown_ == 0)
        return -1;
    return m->offsetOf(m->posAt(local));
}

void MemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    Memo* m = memo();
    const int first = m->posOfOffset(startIndex).line, last = m->posOfOffset(endIndex).line;
    QScrollBar* v = m->verticalScrollBar();
    if (first < v->value())
        v->setValue(first);
    else if (last >= v->value() + m->visibleLines())
        v->setValue(std::min(first, last - m->visibleLines() + 1));
}

// Plain text: one run without attributes.
QString MemoAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace platform
