#pragma once
// The firmware download window: the firmware file, the Download button that runs the
// loader exchange with the board, and a monitor with a text sender of its own.
//
// The exchange itself is core::DownloadExchange: the window forwards the clicks, the
// loader's messages and acknowledgements to it, runs it by one timer (tmAutoStart) at
// the time it asks for, and shows what it reports. A line goes out when its turn comes,
// so the window's events are handled between lines.
#include "DownloadExchange.h"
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

class TfrmDownload : public QDialog, private core::DownloadSink {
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
    QTimer* tmAutoStart = nullptr;  // runs the exchange when it is due
    QFileDialog* dlgOpen = nullptr; // made on the first press on File

    // DownloadState: 0 idle, 1 start prompt shown, 2 loader announced, 3 sending the
    // file, 4 cancel requested.
    int DownloadState() const { return platform::tag(btnDownload); }

    // From the router: a message routed to the download, with its step.
    void LoaderMessage(core::RouteStep step, const std::string& text);
    // From the link: an acknowledgement line arrived.
    void LoaderAck();
    // The line was lost: a pressed Download button comes up, a transfer ends in "Cancel".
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
    // The erase page count of the file, shown in status panel 3; with check, also the
    // HEX check of the file about to be sent, from the same read.
    int ReadHexImage(const std::string& path, bool check = false);
    // The problem of the file about to be sent, or none; a problem goes to the log.
    void NoteHexProblem(std::optional<std::string> problem);
    bool AskDownloadAnyway();
    void Refuse(const std::string& why);
    void ShowPrompt();
    void SetCompact(bool compact);
    void SetDownloadState(int state);
    std::string HexPath() const; // the file in pnlHex
    core::DownloadFile ChosenFile() const;
    // After every event given to the exchange: its timer to the time it asks for.
    void Reschedule();
    void ShowOutcome(const core::DownloadResult& r);

    // core::DownloadSink
    bool send(const std::string& text, bool fileLine) override;
    int ackLines() override;
    std::size_t framingBytes() const override;
    int lineBitRate() const override;
    void log(const std::string& line) override;
    void status(int panel, const std::string& text) override;
    void progress(long long position, long long maximum) override;
    void stateChanged(int state) override;
    void loaderAnnounced() override;
    void loaderReady() override;
    void transferStarted() override;
    void finished(const core::DownloadResult& r) override;

    // What the bar and the address panel are to show; shown at most every kProgressMs,
    // since painting each line would cost more than sending it.
    static constexpr int kProgressMs = 30;
    void ShowProgress();
    QTimer* tmProgress_ = nullptr;
    int barMax_ = 1, barPos_ = 0;
    QString address_;

    std::optional<std::string> hexProblem_; // of the file in pnlHex, from its check
    std::optional<std::string> unsendable_; // why it cannot go out record by record
    bool closeAfterScan_ = false;           // closed while the Download button's scan ran
    bool closeWhenDone_ = false;            // closed while a transfer ran
    platform::EventSound chime_;
    core::DownloadExchange exchange_{*this};
};
extern TfrmDownload* frmDownload;
