#pragma once
// The terminal's main window: connection button, output lamps, device registry, output
// mode switches and the monitor pane, and the handlers of the board's reports.
#include "Memo.h"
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

    // Board reports, from the router.
    void RecvVer(const std::string& text);
    void RecvOut(const std::string& text);
    void RecvOutMode(const std::string& text);
    void RecvOutPort(const std::string& text);

    void ArrangeLayout();
    void InitDeviceGrid();
    void ClearDeviceGrid();

    // Height of the area below the menu bar.
    int ClientHeight() const;
    void SetClientHeight(int h);
    int BaseClientHeight() const;

    // Handlers, public so that tests can drive them as a user would.
    void btnConnectClick();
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

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormCreate();
    void FormResize();
    void BuildControls();
    void SetConnected(bool connected);
    void SwitchClick(platform::ToggleSwitch* sw, const char* command);
    void PulseOn();
    void AddSendHistory();
    void RunScan(const std::string& probe);
    bool closeAfterScan_ = false;
    // The lamps by output number, looked up by name once: a report must not search
    // the window's children for each of them.
    platform::LampPanel* vmaLamps_[4] = {};
    platform::LampPanel* vmbLamps_[16] = {};
    bool centred_ = false;
};
extern TfrmMain* frmMain;
