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
#include <QString>
#include <QStringList>

struct CommandLine {
    QString program;
    QStringList arguments;
    QString rest; // the text after the program name, leading blanks skipped
};

CommandLine splitCommandLine(const QString& line);
