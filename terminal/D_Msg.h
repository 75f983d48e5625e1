#pragma once
// The start prompt: a one-line message with two buttons. Shown while the download
// window is visible it starts a download; otherwise, while the main window's delete
// button is in its confirmation, it confirms the deletion.
#include <QDialog>

class QLabel;
class QPushButton;

class TfrmMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsg(QWidget* parent = nullptr);
    QLabel* lblMsg = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnCancel = nullptr;

    // The loader has taken over: a prompt the user is looking at goes away, without
    // the Cancel that its close box means.
    void CloseIfActive();

    // The close box and Escape: in the download role they are Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent*) override;

private:
    void FormShow();
    void btnStartClick();
    void btnCancelClick();
    bool closingForLoader_ = false;
};
extern TfrmMsg* frmMsg;
