#include "D_Main.h"

#include "EventWait.h"
#include "FileText.h"
#include "Fonts.h"
#include "GroupBox.h"
#include "ImageBox.h"
#include "MsgBox.h"
#include "PictureFile.h"
#include "Pictures.h"
#include "SpeedButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <stdexcept>

const char* const kAppTitle = "KORVEL Application Install Menu";
const char* const kProductName = "Korvel Application Install Menu";
const char* const kFileVersion = "20.5.7.0";
QString ProgramPath;
MenuSettings Settings;
TfrmMain* frmMain = nullptr;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const char16_t* const kFormFace = u"ＭＳ Ｐゴシック";
const char* const kDesignUrl = "https://www.korvel.example/";

QPushButton* makeButton(QWidget* parent, const char* name, QRect place, const QString& caption)
{
    auto* b = platform::placed(new QPushButton(parent), name, place.x(), place.y(), place.width(),
                               place.height());
    b->setText(caption);
    b->setAccessibleName(caption);
    return b;
}

// One row of the application group: a lowered panel with an explanation and its button.
platform::Panel* makeRow(QWidget* parent, const char* name, int top, const QString& what)
{
    auto* row = platform::placed(new platform::Panel(parent), name, 160, top, 477, 53);
    row->setBevels(platform::Panel::None, platform::Panel::Lowered);
    row->setAccessibleName(what);
    return row;
}

// Works on a copy of the widget's palette and changes the text role alone, so the background
// colours stay as they were.
void setTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// Captions from the INI file are plain text: '&' is shown, never a mnemonic.
QString plainMnemonic(const QString& s) { return platform::captionShowing(s); }

// Text and accessible name change together, so a screen reader never reads a designed text that
// the settings have replaced.
void setLabelCaption(QLabel* l, const QString& text)
{
    l->setText(text);
    l->setAccessibleName(text);
}

// The heading keeps its designed box: a stand-in face wider than the designed one is
// condensed until the caption fits.
void fitToWidth(QLabel* l, QFont font)
{
    // Any earlier condensing is dropped first, because the width has to be measured at the font's
    // natural stretch.
    font.setStretch(QFont::Unstretched);
    const int wide = QFontMetrics(font).horizontalAdvance(l->text());
    // The percentage rounds down, so the text errs on the narrow side: 500 pixels of text in the
    // 413 pixel title box give 82. Below 50 percent it is condensed no further, and a caption more
    // than twice as wide as its box is cut.
    if (wide > l->width())
        font.setStretch(std::max(50, l->width() * 100 / wide));
    l->setFont(font);
}

QLabel* makeExplanation(QWidget* row, const char* name, int height, const QString& text)
{
    auto* l = platform::placed(new QLabel(row), name, 8, 8, 321, height);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColor(l, kBlack);
    setLabelCaption(l, text);
    return l;
}

// The title is escaped for '&', but the accessible name takes the raw text without its outer
// blanks: " USB Driver " is read out as "USB Driver".
void setGroupCaption(QGroupBox* g, const QString& text)
{
    g->setTitle(plainMnemonic(text));
    g->setAccessibleName(text.trimmed());
}

// The loads of FormShow fail by raising the platform's error, which its error box shows.
[[noreturn]] void raiseError(const QString& message)
{
    // The text leaves as bytes in the locale's encoding, so whoever catches the error has to
    // decode it the same way.
    throw std::runtime_error(message.toLocal8Bit().toStdString());
}

QImage pictureOrRaise(const QString& path)
{
    QImage img;
    QString error;
    if (!loadPicture(path, &img, &error))
        raiseError(error);
    return img;
}

// Lists what eventFilter drops during a run. Paint, timer and focus events are not among them, so
// the window keeps redrawing; a close request is not either, and closeEvent deals with that.
bool isUserInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

// Re-enables a button however its action ends.
struct EnableAfter {
    QWidget* w;
    ~EnableAfter() { w->setEnabled(true); }
};

} // namespace

TfrmMain::TfrmMain() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName("frmMain");
    setWindowTitle(QString::fromLatin1(kAppTitle)); // the taskbar shows the title
    setAccessibleName(QString::fromLatin1(kAppTitle));
    setFont(platform::windowsFont(QString::fromUtf16(kFormFace), 12));
    QPalette pal = palette();
    // The blue is seen only as a thin border, in the strip that the base panel leaves free around
    // itself.
    pal.setColor(QPalette::Window, kBlue);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(711, 345);
    // BuildControls copies the form's font, so the font is set before it; FormCreate moves and
    // measures controls, so it comes after.
    BuildControls();
    FormCreate();
}

void TfrmMain::BuildControls()
{
    const QFont formFont = font();
    QFont boldFont = formFont;
    boldFont.setBold(true);
    // Children inherit their parent's palette. The base panel gets the style's standard one, or
    // everything on it would take over the form's blue background.
    const QPalette face = style()->standardPalette();

    pnlBase = platform::make<platform::Panel>(this, "pnlBase", 4, 4, 693, 325);
    pnlBase->setBevelWidth(4);
    pnlBase->setPalette(face);
    pnlBase->setAutoFillBackground(true);
    pnlBase->setCaption(QStringLiteral("pnlBase"));
    pnlBase->setAccessibleName(QString::fromLatin1(kAppTitle));

    lblTitle = platform::placed(new QLabel(pnlBase), "lblTitle", 36, 16, 413, 39);
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setFont(platform::windowsFont(QStringLiteral("Impact"), 32));
    setTextColor(lblTitle, kBlue);
    setLabelCaption(lblTitle, QStringLiteral("KORVEL Application Install Menu"));

    gboxUSB = platform::placed(new GroupBox(pnlBase), "gboxUSB", 28, 68, 645, 61);
    gboxUSB->setFont(boldFont);
    gboxUSB->setAutoFillBackground(true); // covers the base panel's caption
    setGroupCaption(gboxUSB, QStringLiteral(" USB Driver "));

    btnUSB = makeButton(gboxUSB, "btnUSB", {496, 12, 136, 25}, QStringLiteral("Driver Install"));
    btnUSB->setFont(formFont);
    whenClicked(btnUSB, &TfrmMain::btnUSBClick);

    gboxApp = platform::placed(new GroupBox(pnlBase), "gboxApp", 28, 140, 645, 137);
    gboxApp->setFont(boldFont);
    gboxApp->setAutoFillBackground(true);
    setTextColor(gboxApp, kRed);
    setGroupCaption(gboxApp, QStringLiteral(" Application "));

    btnClose = makeButton(pnlBase, "btnClose", {524, 288, 135, 25}, QStringLiteral("閉じる"));
    whenClicked(btnClose, &TfrmMain::btnCloseClick);

    imgLogo = platform::placed(new ImageBox(pnlBase), "imgLogo", 540, 12, 129, 53);
    imgLogo->setStretch(true);
    imgLogo->setTransparent(true);
    imgLogo->setAccessibleName(QStringLiteral("Maker's logo"));

    // Inherits the red bold font of its group: "None Image" shows in it.
    pnlTJ = platform::placed(new platform::Panel(gboxApp), "pnlTJ", 8, 20, 143, 109);
    pnlTJ->setCaption(QStringLiteral("None Image"));

    imgApp = platform::placed(new ImageBox(pnlTJ), "imgApp", 4, 4, 135, 101);
    imgApp->setCenter(true);
    imgApp->setProportional(true);
    imgApp->setStretch(true);
    // Shown only until FormShow puts the configured picture here or hides the box.
    imgApp->setPicture(placeholderPicture());
    imgApp->setAccessibleName(QStringLiteral("Application picture"));

    pnlApp = makeRow(gboxApp, "pnlApp", 20, QStringLiteral("App. Install"));
    pnlApp->setFont(formFont);
    lblApp =
        makeExplanation(pnlApp, "lblApp", 41,
                        QStringLiteral("本アプリケーションのインストールを実行します。  "
                                       "既にインストールされている場合は、コントロールパネ"
                                       "ルからプログラムのアンインストールを実行して下さい。"));
    btnApp = makeButton(pnlApp, "btnApp", {336, 4, 136, 45}, QStringLiteral("App. Install"));
    whenClicked(btnApp, &TfrmMain::btnAppClick);

    pnlDoc = makeRow(gboxApp, "pnlDoc", 76, QStringLiteral("Documents"));
    pnlDoc->setFont(formFont);
    lblDoc = makeExplanation(pnlDoc, "lblDoc", 37,
                             QStringLiteral("本アプリケーションのドキュメントファイル（PDF）"
                                            "が収納されているフォルダーを表示します。"));
    btnDoc = makeButton(pnlDoc, "btnDoc", {336, 4, 136, 45}, QStringLiteral("Documents"));
    whenClicked(btnDoc, &TfrmMain::btnDocClick);

    memoUSB = platform::placed(new QPlainTextEdit(gboxUSB), "memoUSB", 8, 16, 481, 37);
    memoUSB->setFont(formFont);
    memoUSB->setReadOnly(true);
    memoUSB->setFrameShape(QFrame::NoFrame);
    memoUSB->setFocusPolicy(Qt::NoFocus);
    memoUSB->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoUSB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoUSB->document()->setDocumentMargin(1);
    QPalette memoPal = memoUSB->palette();
    memoPal.setColor(QPalette::Base, face.color(QPalette::Button));
    memoPal.setColor(QPalette::Text, kBlack);
    memoUSB->setPalette(memoPal);
    memoUSB->setPlainText(QStringLiteral("USB_Driver_Comment.Txt"));
    memoUSB->setAccessibleName(QStringLiteral("USB driver explanation"));
    // Mouse events of a text edit go to its viewport, not to the edit itself, so the filter has to
    // sit there for eventFilter to see the click.
    memoUSB->viewport()->installEventFilter(this);

    rb32 = platform::placed(new QRadioButton(gboxUSB), "rb32", 500, 40, 53, 17);
    rb32->setFont(formFont);
    rb32->setText(QStringLiteral("32bit"));
    rb32->setAccessibleName(rb32->text());
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    // keepChoice relies on this when it restores a choice.
    rb32->setChecked(true);

    rb64 = platform::placed(new QRadioButton(gboxUSB), "rb64", 578, 40, 53, 17);
    rb64->setFont(formFont);
    rb64->setText(QStringLiteral("64bit"));
    rb64->setAccessibleName(rb64->text());

    btnURL = platform::placed(new SpeedButton(pnlBase), "btnURL", 36, 288, 400, 25);
    btnURL->setGlyph(wordmarkGlyph());
    btnURL->setMargin(4);
    btnURL->setSpacing(32);
    btnURL->setText(QString::fromLatin1(kDesignUrl));
    btnURL->setAccessibleName(btnURL->text());
    whenClicked(btnURL, &TfrmMain::btnURLClick);

    connect(rb32, &QRadioButton::toggled, this, &TfrmMain::keepChoice);
    connect(rb64, &QRadioButton::toggled, this, &TfrmMain::keepChoice);

    QWidget::setTabOrder(btnUSB, rb32);
    QWidget::setTabOrder(rb32, rb64);
    QWidget::setTabOrder(rb64, btnApp);
    QWidget::setTabOrder(btnApp, btnDoc);
    QWidget::setTabOrder(btnDoc, btnClose);
}

// Mouse and keys are dropped while a program runs (eventFilter), but a screen reader's
// action clicks or toggles a control directly; these refuse what they ask for then.
void TfrmMain::whenClicked(QAbstractButton* button, void (TfrmMain::*handler)())
{
    connect(button, &QAbstractButton::clicked, this, [this, handler] {
        if (!busy_)
            (this->*handler)();
    });
}

// Undoes a toggle made during a run. If the run began with 32bit and rb64 becomes checked, rb32 is
// checked again; the toggled signals this causes come back here, find the choice matching and do
// nothing.
void TfrmMain::keepChoice()
{
    if (busy_ && rb64->isChecked() != busyChoice64_)
        (busyChoice64_ ? rb64 : rb32)->setChecked(true);
}

void TfrmMain::FormCreate()
{
    // Leaves 2 pixels of the form on each side: the 693 by 325 panel gives a window of 697 by 329,
    // which replaces the size set in the constructor.
    pnlBase->move(2, 2);
    setFixedSize(pnlBase->width() + 4, pnlBase->height() + 4);
    setLabelCaption(lblTitle, QString::fromLatin1(kAppTitle));
    // Has to follow the caption, whose width it measures.
    fitToWidth(lblTitle, lblTitle->font());
}

void TfrmMain::LoadConfig() { Settings = readMenuSettings(ProgramPath); }

void TfrmMain::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, such as restoring a minimised window; it
    // neither moves the window nor reads the settings again.
    if (e->spontaneous())
        return;
    // On a free area of 1920 by 1040 at the origin the centres are (959, 519) and (348, 164), so
    // the window goes to (611, 355).
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

// An empty setting keeps the designed text or hides the part it belongs to. A picture or text file
// that fails to load throws from here, and the steps after it are not run.
void TfrmMain::FormShow()
{
    LoadConfig();
    setFixedHeight(pnlBase->height() + 4);
    const MenuSettings& s = Settings;
    if (!s.QVZ_LOGO.isEmpty())
        imgLogo->setPicture(pictureOrRaise(s.QVZ_LOGO));
    if (!s.APP_NAME.isEmpty())
        setGroupCaption(gboxApp, s.APP_NAME);
    // Without a picture the box is hidden, which uncovers the "None Image" caption of the panel
    // beneath.
    if (!s.APP_IMG_.isEmpty())
        imgApp->setPicture(pictureOrRaise(s.APP_IMG_));
    else
        imgApp->hide();
    if (!s.APP_CMT_.isEmpty())
        setLabelCaption(lblApp, s.APP_CMT_);
    // The path alone decides whether the row is there; a comment without a path has no effect.
    if (s.DOC_PATH.isEmpty())
        pnlDoc->hide();
    else if (!s.DOC_CMT_.isEmpty())
        setLabelCaption(lblDoc, s.DOC_CMT_);
    if (!s.USB_PATH.isEmpty()) {
        // Only a path holding exactly "MCP2221", in capitals, offers the 32 and 64 bit choice. The
        // button starts at row 12, so a height of 25 ends it at 37, above the radio buttons at 40;
        // without them it grows to 41 and fills their place.
        const bool choice = s.USB_PATH.contains(QLatin1String("MCP2221"), Qt::CaseSensitive);
        rb32->setVisible(choice);
        rb64->setVisible(choice);
        btnUSB->resize(btnUSB->width(), choice ? 25 : 41);
        QByteArray text;
        QString error;
        // Path and file name are joined as they stand, so the path has to end in its own
        // separator.
        if (!readRegularFile(s.USB_PATH + s.USB_CMT_, &text, &error))
            raiseError(error);
        memoUSB->setPlainText(textFileLines(text).join(u'\n'));
    } else {
        gboxUSB->hide();
    }
    if (!s.URL_ADRS.isEmpty()) {
        btnURL->setText(s.URL_ADRS);
        btnURL->setAccessibleName(s.URL_ADRS);
        btnURL->resize(400, btnURL->height());
    } else {
        btnURL->resize(100, btnURL->height());
    }
}

void TfrmMain::btnUSBClick()
{
    // The button stays disabled for the whole launch, which for a program that is waited for means
    // until it ends.
    btnUSB->setEnabled(false);
    EnableAfter again{btnUSB};
    QString folder = Settings.USB_PATH;
    // isVisibleTo tells whether FormShow left the buttons unhidden, whatever the state of the
    // window itself. With 64bit checked, "drivers/MCP2221/" becomes "drivers/MCP2221/x64/"; with
    // the choice hidden the path is used unchanged.
    if (rb32->isVisibleTo(this) && rb64->isVisibleTo(this))
        folder += rb32->isChecked() ? QStringLiteral("x86/") : QStringLiteral("x64/");
    // The folder is one piece whatever blanks it holds; only USB_FILE has arguments.
    StartLaunch(planLaunchIn(folder, Settings.USB_FILE, searchPlaces()));
}

void TfrmMain::btnAppClick()
{
    btnApp->setEnabled(false);
    EnableAfter again{btnApp};
    StartProcess(Settings.APP_FILE);
}

// Command and path travel as one line here, unlike in btnUSBClick, so planLaunch has to tell them
// apart.
void TfrmMain::btnDocClick() { StartProcess(QStringLiteral("explorer.exe ") + Settings.DOC_PATH); }

void TfrmMain::btnURLClick() { StartProcess(QStringLiteral("explorer.exe ") + Settings.URL_ADRS); }

void TfrmMain::memoUSBClick() { btnUSB->setFocus(Qt::MouseFocusReason); }

void TfrmMain::btnCloseClick() { close(); }

// Gathered anew for each launch, so a changed current folder or PATH counts at the next click.
SearchPlaces TfrmMain::searchPlaces() const
{
    SearchPlaces places;
    places.launcherFolder = programFolder(ProgramPath);
    places.currentFolder = QDir::currentPath();
    places.searchPath = qEnvironmentVariable("PATH");
    places.homeFolder = QDir::homePath();
    return places;
}

void TfrmMain::StartProcess(const QString& commandLine)
{
    StartLaunch(planLaunch(commandLine, searchPlaces()));
}

void TfrmMain::StartLaunch(const Launch& launch)
{
    platform::processPendingEvents(); // the button just disabled shows so
    bool started = false;
    // A detached program leaves the menu usable at once, while a waited one holds this call until
    // it ends. A Fail plan starts nothing and falls through to the warning.
    switch (launch.kind) {
    case Launch::Kind::Desktop:
        started = QProcess::startDetached(launch.program, launch.arguments);
        break;
    case Launch::Kind::Wait: started = RunAndWait(launch); break;
    case Launch::Kind::Fail: break;
    }
    if (!started)
        platform::messageBox(this, QStringLiteral("Can't Process Start!"),
                             QStringLiteral("Warnning"), platform::MsgIcon::Warning);
}

// Tells whether the program started, not how it ended: an installer that starts and then fails
// brings no warning.
bool TfrmMain::RunAndWait(const Launch& launch)
{
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    // The program gets the menu's own standard streams, environment and folder.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The flag and the remembered choice are set before the event loop turns for the first time,
    // because clicks and toggles can arrive from then on.
    busy_ = true;
    busyChoice64_ = rb64->isChecked();
    qApp->installEventFilter(this);
    process.start();
    platform::waitInEventLoop([&] { return process.state() != QProcess::Starting; }, -1);
    // A failed start also leaves the Starting state, and error() tells it from a real one. The
    // process is then not running, so the condition of the second wait already holds.
    const bool started = process.error() != QProcess::FailedToStart;
    platform::waitInEventLoop([&] { return process.state() == QProcess::NotRunning; }, -1);
    // Removes the filter from the application only; the one on the memo's viewport stays and goes
    // on reporting clicks.
    qApp->removeEventFilter(this);
    busy_ = false;
    return started;
}

bool TfrmMain::eventFilter(QObject* o, QEvent* e)
{
    // As a filter on the application this sees the events of all its objects, so the widget check
    // must come before the cast. Input to other top-level windows passes.
    if (busy_ && isUserInput(e->type()) && o->isWidgetType() &&
        static_cast<QWidget*>(o)->window() == this)
        return true;
    if (o == memoUSB->viewport() && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        memoUSBClick();
    return QWidget::eventFilter(o, e);
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    // Catches the ways to close that bypass the button, such as the window manager's. RunAndWait
    // is still on the stack then, with its process running.
    if (busy_) // the program that runs ends first
        e->ignore();
    else
        QWidget::closeEvent(e);
}
