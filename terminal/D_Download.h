#pragma once
// The firmware download window. The router and the receive thread already talk to it;
// its transfer arrives with the firmware update feature, until then it is never shown.
#include "Memo.h"
#include "Widgets.h"

#include <QDialog>
#include <QToolButton>

extern int ErasePageCount;

class TfrmDownload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDownload(QWidget* parent = nullptr);

    platform::StatusBar* sBar = nullptr;
    platform::Memo* memoRecv = nullptr;
    QToolButton* btnDownload = nullptr; // its Tag is the download state

    void SetDownloadState(int state) { platform::setTag(btnDownload, state); }
    int DownloadState() const { return platform::tag(btnDownload); }
    void LoaderReady();
    // The line was lost: a pressed Download button comes up, the download is idle.
    void LinkLost();

    // What the link and the router show here.
    void ShowPortName(const QString& name) { sBar->setPanelText(0, name); }
    void ShowStatus(int panel, const QString& text) { sBar->setPanelText(panel, text); }
    void AppendLog(const QString& line) { memoRecv->add(line); }
};
extern TfrmDownload* frmDownload;
