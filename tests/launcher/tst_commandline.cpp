// Command lines of the menu: how they split and what they start, nothing started.
#include "CommandLine.h"
#include "Launch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Feeds command lines to the splitter and to the launch planner and compares what they return; the
// planned programs are not run. The split rows check three results of splitCommandLine: the
// program, its arguments and the unsplit rest of the line. The search rows go through planLaunch,
// or through planLaunchIn when they name a folder, against a tree of small scripts built afresh in
// a temporary folder. That tree holds files of the same name in several places, so the path that
// comes back shows which place was searched first. Adding a script can therefore change the result
// of rows that look unrelated.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void splitsAsWindows_data();
    void splitsAsWindows();
    void findsTheProgram_data();
    void findsTheProgram();
};

// Each row gives a line and the three parts expected of it. The rest keeps the text after the
// program name as written: quotes, tabs and trailing blanks stay, and just the blanks before the
// first argument are dropped.
void TestCommandLine::splitsAsWindows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rest");

    // Leading blanks and tabs do not yield an empty program name, and a tab separates like a
    // space. The rest still ends in its blank, "a\tb ", although the arguments are just a and b.
    QTest::newRow("blanks") << " \tsetup.sh  a\tb "
                            << "setup.sh" << QStringList{"a", "b"} << "a\tb ";
    QTest::newRow("quoted program with blanks")
        << "\"/media/my disc/setup.sh\" /S"
        << "/media/my disc/setup.sh" << QStringList{"/S"} << "/S";
    // A quote may open in the middle of the name: it switches grouping on and off and is itself
    // dropped, so the blank between the two quotes belongs to the path.
    QTest::newRow("quotes inside the program name group")
        << "/media/my\" \"disc/x a"
        << "/media/my disc/x" << QStringList{"a"} << "a";
    // The program name follows a simpler rule than the arguments: a backslash before a quote does
    // not escape it. Here the quote still opens a group, which keeps "y z" together, and the
    // backslash stays in the name.
    QTest::newRow("backslashes in the program name are plain")
        << "C:\\x\\\"y z\" q"
        << "C:\\x\\y z" << QStringList{"q"} << "q";
    QTest::newRow("quoted argument") << "p \"a b\" c"
                                     << "p" << QStringList{"a b", "c"} << "\"a b\" c";
    // An empty pair of quotes still counts as an argument, so the list has two entries and x stays
    // second.
    QTest::newRow("empty argument") << "p \"\" x"
                                    << "p" << QStringList{"", "x"} << "\"\" x";
    // In arguments, backslashes count in pairs when a quote follows. One backslash makes no pair,
    // so it is used up in turning the quote into plain text.
    QTest::newRow("odd backslashes before a quote give a quote")
        << R"(p a\"b)"
        << "p" << QStringList{R"(a"b)"} << R"(a\"b)";
    // Two backslashes make one pair and give one backslash; the quote is then free to open a
    // group, and the blank in "b c" does not split.
    QTest::newRow("even backslashes before a quote group")
        << R"(p a\\"b c")"
        << "p" << QStringList{R"(a\b c)"} << R"(a\\"b c")";
    // Three backslashes are one pair and one left over: the pair gives a backslash, the odd one a
    // literal quote, so the result is a, backslash, quote, b.
    QTest::newRow("three backslashes and a quote") << R"(p a\\\"b)"
                                                   << "p" << QStringList{R"(a\"b)"} << R"(a\\\"b)";
    // Without a quote after them backslashes are not halved, so the doubled one in the middle and
    // the one at the end stay as they are.
    QTest::newRow("backslashes elsewhere are literal")
        << R"(p C:\dir\\x\)"
        << "p" << QStringList{R"(C:\dir\\x\)"} << R"(C:\dir\\x\)";
    // The doubled quote gives one quote and the group stays open, so the quote after b closes it
    // and c is an argument of its own. Were the group closed at the doubled quote, the one after b
    // would open a new group and swallow " c".
    QTest::newRow("two quotes in a group give one")
        << R"(p "a""b" c)"
        << "p" << QStringList{R"(a"b)", "c"} << R"("a""b" c)";
    QTest::newRow("unclosed group runs to the end") << "p \"a b  c"
                                                    << "p" << QStringList{"a b  c"} << "\"a b  c";
    // With no closing quote the whole line becomes the program name, leaving no arguments and an
    // empty rest.
    QTest::newRow("unclosed program quote") << "\"p a b"
                                            << "p a b" << QStringList{} << "";
    // No shell sees the line, so substitutions, pipes and redirections come out as ordinary
    // arguments, cut at blanks.
    QTest::newRow("shell characters are text")
        << "p $(id) `x` ; rm -rf * | cat > f && y"
        << "p"
        << QStringList{"$(id)", "`x`", ";", "rm", "-rf", "*", "|", "cat", ">", "f", "&&", "y"}
        << "$(id) `x` ; rm -rf * | cat > f && y";
    QTest::newRow("empty") << ""
                           << "" << QStringList{} << "";
    // The arguments alone would lose the folder's name, as it splits in two; the rest still holds
    // it in one piece. The explorer rows of findsTheProgram_data depend on that.
    QTest::newRow("explorer with a folder of blanks")
        << "explorer.exe /media/disc/My Docs"
        << "explorer.exe" << QStringList{"/media/disc/My", "Docs"} << "/media/disc/My Docs";
}

void TestCommandLine::splitsAsWindows()
{
    QFETCH(QString, line);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, rest);
    const CommandLine cl = splitCommandLine(line);
    QCOMPARE(cl.program, program);
    QCOMPARE(cl.arguments, arguments);
    QCOMPARE(cl.rest, rest);
}

// The program column is relative to the temporary root, and <root> in the other text columns is
// replaced by that root at run time, since its path is not known while the table is built.
void TestCommandLine::findsTheProgram_data()
{
    QTest::addColumn<QString>("line");
    // Held as int; findsTheProgram casts the planned kind the same way before comparing.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("program"); // below the fixture, "" for none
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder"); // the driver's form: a folder in one piece
    using K = Launch::Kind;

    // A null folder, as QString() gives, sends the row to planLaunch; a row with a folder goes to
    // planLaunchIn.
    QTest::newRow("the launcher's folder first")
        << "tool x" << int(K::Wait) << "menu/tool" << QStringList{"x"} << QString();
    QTest::newRow("then the current folder")
        << "here" << int(K::Wait) << "cwd/here" << QStringList{} << QString();
    QTest::newRow("then the search path")
        << "onpath" << int(K::Wait) << "bin/onpath" << QStringList{} << QString();
    QTest::newRow("a relative folder below the launcher's")
        << "sub/tool" << int(K::Wait) << "menu/sub/tool" << QStringList{} << QString();
    QTest::newRow("a relative folder below the current one")
        << "sub/other" << int(K::Wait) << "cwd/sub/other" << QStringList{} << QString();
    // bin/sub/onpath exists and is executable, so this row would find it if names with a folder
    // were tried on the search path.
    QTest::newRow("a folder is never looked for on the search path")
        << "sub/onpath" << int(K::Fail) << "" << QStringList{} << QString();
    QTest::newRow("absolute") << "<root>/bin/onpath a" << int(K::Wait) << "bin/onpath"
                              << QStringList{"a"} << QString();
    QTest::newRow("not executable: the next place")
        << "noexec" << int(K::Wait) << "bin/noexec" << QStringList{} << QString();
    QTest::newRow("missing") << "nothing" << int(K::Fail) << "" << QStringList{} << QString();
    QTest::newRow("a folder is no program")
        << "adir" << int(K::Fail) << "" << QStringList{} << QString();
    QTest::newRow("empty") << "" << int(K::Fail) << "" << QStringList{} << QString();
    // The blank in "My Docs" needs no quotes here: what follows explorer.exe is passed on as one
    // argument.
    QTest::newRow("explorer with a folder")
        << "explorer.exe <root>/My Docs" << int(K::Desktop) << "bin/xdg-open"
        << QStringList{"<root>/My Docs"} << QString();
    QTest::newRow("explorer with an address, any letter case")
        << "EXPLORER.EXE https://x.example/?a=1&b=2" << int(K::Desktop) << "bin/xdg-open"
        << QStringList{"https://x.example/?a=1&b=2"} << QString();
    QTest::newRow("explorer with a quoted folder")
        << "explorer.exe \"docs\"" << int(K::Desktop) << "bin/xdg-open" << QStringList{"docs"}
        << QString();
    QTest::newRow("explorer with nothing opens the home folder")
        << "explorer.exe " << int(K::Desktop) << "bin/xdg-open" << QStringList{"<root>/home"}
        << QString();
    // The opener would read a leading dash as an option of its own; the "./" in front makes it a
    // path.
    QTest::newRow("explorer never takes an option")
        << "explorer.exe --manual" << int(K::Desktop) << "bin/xdg-open" << QStringList{"./--manual"}
        << QString();

    // Blanks in an unquoted program name: the prefixes in turn, shortest first.
    QTest::newRow("unquoted folder with a blank")
        << "sub dir/setup --quiet" << int(K::Wait) << "menu/sub dir/setup" << QStringList{"--quiet"}
        << QString();
    QTest::newRow("a shorter prefix that is not executable is skipped")
        << "skipme dir/setup a b" << int(K::Wait) << "menu/skipme dir/setup"
        << QStringList{"a", "b"} << QString();
    // "tool dir/x" exists as a program too, but the prefix "tool" is tried earlier and already
    // names one, so the remainder becomes its argument.
    QTest::newRow("the first prefix that names a program wins")
        << "tool dir/x" << int(K::Wait) << "menu/tool" << QStringList{"dir/x"} << QString();
    QTest::newRow("the whole line as the program")
        << "sub dir/setup" << int(K::Wait) << "menu/sub dir/setup" << QStringList{} << QString();
    QTest::newRow("absolute with blanks") << "<root>/menu/sub dir/setup -x" << int(K::Wait)
                                          << "menu/sub dir/setup" << QStringList{"-x"} << QString();
    QTest::newRow("a quoted argument ends the prefixes")
        << "sub dir/setup \"a b\" c" << int(K::Wait) << "menu/sub dir/setup"
        << QStringList{"a b", "c"} << QString();
    // The quotes fix the name as skipme, which is not executable. Unquoted, the same text would
    // have gone on to find "skipme dir/setup".
    QTest::newRow("a quoted program name is not extended")
        << "\"skipme\" dir/setup" << int(K::Fail) << "" << QStringList{} << QString();
    QTest::newRow("no prefix names a program")
        << "sub dir/nothing x" << int(K::Fail) << "" << QStringList{} << QString();
    // Windows folder separators in the program name; arguments keep theirs.
    QTest::newRow("backslashes between folders")
        << "sub\\tool C:\\x\\y" << int(K::Wait) << "menu/sub/tool" << QStringList{"C:\\x\\y"}
        << QString();
    QTest::newRow("with a slash, a backslash is part of a name")
        << "sub/x\\tool" << int(K::Fail) << "" << QStringList{} << QString();
    // NUL would cut the line short where the system takes it.
    QTest::newRow("NUL in the program name")
        << QString::fromUtf8("tool\0x", 6) << int(K::Fail) << "" << QStringList{} << QString();
    QTest::newRow("NUL in an argument")
        << QString::fromUtf8("tool a\0b", 8) << int(K::Fail) << "" << QStringList{} << QString();
    QTest::newRow("NUL after explorer.exe") << QString::fromUtf8("explorer.exe docs\0x", 19)
                                            << int(K::Fail) << "" << QStringList{} << QString();

    // The driver: its folder is one piece, only the file name splits.
    const QString drv = "<root>/cd/MCP2221 Driver/x86/";
    QTest::newRow("driver folder with a blank")
        << "install.sh /S" << int(K::Wait) << "cd/MCP2221 Driver/x86/install.sh"
        << QStringList{"/S"} << drv;
    QTest::newRow("driver file name with a blank")
        << "my setup.sh /S" << int(K::Wait) << "cd/MCP2221 Driver/x86/my setup.sh"
        << QStringList{"/S"} << drv;
    QTest::newRow("driver file name in Windows form")
        << "sub\\inst.sh" << int(K::Wait) << "cd/MCP2221 Driver/x86/sub/inst.sh" << QStringList{}
        << drv;
    QTest::newRow("driver folder that is relative")
        << "install.sh" << int(K::Wait) << "cwd/MCP2221 Driver/install.sh" << QStringList{}
        << "MCP2221 Driver/";
    QTest::newRow("no driver file: the folder is no program")
        << "" << int(K::Fail) << "" << QStringList{} << drv;
    QTest::newRow("NUL in the driver's file name")
        << QString::fromUtf8("install.sh\0x", 12) << int(K::Fail) << "" << QStringList{} << drv;
}

// Builds the tree, plans the launch and compares the kind first, then the program, then the
// arguments. The arguments of a refused launch are left unchecked.
void TestCommandLine::findsTheProgram()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // Writes a small script at a path below the root and sets its permissions outright, so whether
    // it counts as a program depends on exec alone and not on the defaults of the machine.
    const auto put = [&](const QString& rel, bool exec) {
        QDir().mkpath(QFileInfo(root + u'/' + rel).path());
        QFile f(root + u'/' + rel);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(exec ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                              : QFile::ReadOwner | QFile::WriteOwner);
    };
    // The same name in all three places: the row "tool x" expects the copy in menu, so the order
    // of the search is visible in the path.
    put("menu/tool", true);
    put("cwd/tool", true);
    put("bin/tool", true);
    put("cwd/here", true);
    put("bin/here", true);
    put("bin/onpath", true);
    put("menu/sub/tool", true);
    put("cwd/sub/tool", true);
    put("cwd/sub/other", true);
    put("bin/sub/onpath", true);
    put("menu/noexec", false);
    put("bin/noexec", true);
    put("cwd/xdg-open", true); // never the medium's own opener
    put("bin/xdg-open", true);
    put("menu/sub dir/setup", true);
    put("menu/skipme", false); // a shorter prefix that is no program
    put("menu/skipme dir/setup", true);
    put("menu/tool dir/x", true);
    put("cd/MCP2221 Driver/x86/install.sh", true);
    put("cd/MCP2221 Driver/x86/my setup.sh", true);
    put("cd/MCP2221 Driver/x86/sub/inst.sh", true);
    put("cwd/MCP2221 Driver/install.sh", true);
    put("menu/sub/x\\tool", false); // named with a backslash, not executable
    QDir().mkpath(root + "/cwd/adir");
    QDir().mkpath(root + "/bin/adir");
    // The launcher's folder, the current folder, the search path and the home folder. These stand
    // in for the real ones, so the process's own current folder need not change.
    const SearchPlaces places{root + "/menu/", root + "/cwd", ".:" + root + "/bin", root + "/home"};

    line.replace("<root>", root);
    // The test is for null, not for empty: an empty but non-null folder would take the second
    // road.
    const Launch l = folder.isNull() ? planLaunch(line, places)
                                     : planLaunchIn(folder.replace("<root>", root), line, places);
    QCOMPARE(int(l.kind), kind);
    // A row without a program expects an empty path; without this case the root itself would be
    // expected.
    QCOMPARE(l.program, program.isEmpty() ? QString() : root + u'/' + program);
    if (kind != int(Launch::Kind::Fail))
        QCOMPARE(l.arguments, arguments.replaceInStrings("<root>", root));
}

// The generated main creates no GUI application, so this suite runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
