/*
 * Finds which process holds a device and whether the user's groups let them open it, and words
 * both results as messages. portHolder asks lock files first, then the kernel's lock table, then
 * the open descriptors of processes, and stops at the first answer; busyText puts that answer into
 * words. On the permission side, deviceGroupAccess fills a GroupAccess that permissionHint turns
 * into advice. Everything is read afresh from the system on each call, so an answer can be out of
 * date as soon as it is given.
 */
#include "PortAccess.h"

#include "PortInfo.h"
#include "TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// A small file whole, or "" when it cannot be read.
std::string readSmall(const std::string& path, std::size_t limit = 4096)
{
    // O_NONBLOCK keeps a FIFO of that name from stalling the open; O_NOFOLLOW makes a symbolic
    // link fail, which reads as empty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    std::string s(limit, '\0');
    ssize_t n;
    do
        n = ::read(fd, s.data(), limit);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    s.resize(n > 0 ? std::size_t(n) : 0);
    return s;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
// else. The check for a positive PID comes first because kill takes 0 and negative numbers as
// process groups.
bool processRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The process name is whatever the process chose: shown as text, control bytes as '?'.
std::string processName(pid_t pid)
{
    std::string s = readSmall("/proc/" + std::to_string(pid) + "/comm", 64);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    // The kernel cuts long names by bytes, which can split a character; the text is then not valid
    // UTF-8 and its high bytes become '?'.
    const bool utf8 = isValidUtf8(s);
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8))
            c = '?';
    }
    return s;
}

PortHolder holder(pid_t pid) { return {pid, processName(pid)}; }

// The PID of a lock file, ASCII or binary; 0 when it holds neither.
pid_t lockPid(const std::string& content)
{
    if (content.empty())
        return 0;
    const bool ascii = content.find_first_not_of(" \t\n0123456789") == std::string::npos;
    if (ascii) {
        // strtol skips the leading blanks that pad such files: "      4242\n" gives 4242, and
        // blanks alone give 0.
        const long v = std::strtol(content.c_str(), nullptr, 10);
        return v > 0 && v <= INT_MAX ? pid_t(v) : 0;
    }
    if (content.size() < sizeof(std::int32_t))
        return 0;
    // The binary form is read in this machine's byte order, and copied because the string's bytes
    // need not be aligned for an integer.
    std::int32_t v = 0;
    std::memcpy(&v, content.data(), sizeof v);
    return v > 0 ? pid_t(v) : 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one file system, so both fields must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 00:1b:3 0 EOF"; waiters carry a "->".
PortHolder lockHolder(const struct stat& device)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(in >> number >> kind) || kind == "->" || !(in >> mode >> access >> pid >> where))
            continue;
        unsigned maj = 0, min = 0;
        unsigned long inode = 0;
        // Major and minor are hexadecimal, the inode decimal: "00:1b:3" gives 0, 27 and 3.
        if (std::sscanf(where.c_str(), "%x:%x:%lu", &maj, &min, &inode) != 3)
            continue;
        // st_dev is the file system that holds the device node, which is what the lock table
        // lists. Locks without an owning process show PID -1, which processRuns rejects.
        if (maj == major(device.st_dev) && min == minor(device.st_dev) && inode == device.st_ino &&
            processRuns(pid_t(pid)))
            return holder(pid_t(pid));
    }
    return {};
}

bool allDigits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// A process with the device open; only the processes this user may look into.
PortHolder openHolder(const struct stat& device)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    PortHolder found;
    while (const dirent* p = !found ? ::readdir(proc) : nullptr) {
        if (!allDigits(p->d_name))
            continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // Other users' processes usually refuse this, and a process may have ended since the
        // listing; both are skipped.
        if (!fds)
            continue;
        while (const dirent* f = ::readdir(fds)) {
            struct stat st {};
            // allDigits passes over "." and "..". stat follows the descriptor's link to the open
            // file itself, so the name it was opened by does not matter.
            if (allDigits(f->d_name) && ::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 &&
                sameFile(st, device)) {
                found = holder(pid_t(std::atol(p->d_name)));
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

} // namespace

std::vector<std::string> lockDirs()
{
    const char* env = std::getenv("PLATFORM_LOCK_DIRS");
    if (!env)
        return {"/run/lock", "/var/lock"};
    std::vector<std::string> dirs;
    std::string s = env;
    for (std::size_t start = 0; start <= s.size();) {
        // With no colon left, find gives npos and min turns it into the end of the string.
        // "/a::/b" yields "/a" and "/b": the empty piece is dropped, and the last step sets start
        // past the end, which stops the loop.
        const std::size_t colon = std::min(s.find(':', start), s.size());
        if (colon > start)
            dirs.push_back(s.substr(start, colon - start));
        start = colon + 1;
    }
    return dirs;
}

PortHolder uucpLockHolder(const std::string& path, const std::vector<std::string>& dirs)
{
    char buf[PATH_MAX];
    // Copied out of buf, because the lambda below reuses buf for each by-id name.
    const std::string real = ::realpath(path.c_str(), buf) ? buf : "";
    const std::string byId = DeviceRoots::fromEnvironment().dev + "/serial/by-id/";
    // The other program names the lock after the name it was given: this one, the
    // device's, or a by-id link to it.
    const auto names = [&](const std::string& name) {
        if (name == baseName(path) || (!real.empty() && name == baseName(real)))
            return true;
        return !real.empty() && name.find('/') == std::string::npos &&
               ::realpath((byId + name).c_str(), buf) && real == buf;
    };
    for (const std::string& dir : dirs) {
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            continue;
        pid_t pid = 0;
        while (const dirent* e = ::readdir(d)) {
            const std::string entry = e->d_name;
            // The order matters: a lock file is read only once its name matches. For /dev/ttyUSB0,
            // "LCK..ttyUSB0" matches by base name.
            if (entry.rfind("LCK..", 0) == 0 && names(entry.substr(5)) &&
                processRuns(pid = lockPid(readSmall(dir + "/" + entry, 64))))
                break;
            // Forgets the PID of a lock whose process is gone, so a stale file does not count and
            // the search goes on.
            pid = 0;
        }
        ::closedir(d);
        if (pid)
            return holder(pid);
    }
    return {};
}

PortHolder portHolder(const std::string& path, const std::vector<std::string>& dirs)
{
    if (PortHolder h = uucpLockHolder(path, dirs))
        return h;
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0)
        return {};
    if (PortHolder h = lockHolder(device))
        return h;
    // Last, because it walks the descriptors of every process it may look into.
    return openHolder(device);
}

std::string busyText(const std::string& device, const std::vector<std::string>& dirs)
{
    std::string s = "Busy: " + device;
    if (const PortHolder h = portHolder(device, dirs)) {
        s += " (";
        if (!h.name.empty())
            s += h.name + ", ";
        s += "PID " + std::to_string(h.pid) + ")";
    }
    return s;
}

GroupAccess groupAccess(gid_t gid, const std::string& groupFile)
{
    GroupAccess a;
    a.gid = gid;
    const passwd* pw = ::getpwuid(::getuid());
    const std::string user = pw ? pw->pw_name : "";
    // A user's primary group comes from the password entry and need not be repeated in the group's
    // member list.
    a.member = pw && pw->pw_gid == gid;

    std::ifstream in(groupFile);
    std::string line;
    while (std::getline(in, line)) {
        // name:password:gid:member,member
        const auto c1 = line.find(':');
        // A missing colon is carried along as npos, so the single test on c3 skips all short
        // lines.
        const auto c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        const auto c3 = c2 == std::string::npos ? c2 : line.find(':', c2 + 1);
        if (c3 == std::string::npos)
            continue;
        // For "dialout:x:20:u1,u2" the colons are at 7, 9 and 12, so the id is the 2 characters
        // from 10: "20".
        const std::string id = line.substr(c2 + 1, c3 - c2 - 1);
        if (!allDigits(id.c_str()) || gid_t(std::stoul(id)) != gid)
            continue;
        a.group = line.substr(0, c1);
        std::istringstream members(line.substr(c3 + 1));
        std::string m;
        while (std::getline(members, m, ','))
            a.member = a.member || (!user.empty() && m == user);
        break;
    }
    if (a.group.empty()) {
        const group* g = ::getgrgid(gid); // a group of the directory service
        a.group = g ? g->gr_name : std::to_string(gid);
    }

    // member tells what the account files say now, inSession what this process was actually given.
    // The effective group is tested on its own because getgroups may leave it out.
    a.inSession = ::getegid() == gid;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(n > 0 ? n : 0));
    // The first call only asked for the count; a list of another length is ignored.
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            a.inSession = a.inSession || g == gid;
    return a;
}

GroupAccess deviceGroupAccess(const std::string& path, const std::string& groupFile)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    GroupAccess a = groupAccess(st.st_gid, groupFile);
    // A port needs both reading and writing: mode 0660 passes, 0640 does not.
    a.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return a;
}

std::string permissionHint(const GroupAccess& access)
{
    // Joining the group would change nothing if the session already has it or the mode shuts the
    // group out.
    if (access.inSession || !access.groupMayOpen)
        return {};
    // A device that cannot be read for its group is most often a USB serial device.
    const std::string group = access.group.empty() ? "dialout" : access.group;
    if (access.member)
        return "Log in again: this session started before your user joined the group " + group;
    return "Add your user to the group " + group + " and log in again";
}

} // namespace platform
