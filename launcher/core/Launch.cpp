/*
 * Turns a command line into a Launch by looking at the file system, without starting a process.
 * planLaunch() sends the desktop's name to the xdg-open branch and any other line to
 * planProgram(), which planLaunchIn() uses directly with a folder. planProgram() tries the
 * readings from programChoices() in order and stops at the first for which findProgram() finds a
 * file. A Launch starts as Fail, so an early return means that nothing is started.
 */
#include "Launch.h"

#include "CommandLine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// stat() follows symbolic links, so a link to an executable file counts. The type test is needed
// because folders commonly have the execute permission too.
bool isExecutableFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

QString firstExecutable(const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders) {
        QString candidate = QDir::cleanPath(
            QDir(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath(name));
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace

QString findProgram(const QString& name, const SearchPlaces& places)
{
    if (name.isEmpty())
        return {};
    if (name.startsWith(u'/'))
        return isExecutableFile(name) ? QDir::cleanPath(name) : QString();
    QStringList folders{places.launcherFolder, places.currentFolder};
    // A name with a folder in it, such as bin/setup, is not looked up along the search path.
    if (!name.contains(u'/')) {
        // Relative entries, the empty one too, are below the current folder.
        for (const QString& entry : places.searchPath.split(u':'))
            folders << (entry.startsWith(u'/') ? entry : places.currentFolder + u'/' + entry);
    }
    return firstExecutable(name, folders);
}

QString desktopTarget(const QString& rest, const QString& homeFolder)
{
    QString target = rest.trimmed();
    // The size test keeps a lone quote from counting as both ends of a pair.
    if (target.size() >= 2 && target.startsWith(u'"') && target.endsWith(u'"'))
        target = target.mid(1, target.size() - 2);
    if (target.isEmpty())
        return homeFolder;
    if (target.startsWith(u'-'))
        target.prepend(QStringLiteral("./"));
    return target;
}

namespace {

// A NUL would cut the name or an argument short where the system takes them: the line
// is refused rather than run as some other command.
Launch planProgram(const QString& folder, const QString& commandLine, const SearchPlaces& places)
{
    Launch out;
    if (folder.contains(QChar(0)) || commandLine.contains(QChar(0)))
        return out;
    for (const CommandLine& choice : programChoices(commandLine)) {
        if (choice.program.isEmpty())
            continue;
        // The name is converted before the folder goes in front, since a '/' from the folder would
        // stop the conversion: /media/x/ and drv\setup.exe give /media/x/drv/setup.exe. No
        // separator is added, so the folder has to bring its final '/'.
        out.program = findProgram(folder + fromWindowsPath(choice.program), places);
        if (!out.program.isEmpty()) {
            out.kind = Launch::Kind::Wait;
            out.arguments = choice.arguments;
            return out;
        }
    }
    return out;
}

} // namespace

Launch planLaunch(const QString& commandLine, const SearchPlaces& places)
{
    const CommandLine cl = splitCommandLine(commandLine);
    Launch out;
    // Only the bare name matches, in any case of letters; with a folder in front it is looked up
    // like any other program.
    if (cl.program.compare(QLatin1String("explorer.exe"), Qt::CaseInsensitive) == 0) {
        if (commandLine.contains(QChar(0)))
            return out;
        // The desktop's opener comes from the system's search path, never from the medium.
        QStringList folders;
        for (const QString& entry : places.searchPath.split(u':'))
            if (entry.startsWith(u'/'))
                folders << entry;
        out.program = firstExecutable(QStringLiteral("xdg-open"), folders);
        if (out.program.isEmpty())
            return out;
        out.kind = Launch::Kind::Desktop;
        // The rest is passed as one argument, blanks included, which is why cl.arguments is not
        // used.
        out.arguments << desktopTarget(cl.rest, places.homeFolder);
        return out;
    }
    return planProgram({}, commandLine, places);
}

Launch planLaunchIn(const QString& folder, const QString& commandLine, const SearchPlaces& places)
{
    return planProgram(folder, commandLine, places);
}
