#include "IniFile.h"

#include "FileRead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

enum class Kind { Other, Section, Key };

struct Line {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Line classify(std::string_view raw)
{
    const std::string_view t = trim(raw);
    if (t.empty() || t.front() == ';')
        return {};
    if (t.front() == '[') {
        const auto close = t.find(']');
        if (close == std::string_view::npos)
            return {};
        return {Kind::Section, trim(t.substr(1, close - 1)), {}};
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return {};
    return {Kind::Key, trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

constexpr std::size_t npos = std::string::npos;

std::size_t findSection(const std::vector<std::string>& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line l = classify(lines[i]);
        if (l.kind == Kind::Section && sameName(l.name, section))
            return i;
    }
    return npos;
}

std::string errnoText(const std::string& what, const std::string& path, int err)
{
    return what + " " + path + ": " + std::strerror(err);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool inGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(int(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) !=
           groups.begin() + std::max(n, 0);
}

// Where a link leads, a save writes only into the user's own file (or, for a file not made
// yet, into a folder of the user's): root following a planted link would otherwise append
// to another user's file and make it root's.
bool linkLeadsToOwn(const std::string& path, const std::string& target, std::string* error)
{
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && ::stat(folderOf(target).c_str(), &st) != 0)
        return true; // nothing there to harm; the save itself reports the missing folder
    if (st.st_uid == ::geteuid())
        return true;
    if (error)
        *error = "will not write " + path + ": it links to " + (exists ? "a file" : "a folder") +
                 " of another user (" + target + ")";
    return false;
}

// The file a save replaces: a symbolic link is followed to the file it names (which may not
// exist yet), so the link stays a link.
bool saveTarget(const std::string& path, std::string& target, std::string* error)
{
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return hop == 0 || linkLeadsToOwn(path, target, error);
        std::string link(4096, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0 || std::size_t(n) >= link.size()) {
            if (error)
                *error = errnoText("cannot follow the link", path, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(std::size_t(n));
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    if (error)
        *error = errnoText("cannot follow the link", path, ELOOP);
    return false;
}

// "<name>.tmp-<pid>-<counter>", the names replaceFile() gives its temporary files.
bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    const std::string_view tag = ".tmp-";
    if (entry.size() <= name.size() + tag.size() || entry.substr(0, name.size()) != name ||
        entry.substr(name.size(), tag.size()) != tag)
        return false;
    const std::string_view rest = entry.substr(name.size() + tag.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size())
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9'))
            return false;
    return true;
}

// A save holds a lock on its temporary file until the rename; a temporary file whose lock
// is free was left by a save that died. Those of this settings file go, nothing else:
// not another program's, not one that a running save is writing.
void removeStaleTemporaries(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string name = baseName(target);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryOf(e->d_name, name))
            continue;
        const std::string tmp = folder + "/" + e->d_name;
        const int fd = ::open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {
        }, now{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(tmp.c_str(), &now) == 0 &&
            now.st_ino == held.st_ino && now.st_dev == held.st_dev)
            ::unlink(tmp.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

// An existing file is replaced only where it could be written in place: a file without
// any write permission is read-only also for root, as on the system the files come from.
bool mayReplace(const std::string& target, const struct stat& old, std::string* error)
{
    // The new file must keep the old one's owner and group, which only root can give
    // away. So a file of another user is not replaced; in a sticky folder (mode 1777)
    // the rename would fail as well.
    if (::geteuid() != 0 && (old.st_uid != ::geteuid() || !inGroup(old.st_gid))) {
        if (error) {
            struct stat dir {};
            const bool sticky = ::stat(folderOf(target).c_str(), &dir) == 0 &&
                                (dir.st_mode & S_ISVTX) && dir.st_uid != ::geteuid();
            *error = "cannot write " + target + ": " +
                     (old.st_uid != ::geteuid() ? "the file belongs to another user"
                                                : "the file belongs to a group of another user") +
                     (sticky ? " in a folder where only owners replace files" : "");
        }
        return false;
    }
    int err = 0;
    if ((old.st_mode & 0222) == 0) {
        err = EACCES;
    } else {
        const int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            err = errno;
        else
            ::close(probe);
    }
    if (err == 0)
        return true;
    if (error)
        *error = errnoText("cannot write", target, err) +
                 ((old.st_mode & 0222) == 0 ? " (the file is read-only)" : "");
    return false;
}

// Temporary file beside the target, fsync, rename: a reader sees the old or the new file,
// never a torn one.
bool replaceFile(const std::string& target, const std::string& content, std::string* error)
{
    static std::atomic<unsigned> counter{0};
    struct stat old {};
    const bool haveOld = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (haveOld && !mayReplace(target, old, error))
        return false;

    std::string tmp;
    int fd = -1;
    int err = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 lets the umask decide for a new file, as any other created file.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err != EEXIST)
                break;
            continue;
        }
        // Another save's clean-up may have taken the file between open and lock: a new name.
        struct stat st {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            err = EEXIST;
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        if (error)
            *error = errnoText("cannot create a temporary file for", target, err);
        return false;
    }
    auto fail = [&](const char* what, int e) {
        ::unlink(tmp.c_str()); // while the lock is still held
        ::close(fd);
        if (error)
            *error = errnoText(what, target, e);
        return false;
    };
    // Keep the owner (root saving a user's file), then a deliberately narrowed mode: a
    // chown clears the set-id bits.
    if (haveOld && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return fail("cannot keep the owner and group of", errno);
    if (haveOld)
        (void)::fchmod(fd, old.st_mode & 07777);

    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write", errno);
        }
        p += n;
        left -= std::size_t(n);
    }
    if (::fsync(fd) != 0)
        return fail("cannot write", errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail("cannot replace", errno);
    ::close(fd); // the data is on disc since the fsync; this only drops the lock

    // Make the rename itself durable; some file systems refuse fsync on a folder, and the
    // file is already in place then, so this stays best effort.
    const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void appendUtf8(std::string& out, std::uint32_t u)
{
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | (u >> 18));
        out += char(0x80 | ((u >> 12) & 0x3F));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// What Windows editors save as "Unicode": UTF-16 behind its byte-order mark, which the
// profile functions read as text. It becomes UTF-8; a broken unit becomes U+FFFD.
bool utf16ToUtf8(std::string& data)
{
    const bool little = data.compare(0, 2, "\xFF\xFE") == 0;
    if (!little && data.compare(0, 2, "\xFE\xFF") != 0)
        return false;
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(data[i]),
                   b = static_cast<unsigned char>(data[i + 1]);
        return little ? (std::uint32_t(b) << 8 | a) : (std::uint32_t(a) << 8 | b);
    };
    std::string out;
    out.reserve(data.size());
    std::size_t i = 2;
    for (; i + 1 < data.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < data.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    if (i < data.size())
        appendUtf8(out, 0xFFFD);
    data = std::move(out);
    return true;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::load(std::string* error) const
{
    lines_.clear();
    crlf_ = false;
    bom_ = false;
    loaded_ = false;

    // Only a regular file is a settings file; a FIFO, a folder or a device is refused
    // rather than waited on, read endlessly or replaced by a write.
    std::string data, why;
    int err = 0;
    if (!readRegularFile(path_, data, &why, &err)) {
        if (err == ENOENT || err == ENOTDIR) { // no file yet: all defaults
            loaded_ = true;
            return true;
        }
        if (error)
            *error = "cannot read " + path_ + ": " + why;
        return false;
    }

    // Windows editors put a byte-order mark in front of a UTF-8 file; it is no part of the
    // first line, and a save puts it back.
    if (std::string_view(data).substr(0, kBom.size()) == kBom) {
        bom_ = true;
        data.erase(0, kBom.size());
    } else {
        utf16ToUtf8(data);
    }
    const auto firstEnd = data.find('\n');
    crlf_ = firstEnd != std::string::npos && firstEnd > 0 && data[firstEnd - 1] == '\r';
    std::size_t start = 0;
    while (start < data.size()) {
        auto end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        lines_.emplace_back(data, start, end - start);
        start = end + 1;
    }
    loaded_ = true;
    return true;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const
{
    load();
    if (key.empty())
        return std::string(def);
    const std::size_t sec = findSection(lines_, section);
    if (sec == npos)
        return std::string(def);
    for (std::size_t i = sec + 1; i < lines_.size(); ++i) {
        const Line l = classify(lines_[i]);
        if (l.kind == Kind::Section)
            break;
        if (l.kind != Kind::Key || !sameName(l.name, key))
            continue;
        std::string_view v = l.value;
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        if (v.size() > kMaxValue)
            v = v.substr(0, kMaxValue);
        return std::string(v);
    }
    return std::string(def);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const
{
    return profileInteger(readString(section, key, {}), def);
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value,
                          std::string* error)
{
    return writeStrings({{section, key, value}}, error);
}

namespace {

bool storable(const IniFile::Entry& e)
{
    const std::string_view key = e.key, section = e.section;
    // A line break would split the entry and could forge other keys or sections.
    return !(key.empty() || trim(key) != key || key.find('=') != std::string_view::npos ||
             key.front() == '[' || key.front() == ';' || hasLineBreak(key) ||
             section.find(']') != std::string_view::npos || trim(section) != section ||
             hasLineBreak(section) || hasLineBreak(e.value));
}

// One key into the lines, as a write of that key alone puts it there.
void apply(std::vector<std::string>& lines, bool crlf, const IniFile::Entry& e)
{
    const std::string cr = crlf ? "\r" : "";
    std::string entry = std::string(e.key) + "=" + std::string(e.value);

    const std::size_t sec = findSection(lines, e.section);
    if (sec == npos) {
        if (!lines.empty() && !trim(lines.back()).empty())
            lines.push_back(cr);
        lines.push_back("[" + std::string(e.section) + "]" + cr);
        lines.push_back(entry + cr);
        return;
    }
    std::size_t lastKey = sec;
    std::size_t found = npos;
    for (std::size_t i = sec + 1; i < lines.size(); ++i) {
        const Line l = classify(lines[i]);
        if (l.kind == Kind::Section)
            break;
        if (l.kind != Kind::Key)
            continue;
        if (sameName(l.name, e.key)) {
            found = i;
            break;
        }
        lastKey = i;
    }
    if (found != npos) {
        // Keep the key as the file spells it and the line's own ending.
        const std::string& old = lines[found];
        const bool oldCr = !old.empty() && old.back() == '\r';
        lines[found] =
            std::string(classify(old).name) + "=" + std::string(e.value) + (oldCr ? "\r" : "");
    } else {
        lines.insert(lines.begin() + std::ptrdiff_t(lastKey + 1), entry + cr);
    }
}

} // namespace

bool IniFile::writeStrings(const std::vector<Entry>& entries, std::string* error)
{
    for (const Entry& e : entries)
        if (!storable(e)) {
            if (error)
                *error = "cannot store this section, key or value in " + path_ +
                         ": it contains a line break or a reserved character";
            return false;
        }
    if (!load(error))
        return false;

    std::vector<std::string> lines = lines_;
    bool crlf = crlf_;
    for (const Entry& e : entries) {
        apply(lines, crlf, e);
        // A file read back after this key alone would take its line ends from its first
        // line, so the next key does too: the bytes are those of one write per key.
        crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';
    }

    std::string target;
    if (!saveTarget(path_, target, error))
        return false;
    if (!cleaned_) {
        removeStaleTemporaries(target);
        cleaned_ = true;
    }
    std::string content(bom_ ? kBom : std::string_view());
    for (const auto& l : lines) {
        content += l;
        content += '\n';
    }
    if (!replaceFile(target, content, error))
        return false;
    lines_ = std::move(lines);
    crlf_ = crlf;
    loaded_ = true;
    return true;
}

bool IniFile::canWrite(std::string* why) const
{
    std::string target;
    if (!saveTarget(path_, target, why))
        return false;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            if (why)
                *why = errnoText("cannot write", target, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
            return false;
        }
        if (!mayReplace(target, st, why))
            return false;
    }
    // The temporary file and the rename need the folder.
    const std::string folder = folderOf(target);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        if (why)
            *why = errnoText("cannot write in the folder", folder, errno);
        return false;
    }
    return true;
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int value,
                           std::string* error)
{
    return writeString(section, key, std::to_string(value), error);
}

int profileInteger(std::string_view text, int def)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint64_t v = 0;
        for (char c : text.substr(2)) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return def;
            v = v * 16 + std::uint64_t(d);
            if (v > 0xFFFFFFFFull)
                return def;
        }
        // Eight hex digits are a 32-bit pattern: 0xFFFFFFFF is -1.
        return static_cast<int>(static_cast<std::uint32_t>(v));
    }
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return def;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return def;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL)
            return def;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL || v < -2147483648LL)
        return def;
    return static_cast<int>(v);
}

} // namespace platform
