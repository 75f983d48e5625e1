#pragma once
#include <QString>
#include <QWidget>

#include <vector>

namespace platform {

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
    void nameAfterPanels();
    QRect panelRect(int i) const;
    std::vector<Panel> panels_;
};

} // namespace platform
