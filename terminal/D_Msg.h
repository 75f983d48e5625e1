#pragma once
// The start prompt: a one-line message with two buttons, in the role its caller gives
// it. Starting a download, Start is reported each time it is pressed and the prompt
// stays; confirming a deletion, Delete closes it with the OK result.
#include <QDialog>

class QLabel;
class QPushButton;

class TfrmMsg : public QDialog {
    Q_OBJECT
public:
    enum class Role { Start, Delete };

    explicit TfrmMsg(QWidget* parent = nullptr);
    QLabel* lblMsg = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnCancel = nullptr;

    // Shows the prompt modally in its role; true when Delete confirmed a deletion.
    bool Ask(Role role);

    // The loader has taken over: a prompt the user is looking at goes away, without
    // the Cancel that its close box means.
    void CloseIfActive();

    // The close box and Escape: in the start role they are Cancel.
    void reject() override;

signals:
    void startClicked(); // start role: Start pressed
    void cancelled();    // start role: Cancel, the close box or Escape

public:
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent*) override;

private:
    void FormShow();
    void btnStartClick();
    void btnCancelClick();
    Role role_ = Role::Start;
    bool closingForLoader_ = false;
};
extern TfrmMsg* frmMsg;
