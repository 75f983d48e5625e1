#pragma once
// A command line cut into its program and arguments the way Windows process creation
// and its C runtime cut it, so that command lines written for the delivery medium keep
// their meaning. No shell is involved: metacharacters are plain text.
//
//  - Blanks are spaces and tabs; leading blanks are skipped.
//  - The program name ends at the first blank outside double quotes; its quotes only
//    group and are dropped; backslashes are plain characters in it.
//  - In an argument, 2n backslashes before a quote give n backslashes and the quote
//    opens or closes a group; 2n+1 backslashes before a quote give n backslashes and a
//    literal quote; backslashes before anything else are literal. Inside a group, two
//    quotes give one literal quote. An unclosed group runs to the end of the line.
//  - An unquoted command line may have blanks in its program name: programChoices()
//    gives the blank-separated prefixes, shortest first, for the caller to try in turn.
#include <QList>
#include <QString>
#include <QStringList>

struct CommandLine {
    QString program;
    QStringList arguments;
    QString rest; // the text after the program name, leading blanks skipped
};

CommandLine splitCommandLine(const QString& line);

// The arguments of the text after a program name.
QStringList splitArguments(const QString& text);

// The ways the line may read, in the order process creation tries them: when the first
// word holds no quote, every longer prefix that ends at a word's end and holds no quote
// is a program name too, the rest being its arguments; otherwise only splitCommandLine().
QList<CommandLine> programChoices(const QString& line);

// A path written for Windows, with '\\' and no '/', read with '/' between its folders;
// any other path is left as it is ('\\' is a plain character of a name here).
QString fromWindowsPath(const QString& path);
