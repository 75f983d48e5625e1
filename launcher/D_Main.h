#pragma once
// The install menu: one borderless window whose buttons start the driver installer,
// the setup program, the documents folder and the maker's web page, all as the INI
// file beside the program says.
#include "Launch.h"
#include "MenuSettings.h"
#include "Widgets.h"

#include <QWidget>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class ImageBox;
class SpeedButton;

extern const char* const kAppTitle;    // the application title: taskbar, error boxes
extern const char* const kProductName; // of the version information
extern const char* const kFileVersion;
// The program's real path: the INI file and the default setup program are found from it.
extern QString ProgramPath;
// The eleven settings as LoadConfig last read them.
extern MenuSettings Settings;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    TfrmMain();

    platform::Panel* pnlBase = nullptr;
    QLabel* lblTitle = nullptr;
    QGroupBox* gboxUSB = nullptr;
    QPushButton* btnUSB = nullptr;
    QGroupBox* gboxApp = nullptr;
    QPushButton* btnClose = nullptr;
    ImageBox* imgLogo = nullptr;
    platform::Panel* pnlTJ = nullptr;
    ImageBox* imgApp = nullptr;
    platform::Panel* pnlApp = nullptr;
    QLabel* lblApp = nullptr;
    QPushButton* btnApp = nullptr;
    platform::Panel* pnlDoc = nullptr;
    QLabel* lblDoc = nullptr;
    QPushButton* btnDoc = nullptr;
    QPlainTextEdit* memoUSB = nullptr;
    QRadioButton* rb32 = nullptr;
    QRadioButton* rb64 = nullptr;
    SpeedButton* btnURL = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void LoadConfig();
    void btnUSBClick();
    void btnAppClick();
    void btnDocClick();
    void btnURLClick();
    void memoUSBClick();
    void btnCloseClick();
    void StartProcess(const QString& commandLine);
    void StartLaunch(const Launch& launch);
    SearchPlaces searchPlaces() const;
    bool RunAndWait(const Launch& launch);
    void whenClicked(QAbstractButton* button, void (TfrmMain::*handler)());
    void keepChoice();
    // While a started program runs, the window paints but its controls take no input
    // by any road, and the radio buttons keep the choice they had when it started.
    bool busy_ = false;
    bool busyChoice64_ = false;
};
extern TfrmMain* frmMain;
