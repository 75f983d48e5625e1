#pragma once
// Where a program keeps its settings file and its folder of port links ("ports").
//
// For the program /dir/Name (an extension of the name is dropped):
//  - Beside the program, /dir/Name.ini and /dir/ports, when a save there can succeed:
//    the settings file exists and can be written, or it does not exist and the folder
//    can be written. A program run from a folder of its own (a USB stick, the build
//    folder) stays there.
//  - Otherwise (an installed program under /usr/bin, a read-only settings file) in the
//    user's folder $XDG_CONFIG_HOME/Name/, or $HOME/.config/Name/ when XDG_CONFIG_HOME
//    is unset, empty or not an absolute path. Until that folder holds a settings file
//    (or a ports folder) of its own, the one beside the program is read, so a read-only
//    file is carried over by the first save instead of being lost.
//  - A settings file of another user, or a link that leads to one, is never written: the
//    user's folder is chosen and `note` says why. Behind a link such a file is not read
//    either.
//
// settingsLocation() only looks: it creates nothing and cannot fail. Before a save,
// prepareSettingsFolder() creates the user's folder (mode 0700, parents too) and checks
// that it can be written; on failure it returns false and *error names the folder and
// the reason. Nothing is removed or replaced by either.
#include <string>

namespace platform {

struct SettingsLocation {
    bool besideProgram = false;
    std::string folder;    // where saves go
    std::string file;      // folder + "/Name.ini": the file saves write
    std::string readFile;  // the file to read the settings from
    std::string portsBase; // the folder whose "ports" names the COM ports (resolvePortName)
    std::string note;      // why the file beside the program is another user's; "" otherwise
};

SettingsLocation settingsLocation(const std::string& programPath);
bool prepareSettingsFolder(const SettingsLocation& where, std::string* error = nullptr);

} // namespace platform
