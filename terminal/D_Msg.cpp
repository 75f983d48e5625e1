#include "D_Msg.h"

#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "Widgets.h"

#include <QLabel>
#include <QPushButton>

TfrmMsg* frmMsg = nullptr;

namespace {
bool downloadRole() { return frmDownload && frmDownload->isVisible(); }
bool deleteRole() { return frmMain && platform::tag(frmMain->btnDel) == 1; }
} // namespace

TfrmMsg::TfrmMsg(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMsg");
    setWindowTitle("Download");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(326, 76);
    setFont(platform::windowsFont("MS UI Gothic", 12));
    lblMsg = new QLabel("Click the Start button to start Downloading.", this);
    lblMsg->setObjectName("lblMsg");
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setFont(platform::windowsFont("MS UI Gothic", 12, true));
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

void TfrmMsg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    FormShow();
}

void TfrmMsg::FormShow()
{
    if (downloadRole()) {
        frmDownload->SetDownloadState(1);
        btnStart->setText("Start");
    } else if (deleteRole()) {
        btnStart->setText("Delete");
    }
}

void TfrmMsg::btnStartClick()
{
    if (downloadRole()) {
        SendText("Reset");
        frmDownload->PromptResetBoard();
    } else if (deleteRole()) {
        accept();
    }
}

void TfrmMsg::CloseIfActive()
{
    // Shown modally, a visible prompt is the one the user is looking at.
    if (!isVisible())
        return;
    closingForLoader_ = true;
    QDialog::reject();
    closingForLoader_ = false;
}

void TfrmMsg::btnCancelClick()
{
    if (downloadRole()) {
        frmDownload->btnDownload->setChecked(false);
        frmDownload->SetDownloadState(0);
    }
    QDialog::reject();
}

void TfrmMsg::reject()
{
    if (closingForLoader_ || !downloadRole())
        QDialog::reject();
    else
        btnCancelClick();
}
