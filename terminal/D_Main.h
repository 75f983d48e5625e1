#pragma once
// The terminal's main window: connection button, output lamps, device registry, output
// mode switches and the monitor pane, and the handlers of the board's reports.
#include "Memo.h"
#include "Router.h"
#include "Widgets.h"

#include <QMainWindow>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

extern int BoardModel; // 0 none, 1 VMA (4 outputs), 2 VMB (16 outputs)
extern const char* const kAppTitle;
extern const char* const kProgramVersion;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmMain();

    QWidget* client = nullptr;
    platform::Splitter* Splitter = nullptr;
    platform::StatusBar* sBar = nullptr;
    platform::Panel* pnlTop = nullptr;
    platform::Panel* pnlClock = nullptr;
    QPushButton* btnConnect = nullptr;
    QGroupBox* gboxVMA = nullptr;
    QGroupBox* gboxVMB = nullptr;
    QGroupBox* gboxDevID = nullptr;
    QPushButton* btnDev = nullptr;
    QPushButton* btnDel = nullptr;
    platform::Panel* pnlRecvBase = nullptr;
    platform::Panel* pnlUart = nullptr;
    QToolButton* btnClear = nullptr;
    QCheckBox* ckTmLog = nullptr;
    QPushButton* btnSend = nullptr;
    QComboBox* cmbSend = nullptr;
    platform::Memo* memoRecv = nullptr;
    platform::StringGrid* sGrid = nullptr;
    platform::Panel* pnlRight = nullptr;
    QGroupBox* gboxOutMode = nullptr;
    platform::ToggleSwitch* tgswInvert = nullptr;
    platform::ToggleSwitch* tgswMomentary = nullptr;
    platform::ToggleSwitch* tgswRadioButton = nullptr;
    platform::ToggleSwitch* tgswPulse = nullptr;
    QLineEdit* edtPulseTime = nullptr;
    QLabel* lblPulseTimeUnit = nullptr;
    QTimer* tmClock = nullptr;
    QAction* mmComPort = nullptr;
    QAction* mmUpdate = nullptr;
    QAction* mmQuit = nullptr;

    // Connects to the port named, as the connection button does but without the scan
    // (the port the command line names); a port that does not open is reported.
    void ConnectTo(const std::string& port);

    // Board reports, from the link's router.
    void RecvVer(const std::string& text);
    void RecvOut(const std::string& text);
    void RecvOutMode(const std::string& text);
    void RecvOutPort(const std::string& text);

    // What the link and the router show here.
    void AppendLog(const QString& line); // time-stamped if asked; the log is kept bounded
    void ShowPortName(const QString& name);
    void ShowStatus(int panel, const QString& text);
    // Why the last open or save failed, in the status bar's tooltip; "" clears it.
    enum class Hint { Link, Save };
    void ShowHint(Hint which, const QString& text);

    // The window limits of the board terminal are counted with the frame, title bar and
    // menu bar of the class library's window, this much in all; they are translated
    // once, so the area below this window's own menu bar gets the sizes they meant.
    static constexpr int kFrameWidth = 16;
    static constexpr int kFrameHeight = 60;
    // Height of the area below the menu bar.
    int ClientHeight() const;
    int BaseClientHeight() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ObserveLink(); // what the windows' link reports, shown where it belongs
    void BoardReport(core::RouteStep step, const std::string& text);
    void ShowNoBoard(const QString& why, const QString& hint);
    void FormCreate();
    void FormResize();
    void BuildControls();
    void ArrangeLayout();
    void InitDeviceGrid();
    void ClearDeviceGrid();
    void SetClientHeight(int h);
    // Size limits in the class library's window pixels (0 leaves a limit as it is).
    void SetWindowLimits(int minWidth, int maxWidth, int minHeight, int maxHeight);

    void btnConnectClick();
    void mmComPortClick();
    void mmUpdateClick();
    void sGridSelectCell(int col, int row);
    void btnDevClick();
    void btnDelClick();
    void tgswInvertClick();
    void tgswMomentaryClick();
    void tgswRadioButtonClick();
    void tgswPulseClick();
    void edtPulseTimeKeyPress(char key);
    void sBarDblClick();
    void tmClockTimer();
    void btnSendClick();
    void cmbSendKeyPress(char key);
    void btnClearClick();
    void mmQuitClick();

    // Every command of the window's controls goes through here: none is sent on a
    // closed port, nor while a scan runs, when the port open may be a stranger's.
    bool CanSend() const;
    void SendCommand(const std::string& text);
    // The button's caption and colour and the groups that send: open or closed.
    void SetConnected(bool connected);
    void SwitchClick(platform::ToggleSwitch* sw, const char* command);
    bool RevertUnsent(platform::ToggleSwitch* sw); // a switch the board was not told of
    void PulseOn();
    void AddSendHistory();
    void RunScan(const std::string& probe);
    bool closeAfterScan_ = false;
    QString hints_[2];
    // The lamps by output number, looked up by name once: a report must not search
    // the window's children for each of them.
    platform::LampPanel* vmaLamps_[4] = {};
    platform::LampPanel* vmbLamps_[16] = {};
    bool centred_ = false;
    bool noBoardShown_ = false; // panel 1 says why a scan found no board
};
extern TfrmMain* frmMain;
