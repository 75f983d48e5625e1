#include "D_Download.h"

#include <QVBoxLayout>

int ErasePageCount = 0;
TfrmDownload* frmDownload = nullptr;

TfrmDownload::TfrmDownload(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDownload");
    setWindowTitle("Firmwaer Update");
    btnDownload = new QToolButton(this);
    btnDownload->setObjectName("btnDownload");
    btnDownload->setText("Download");
    btnDownload->setCheckable(true);
    platform::setTag(btnDownload, 0);
    memoRecv = new platform::Memo(this);
    memoRecv->setObjectName("memoRecv");
    sBar = new platform::StatusBar(this);
    sBar->setObjectName("sBar");
    sBar->setPanels({{50, Qt::AlignCenter}, {70}, {120}, {50}});
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(btnDownload);
    l->addWidget(memoRecv, 1);
    l->addWidget(sBar);
}

void TfrmDownload::LoaderReady() {}

void TfrmDownload::LinkLost()
{
    if (btnDownload->isChecked()) {
        btnDownload->setChecked(false);
        SetDownloadState(0);
    }
}
