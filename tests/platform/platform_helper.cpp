// Runs one platform call in a process of its own, so that tests can run it as a user
// without privileges (file modes bind root only in name) or let the kernel kill it.
// Prints what happened on stdout; exit status 0 success, 1 refused, 2 bad use.
#include "IniFile.h"
#include "SerialDevice.h"
#include "SettingsLocation.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: platform_helper uid\n"
               "       platform_helper save FILE SECTION KEY VALUE\n"
               "       platform_helper save-killed FILE SIZE-LIMIT\n"
               "       platform_helper open DEVICE\n"
               "       platform_helper hold serial|flock|excl DEVICE\n"
               "       platform_helper settings PROGRAM\n",
               stderr);
    return 2;
}

int save(const char* file, const char* section, const char* key, const char* value)
{
    platform::IniFile ini(file);
    std::string error;
    if (ini.writeString(section, key, value, &error)) {
        std::puts("saved");
        return 0;
    }
    std::printf("error: %s\n", error.c_str());
    return 1;
}

// A save of the terminal's twelve keys, 40 characters each, that the kernel kills once
// SIZE-LIMIT bytes are written to a file (SIGXFSZ), as a power cut or a kill would.
int saveKilled(const char* file, const char* limit)
{
    rlimit r{};
    r.rlim_cur = r.rlim_max = std::stoul(limit);
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
        return 2;
    static const char* const keys[] = {"PortName", "BaudRate", "ByteSize", "StopBits",
                                       "Parity__", "SendHead", "SendDlmt", "RecvHead",
                                       "RecvDlmt", "RecvTout", "HexFile_", "AckLno__"};
    const std::string value(40, 'n');
    std::vector<platform::IniFile::Entry> entries;
    entries.reserve(12);
    for (int i = 0; i < 12; ++i)
        entries.push_back({i < 10 ? "COMPORT" : "FILE", keys[i], value});
    platform::IniFile ini(file);
    std::string error;
    if (ini.writeStrings(entries, &error)) {
        std::puts("saved");
        return 0;
    }
    std::printf("error: %s\n", error.c_str());
    return 1;
}

int open(const char* device)
{
    platform::OpenError err = platform::OpenError::None;
    const auto dev = platform::openSerial(device, platform::LineSettings{}, &err);
    if (dev) {
        std::puts("opened");
        return 0;
    }
    std::printf("error %d: %s\n", int(err), platform::openErrorText(err));
    return 1;
}

// Holds DEVICE as another program would (a second terminal, a tool with flock, one with
// TIOCEXCL only), says "held" and keeps it until stdin ends.
int hold(const std::string& how, const char* device)
{
    std::unique_ptr<platform::SerialDevice> serial;
    int fd = -1;
    if (how == "serial") {
        serial = platform::openSerial(device, platform::LineSettings{});
        if (!serial)
            return 1;
    } else {
        fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 ||
            (how == "flock" ? ::flock(fd, LOCK_EX | LOCK_NB) : ::ioctl(fd, TIOCEXCL)) != 0)
            return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    if (fd >= 0 && how == "excl")
        (void)::ioctl(fd, TIOCNXCL); // the flag outlives us while the pty master is open
    return 0;
}

// Where PROGRAM keeps its settings, then a first save there, as the terminal does it.
int settings(const char* program)
{
    const platform::SettingsLocation where = platform::settingsLocation(program);
    std::printf("beside=%d\nfolder=%s\nfile=%s\nread=%s\nports=%s\nnote=%s\n",
                int(where.besideProgram), where.folder.c_str(), where.file.c_str(),
                where.readFile.c_str(), where.portsBase.c_str(), where.note.c_str());
    std::string error;
    if (!platform::prepareSettingsFolder(where, &error)) {
        std::printf("save=error: %s\n", error.c_str());
        return 1;
    }
    platform::IniFile ini(where.file);
    if (!ini.writeString("COMPORT", "PortName", "COM9", &error)) {
        std::printf("save=error: %s\n", error.c_str());
        return 1;
    }
    std::puts("save=ok");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "uid" && argc == 2) {
        std::printf("%u\n", unsigned(::geteuid()));
        return 0;
    }
    if (cmd == "save" && argc == 6)
        return save(argv[2], argv[3], argv[4], argv[5]);
    if (cmd == "save-killed" && argc == 4)
        return saveKilled(argv[2], argv[3]);
    if (cmd == "settings" && argc == 3)
        return settings(argv[2]);
    if (cmd == "open" && argc == 3)
        return open(argv[2]);
    if (cmd == "hold" && argc == 4)
        return hold(argv[2], argv[3]);
    return usage();
}
