// The settings location rule over a scratch tree that the input shapes: where the
// program lies, what is beside it, what the user's folder holds and what XDG_CONFIG_HOME
// says. Looking creates nothing, the file is always the folder's Name.ini, and the
// folder a save is prepared in lies inside the tree.
#include "FuzzTree.h"
#include "SettingsLocation.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::size_t entries(const std::string& root)
{
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clearScratch();
    const std::string& root = fuzz::scratch();
    fuzz::Bytes in(data, size);
    const unsigned shape = in.byte() | in.byte() << 8;
    std::string name = in.text(40);
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "Pelmora";
    std::string stem = name;
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.erase(dot);

    const std::string prog = root + "/prog";
    const std::string home = root + "/home";
    if (shape & 1)
        fuzz::makeDirs(prog);
    if (shape & 2) // a settings file beside the program, or a folder in its place
        (shape & 4) ? fuzz::makeDirs(prog + "/" + stem + ".ini")
                    : fuzz::putFile(prog + "/" + stem + ".ini", in.text(64));
    if (shape & 8)
        fuzz::makeDirs(prog + "/ports");
    const std::string xdgChoice[] = {"", root + "/xdg", "relative/xdg", root + "/xdg/"};
    const std::string xdg = xdgChoice[(shape >> 4) & 3];
    const std::string user = (xdg.empty() || xdg.front() != '/' ? home + "/.config" : xdg);
    if (shape & 64)
        fuzz::makeDirs(user + "/" + stem + ((shape & 128) ? "/ports" : ""));
    if (shape & 256)
        fuzz::putFile(user + "/" + stem + "/" + stem + ".ini", "[COMPORT]\n");
    if (shape & 512) // something that is no folder where the user's folder would go
        fuzz::putFile(user, "");
    ::setenv("HOME", home.c_str(), 1);
    if (xdg.empty() && (shape & 1024))
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);

    const std::size_t before = entries(root);
    const platform::SettingsLocation where = platform::settingsLocation(prog + "/" + name);
    if (entries(root) != before)
        std::abort(); // looking created something
    if (where.file != where.folder + "/" + stem + ".ini")
        std::abort();
    if (where.besideProgram != (where.folder == prog))
        std::abort();
    if (where.folder.compare(0, root.size(), root) != 0)
        std::abort(); // a save would go outside the tree
    if (where.readFile != where.file && where.readFile != prog + "/" + stem + ".ini")
        std::abort();
    if (where.portsBase != where.folder && where.portsBase != prog)
        std::abort();
    if (!where.besideProgram && (shape & 2048)) {
        std::string error;
        if (!platform::prepareSettingsFolder(where, &error) && error.empty())
            std::abort();
    }
    return 0;
}
