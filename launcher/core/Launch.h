#pragma once
// What a command line of the menu starts, decided without starting anything.
//
// The program is looked for in the order Windows uses for a command line without a
// separate program name: a bare name in the launcher's folder, then the current
// folder, then each folder of the search path (a relative entry, the empty one too,
// lies below the current folder); a relative name with a folder in the launcher's
// folder, then the current folder; an absolute name as it is. Only an executable
// regular file counts. An unquoted command line whose first word names no program is
// tried with each longer blank-separated prefix in turn (programChoices()); a program
// name written with '\\' between folders is read with '/' (fromWindowsPath()). A line
// that holds a NUL starts nothing.
//
// "explorer.exe" stands for the desktop: the rest of the command line is handed to
// xdg-open (from the absolute folders of the search path) as its one argument, and
// nothing waits for it.
#include <QString>
#include <QStringList>

struct Launch {
    enum class Kind {
        Wait,    // start the program and wait until it ends
        Desktop, // start it detached
        Fail     // nothing to start: the program is missing or not executable
    };
    Kind kind = Kind::Fail;
    QString program; // absolute path
    QStringList arguments;
};

struct SearchPlaces {
    QString launcherFolder; // with or without a final '/'
    QString currentFolder;
    QString searchPath; // as in PATH, ':'-separated
    QString homeFolder; // what an empty "explorer.exe" opens
};

// The absolute path of the executable regular file found for name, or "" when none.
QString findProgram(const QString& name, const SearchPlaces& places);

Launch planLaunch(const QString& commandLine, const SearchPlaces& places);
// The same below a folder that is one piece whatever blanks it holds: only commandLine
// splits into the rest of the program name and its arguments.
Launch planLaunchIn(const QString& folder, const QString& commandLine, const SearchPlaces& places);

// The one argument for xdg-open: the rest of an "explorer.exe" command line without one
// pair of enclosing quotes. Nothing becomes the home folder, and a leading '-' is
// prefixed with "./" so that a path is never read as an option.
QString desktopTarget(const QString& rest, const QString& homeFolder);
