// Command lines of the menu: how they split and what they start, nothing started.
#include "CommandLine.h"
#include "Launch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void splitsAsWindows_data();
    void splitsAsWindows();
    void findsTheProgram_data();
    void findsTheProgram();
};

void TestCommandLine::splitsAsWindows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rest");

    QTest::newRow("blanks") << " \tsetup.sh  a\tb "
                            << "setup.sh" << QStringList{"a", "b"} << "a\tb ";
    QTest::newRow("quoted program with blanks")
        << "\"/media/my disc/setup.sh\" /S"
        << "/media/my disc/setup.sh" << QStringList{"/S"} << "/S";
    QTest::newRow("quotes inside the program name group")
        << "/media/my\" \"disc/x a"
        << "/media/my disc/x" << QStringList{"a"} << "a";
    QTest::newRow("backslashes in the program name are plain")
        << "C:\\x\\\"y z\" q"
        << "C:\\x\\y z" << QStringList{"q"} << "q";
    QTest::newRow("quoted argument") << "p \"a b\" c"
                                     << "p" << QStringList{"a b", "c"} << "\"a b\" c";
    QTest::newRow("empty argument") << "p \"\" x"
                                    << "p" << QStringList{"", "x"} << "\"\" x";
    QTest::newRow("odd backslashes before a quote give a quote")
        << R"(p a\"b)"
        << "p" << QStringList{R"(a"b)"} << R"(a\"b)";
    QTest::newRow("even backslashes before a quote group")
        << R"(p a\\"b c")"
        << "p" << QStringList{R"(a\b c)"} << R"(a\\"b c")";
    QTest::newRow("three backslashes and a quote") << R"(p a\\\"b)"
                                                   << "p" << QStringList{R"(a\"b)"} << R"(a\\\"b)";
    QTest::newRow("backslashes elsewhere are literal")
        << R"(p C:\dir\\x\)"
        << "p" << QStringList{R"(C:\dir\\x\)"} << R"(C:\dir\\x\)";
    QTest::newRow("two quotes in a group give one")
        << R"(p "a""b" c)"
        << "p" << QStringList{R"(a"b)", "c"} << R"("a""b" c)";
    QTest::newRow("unclosed group runs to the end") << "p \"a b  c"
                                                    << "p" << QStringList{"a b  c"} << "\"a b  c";
    QTest::newRow("unclosed program quote") << "\"p a b"
                                            << "p a b" << QStringList{} << "";
    QTest::newRow("shell characters are text")
        << "p $(id) `x` ; rm -rf * | cat > f && y"
        << "p"
        << QStringList{"$(id)", "`x`", ";", "rm", "-rf", "*", "|", "cat", ">", "f", "&&", "y"}
        << "$(id) `x` ; rm -rf * | cat > f && y";
    QTest::newRow("empty") << ""
                           << "" << QStringList{} << "";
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

void TestCommandLine::findsTheProgram_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("program"); // below the fixture, "" for none
    QTest::addColumn<QStringList>("arguments");
    using K = Launch::Kind;

    QTest::newRow("the launcher's folder first")
        << "tool x" << int(K::Wait) << "menu/tool" << QStringList{"x"};
    QTest::newRow("then the current folder")
        << "here" << int(K::Wait) << "cwd/here" << QStringList{};
    QTest::newRow("then the search path")
        << "onpath" << int(K::Wait) << "bin/onpath" << QStringList{};
    QTest::newRow("a relative folder below the launcher's")
        << "sub/tool" << int(K::Wait) << "menu/sub/tool" << QStringList{};
    QTest::newRow("a relative folder below the current one")
        << "sub/other" << int(K::Wait) << "cwd/sub/other" << QStringList{};
    QTest::newRow("a folder is never looked for on the search path")
        << "sub/onpath" << int(K::Fail) << "" << QStringList{};
    QTest::newRow("absolute") << "<root>/bin/onpath a" << int(K::Wait) << "bin/onpath"
                              << QStringList{"a"};
    QTest::newRow("not executable: the next place")
        << "noexec" << int(K::Wait) << "bin/noexec" << QStringList{};
    QTest::newRow("missing") << "nothing" << int(K::Fail) << "" << QStringList{};
    QTest::newRow("a folder is no program") << "adir" << int(K::Fail) << "" << QStringList{};
    QTest::newRow("empty") << "" << int(K::Fail) << "" << QStringList{};
    QTest::newRow("explorer with a folder") << "explorer.exe <root>/My Docs" << int(K::Desktop)
                                            << "bin/xdg-open" << QStringList{"<root>/My Docs"};
    QTest::newRow("explorer with an address, any letter case")
        << "EXPLORER.EXE https://x.example/?a=1&b=2" << int(K::Desktop) << "bin/xdg-open"
        << QStringList{"https://x.example/?a=1&b=2"};
    QTest::newRow("explorer with a quoted folder")
        << "explorer.exe \"docs\"" << int(K::Desktop) << "bin/xdg-open" << QStringList{"docs"};
    QTest::newRow("explorer with nothing opens the home folder")
        << "explorer.exe " << int(K::Desktop) << "bin/xdg-open" << QStringList{"<root>/home"};
    QTest::newRow("explorer never takes an option") << "explorer.exe --manual" << int(K::Desktop)
                                                    << "bin/xdg-open" << QStringList{"./--manual"};
}

void TestCommandLine::findsTheProgram()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const auto put = [&](const QString& rel, bool exec) {
        QDir().mkpath(QFileInfo(root + u'/' + rel).path());
        QFile f(root + u'/' + rel);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(exec ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                              : QFile::ReadOwner | QFile::WriteOwner);
    };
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
    QDir().mkpath(root + "/cwd/adir");
    QDir().mkpath(root + "/bin/adir");
    const SearchPlaces places{root + "/menu/", root + "/cwd", ".:" + root + "/bin", root + "/home"};

    const Launch l = planLaunch(QString(line).replace("<root>", root), places);
    QCOMPARE(int(l.kind), kind);
    QCOMPARE(l.program, program.isEmpty() ? QString() : root + u'/' + program);
    if (kind != int(Launch::Kind::Fail))
        QCOMPARE(l.arguments, arguments.replaceInStrings("<root>", root));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
