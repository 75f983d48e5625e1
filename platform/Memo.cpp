#include "Memo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace platform {

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars, like a plain log
    setUndoRedoEnabled(false);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, [this] {
        if (isVisible())
            flush();
    });
}

void Memo::showEvent(QShowEvent* e)
{
    QPlainTextEdit::showEvent(e);
    flush();
}

void Memo::add(const QString& line)
{
    pending_.append(line);
    ++count_;
    if (!isVisible() || flushTimer_.isActive())
        return;
    // Shown with the other changes of the same batch when a flush is due, so the window
    // repaints once for both; otherwise when the interval is up.
    if (sinceFlush_.isValid() && sinceFlush_.elapsed() >= kFlushMs)
        QTimer::singleShot(0, this, &Memo::flush);
    else
        flushTimer_.start();
}

void Memo::flush()
{
    flushTimer_.stop();
    sinceFlush_.start();
    if (pending_.isEmpty())
        return;
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    QString chunk = pending_.join(QChar('\n'));
    if (count_ > pending_.size()) // lines already shown: continue on a new line
        chunk.prepend(QChar('\n'));
    c.insertText(chunk);
    c.endEditBlock();
    pending_.clear();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Memo::clearLines()
{
    flushTimer_.stop();
    pending_.clear();
    count_ = 0;
    clear();
}

QString Memo::lineAt(int i) const
{
    const_cast<Memo*>(this)->flush();
    return document()->findBlockByNumber(i).text();
}

QString Memo::allText() const
{
    const_cast<Memo*>(this)->flush();
    return toPlainText();
}

} // namespace platform
