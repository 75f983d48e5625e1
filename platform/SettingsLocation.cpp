/*
 * Settles where a program's settings and port links live, then makes that place usable.
 * settingsLocation() derives the folder and name from the program path and asks IniFile whether
 * the file beside the program can be written; a refusal leads to the per-user folder. Reading and
 * the ports folder are then decided separately from saving, so each may still point beside the
 * program. prepareSettingsFolder() takes that result and belongs before a save, since the first
 * step creates no folder.
 */
#include "SettingsLocation.h"

#include "IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string env(const char* name)
{
    // An unset variable and an empty one both come back as "", so callers test only for empty.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// $XDG_CONFIG_HOME, else ~/.config; "" when there is no home folder at all.
std::string configHome()
{
    std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') // the XDG rules ignore a relative path
        return xdg;
    std::string home = env("HOME");
    // The password database is asked only when HOME gives nothing, and for the effective user, the
    // same identity the ownership test below uses.
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    return home.empty() ? std::string() : home + "/.config";
}

std::string reason(const std::string& folder, const std::string& why)
{
    return "cannot create the settings folder " + folder + ": " + why;
}

} // namespace

SettingsLocation settingsLocation(const std::string& programPath)
{
    const auto slash = programPath.rfind('/');
    const std::string programDir = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : programPath.substr(0, slash);
    // For /opt/app/Tool.bin the folder is /opt/app, the name Tool and the file /opt/app/Tool.ini.
    // A dot in first place is kept, otherwise .tool would leave an empty name.
    std::string name = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    // A program directly under the root would otherwise get a path starting with two slashes.
    const std::string beside = (programDir == "/" ? "" : programDir) + "/" + name + ".ini";

    SettingsLocation where;
    std::string refused;
    if (IniFile(beside).canWrite(&refused)) {
        where.besideProgram = true;
        where.folder = programDir;
        where.file = beside;
        where.readFile = beside;
        where.portsBase = programDir;
        return where;
    }
    const std::string home = configHome();
    where.folder = home.empty() ? std::string() : home + "/" + name;
    where.file = where.folder.empty() ? std::string() : where.folder + "/" + name + ".ini";
    // Another user's file is not ours to change; behind a link it is not ours to read
    // either (root would carry a private file into its own settings).
    struct stat link {
    }, st{};
    const bool isLink = ::lstat(beside.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    // stat() follows a link, so this is the owner of the target. Root may use another user's plain
    // file, but not one reached through a link.
    const bool foreign = ::stat(beside.c_str(), &st) == 0 && st.st_uid != ::geteuid() &&
                         (isLink || ::geteuid() != 0);
    if (foreign || (isLink && refused.find("another user") != std::string::npos))
        where.note = refused + "; the settings are kept in " +
                     (where.folder.empty() ? std::string("no folder") : where.folder);
    // A set note bars reading only through a link; another user's plain file still supplies the
    // settings until the user's folder has its own.
    const bool readBeside = exists(beside) && !(isLink && !where.note.empty());
    where.readFile = !where.file.empty() && exists(where.file) ? where.file
                     : readBeside                              ? beside
                                                               : where.file;
    where.portsBase = !where.folder.empty() && isFolder(where.folder + "/ports") ? where.folder
                      : isFolder(programDir + "/ports")                          ? programDir
                                                                                 : where.folder;
    return where;
}

bool prepareSettingsFolder(const SettingsLocation& where, std::string* error)
{
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    if (where.folder.empty())
        return fail("no folder for the settings: XDG_CONFIG_HOME and HOME are both unset");
    // Every missing folder on the way is made, private to the user as the XDG rules ask.
    for (std::size_t end = where.folder.find('/', 1);; end = where.folder.find('/', end + 1)) {
        // For /home/u/.config/Tool this yields /home, /home/u, /home/u/.config and, once no slash
        // is left, the whole path.
        const std::string part = where.folder.substr(0, end);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0) {
            // Kept at once, because building the message may change errno.
            const int err = errno;
            if (err != EEXIST)
                return fail(reason(where.folder, part + ": " + std::strerror(err)));
            // EEXIST also comes back for a plain file of that name, which cannot hold the
            // settings.
            if (!isFolder(part))
                return fail(reason(where.folder, part + " is not a folder"));
        }
        if (end == std::string::npos)
            break;
    }
    // A folder that already existed may still refuse writing. AT_EACCESS tests the effective user,
    // as a real save would be judged.
    if (::faccessat(AT_FDCWD, where.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail("cannot write in the settings folder " + where.folder + ": " +
                    std::strerror(errno));
    return true;
}

} // namespace platform
