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
}

void Memo::add(const QString& line)
{
    pending_.append(line);
    ++count_;
    if (!flushQueued_) {
        flushQueued_ = true;
        QTimer::singleShot(0, this, &Memo::flush);
    }
}

void Memo::flush()
{
    flushQueued_ = false;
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
