// The install menu window, driven as a user drives it, on delivery folders made here.
#include "Application.h"
#include "D_Main.h"
#include "ImageBox.h"
#include "SpeedButton.h"
#include "TextCodec.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// Encodes a UTF-8 literal as code page 932, for the INI files and explanation texts that are to be
// read in that encoding.
QByteArray cp932(const char* utf8)
{
    return QByteArray::fromStdString(platform::utf8ToCp932(utf8));
}

// A delivery folder holding the menu's INI file; the current folder while it lives, and
// the program path of the menu points into it.
class Delivery {
public:
    // Must run before the window is made, as the set-up resolves its relative paths against the
    // current folder and finds the INI through ProgramPath. A null pointer means no INI file at
    // all, which is a different case from an empty one.
    explicit Delivery(const QByteArray* ini)
    {
        old_ = QDir::currentPath();
        QDir::setCurrent(tmp_.path());
        ProgramPath = path("Lumivane");
        if (ini)
            put("Lumivane.ini", *ini);
        // Kept whole, so the destructor can undo both the change below and one a test makes later,
        // as cannotStart does.
        oldPath_ = qgetenv("PATH");
        // A stand-in for the desktop's opener, first on the search path.
        recorder("bin/xdg-open", false);
        qputenv("PATH", path("bin").toLocal8Bit() + ':' + oldPath_);
    }
    // Leaves the folder before tmp_ is destroyed, which happens after this body and deletes it.
    ~Delivery()
    {
        QDir::setCurrent(old_);
        qputenv("PATH", oldPath_);
    }
    QString path(const QString& rel) const { return tmp_.path() + u'/' + rel; }
    // Creates the parent folders as needed and replaces an existing file. A fixture that cannot be
    // written ends the whole run, since results without it would mean nothing.
    void put(const QString& rel, const QByteArray& data, bool exec = false) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture %s", qPrintable(rel));
        f.write(data);
        f.close();
        if (exec)
            f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    // A program that writes its arguments, one a line, to <rel>.args; when hold, it
    // then waits until <rel>.go exists (a minute at most, so a broken wait fails).
    void recorder(const QString& rel, bool hold) const
    {
        // The arguments go to a temporary name first and are then renamed, so once <rel>.args
        // exists it is complete. <rel>.done comes last, after any hold. The limit of 6000 rounds
        // of 0.01 s is the minute mentioned above.
        put(rel,
            QByteArray("#!/bin/sh\n"
                       ": > \"$0.tmp\"\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; done\n"
                       "mv \"$0.tmp\" \"$0.args\"\n") +
                (hold ? "n=0; while [ ! -e \"$0.go\" ] && [ $n -lt 6000 ]; do sleep 0.01; "
                        "n=$((n+1)); done\n"
                      : "") +
                ": > \"$0.done\"\n",
            true);
    }
    // True once the arguments are written, which for a holding recorder is while it still runs;
    // ended() turns true when the script has come to its last line.
    bool ran(const QString& rel) const { return QFile::exists(path(rel) + ".args"); }
    bool ended(const QString& rel) const { return QFile::exists(path(rel) + ".done"); }
    // One argument a line, so one that contained a line break would show as two. A program that
    // did not run gives a marker text, which differs from the empty list of a program started
    // without arguments.
    QStringList argsOf(const QString& rel) const
    {
        QFile f(path(rel) + ".args");
        if (!f.open(QIODevice::ReadOnly))
            return {"<did not run>"};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        // The text ends in a line break, so the split yields one empty piece too many. For an
        // empty file that piece is the only one, and the list becomes empty.
        lines.removeLast();
        return lines;
    }
    // Creates the file a holding recorder is polling for.
    void release(const QString& rel) const { put(rel + ".go", {}); }

private:
    QTemporaryDir tmp_;
    QString old_;
    QByteArray oldPath_;
};

// A picture file as a format writes it, keeping only its first bytes when asked.
QByteArray pictureBytes(const char* format, qsizetype cutBy = 0)
{
    // A fixed size of 120 by 80, which the row for the whole JPEG expects to read back.
    QImage img(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) & 0xFF));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    // Takes bytes off the end; the default of zero leaves the picture complete.
    data.chop(cutBy);
    return data;
}

// The fixture files every table of this suite uses.
void putCommonFiles(const Delivery& d)
{
    // Three versions of one JPEG: complete, cut after 1500 bytes, and without its last two bytes,
    // the end-of-image marker. The last one holds its picture data in full and must still be
    // refused.
    d.put("pic/whole.jpg", pictureBytes("jpeg"));
    d.put("pic/cut.jpg", pictureBytes("jpeg").left(1500));
    d.put("pic/noend.jpg", pictureBytes("jpeg", 2));
    d.put("pic/cut.bmp", pictureBytes("bmp", 4000));
    // Two folders whose names differ in letter case alone, with different texts, so the memo shows
    // which was read. This needs a file system that tells the cases apart.
    d.put("drv/MCP2221/readme.txt", cp932("ドライバー説明\r\n二行目\r\n"));
    d.put("drv/mcp2221/readme.txt", "lower\n");
    d.put("drv/plain/readme.txt", "plain\n");
    // Written without the execute permission, for the row about an installer that cannot be run.
    d.put("drv/plain/notexec.sh", "#!/bin/sh\n");
    d.put("pic/logo.wmf", "\xd7\xcd\xc6\x9a");
    // The sizes of the pictures differ, so "60x30" or "40x20" in a row also tells which file was
    // shown.
    QImage(60, 30, QImage::Format_RGB32).save(d.path("pic/app.png"));
    QImage(40, 20, QImage::Format_RGB32).save(d.path("pic/logo.bmp"));
    d.put("pic/fake.png", "this is no picture");
    // A folder named like a picture, so that a check of the extension alone would let it through.
    QDir().mkpath(d.path("pic/album.jpg"));
    QDir().mkpath(d.path("My Docs"));
}

// Answers every message box as a user presses OK, and keeps what they said.
class BoxCatcher : public QObject {
public:
    // Copies of what the box said, as the box itself may be gone when a test looks.
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
    };
    QList<Box> boxes;
    // Filters the events of the whole application, so boxes are caught whoever opens them. It has
    // to exist before the window, whose set-up may already show one.
    BoxCatcher() { qApp->installEventFilter(this); }
    ~BoxCatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                boxes << Box{box->windowTitle(), box->text(), box->icon()};
                // The click is put off until the event loop runs again, because the box is still
                // being shown at this point. With the box as context the call is dropped if the
                // box goes first.
                QTimer::singleShot(0, box, [box] {
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                });
            }
        // The event is watched and passed on; a true here would keep the box from handling its own
        // Show.
        return false;
    }
};

// Lets events run between the checks, so painting can go on. The condition is asked once more at
// the end, so one that came true during the last wait still counts.
bool pollUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Calls probe from inside the menu's wait, once the started recorder has written its
// arguments, then lets the recorder end.
class DuringRun : public QObject {
public:
    // Must be made before the click that starts the program, as that click does not return until
    // the program has ended. The timer can fire only if the menu's wait handles events; if it does
    // not, the recorder gives up after its minute and probed stays false. The delivery is held by
    // reference and must outlive this object.
    DuringRun(const Delivery& d, const QString& rel, const std::function<void()>& probe)
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this, &d, rel, probe] {
            if (!d.ran(rel))
                return;
            // Stopped first, because the probe may handle events itself and would otherwise be
            // entered again from the timer.
            timer_.stop();
            probed = true;
            probe();
            // Comes after the probe, so the program is still running during everything the probe
            // looks at.
            d.release(rel);
        });
        timer_.start();
    }
    bool probed = false;

private:
    QTimer timer_;
};

// Reads the pixels from the screen, not from the widget: a part that was not painted shows up as
// different from rendered(). Both return the same image format, so they can be compared directly.
QImage onScreen(QWidget* window, QWidget* part)
{
    const QRect r(part->mapTo(window, QPoint(0, 0)), part->size());
    return window->screen()
        ->grabWindow(window->winId(), r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The same part as the window draws it afresh.
QImage rendered(QWidget* window, QWidget* part)
{
    const QRect r(part->mapTo(window, QPoint(0, 0)), part->size());
    return window->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
}

// Finds a control by object name and type. A missing one ends the run, so callers use the pointer
// without a check.
template <class T> T* control(QWidget& w, const char* name)
{
    T* c = w.findChild<T*>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// What the window shows, by aspect, for the tables.
QMap<QString, QString> describe(TfrmMain& w)
{
    // Asks whether the control would show if the window did, so a control inside a hidden group
    // counts as hidden.
    const auto shown = [&](const char* name) { return control<QWidget>(w, name)->isVisibleTo(&w); };
    QMap<QString, QString> d;
    // Tests the group first, then the two radio buttons: "choice" needs both, and anything less is
    // "single".
    d["usb"] = !shown("gboxUSB") ? "hidden" : shown("rb32") && shown("rb64") ? "choice" : "single";
    d["btnUSB"] = QString::number(control<QWidget>(w, "btnUSB")->height());
    d["memo"] = control<QPlainTextEdit>(w, "memoUSB")->toPlainText();
    d["doc"] = shown("pnlDoc") ? control<QLabel>(w, "lblDoc")->text() : "hidden";
    const QImage app = control<ImageBox>(w, "imgApp")->picture();
    // With the picture hidden, the caption of the panel is reported instead, so the aspect is
    // either a size or the caption's text.
    d["img"] = shown("imgApp") ? QStringLiteral("%1x%2").arg(app.width()).arg(app.height())
                               : control<platform::Panel>(w, "pnlTJ")->caption();
    const QImage logo = control<ImageBox>(w, "imgLogo")->picture();
    d["logo"] =
        logo.isNull() ? "none" : QStringLiteral("%1x%2").arg(logo.width()).arg(logo.height());
    auto* url = control<SpeedButton>(w, "btnURL");
    // Width and text in one value, as the set-up changes both: 400 wide with an address from the
    // file, 100 without.
    d["url"] = QStringLiteral("%1 %2").arg(url->width()).arg(url->text());
    d["app"] = control<QGroupBox>(w, "gboxApp")->title();
    d["cmt"] = control<QLabel>(w, "lblApp")->text();
    d["size"] = QStringLiteral("%1x%2").arg(w.width()).arg(w.height());
    return d;
}

// The texts the window has before any setting is applied. A row that expects one of them states
// that the step which would replace it was not reached or had nothing to set.
const QString kDesignComment = QStringLiteral(
    "本アプリケーションのインストールを実行します。  既にインストールされている場合は、"
    "コントロールパネルからプログラムのアンインストールを実行して下さい。");
const QString kDesignDoc = QStringLiteral(
    "本アプリケーションのドキュメントファイル（PDF）が収納されているフォルダーを表示します。");
const QString kDesignUrl = QStringLiteral("400 https://www.korvel.example/");

// Compares just the aspects a row lists. The whole KEY=value text is compared, so a failure names
// the aspect and an equals sign inside an address does no harm. A failure leaves this helper, not
// the test, which is why the callers have it as their last step.
void compareAspects(TfrmMain& w, const QStringList& expect)
{
    const QMap<QString, QString> seen = describe(w);
    for (const QString& e : expect) {
        const QString key = e.section(u'=', 0, 0);
        QCOMPARE(key + u'=' + seen.value(key), e);
    }
}

} // namespace

// Drives the real window on temporary delivery folders whose programs are scripts that record
// their arguments. A test makes the Delivery first, since it sets the current folder, the program
// path and the search path, then the BoxCatcher if boxes matter, then the window; leaving the
// function undoes this in reverse. Clicks on a setup button return after the started program has
// ended, so checks during its run go through DuringRun. The picture comparisons need a platform
// that can read the screen back.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // Called by the test framework before each test and each row. Settings is global, so without
    // this a row would see values left by the one before.
    void init() { Settings = MenuSettings(); }
    void showsWhatTheFileSays_data();
    void showsWhatTheFileSays();
    void failedLoadStopsTheSetUp_data();
    void failedLoadStopsTheSetUp();
    void startsWhatTheFileSays_data();
    void startsWhatTheFileSays();
    void paintsWhileProgramRuns();
    void busyWindowRefusesEveryRoad();
    void cannotStart_data();
    void cannotStart();
    void desktopIsNotWaitedFor();
    void groupFramesWhereTheDesignPutsThem();
    void focusAndTabOrder();
    void everyControlIsNamed();
    void closeEndsTheMenu();
    void printsAndExits_data();
    void printsAndExits();
};

// Each row is an INI file and the aspects the window must show for it, in the form describe()
// gives them.
void TestWindow::showsWhatTheFileSays_data()
{
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("expect");

    // Groups without a setting are hidden, the address button shrinks to 100, and the comment
    // keeps the design's text.
    QTest::newRow("no INI file") << false << QByteArray()
                                 << QStringList{
                                        "usb=hidden",        "doc=hidden",
                                        "img=None Image",    "url=100 https://www.korvel.example/",
                                        "app= Application ", "cmt=" + kDesignComment,
                                        "logo=none",         "size=697x329"};
    // The folder name brings the choice of 32 or 64 bit, and the button is lower to make room: 25
    // instead of 41. The memo shows code page 932 text with its line ends reduced to plain line
    // breaks.
    QTest::newRow("driver folder with MCP2221")
        << true << QByteArray("[FILE]\nUSB_PATH=drv/MCP2221/\nUSB_CMT_=readme.txt\n")
        << QStringList{"usb=choice", "btnUSB=25", "memo=ドライバー説明\n二行目", "size=697x329"};
    // The comparison of the folder name minds letter case, although key names in the INI do not.
    QTest::newRow("mcp2221 in lower case offers no choice")
        << true << QByteArray("[FILE]\nUSB_PATH=drv/mcp2221/\nUSB_CMT_=readme.txt\n")
        << QStringList{"usb=single", "btnUSB=41", "memo=lower"};
    QTest::newRow("driver folder without MCP2221")
        << true << QByteArray("[FILE]\nUSB_PATH=drv/plain/\nUSB_CMT_=readme.txt\n")
        << QStringList{"usb=single", "btnUSB=41", "memo=plain"};
    QTest::newRow("documents with their explanation")
        << true << QByteArray("[FILE]\nDOC_PATH=docs\nDOC_CMT_=資料を表示します\n")
        << QStringList{"doc=資料を表示します", "usb=hidden"};
    QTest::newRow("documents without explanation")
        << true << QByteArray("[FILE]\nDOC_PATH=docs\n") << QStringList{"doc=" + kDesignDoc};
    QTest::newRow("an explanation without documents is ignored")
        << true << QByteArray("[FILE]\nDOC_CMT_=x\n") << QStringList{"doc=hidden"};
    QTest::newRow("web address") << true
                                 << QByteArray("[FILE]\nURL_ADRS=https://a.example/?q=1&r=2\n")
                                 << QStringList{"url=400 https://a.example/?q=1&r=2"};
    QTest::newRow("a whole JPEG picture")
        << true << QByteArray("[FILE]\nAPP_IMG_=pic/whole.jpg\n") << QStringList{"img=120x80"};
    // The ampersand is doubled in the group's title, where a single one would mark a shortcut
    // letter. The comment keeps its angle brackets as text.
    QTest::newRow("application texts and pictures")
        << true
        << "[FILE]\nAPP_NAME=\" Relay Terminal & Tools \"\nAPP_CMT_=" + cp932("説明<b>です</b>") +
               "\nAPP_IMG_=pic/app.png\nQVZ_LOGO=PIC/../pic/logo.bmp\n"
        << QStringList{"app= Relay Terminal && Tools ", "cmt=説明<b>です</b>", "img=60x30",
                       "logo=40x20"};
}

void TestWindow::showsWhatTheFileSays()
{
    QFETCH(bool, withIni);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, expect);
    Delivery d(withIni ? &ini : nullptr);
    putCommonFiles(d);
    // The logo path in the last row goes through PIC and back out, which works only if that folder
    // exists.
    QDir().mkpath(d.path("PIC"));
    BoxCatcher boxes;
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Checked before the aspects, so an unexpected message is reported by its own text.
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    compareAspects(w, expect);
}

// Each row names a file that cannot be loaded, a part of the message and what the window must
// show. The expected aspects tell how far the set-up had come.
void TestWindow::failedLoadStopsTheSetUp_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expect");

    // Settings for steps after the logo. As none of them may take effect, the untouched aspects
    // show that the set-up begins with the logo and stops there.
    const QByteArray later = "APP_NAME=Later\nDOC_PATH=\nURL_ADRS=http://later/\n";
    const QStringList untouched{"app= Application ", "doc=" + kDesignDoc, "img=32x32",
                                "url=" + kDesignUrl, "usb=choice",        "btnUSB=25"};
    QTest::newRow("missing logo") << "[FILE]\nQVZ_LOGO=nothere.bmp\n" + later
                                  << "\"nothere.bmp\": No such file or directory" << untouched;
    QTest::newRow("logo with no picture format")
        << "[FILE]\nQVZ_LOGO=pic/logo.wmf\n" + later << "\".wmf\"" << untouched;
    QTest::newRow("logo that is not a picture") << "[FILE]\nQVZ_LOGO=pic/fake.png\n" + later
                                                << "\"pic/fake.png\" cannot be loaded" << untouched;
    QTest::newRow("truncated BMP logo") << "[FILE]\nQVZ_LOGO=pic/cut.bmp\n" + later
                                        << "\"pic/cut.bmp\" cannot be loaded" << untouched;
    // The picture lies between the name and the comment: the title is already "Mine" while the
    // comment is still the design's, and the 32x32 picture has not been replaced.
    QTest::newRow("truncated JPEG picture")
        << QByteArray("[FILE]\nAPP_NAME=Mine\nAPP_IMG_=pic/cut.jpg\nAPP_CMT_=not yet\n")
        << "\"pic/cut.jpg\" cannot be loaded"
        << QStringList{"app=Mine", "cmt=" + kDesignComment, "img=32x32"};
    QTest::newRow("JPEG that lost its end")
        << QByteArray("[FILE]\nAPP_IMG_=pic/noend.jpg\nAPP_CMT_=not yet\n")
        << "\"pic/noend.jpg\" cannot be loaded"
        << QStringList{"cmt=" + kDesignComment, "img=32x32"};
    QTest::newRow("application picture that is a folder")
        << QByteArray("[FILE]\nAPP_NAME=Mine\nAPP_IMG_=pic/album.jpg\nAPP_CMT_=not yet\n")
        << "\"pic/album.jpg\": it is a folder"
        << QStringList{"app=Mine", "cmt=" + kDesignComment, "img=32x32"};
    // With no file name, folder and name join to the folder alone. The group has already been laid
    // out as "single" by then, but the memo and the address are as designed.
    QTest::newRow("no explanation file name: the folder itself")
        << QByteArray("[FILE]\nUSB_PATH=drv/plain/\nURL_ADRS=http://later/\n")
        << "\"drv/plain/\": it is a folder"
        << QStringList{"usb=single", "btnUSB=41", "memo=USB_Driver_Comment.Txt",
                       "url=" + kDesignUrl};
    // Folder and file name are joined without adding a slash, so the message names
    // "drv/plainreadme.txt". The INI has to bring the final slash itself.
    QTest::newRow("driver folder without its final slash")
        << QByteArray("[FILE]\nUSB_PATH=drv/plain\nUSB_CMT_=readme.txt\n")
        << "\"drv/plainreadme.txt\": No such file" << QStringList{"memo=USB_Driver_Comment.Txt"};
}

void TestWindow::failedLoadStopsTheSetUp()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, message);
    QFETCH(QStringList, expect);
    Delivery d(&ini);
    putCommonFiles(d);
    BoxCatcher boxes;
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Exactly one box: the set-up stops at the first failure and does not go on to report others.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].title, QString::fromLatin1(kAppTitle));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes[0].text.contains(message), qPrintable(boxes.boxes[0].text));
    // A failed load is reported but does not close the menu.
    QVERIFY(w.isVisible());
    compareAspects(w, expect);
}

// Each row clicks a radio button if it names one, then a button, and states which program must run
// with which arguments.
void TestWindow::startsWhatTheFileSays_data()
{
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QByteArray mcp = "[FILE]\nUSB_PATH=drv/MCP2221/\nUSB_FILE=setup.sh /quiet\n"
                           "USB_CMT_=readme.txt\n";
    QTest::newRow("driver, 32-bit by default")
        << true << mcp << ""
        << "btnUSB"
        << "drv/MCP2221/x86/setup.sh" << QStringList{"/quiet"};
    QTest::newRow("driver, 64-bit chosen") << true << mcp << "rb64"
                                           << "btnUSB"
                                           << "drv/MCP2221/x64/setup.sh" << QStringList{"/quiet"};
    // Clicks the choice that is already the default, which must leave it selected.
    QTest::newRow("driver, 32-bit chosen again")
        << true << mcp << "rb32"
        << "btnUSB"
        << "drv/MCP2221/x86/setup.sh" << QStringList{"/quiet"};
    QTest::newRow("driver without a choice")
        << true
        << QByteArray("[FILE]\nUSB_PATH=drv/plain/\nUSB_FILE=setup.sh\nUSB_CMT_=readme.txt\n") << ""
        << "btnUSB"
        << "drv/plain/setup.sh" << QStringList{};
    // A quoted argument keeps its blank, and "$(id)" arrives as text because no shell takes part.
    QTest::newRow("setup program with quoted arguments")
        << true
        << QByteArray("[FILE]\nAPP_FILE=qvzApp/setup.sh --lang ja \"C:/Program Files/K\" $(id)\n")
        << ""
        << "btnApp"
        << "qvzApp/setup.sh" << QStringList{"--lang", "ja", "C:/Program Files/K", "$(id)"};
    QTest::newRow("no INI: the setup program beside the menu")
        << false << QByteArray() << ""
        << "btnApp"
        << "qvzApp/Setup.exe" << QStringList{};
    // The folder's blank does not split it: the opener gets one argument.
    QTest::newRow("documents folder") << true << QByteArray("[FILE]\nDOC_PATH=My Docs\n") << ""
                                      << "btnDoc"
                                      << "bin/xdg-open" << QStringList{"My Docs"};
    QTest::newRow("web page") << true
                              << QByteArray(
                                     "[FILE]\nURL_ADRS=https://www.korvel.example/s?a=1&b=2\n")
                              << ""
                              << "btnURL"
                              << "bin/xdg-open"
                              << QStringList{"https://www.korvel.example/s?a=1&b=2"};
    // A medium laid out for Windows: blanks in unquoted folders, '\\' between folders.
    QTest::newRow("driver folder with a blank")
        << true
        << QByteArray("[FILE]\nUSB_PATH=MCP2221 Driver/\nUSB_FILE=install.sh /S\n"
                      "USB_CMT_=readme.txt\n")
        << ""
        << "btnUSB"
        << "MCP2221 Driver/x86/install.sh" << QStringList{"/S"};
    QTest::newRow("driver folder in Windows form")
        << true
        << QByteArray("[FILE]\nUSB_PATH=drv\\MCP2221\\\nUSB_FILE=setup.sh /quiet\n"
                      "USB_CMT_=readme.txt\n")
        << "rb64"
        << "btnUSB"
        << "drv/MCP2221/x64/setup.sh" << QStringList{"/quiet"};
    QTest::newRow("unquoted setup program below a folder with a blank")
        << true << QByteArray("[FILE]\nAPP_FILE=sub dir/setup --quiet\n") << ""
        << "btnApp"
        << "sub dir/setup" << QStringList{"--quiet"};
    QTest::newRow("setup program in Windows form")
        << true << QByteArray("[FILE]\nAPP_FILE=qvzApp\\setup.sh /S C:\\x\n") << ""
        << "btnApp"
        << "qvzApp/setup.sh" << QStringList{"/S", "C:\\x"};
    // With no address the click still opens something: the opener is given the home folder.
    QTest::newRow("no web page: the home folder")
        << true << QByteArray("[FILE]\n") << ""
        << "btnURL"
        << "bin/xdg-open" << QStringList{QDir::homePath()};
}

// The programs the rows of startsWhatTheFileSays may start.
const char* const kPrograms[] = {"drv/MCP2221/x86/setup.sh",
                                 "drv/MCP2221/x64/setup.sh",
                                 "drv/MCP2221/setup.sh",
                                 "drv/plain/setup.sh",
                                 "qvzApp/setup.sh",
                                 "qvzApp/Setup.exe",
                                 "MCP2221 Driver/x86/install.sh",
                                 "MCP2221 Driver/x64/install.sh",
                                 "sub dir/setup"};

void TestWindow::startsWhatTheFileSays()
{
    QFETCH(bool, withIni);
    QFETCH(QByteArray, ini);
    QFETCH(QString, radio);
    QFETCH(QString, button);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    Delivery d(withIni ? &ini : nullptr);
    putCommonFiles(d);
    // All candidates exist in every row, so starting the wrong one leaves a record instead of just
    // failing.
    for (const char* p : kPrograms)
        d.recorder(p, false);
    d.put("MCP2221 Driver/readme.txt", "blank\n");
    d.put("sub", "#!/bin/sh\n"); // a shorter prefix that is no program
    BoxCatcher boxes;
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (!radio.isEmpty())
        QTest::mouseClick(control<QRadioButton>(w, radio.toLatin1()), Qt::LeftButton);
    // Taken by the common base class, because the address button is not a push button like the
    // others.
    auto* b = control<QAbstractButton>(w, button.toLatin1());
    QTest::mouseClick(b, Qt::LeftButton);
    QTRY_VERIFY(d.ended(program)); // the desktop's opener ends on its own time
    QCOMPARE(d.argsOf(program), arguments);
    QVERIFY(b->isEnabled());
    QCOMPARE(boxes.boxes.size(), 0);
    // Exactly the expected program may have run. For the rows that use the desktop's opener this
    // loop checks that none of the installers did.
    for (const char* p : kPrograms)
        QCOMPARE(d.ran(p), program == QLatin1String(p));
    QCOMPARE(d.ran("bin/xdg-open"), program == QLatin1String("bin/xdg-open"));
}

// While the setup program runs, its button stays disabled, no control takes input, and
// the window goes on painting: the disabled button shows, and a part of the window that
// another window covered and uncovered is drawn again.
void TestWindow::paintsWhileProgramRuns()
{
    const QByteArray ini = "[FILE]\nAPP_FILE=qvzApp/setup.sh --lang ja\nUSB_PATH=drv/plain/\n"
                           "USB_FILE=usb.sh\nUSB_CMT_=readme.txt\n";
    Delivery d(&ini);
    putCommonFiles(d);
    // This recorder holds until the probe is done; the one for the driver ends at once, so a start
    // that should not happen would not block the test.
    d.recorder("qvzApp/setup.sh", true);
    d.recorder("drv/plain/usb.sh", false);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* btnApp = control<QPushButton>(w, "btnApp");
    auto* btnUSB = control<QPushButton>(w, "btnUSB");
    // Waits until the screen has caught up with the window, so the look stored next is one that
    // was really shown.
    QTRY_COMPARE(onScreen(&w, btnApp), rendered(&w, btnApp));
    const QImage enabledLook = rendered(&w, btnApp);
    const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    qInfo("on the %s platform", qPrintable(QGuiApplication::platformName()));

    // The starting values are the failing ones, so a probe that does not run cannot pass. The
    // cover is the exception off xcb, where that check is skipped and counts as met.
    bool appDisabled = false, usbEnabled = false, showsDisabled = false, coverSeen = !xcb,
         repainted = false, secondStarted = true, closeRefused = false;
    DuringRun during(d, "qvzApp/setup.sh", [&] {
        appDisabled = !btnApp->isEnabled();
        usbEnabled = btnUSB->isEnabled();
        // Two conditions: the screen shows what the window would draw now, and that differs from
        // the enabled look. The first alone would also hold if the button still looked enabled.
        showsDisabled =
            pollUntil([&] { return onScreen(&w, btnApp) == rendered(&w, btnApp); }, 5000);
        showsDisabled = showsDisabled && rendered(&w, btnApp) != enabledLook;

        // A window of its own that bypasses the window manager, so it lies exactly over the menu
        // without a frame. Its colour is one the check below can recognise at a single pixel.
        QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        QPalette magenta;
        magenta.setColor(QPalette::Window, QColor(255, 0, 255));
        cover.setPalette(magenta);
        cover.setAutoFillBackground(true);
        cover.setGeometry(w.geometry());
        cover.show();
        if (xcb)
            coverSeen = pollUntil(
                [&] { return onScreen(&w, &w).pixelColor(10, 10) == QColor(255, 0, 255); }, 5000);
        cover.hide();
        // After the cover is gone the whole window is compared, not just the button.
        repainted = pollUntil([&] { return onScreen(&w, &w) == rendered(&w, &w); }, 5000);

        // The driver button is still enabled, so it is the menu that must ignore the click and the
        // key while a program runs.
        QTest::mouseClick(btnUSB, Qt::LeftButton);
        QTest::keyClick(btnUSB, Qt::Key_Space);
        secondStarted = d.ran("drv/plain/usb.sh");
        w.close();
        closeRefused = w.isVisible();
    });
    // Returns after the setup program has ended, with the probe run in between. The checks follow
    // out here because a failing one inside the probe would leave just the lambda.
    QTest::mouseClick(btnApp, Qt::LeftButton);

    QVERIFY2(during.probed, "the window did not process events while the program ran");
    QVERIFY(appDisabled);
    QVERIFY(usbEnabled);
    QVERIFY2(showsDisabled, "the disabled button did not reach the screen");
    QVERIFY2(coverSeen, "the covering window never showed");
    QVERIFY2(repainted, "the uncovered window was not painted again");
    QVERIFY2(!secondStarted, "a second program started while one ran");
    QVERIFY(closeRefused);
    QCOMPARE(d.argsOf("qvzApp/setup.sh"), (QStringList{"--lang", "ja"}));
    QVERIFY(btnApp->isEnabled());
    QTRY_COMPARE(onScreen(&w, btnApp), enabledLook);

    // Input is taken again once the program has ended.
    QTest::mouseClick(btnUSB, Qt::LeftButton);
    // Needs no waiting: the click came back after the installer had ended.
    QVERIFY(d.ran("drv/plain/usb.sh"));
}

// A screen reader's actions and the window manager's close reach the window by other
// roads than mouse and keys; while a started program runs none of them starts anything,
// switches the choice or closes the menu, and nothing is taken as the program's end.
void TestWindow::busyWindowRefusesEveryRoad()
{
    // Sets every button that could start something: a driver with a choice, a setup program and
    // documents. The address button works without a setting.
    const QByteArray ini = "[FILE]\nAPP_FILE=qvzApp/setup.sh\nUSB_PATH=drv/MCP2221/\n"
                           "USB_FILE=usb.sh\nUSB_CMT_=readme.txt\nDOC_PATH=My Docs\n";
    Delivery d(&ini);
    putCommonFiles(d);
    d.recorder("qvzApp/setup.sh", true);
    d.recorder("drv/MCP2221/x86/usb.sh", false);
    d.recorder("drv/MCP2221/x64/usb.sh", false);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Performs an accessibility action and returns an empty text on success, or else what went
    // wrong. It reports by text because a failing check inside the probe would not end the test.
    const auto act = [&](const char* name, const QString& action) {
        auto* b = control<QAbstractButton>(w, name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        if (!a || !a->actionInterface() || !a->actionInterface()->actionNames().contains(action))
            return QStringLiteral("%1 has no action %2").arg(name, action);
        // Shows that the click did reach the button. Without this, an action that had no effect at
        // all would look like one the menu refused.
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        a->actionInterface()->doAction(action);
        // A press clicks a moment later; a toggle at once.
        if (action == QAccessibleActionInterface::pressAction() && clicked.isEmpty() &&
            !clicked.wait(5000))
            return QStringLiteral("%1 was not clicked").arg(name);
        return QString();
    };
    QStringList problems;
    bool closeRefused = false, choiceKept = false, nothingElseRan = false;
    DuringRun during(d, "qvzApp/setup.sh", [&] {
        for (const char* name : {"btnUSB", "btnDoc", "btnURL", "btnClose"})
            problems << act(name, QAccessibleActionInterface::pressAction());
        problems << act("rb64", QAccessibleActionInterface::toggleAction());
        // The toggle was aimed at rb64, so both buttons are looked at: the old choice must be kept
        // and the new one not taken.
        choiceKept = control<QRadioButton>(w, "rb32")->isChecked() &&
                     !control<QRadioButton>(w, "rb64")->isChecked();
        w.windowHandle()->close(); // as the window manager asks
        closeRefused = w.isVisible();
        nothingElseRan = !d.ran("drv/MCP2221/x86/usb.sh") && !d.ran("drv/MCP2221/x64/usb.sh") &&
                         !d.ran("bin/xdg-open");
    });
    QTest::mouseClick(control<QPushButton>(w, "btnApp"), Qt::LeftButton);
    QVERIFY2(during.probed, "the window did not process events while the program ran");
    // Drops the empty texts of the actions that went through; what is left is a list of real
    // problems.
    problems.removeAll(QString());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    QVERIFY2(nothingElseRan, "an action started while a program ran");
    QVERIFY2(choiceKept, "the choice switched while a program ran");
    QVERIFY(closeRefused);
    QVERIFY(w.isVisible());

    // Once it has ended, the same roads work again.
    QCOMPARE(act("rb64", QAccessibleActionInterface::toggleAction()), QString());
    QCOMPARE(act("btnUSB", QAccessibleActionInterface::pressAction()), QString());
    // Proves two things at once: the toggle took effect, as the program is the 64-bit one, and the
    // press started it.
    QVERIFY(d.ran("drv/MCP2221/x64/usb.sh"));
}

// Rows in which a click must end in the warning and start nothing. The last column swaps the
// search path for a folder that holds no opener.
void TestWindow::cannotStart_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("emptySearchPath");

    const QByteArray usb = "[FILE]\nUSB_PATH=drv/plain/\nUSB_CMT_=readme.txt\n";
    QTest::newRow("missing installer") << usb + "USB_FILE=missing.sh\n"
                                       << "btnUSB" << false;
    QTest::newRow("installer that is not executable") << usb + "USB_FILE=notexec.sh\n"
                                                      << "btnUSB" << false;
    // USB_FILE is missing, so the driver's folder alone is left as the name of the program.
    QTest::newRow("installer that is the folder") << usb << "btnUSB" << false;
    QTest::newRow("present but empty APP_FILE")
        << QByteArray("[FILE]\nAPP_FILE=\n") << "btnApp" << false;
    // The quote is not closed, so the whole value, "--x" included, is taken as the name of a
    // program that does not exist.
    QTest::newRow("unbalanced quote")
        << QByteArray("[FILE]\nAPP_FILE=\"qvzApp/setup.sh --x\n") << "btnApp" << false;
    // Without a FILE section the default applies, and the fixture has no qvzApp/Setup.exe.
    QTest::newRow("no INI and no setup program beside the menu")
        << QByteArray("[OTHER]\n") << "btnApp" << false;
    // The length is given because the bytes contain a NUL: 31 up to the end of "setup.sh", then
    // the NUL, x and the line break make 34.
    QTest::newRow("NUL in the program name")
        << QByteArray("[FILE]\nAPP_FILE=qvzApp/setup.sh\0x\n", 34) << "btnApp" << false;
    QTest::newRow("NUL in an argument")
        << QByteArray("[FILE]\nAPP_FILE=qvzApp/setup.sh a\0b\n", 36) << "btnApp" << false;
    QTest::newRow("NUL in the driver's file name")
        << usb + QByteArray("USB_FILE=setup.sh\0x\n", 20) << "btnUSB" << false;
    QTest::newRow("no desktop opener")
        << QByteArray("[FILE]\nDOC_PATH=My Docs\n") << "btnDoc" << true;
}

void TestWindow::cannotStart()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, button);
    QFETCH(bool, emptySearchPath);
    Delivery d(&ini);
    putCommonFiles(d);
    // These are the names that remain if the NUL rows are cut short at the NUL, so a start under
    // the shortened name would leave a record.
    d.recorder("qvzApp/setup.sh", false);
    d.recorder("drv/plain/setup.sh", false);
    // Has to follow the Delivery, whose constructor sets the search path; its destructor puts the
    // original back.
    if (emptySearchPath)
        qputenv("PATH", d.path("drv").toLocal8Bit());
    BoxCatcher boxes;
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Makes sure the box counted after the click comes from the click and not from the set-up.
    QCOMPARE(boxes.boxes.size(), 0);
    auto* b = control<QAbstractButton>(w, button.toLatin1());
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 1);
    // Text and title are compared letter for letter.
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Can't Process Start!"));
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Warnning"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QVERIFY(b->isEnabled());
    QVERIFY(!d.ran("qvzApp/setup.sh"));
    QVERIFY(!d.ran("drv/plain/setup.sh"));
    QVERIFY(w.isVisible());
}

// The desktop's opener may stay until its viewer closes: the menu does not wait for it.
void TestWindow::desktopIsNotWaitedFor()
{
    const QByteArray ini = "[FILE]\nDOC_PATH=My Docs\n";
    Delivery d(&ini);
    putCommonFiles(d);
    d.recorder("bin/xdg-open", true);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* btnDoc = control<QPushButton>(w, "btnDoc");
    QTest::mouseClick(btnDoc, Qt::LeftButton);
    QTRY_VERIFY(d.ran("bin/xdg-open")); // it runs, and holds, while the menu goes on
    QVERIFY(btnDoc->isEnabled());
    // The close is accepted while the opener still runs, unlike during a setup program.
    QTest::mouseClick(control<QPushButton>(w, "btnClose"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    // Ends the opener and waits for it before the temporary folder with its script is removed.
    d.release("bin/xdg-open");
    QTRY_VERIFY(d.ended("bin/xdg-open"));
    QCOMPARE(d.argsOf("bin/xdg-open"), QStringList{"My Docs"});
}

// The frame's top line runs at half the caption's height, so the controls the design
// puts near a group's top (Driver Install at 12) lie inside it; the caption interrupts
// the line.
void TestWindow::groupFramesWhereTheDesignPutsThem()
{
    const QByteArray ini = "[FILE]\nUSB_PATH=drv/MCP2221/\nUSB_CMT_=readme.txt\n";
    Delivery d(&ini);
    putCommonFiles(d);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (const char* name : {"gboxUSB", "gboxApp"}) {
        auto* g = control<QGroupBox>(w, name);
        QTRY_COMPARE(onScreen(&w, g), rendered(&w, g));
        const QImage img = onScreen(&w, g);
        const QRgb face = g->palette().color(QPalette::Window).rgb();
        // Returns the first row from the top, in column x, whose pixel is not the group's
        // background, or -1 if the column is blank.
        const auto firstMark = [&](int x) {
            for (int y = 0; y < img.height(); ++y)
                if (img.pixel(x, y) != face)
                    return y;
            return -1;
        };
        const int half = QFontMetrics(g->font()).height() / 2;
        const int top = firstMark(300); // no child lies there above the frame
        // Allows the line up to two pixels above half the font height: with a height of 15 the
        // half is 7, and rows 5 to 7 pass. A missing frame gives -1 and fails.
        QVERIFY2(top >= half - 2 && top <= half,
                 qPrintable(QStringLiteral("%1: frame at %2").arg(name).arg(top)));
        for (QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(c->y() > top, qPrintable(c->objectName()));
        // The side is an etched line two pixels wide, dark outside and light inside, looked at
        // halfway down where the caption cannot disturb it.
        QCOMPARE(img.pixel(0, img.height() / 2), g->palette().color(QPalette::Dark).rgb());
        QCOMPARE(img.pixel(1, img.height() / 2), g->palette().color(QPalette::Light).rgb());
        QCOMPARE(img.pixel(9, top), face); // the caption's leading blank
    }
}

void TestWindow::focusAndTabOrder()
{
    const QByteArray ini = "[FILE]\nUSB_PATH=drv/MCP2221/\nUSB_CMT_=readme.txt\nDOC_PATH=d\n";
    Delivery d(&ini);
    putCommonFiles(d);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A focus widget exists only in the active window, so the keys below would have no target
    // without this.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* btnUSB = control<QPushButton>(w, "btnUSB");
    btnUSB->setFocus(Qt::TabFocusReason);
    QStringList order;
    // Notes the name first and presses Tab after it, so the list begins with the button focused
    // above.
    for (int i = 0; i < 5; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // The radio buttons take one stop, at the one that is checked. The fifth Tab leads back to the
    // start, as the next check shows.
    QCOMPARE(order, (QStringList{"btnUSB", "rb32", "btnApp", "btnDoc", "btnClose"}));
    QCOMPARE(QApplication::focusWidget(), btnUSB);

    // The explanation never keeps the focus: a click on it moves to Driver Install.
    control<QPushButton>(w, "btnClose")->setFocus(Qt::TabFocusReason);
    auto* memo = control<QPlainTextEdit>(w, "memoUSB");
    // Aimed at the viewport, the child widget that receives the mouse in a scrolling text control.
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(QApplication::focusWidget(), btnUSB);
}

// Asks the accessibility interface for a name that is more than blanks, as a screen reader would
// announce it. The window is not shown, since its controls can be found and queried without that.
void TestWindow::everyControlIsNamed()
{
    Delivery d(nullptr);
    TfrmMain w;
    const char* names[] = {"pnlBase",  "lblTitle", "gboxUSB", "btnUSB", "gboxApp",
                           "btnClose", "imgLogo",  "pnlTJ",   "imgApp", "pnlApp",
                           "lblApp",   "btnApp",   "pnlDoc",  "lblDoc", "btnDoc",
                           "memoUSB",  "rb32",     "rb64",    "btnURL"};
    QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
    for (const char* n : names) {
        QWidget* c = control<QWidget>(w, n);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        QVERIFY2(a && !a->text(QAccessible::Name).trimmed().isEmpty(), n);
    }
    QCOMPARE(control<QLabel>(w, "lblTitle")->text(), QString::fromLatin1(kAppTitle));
}

// The counterpart to the refused close in the two tests with a running program: with nothing
// running the button closes the menu at once.
void TestWindow::closeEndsTheMenu()
{
    Delivery d(nullptr);
    TfrmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(control<QPushButton>(w, "btnClose"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

// Gives just the beginning of the output, so the text after the first line may change without
// touching this table.
void TestWindow::printsAndExits_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("version") << "--version"
                             << QByteArray("Korvel Application Install Menu 20.5.7.0\n");
    QTest::newRow("help") << "--help" << QByteArray("Usage: Lumivane [--help | --version]\n");
    QTest::newRow("short help") << "-h" << QByteArray("Usage: Lumivane [--help | --version]\n");
}

// No window opens: the options work without a display.
void TestWindow::printsAndExits()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, begins);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display and the xcb platform demanded, a GUI application could not start. An exit
    // code of 0 therefore shows that the option is answered before one is made.
    env.remove("DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    // The path of the built menu is a macro set by the build. The program runs as a process of its
    // own, since it prints and exits.
    p.start(QStringLiteral(LUMIVANE_PATH), {option});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(out.startsWith(begins), out.constData());
    QVERIFY(out.endsWith('\n'));
    // Even a warning on the error output fails the test.
    QCOMPARE(p.readAllStandardError(), QByteArray());
}

// Written out instead of using the framework's macro, because the menu needs its own application
// class. That object must exist before any widget and before BoxCatcher, which installs itself on
// it. The result of qExec becomes the exit code, so failed tests are seen by the caller.
int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    app.setTitle(QString::fromLatin1(kAppTitle));
    TestWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_window.moc"
