#pragma once
// A read-only multi-line log of plain-text lines. Added lines reach the screen together,
// at most every kFlushMs and only while the log is visible, so a flood of board
// messages costs a few layouts and paints a second instead of one per line;
// lineCount(), lineAt() and allText() always include the lines not yet shown.
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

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
    static constexpr int kFlushMs = 50;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QStringList pending_;
    int count_ = 0;
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;
};

} // namespace platform
