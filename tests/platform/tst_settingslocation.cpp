/*
 * Checks which folder settings are saved in, which file they are read from and where ports/ is
 * looked up, for program folders of different modes and different values of HOME and
 * XDG_CONFIG_HOME. The two larger table-driven tests build a folder tree, start the helper process
 * with a prepared environment, split its name=value output into a map and compare that with the
 * row. The other tests call platform::settingsLocation directly in the test's own process. init()
 * builds a fresh tree before a row and cleanup() reopens the folders after it, so rows share no
 * files. Within a row, files come first and the mode of prog/ is set after them.
 */
#include "SettingsLocation.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mode is set by chmod after the write: the mode a new file gets from open depends on the
// umask, and a 0444 file could not be opened for writing afterwards. The flush comes before it so
// that a failed write yields false here instead of going unseen in the destructor.
bool putFile(const QString& path, const QByteArray& content, mode_t mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(content) == content.size() && f.flush() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The text for a file that cannot be opened keeps it apart from an empty file, and shows up in the
// message of a failed comparison.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// The mask keeps the permission, set-id and sticky bits and drops the file type, so a private
// folder gives 0700 and not 040700. A failed stat gives -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// The rule runs in the helper program: as the user nobody where the tests run as root, so
// that a read-only folder is read-only. Every path lives in a temporary folder:
//   prog/  the program's folder (Pelmora in it)     home/  $HOME
//   xdg/   $XDG_CONFIG_HOME when a row sets it      plain  a regular file
//   locked/ a folder nobody may write in
class TestSettingsLocation : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;

    // Puts the temporary folder in place of "@": with /tmp/x, "@/prog" becomes /tmp/x/prog. Text
    // without "@" comes back unchanged, which the rows with an empty or a relative XDG_CONFIG_HOME
    // rely on. The parameter is a copy because replace() works in place.
    QString at(QString path) const { return path.replace("@", tmp_->path()); }

private slots:
    // Qt Test calls this before every data row as well as before plain tests. Assigning tmp_
    // destroys the previous QTemporaryDir, which removes its tree, so cleanup() must have reopened
    // those folders by then.
    void init()
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        QDir d(tmp_->path());
        QVERIFY(d.mkpath("prog") && d.mkpath("home") && d.mkpath("xdg") && d.mkpath("locked"));
        // QTemporaryDir makes its folder private to its owner; a helper running as another user
        // could not reach the paths below it without this.
        QVERIFY(helper::openTo(tmp_->path(), 0755));
        QVERIFY(helper::openTo(at("@/home"), 0777));
        QVERIFY(helper::openTo(at("@/xdg"), 0777));
        // Mode 0555 lets the folder be entered and listed but nothing be created in it, which the
        // row with "@/locked/xdg" needs.
        QVERIFY(helper::openTo(at("@/locked"), 0555));
        QVERIFY(putFile(at("@/plain"), "not a folder", 0644));
    }

    // Called after failed rows too. It only restores the modes; the tree goes when tmp_ is
    // replaced or the test object is destroyed.
    void cleanup()
    {
        // A user without privileges could not empty these folders otherwise.
        helper::openTo(at("@/prog"), 0755);
        helper::openTo(at("@/locked"), 0755);
    }

    // The first four columns describe the situation, the last four the expected answer. Values are
    // streamed in column order, so a new column needs a value at the same place in every row.
    void rule_data()
    {
        QTest::addColumn<int>("progMode");     // of prog/
        QTest::addColumn<int>("besideMode");   // of prog/Pelmora.ini; 0: no file
        QTest::addColumn<QString>("xdg");      // XDG_CONFIG_HOME; "-": unset
        QTest::addColumn<QString>("prepared"); // files made first: "path" or "path/" (a folder)
        QTest::addColumn<QString>("folder");   // where the save goes
        QTest::addColumn<QString>("read");     // the file to read
        QTest::addColumn<QString>("ports");    // the folder that holds ports/
        QTest::addColumn<QString>("failure");  // part of the save's error; empty: it succeeds

        const QString beside = "@/prog/Pelmora.ini";
        // With no file anywhere, the file to read is the one a save would create.
        QTest::newRow("writable folder, no file") << 0777 << 0 << "@/xdg"
                                                  << ""
                                                  << "@/prog" << beside << "@/prog"
                                                  << "";
        QTest::newRow("writable folder and file") << 0777 << 0666 << "@/xdg"
                                                  << ""
                                                  << "@/prog" << beside << "@/prog"
                                                  << "";
        // The file in the home folder is prepared but must be ignored, since the one beside the
        // program can be saved to.
        QTest::newRow("writable file wins over the user's") << 0777 << 0666 << "-"
                                                            << "@/home/.config/Pelmora/Pelmora.ini"
                                                            << "@/prog" << beside << "@/prog"
                                                            << "";
        QTest::newRow("read-only folder, XDG_CONFIG_HOME set") << 0555 << 0 << "@/xdg"
                                                               << ""
                                                               << "@/xdg/Pelmora"
                                                               << "@/xdg/Pelmora/Pelmora.ini"
                                                               << "@/xdg/Pelmora"
                                                               << "";
        QTest::newRow("read-only folder, XDG_CONFIG_HOME unset")
            << 0555 << 0 << "-"
            << ""
            << "@/home/.config/Pelmora"
            << "@/home/.config/Pelmora/Pelmora.ini"
            << "@/home/.config/Pelmora"
            << "";
        // An empty variable is set but counts as unset, so the answer is the same as in the row
        // before.
        QTest::newRow("XDG_CONFIG_HOME empty") << 0555 << 0 << ""
                                               << ""
                                               << "@/home/.config/Pelmora"
                                               << "@/home/.config/Pelmora/Pelmora.ini"
                                               << "@/home/.config/Pelmora"
                                               << "";
        // The value has no "@", so the helper receives the relative path "xdg" as it stands. It
        // must be passed over in favour of the home folder, or the place would depend on the
        // working directory.
        QTest::newRow("XDG_CONFIG_HOME relative") << 0555 << 0 << "xdg"
                                                  << ""
                                                  << "@/home/.config/Pelmora"
                                                  << "@/home/.config/Pelmora/Pelmora.ini"
                                                  << "@/home/.config/Pelmora"
                                                  << "";
        // Here the places for reading and saving differ: the 0444 file sends the save to the
        // user's folder, but that has no file yet, so reading stays beside the program. The next
        // row adds the user's file, and reading moves there.
        QTest::newRow("read-only file is read until the first save")
            << 0777 << 0444 << "@/xdg"
            << ""
            << "@/xdg/Pelmora" << beside << "@/xdg/Pelmora"
            << "";
        QTest::newRow("read-only file, the user's file present") << 0777 << 0444 << "@/xdg"
                                                                 << "@/xdg/Pelmora/Pelmora.ini"
                                                                 << "@/xdg/Pelmora"
                                                                 << "@/xdg/Pelmora/Pelmora.ini"
                                                                 << "@/xdg/Pelmora"
                                                                 << "";
        // The counterpart of the read-only file in a writable folder: a file that may be written
        // is not enough, the folder must be writable too.
        QTest::newRow("writable file in a read-only folder")
            << 0555 << 0666 << "@/xdg"
            << ""
            << "@/xdg/Pelmora" << beside << "@/xdg/Pelmora"
            << "";
        // The ports folder is found apart from the settings: the save goes to the user's folder
        // while ports/ is still taken from prog/. Rows with no ports/ anywhere expect the folder
        // of the save instead.
        QTest::newRow("ports beside the program until the user has them")
            << 0555 << 0 << "@/xdg"
            << "@/prog/ports/"
            << "@/xdg/Pelmora"
            << "@/xdg/Pelmora/Pelmora.ini"
            << "@/prog"
            << "";
        // With ports/ in both places, the user's one wins.
        QTest::newRow("the user's ports") << 0555 << 0 << "@/xdg"
                                          << "@/prog/ports/ @/xdg/Pelmora/ports/"
                                          << "@/xdg/Pelmora"
                                          << "@/xdg/Pelmora/Pelmora.ini"
                                          << "@/xdg/Pelmora"
                                          << "";
        // A regular file stands where the parent folder should be. The location is still reported
        // and the file beside the program still read; only the save fails.
        QTest::newRow("XDG_CONFIG_HOME is a file")
            << 0555 << 0444 << "@/plain"
            << ""
            << "@/plain/Pelmora" << beside << "@/plain/Pelmora"
            << "@/plain is not a folder";
        // The error must name the first folder that could not be made, locked/xdg, and not just
        // the full path below it. The reason comes from strerror because its wording belongs to
        // the C library.
        QTest::newRow("folder cannot be created")
            << 0555 << 0444 << "@/locked/xdg"
            << ""
            << "@/locked/xdg/Pelmora" << beside << "@/locked/xdg/Pelmora"
            << QString("@/locked/xdg: ") + std::strerror(EACCES);
    }

    void rule()
    {
        QFETCH(int, progMode);
        QFETCH(int, besideMode);
        QFETCH(QString, xdg);
        QFETCH(QString, prepared);
        QFETCH(QString, folder);
        QFETCH(QString, read);
        QFETCH(QString, ports);
        QFETCH(QString, failure);
        // Root writes in any folder: a read-only one needs a user without privileges.
        const bool refusal = progMode == 0555 || xdg.startsWith("@/locked");
        if (refusal)
            SKIP_UNLESS_UNPRIVILEGED();

        // The save is expected to write COM9, so COM3 marks content that was not rewritten.
        const QByteArray old("[COMPORT]\nPortName=COM3\n");
        const QString beside = at("@/prog/Pelmora.ini");
        // Mode 0 stands for no file. The file is handed to the helper's user so that the rule
        // about another user's file does not come into play here.
        if (besideMode)
            QVERIFY(putFile(beside, old, mode_t(besideMode)) && helper::giveToHelperUser(beside));
        // The list is split before at() is applied, so a space in the temporary path does no harm,
        // but an entry itself cannot contain one.
        for (const QString& p : prepared.split(' ', Qt::SkipEmptyParts)) {
            // A file entry needs its parent: "@/xdg/Pelmora/Pelmora.ini" is cut at the last slash
            // and makes "@/xdg/Pelmora". An entry ending in a slash is made whole.
            QVERIFY(QDir().mkpath(at(p.endsWith('/') ? p : p.left(p.lastIndexOf('/')))));
            if (!p.endsWith('/'))
                QVERIFY(putFile(at(p), old, 0666) && helper::giveToHelperUser(at(p)));
        }
        // What the helper's user makes in the home folder must be theirs to write.
        for (const char* d : {"/home/.config", "/home/.config/Pelmora", "/xdg/Pelmora"})
            if (QFileInfo::exists(tmp_->path() + d))
                QVERIFY(helper::openTo(tmp_->path() + d, 0777));
        // Comes after the files: once prog/ is 0555, a test without root rights could no longer
        // create Pelmora.ini or ports/ in it.
        QVERIFY(helper::openTo(at("@/prog"), mode_t(progMode)));

        // Changes go into a copy, so the test's own environment stays as it was for later rows.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", at("@/home"));
        // "-" removes the variable, while an empty value is inserted as empty; the two are
        // separate cases.
        if (xdg == "-")
            env.remove("XDG_CONFIG_HOME");
        else
            env.insert("XDG_CONFIG_HOME", at(xdg));
        // No Pelmora program is created in prog/; the path only tells the folder and the name. The
        // second argument asks for the unprivileged user, where one is available.
        const helper::Result r = helper::run({"settings", at("@/prog/Pelmora")},
                                             helper::unprivilegedUnavailable().isEmpty(), env);
        QVERIFY2(r.finished, r.out.constData());
        QMap<QString, QString> got;
        // Cuts at the first "=", so a value may contain more of them. The empty piece after a
        // final newline lands under an empty key that no check reads.
        for (const QByteArray& line : r.out.split('\n'))
            got.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                       QString::fromUtf8(line.mid(line.indexOf('=') + 1)));

        QCOMPARE(got.value("folder"), at(folder));
        QCOMPARE(got.value("file"), at(folder) + "/Pelmora.ini");
        QCOMPARE(got.value("beside"), QString(at(folder) == at("@/prog") ? "1" : "0"));
        QCOMPARE(got.value("read"), at(read));
        QCOMPARE(got.value("ports"), at(ports));
        if (failure.isEmpty()) {
            QCOMPARE(got.value("save"), QString("ok"));
            QCOMPARE(r.exitCode, 0);
            QVERIFY(fileBytes(at(folder) + "/Pelmora.ini").contains("PortName=COM9\n"));
            // Only a folder made by the save itself can be checked for 0700. prog/ comes from
            // init(), and a folder with a prepared file or ports/ in it was made above and opened
            // to 0777.
            if (!folder.startsWith("@/prog") && !prepared.contains(folder + "/Pelmora.ini") &&
                !prepared.contains(folder + "/ports"))
                QCOMPARE(modeOf(at(folder)), 0700); // made by the save, private to the user
        } else {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(got.value("save").startsWith("error: cannot create the settings folder " +
                                                  at(folder)),
                     qPrintable(got.value("save")));
            QVERIFY2(got.value("save").contains(at(failure)), qPrintable(got.value("save")));
            // A failed save must not replace the regular file that stands in the folder's place.
            QCOMPARE(fileBytes(at("@/plain")), QByteArray("not a folder"));
        }
        if (besideMode && at(folder) != at("@/prog"))
            QCOMPARE(fileBytes(beside), old); // never touched when the save goes elsewhere
    }

    // A settings file of another user is never written, nor read behind a link, and the
    // note says so; root keeps a user's file the user's.
    void anotherUsersFile_data()
    {
        QTest::addColumn<bool>("asRoot");  // the save runs as root, else as nobody
        QTest::addColumn<bool>("link");    // prog/Pelmora.ini links to other/settings.ini
        QTest::addColumn<bool>("ownFile"); // the file belongs to the user who saves
        QTest::addColumn<int>("progMode");
        QTest::addColumn<bool>("beside"); // saved there; else in the user's folder
        QTest::addColumn<bool>("read");   // the file is read
        QTest::addColumn<QString>("note");
        // File and folder are writable for everybody, so ownership alone sends the save elsewhere.
        // The file is still read.
        QTest::newRow("another user's file") << false << false << false << 0777 << false << true
                                             << "the file belongs to another user";
        // In a sticky folder only the owner of a file, the owner of the folder or root may rename
        // or remove it, hence a different note.
        QTest::newRow("another user's file, sticky folder")
            << false << false << false << 01777 << false << true
            << "in a folder where only owners replace files";
        QTest::newRow("link to another user's file") << false << true << false << 0777 << false
                                                     << false << "links to a file of another user";
        // Root's rights would allow writing through the link; the save must still decline to.
        QTest::newRow("root, link to a user's file")
            << true << true << false << 0755 << false << false << "links to a file of another user";
        QTest::newRow("link to one's own file")
            << false << true << true << 0777 << true << true << "";
        QTest::newRow("root, a user's file beside")
            << true << false << false << 0755 << true << true << "";
        QTest::newRow("own file, sticky folder")
            << false << false << true << 01777 << true << true << "";
    }

    void anotherUsersFile()
    {
        QFETCH(bool, asRoot);
        QFETCH(bool, link);
        QFETCH(bool, ownFile);
        QFETCH(int, progMode);
        QFETCH(bool, beside);
        QFETCH(bool, read);
        QFETCH(QString, note);
        if (!helper::isRoot())
            QSKIP("only root can give a test file to another user");
        SKIP_UNLESS_UNPRIVILEGED();
        const QByteArray old("[COMPORT]\nPortName=COM3\nBaudRate=9600\n");
        const QString besidePath = at("@/prog/Pelmora.ini");
        const QString file = link ? at("@/other/settings.ini") : besidePath;
        // Open modes on other/ and on the file keep permissions from deciding the outcome, so that
        // the owner does.
        QVERIFY(QDir().mkpath(at("@/other")) && helper::openTo(at("@/other"), 0777));
        QVERIFY(putFile(file, old, 0666));
        // nobody's when root saves, root's when nobody does; the user's own when asked.
        if (asRoot != ownFile)
            QVERIFY(helper::giveToHelperUser(file));
        // The link belongs to root even in the row where its target is the user's own, so that row
        // shows that the target's owner counts.
        if (link)
            QCOMPARE(::symlink(QFile::encodeName(file).constData(),
                               QFile::encodeName(besidePath).constData()),
                     0);
        QVERIFY(helper::openTo(at("@/xdg"), 0777));
        QVERIFY(helper::openTo(at("@/prog"), mode_t(progMode)));
        // stat follows the link, so this records the owner of the target. It has to come after the
        // file was given away.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", at("@/home"));
        env.insert("XDG_CONFIG_HOME", at("@/xdg"));
        const helper::Result r = helper::run({"settings", at("@/prog/Pelmora")}, !asRoot, env);
        QVERIFY2(r.finished && r.exitCode == 0, r.out.constData());
        QMap<QString, QString> got;
        for (const QByteArray& line : r.out.split('\n'))
            got.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                       QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
        const QString user = at("@/xdg/Pelmora/Pelmora.ini");
        QCOMPARE(got.value("file"), beside ? besidePath : user);
        // Three outcomes: saved beside and read there; saved in the user's folder but read beside;
        // or, for a foreign link, both in the user's folder although no file exists there yet.
        QCOMPARE(got.value("read"), read && !beside ? besidePath : got.value("file"));
        if (note.isEmpty())
            QCOMPARE(got.value("note"), QString());
        else
            QVERIFY2(
                got.value("note").contains(note) &&
                    got.value("note").endsWith("the settings are kept in " + at("@/xdg/Pelmora")),
                qPrintable(got.value("note")));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        QCOMPARE(after.st_uid, before.st_uid); // the file stays its owner's
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(fileBytes(file).contains("PortName=COM9\n"), beside);
        if (!beside)
            QCOMPARE(fileBytes(file), old);
        // A save through a link must write to the target and leave the link in place, not put a
        // regular file there.
        QCOMPARE(QFileInfo(besidePath).isSymLink(), link);
    }

    // With neither variable set, the home folder comes from the user database.
    void homeFromUserDatabase()
    {
        // qgetenv gives a null array for an unset variable and an empty one for an empty value;
        // the isNull() test below relies on that.
        const QByteArray home = qgetenv("HOME"), xdg = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        const auto where = platform::settingsLocation("/nonexistent-folder/Pelmora");
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // later tests with the changed environment.
        qputenv("HOME", home);
        if (!xdg.isNull())
            qputenv("XDG_CONFIG_HOME", xdg);
        QVERIFY(!where.besideProgram);
        // The home folder differs between machines, so only the end of the path is fixed.
        QVERIFY2(QString::fromStdString(where.folder).endsWith("/.config/Pelmora"),
                 where.folder.c_str());
        QCOMPARE(where.file, where.folder + "/Pelmora.ini");
    }

    void programNames_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain name") << "@/prog/Pelmora"
                                    << "@/prog/Pelmora.ini";
        QTest::newRow("extension dropped") << "@/prog/Lumivane.exe"
                                           << "@/prog/Lumivane.ini";
        // Only a dot in the last part of the path starts an extension. Cutting at the last dot of
        // the whole path would give "@/prog.ini".
        QTest::newRow("dot in a folder name") << "@/prog.d/Pelmora"
                                              << "@/prog.d/Pelmora.ini";
    }

    void programNames()
    {
        QFETCH(QString, program);
        QFETCH(QString, file);
        QVERIFY(QDir().mkpath(at("@/prog.d")));
        const auto where = platform::settingsLocation(at(program).toStdString());
        // No settings file exists here, so a writable folder is enough to be chosen, and readFile
        // already names the file to come.
        QVERIFY(where.besideProgram);
        QCOMPARE(QString::fromStdString(where.file), at(file));
        QCOMPARE(QString::fromStdString(where.readFile), at(file));
    }
};

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
