#pragma once
// The port setup dialog "COMPORT SETUP": lists the ports that open, lets the user pick
// one and, once the dialog's surface is double-clicked, the line parameters and the
// framing; OK takes them into the link settings and opens the port with its reader.
// Whoever opens it (the main window, the download window) closes the port first,
// creates a fresh dialog, runs it modally and saves the settings after OK.
#include "Link.h"

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

class TfrmCom : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCom(QWidget* parent = nullptr);

    QToolButton* btnOK = nullptr;
    QToolButton* btnCancel = nullptr;
    QGroupBox* gbxParam = nullptr;
    QToolButton* btnPort = nullptr;
    QComboBox* cmbPort = nullptr;
    QLabel* lblBound = nullptr;
    QComboBox* cmbBound = nullptr;
    QLabel* lblDatBit = nullptr;
    QComboBox* cmbDatBit = nullptr;
    QLabel* lblParity = nullptr;
    QComboBox* cmbParity = nullptr;
    QLabel* lblStopBit = nullptr;
    QComboBox* cmbStopBit = nullptr;
    QGroupBox* gbxSend = nullptr;
    QLabel* lblSendHead = nullptr;
    QComboBox* cmbSendHead = nullptr;
    QLabel* lblSendDlmt = nullptr;
    QComboBox* cmbSendDlmt = nullptr;
    QGroupBox* gbxRecv = nullptr;
    QLabel* lblRecvDlmt = nullptr;
    QComboBox* cmbRecvDlmt = nullptr;
    QLabel* lblRecvTout = nullptr;
    QLineEdit* edtRecvTout = nullptr;
    QLabel* lblRecvToutUnit = nullptr;
    QCheckBox* ckRts = nullptr;
    QProgressBar* prgBar = nullptr;

    // True while the port listing runs.
    bool Listing() const { return listing_; }

public slots:
    void reject() override; // Cancel, Escape and the close box

public:
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void BuildControls();
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormDblClick();
    void btnPortClick();
    void btnOKClick();
    void btnCancelClick();
    void ListPorts();

    void ShowPortTip();

    QWidget* parameterControls_[8] = {}; // greyed until the surface is double-clicked
    bool listing_ = false;
    bool faceSet_ = false;              // the face and icons, set when first shown
    std::vector<Link::Reason> refused_; // the ports the last listing was denied, and why
};
extern TfrmCom* frmCom;
