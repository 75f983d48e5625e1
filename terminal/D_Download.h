#pragma once
// The firmware download window: the firmware file, the Download button that runs the
// loader exchange with the board, and a monitor with a text sender of its own.
//
// The exchange runs on the GUI thread in the window's event loop: the router hands it
// the loader's messages (LoaderReady, LoaderFailed, the erase command it sends itself),
// and the transfer's waits keep the windows alive, so the Download button's cancel and
// the loader's answers arrive between lines.
#include "Memo.h"
#include "Router.h"
#include "Sound.h"
#include "Widgets.h"

#include <QDialog>
#include <QToolButton>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

extern int ErasePageCount;

class TfrmDownload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDownload(QWidget* parent = nullptr);

    platform::Panel* pnlTop = nullptr;
    QToolButton* btnDownload = nullptr; // its Tag is the download state
    platform::Panel* pnlHex = nullptr;
    QProgressBar* prgBar = nullptr;
    QToolButton* btnFile = nullptr;
    platform::Panel* pnlSend = nullptr;
    QPushButton* btnSend = nullptr;
    QLabel* lblHead = nullptr;
    QComboBox* cmbHead = nullptr;
    QLabel* lblSend = nullptr;
    QComboBox* cmbSend = nullptr;
    QLabel* lblSendDlmt = nullptr;
    QComboBox* cmbSendDlmt = nullptr;
    platform::Panel* pnlRecv = nullptr;
    QToolButton* btnClear = nullptr;
    platform::Panel* pnlCom = nullptr;
    platform::Panel* pnlBps = nullptr;
    QLabel* lblAckLno = nullptr;
    QLineEdit* edtAckLno = nullptr;
    QCheckBox* ckDispHex = nullptr;
    platform::Memo* memoRecv = nullptr;
    platform::StatusBar* sBar = nullptr;
    QTimer* tmAutoStart = nullptr;
    QFileDialog* dlgOpen = nullptr; // made on the first press on File

    // DownloadState: 0 idle, 1 start prompt shown, 2 loader announced, 3 sending the
    // file, 4 cancel requested.
    void SetDownloadState(int state);
    int DownloadState() const { return platform::tag(btnDownload); }

    // A loader message from the link's router: the step it sets off, then the log.
    void LoaderMessage(core::RouteStep step, const std::string& text);
    void LoaderReady();
    // The loader reported an error: the port closes; an exchange that is not sending
    // (erasing, or waiting to) ends here with "Failure".
    void LoaderFailed();
    // Whether a loader announcement is to be answered with the erase command: only
    // while a download is under way, and once the prompt's Start has reset the board.
    bool AnswersLoader() const;
    // From the start prompt: its Start has reset the board.
    void PromptResetBoard() { promptReset_ = true; }
    // The line was lost: a pressed Download button comes up, the download is idle.
    void LinkLost();

    // What the link and the router show here.
    void ShowPortName(const QString& name) { sBar->setPanelText(0, name); }
    void ShowStatus(int panel, const QString& text) { sBar->setPanelText(panel, text); }
    void AppendLog(const QString& line) { memoRecv->add(line); }

    // Height of the file row and the status bar: the window without its monitor.
    int CompactHeight() const;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void done(int r) override;

private:
    QFileDialog* OpenDialog();
    void BuildControls();
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();
    void sBarDblClick();
    void btnFileClick();
    void btnSendClick();
    void cmbSendKeyPress(char key);
    void cmbHeadChange(int index);
    void cmbSendDlmtChange(const QString& text);
    void btnClearClick();
    void mmComPortClick();
    void SyncLinkControls();
    void AddSendHistory();

    void btnDownloadClick();
    void tmAutoStartTimer();
    void RunDownload();
    // Sends the file; true when it stopped on a line error (CommError).
    bool SendHexImage(const std::string& path);
    // The erase page count of the file, shown in status panel 3; with check, also the
    // HEX check of the file about to be sent, from the same read.
    int ReadHexImage(const std::string& path, bool check = false);
    // The problem of the file about to be sent, or none; a problem goes to the log.
    void NoteHexProblem(std::optional<std::string> problem);
    bool AskDownloadAnyway();
    void SetCompact(bool compact);
    void EndExchange();          // idle, button up, nothing pending
    std::string HexPath() const; // the file in pnlHex

    // What the bar and the address panel are to show; shown at most every kProgressMs,
    // since painting each line would cost more than sending it.
    static constexpr int kProgressMs = 30;
    void ShowProgress();
    QTimer* tmProgress_ = nullptr;
    int barMax_ = 1, barPos_ = 0;
    QString address_;

    std::optional<std::string> hexProblem_; // of the file in pnlHex, from its check
    bool running_ = false;                  // RunDownload is on the stack
    bool promptReset_ = false;              // the prompt's Start reset the board
    bool closeAfterScan_ = false;
    bool failurePending_ = false;
    platform::EventSound chime_;
};
extern TfrmDownload* frmDownload;
