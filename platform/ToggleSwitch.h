#pragma once
#include <QAbstractButton>
#include <QString>

namespace platform {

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

} // namespace platform
