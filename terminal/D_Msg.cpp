/*
 * Runs one dialog in two roles, with the role deciding what its buttons mean. Ask stores the role
 * before exec, because showing the dialog leads through showEvent to FormShow, which picks the
 * caption from it. In the start role the outcome travels by signals and Ask returns false; only a
 * deletion reaches accept.
 */
#include "D_Msg.h"

#include "Widgets.h"

#include <QLabel>
#include <QPushButton>

TfrmMsg* frmMsg = nullptr;

TfrmMsg::TfrmMsg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMsg");
    setWindowTitle("Download");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(326, 76);
    lblMsg = new QLabel("Click the Start button to start Downloading.", this);
    lblMsg->setObjectName("lblMsg");
    lblMsg->setTextFormat(Qt::PlainText);
    QPalette p = lblMsg->palette();
    p.setColor(QPalette::WindowText, QColor(0x40, 0x80, 0xFF)); // blue that reads on slate
    lblMsg->setPalette(p);
    lblMsg->setGeometry(12, 16, 306, 18);
    btnStart = new QPushButton("Start", this);
    btnStart->setObjectName("btnStart");
    btnStart->setGeometry(13, 40, 115, 25);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(189, 40, 115, 25);
    connect(btnStart, &QPushButton::clicked, this, &TfrmMsg::btnStartClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMsg::btnCancelClick);
}

void TfrmMsg::setVisible(bool visible)
{
    // The faces are loaded only once the prompt is first shown, as the setup dialog's.
    if (visible && !testAttribute(Qt::WA_SetFont)) {
        // setFont sets WA_SetFont, so later shows skip this block.
        setFont(platform::windowsFont("MS UI Gothic", 12));
        lblMsg->setFont(platform::windowsFont("MS UI Gothic", 12, true));
    }
    QDialog::setVisible(visible);
}

void TfrmMsg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    FormShow();
}

bool TfrmMsg::Ask(Role role)
{
    role_ = role;
    return exec() == QDialog::Accepted;
}

void TfrmMsg::FormShow() { btnStart->setText(role_ == Role::Start ? "Start" : "Delete"); }

void TfrmMsg::btnStartClick()
{
    if (role_ == Role::Start)
        emit startClicked();
    else
        accept();
}

void TfrmMsg::CloseIfActive()
{
    // Shown modally, a visible prompt is the one the user is looking at.
    if (!isVisible())
        return;
    // While this flag is up, a call that arrives at the overridden reject() goes straight to the
    // base class, so cancelled is not emitted.
    closingForLoader_ = true;
    QDialog::reject();
    closingForLoader_ = false;
}

void TfrmMsg::btnCancelClick()
{
    // The signal goes out while the dialog is still open; exec returns only after the base reject
    // below.
    if (role_ == Role::Start)
        emit cancelled();
    QDialog::reject();
}

void TfrmMsg::reject()
{
    // The base class is named explicitly here and in btnCancelClick, since a plain reject() would
    // come back to this override and recurse.
    if (closingForLoader_ || role_ != Role::Start)
        QDialog::reject();
    else
        btnCancelClick();
}
