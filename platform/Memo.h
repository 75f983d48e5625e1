#pragma once
// A read-only multi-line log of plain-text lines. Lines added in a burst reach the
// screen in one insertion when control returns to the event loop, so a flood of board
// messages costs one layout per burst instead of one per line; lineCount() and text()
// always include the lines not yet shown.
#include <QPlainTextEdit>
#include <QStringList>

namespace platform {

class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);
    void add(const QString& line);
    void clearLines();
    int lineCount() const { return count_; }
    QString lineAt(int i) const;   // 0-based; flushes pending lines first
    QString allText() const;       // the lines joined by '\n'
    void flush();
private:
    QStringList pending_;
    int count_ = 0;
    bool flushQueued_ = false;
};

} // namespace platform
