// The port setup dialog.
#include "D_ComSetup.h"

#include "D_Com.h"

#include "Centre.h"
#include "D_Main.h"
#include "EventWait.h"
#include "Fonts.h"
#include "MsgBox.h"
#include "PortInfo.h"
#include "PortNames.h"
#include "Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <iterator>

TfrmCom* frmCom = nullptr;

using platform::placed;
using platform::setTag;
using platform::tag;

namespace {

// Boxes have no caption of their own: a screen reader is told what they hold in words
// (on Linux a combo box says its text as its name and is known by the label beside it;
// the words stand in while the box is empty).
// The class library's check box answers a click anywhere on the control, not only on
// its box and caption.
class WholeCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QComboBox* comboBox(QWidget* parent, const char* name, const char* spoken, int x, int y, int width,
                    const QStringList& items)
{
    auto* c = placed(new QComboBox(parent), name, x, y, width, 20);
    c->setAccessibleName(spoken);
    c->setEditable(true); // texts no list offers ("ALL", a 0x delimiter) can be typed
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    return c;
}

// The caption of a box, left of it; screen readers find it as the box's label.
QLabel* labelFor(QWidget* box, const char* name, const QString& caption, int x)
{
    auto* l = placed(new QLabel(caption, box->parentWidget()), name, x, box->y() + 4,
                     box->x() - x - 2, 13);
    l->setBuddy(box);
    return l;
}

QToolButton* speedButton(QWidget* parent, const char* name, const QString& caption,
                         const QString& hint, int x, int y, int width, int height)
{
    auto* b = placed(new QToolButton(parent), name, x, y, width, height);
    b->setText(caption);
    b->setToolTip(hint);
    return b;
}

// A number typed in a box, as the class library's conversion reads it: decimal, blanks
// around it allowed.
bool readInteger(const QString& s, int& value)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

QString portLine(const std::string& name)
{
    const std::string device = platform::resolvePortName(name, PortsBase());
    const std::string description = platform::deviceDescription(device);
    return QString::fromStdString(description.empty() ? name : name + "  " + description);
}

} // namespace

TfrmCom::TfrmCom(QWidget* parent) : QDialog(parent)
{
    BuildControls();
    FormCreate();
}

void TfrmCom::BuildControls()
{
    setObjectName("frmCom");
    setWindowTitle("COMPORT SETUP");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(377, 212);
    // Until the dialog's face is set (see setVisible), the texts are laid out unshaped in
    // the face already loaded: shaping them would load the shaper's code for nothing.
    QFont unshaped = font();
    unshaped.setStyleStrategy(QFont::PreferNoShaping);
    setFont(unshaped);

    btnOK = speedButton(this, "btnOK", "OK", "設定の確定", 216, 160, 57, 41);
    btnOK->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(btnOK, &QToolButton::clicked, this, &TfrmCom::btnOKClick);
    btnCancel = speedButton(this, "btnCancel", "Cancel", "設定のｷｬﾝｾﾙ", 304, 160, 57, 41);
    btnCancel->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(btnCancel, &QToolButton::clicked, this, &TfrmCom::btnCancelClick);

    gbxParam = placed(new QGroupBox("COM Port Parameters", this), "gbxParam", 8, 8, 201, 145);
    btnPort = speedButton(gbxParam, "btnPort", "COM Port", "接続ﾎﾟｰﾄ自動サーチ", 8, 20, 65, 20);
    btnPort->setAutoRaise(true);
    setTag(btnPort, 0);
    connect(btnPort, &QToolButton::clicked, this, &TfrmCom::btnPortClick);
    QStringList design;
    for (int n = 1; n <= 10; ++n)
        design << "COM" + QString::number(n);
    cmbPort = comboBox(gbxParam, "cmbPort", "COM port", 80, 20, 109, design);
    platform::keepToolTipsPlain(cmbPort); // USB strings and paths of devices
    connect(cmbPort, &QComboBox::currentTextChanged, this, &TfrmCom::ShowPortTip);
    cmbBound = comboBox(
        gbxParam, "cmbBound", "Baud rate", 80, 44, 109,
        {"1200", "2400", "4800", "9600", "19200", "38400", "56000", "57600", "76800", "115200"});
    lblBound = labelFor(cmbBound, "lblBound", "Baud Rate", 12);
    cmbDatBit = comboBox(gbxParam, "cmbDatBit", "Data bits", 80, 68, 109, {"7", "8"});
    lblDatBit = labelFor(cmbDatBit, "lblDatBit", "Data Bits", 12);
    cmbParity = comboBox(gbxParam, "cmbParity", "Parity", 80, 92, 109, {"NONE", "ODD", "EVEN"});
    lblParity = labelFor(cmbParity, "lblParity", "Parity", 12);
    cmbStopBit = comboBox(gbxParam, "cmbStopBit", "Stop bits", 80, 116, 109, {"1", "2"});
    lblStopBit = labelFor(cmbStopBit, "lblStopBit", "Stop Bits", 12);

    gbxSend = placed(new QGroupBox("Send Condition", this), "gbxSend", 216, 8, 145, 70);
    cmbSendHead =
        comboBox(gbxSend, "cmbSendHead", "Send header", 64, 20, 65, {"NONE", "STX", "SOH"});
    lblSendHead = labelFor(cmbSendHead, "lblSendHead", "Header", 8);
    cmbSendDlmt = comboBox(gbxSend, "cmbSendDlmt", "Send delimiter", 64, 44, 65,
                           {"NONE", "ETX", "CR", "LF", "CRLF", "ACK", "NAK"});
    lblSendDlmt = labelFor(cmbSendDlmt, "lblSendDlmt", "Delimiter", 8);

    gbxRecv = placed(new QGroupBox("Recv. Condition", this), "gbxRecv", 216, 83, 145, 70);
    cmbRecvDlmt = comboBox(gbxRecv, "cmbRecvDlmt", "Receive delimiter", 64, 20, 65,
                           {"NONE", "ETX", "CR", "LF", "CRLF"});
    lblRecvDlmt = labelFor(cmbRecvDlmt, "lblRecvDlmt", "Delimiter", 8);
    edtRecvTout = placed(new QLineEdit(gbxRecv), "edtRecvTout", 64, 44, 49, 20);
    edtRecvTout->setAccessibleName("Receive time-out (ms)");
    lblRecvTout = labelFor(edtRecvTout, "lblRecvTout", "Time Out", 8);
    lblRecvToutUnit = placed(new QLabel("mS", gbxRecv), "lblRecvToutUnit", 116, 48, 20, 13);

    ckRts = placed(new WholeCheckBox("RTS Control", this), "ckRts", 16, 159, 97, 17);
    prgBar = placed(new QProgressBar(this), "prgBar", 8, 182, 201, 17);
    prgBar->setTextVisible(false);
    prgBar->setAccessibleName("Port listing progress");

    QWidget* const params[] = {cmbBound,    cmbDatBit,   cmbStopBit,  cmbParity,
                               cmbSendHead, cmbSendDlmt, cmbRecvDlmt, edtRecvTout};
    std::copy(std::begin(params), std::end(params), parameterControls_);
}

void TfrmCom::FormCreate()
{
    if (frmMain)
        move(frmMain->pos() + QPoint(8, 8));
    setTag(this, 0);
}

void TfrmCom::setVisible(bool visible)
{
    // The face and the icons are loaded only once the dialog is first shown: built at
    // start and mostly never opened, it would otherwise hold them for nothing.
    if (visible && !faceSet_) {
        faceSet_ = true;
        setFont(platform::windowsFont("ＭＳ Ｐゴシック", 12));
        // The style decodes every size of an icon as it hands it out.
        btnOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
        btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    }
    QDialog::setVisible(visible);
}

void TfrmCom::showEvent(QShowEvent* e)
{
    if (!e->spontaneous()) {
        // Centred over the main window, whoever opened the dialog; the window system
        // has not placed it yet.
        platform::centreOver(this, frmMain);
        if (tag(this) == 0)
            FormShow();
        // The port is what the dialog is for; Space must not confirm it unseen.
        cmbPort->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(e);
}

void TfrmCom::FormShow()
{
    cmbPort->setEditText(fromBoard(ComParam.PortName));
    cmbBound->setEditText(QString::number(ComParam.BaudRate));
    cmbDatBit->setEditText(QString::number(ComParam.ByteSize));
    cmbStopBit->setEditText(QString::number(ComParam.StopBits));
    cmbParity->setEditText(fromBoard(ComParam.Parity));
    cmbSendHead->setEditText(fromBoard(ComParam.SendHead));
    cmbSendDlmt->setEditText(fromBoard(ComParam.SendDlmt));
    cmbRecvDlmt->setEditText(fromBoard(ComParam.RecvDlmt));
    edtRecvTout->setText(QString::number(ComParam.RecvTout));
    ckRts->setChecked(ComParam.RtsControl);
    for (QWidget* w : parameterControls_)
        w->setEnabled(false);
    prgBar->hide();
    ShowErrors = true;
}

void TfrmCom::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfrmCom::FormActivate()
{
    if (tag(this) != 0)
        return;
    setTag(this, 1);
    // Once the activation has been handled, as the listing keeps the windows alive; OK
    // and Cancel wait from now on.
    listing_ = true;
    QTimer::singleShot(0, this, [this] {
        listing_ = false;
        if (isVisible())
            ListPorts();
    });
}

void TfrmCom::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Only the form's own surface: the groups take the double-clicks inside them.
    if (!childAt(e->position().toPoint()))
        FormDblClick();
    QDialog::mouseDoubleClickEvent(e);
}

void TfrmCom::FormDblClick()
{
    for (QWidget* w : parameterControls_)
        w->setEnabled(true);
}

void TfrmCom::btnPortClick()
{
    if (listing_)
        return;
    QMessageBox box(QMessageBox::Warning, "COM Port Search", "Connect the USB to Serial Cable",
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;
    setTag(btnPort, 1);
    ListPorts();
    setTag(btnPort, 0);
}

void TfrmCom::ListPorts()
{
    if (listing_)
        return;
    listing_ = true;
    const QPointer<TfrmCom> self(this);
    cmbPort->clear();
    refused_.clear();
    prgBar->setRange(0, 99);
    prgBar->setValue(0);
    prgBar->show();

    struct Listing : PortVisitor {
        TfrmCom* dialog;
        const QPointer<TfrmCom>& self;
        Listing(TfrmCom* d, const QPointer<TfrmCom>& s) : dialog(d), self(s) {}
        bool before(int n, const std::string&) override
        {
            platform::processPendingEvents();
            if (!self)
                return false;
            dialog->prgBar->setValue(n - 1);
            return true;
        }
        bool opened(const std::string& name) override
        {
            dialog->cmbPort->addItem(fromBoard(name));
            dialog->cmbPort->setItemData(dialog->cmbPort->count() - 1, portLine(name),
                                         Qt::ToolTipRole);
            dialog->cmbPort->setEditText(fromBoard(name));
            return false;
        }
    } visitor(this, self);
    const PortWalk walk = windowLink().WalkPorts(false, visitor);
    // The last port that opens is the one the dialog offers.
    if (!walk.opened.empty())
        ComParam.PortName = walk.opened.back();
    if (!self)
        return; // the dialog went away meanwhile; the settings are back all the same
    for (const PortRefusal& r : walk.refused)
        if (Link::Reason why = Link::refusalReason(r); !why.why.isEmpty())
            refused_.push_back(std::move(why));
    prgBar->setValue(99);
    cmbPort->setEditText(fromBoard(ComParam.PortName));
    ShowPortTip();
    if (tag(btnPort) == 1)
        platform::messageBox(this, "A connection has been found on " + fromBoard(ComParam.PortName),
                             "Completed", platform::MsgIcon::None);
    prgBar->hide();
    listing_ = false;
}

// The port box tells which device the name stands for, why the ports left out were
// refused, and what to do about it.
void TfrmCom::ShowPortTip()
{
    QStringList tip, hints;
    if (const int i = cmbPort->findText(cmbPort->currentText()); i >= 0)
        tip << cmbPort->itemData(i, Qt::ToolTipRole).toString();
    for (const Link::Reason& r : refused_) {
        tip << r.why;
        if (!r.hint.isEmpty() && !hints.contains(r.hint))
            hints << r.hint;
    }
    cmbPort->setToolTip((tip + hints).join('\n'));
}

void TfrmCom::btnOKClick()
{
    if (listing_)
        return;
    // The numbers first: a text that is not one changes nothing at all.
    struct Number {
        QComboBox* box;
        int value;
    } numbers[] = {{cmbBound, 0}, {cmbDatBit, 0}, {cmbStopBit, 0}};
    for (Number& n : numbers) {
        if (!readInteger(n.box->currentText(), n.value)) {
            platform::messageBox(this,
                                 "'" + n.box->currentText() + "' is not a valid integer value",
                                 kAppTitle, platform::MsgIcon::Error);
            n.box->setFocus();
            n.box->lineEdit()->selectAll();
            return;
        }
    }
    const core::RS232C saved = ComParam;
    ComParam.PortName = toBoard(cmbPort->currentText());
    ComParam.BaudRate = numbers[0].value;
    ComParam.ByteSize = numbers[1].value;
    ComParam.StopBits = numbers[2].value;
    ComParam.Parity = toBoard(cmbParity->currentText());
    ComParam.SendHead = toBoard(cmbSendHead->currentText());
    ComParam.SendDlmt = toBoard(cmbSendDlmt->currentText());
    ComParam.RecvDlmt = toBoard(cmbRecvDlmt->currentText());
    int tout = 0;
    ComParam.RecvTout = readInteger(edtRecvTout->text(), tout) && tout >= 0 ? unsigned(tout) : 100u;
    ComParam.RtsControl = ckRts->isChecked();
    ShowErrors = true;
    if (OpenPort(true)) {
        accept();
        return;
    }
    ComParam = saved;
    setTag(this, 0);
    FormShow();
}

void TfrmCom::btnCancelClick() { reject(); }

void TfrmCom::reject()
{
    // OK, Cancel and the close box wait for the listing, which has the settings aside.
    if (!listing_)
        QDialog::reject();
}
