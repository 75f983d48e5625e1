/*
 * Makes the input that the benchmarks feed to the terminal and reads from /proc what the process
 * costs. The image depends only on its size and a message only on its number and messageKind, so
 * runs can be repeated with the same data. The /proc readers load a whole file as text and pick
 * numbers out of it; a file that cannot be read comes back empty and counts as zero.
 */
#include "BenchCommon.h"

#include "D_Main.h"
#include "Style.h"
#include "Support.h"

#include <QTest>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bench {

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Callers begin the key with a newline to tie it to the start of a line, because
// "voluntary_ctxt_switches:" is also the tail of the nonvoluntary name.
long long field(const std::string& status, const char* key)
{
    const auto at = status.find(key);
    if (at == std::string::npos)
        return 0;
    return std::atoll(status.c_str() + at + std::strlen(key));
}

std::string hexRecord(int type, unsigned offset, const unsigned char* data, int n)
{
    char buf[600];
    int len = std::snprintf(buf, sizeof buf, ":%02X%04X%02X", n, offset & 0xFFFF, type);
    // The checksum brings the sum of all record bytes to 0 modulo 256. For the address record of
    // 0x10000 the bytes 02 00 00 04 00 01 add up to 7, so F9 ends the line.
    unsigned sum = unsigned(n) + (offset >> 8 & 0xFF) + (offset & 0xFF) + unsigned(type);
    for (int i = 0; i < n; ++i) {
        len += std::snprintf(buf + len, sizeof buf - std::size_t(len), "%02X", data[i]);
        sum += data[i];
    }
    std::snprintf(buf + len, sizeof buf - std::size_t(len), "%02X\r\n",
                  (0x100 - (sum & 0xFF)) & 0xFF);
    return buf;
}

} // namespace

bool writeHexImage(const std::string& path, long long bytes)
{
    std::ofstream out(path, std::ios::binary);
    unsigned x = 0x2545F491;
    unsigned char rec[16];
    // A size that is no multiple of 16 is rounded up to a whole record. 128 KiB gives 8192 data
    // records, 2 address records and the end record, 8195 lines.
    for (long long at = 0; at < bytes; at += 16) {
        if (at % 0x10000 == 0) {
            const unsigned char ela[2] = {static_cast<unsigned char>(at >> 24),
                                          static_cast<unsigned char>(at >> 16)};
            out << hexRecord(4, 0, ela, 2);
        }
        for (auto& b : rec) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<unsigned char>(x >> 24);
        }
        out << hexRecord(0, unsigned(at), rec, 16);
    }
    out << ":00000001FF\r\n";
    return bool(out);
}

std::vector<ThreadStat> threadStats()
{
    std::vector<ThreadStat> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        ThreadStat t;
        t.tid = std::atoi(e->d_name);
        t.name = slurp(base + "/comm");
        while (!t.name.empty() && t.name.back() == '\n')
            t.name.pop_back();
        const std::string st = slurp(base + "/status");
        t.switches =
            field(st, "\nvoluntary_ctxt_switches:") + field(st, "\nnonvoluntary_ctxt_switches:");
        t.runNs = std::atoll(slurp(base + "/schedstat").c_str());
        out.push_back(t);
    }
    ::closedir(d);
    return out;
}

std::string selfDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string p(buf, std::size_t(n));
    return p.substr(0, p.rfind('/'));
}

long long rssKb() { return field(slurp("/proc/self/status"), "\nVmRSS:"); }

int messageKind = -1;

std::string message(long long seq)
{
    char body[40];
    const unsigned id = unsigned(seq * 2654435761ull) & 0xFFFFu;
    switch (messageKind >= 0 ? messageKind : seq % 3) {
    case 0: std::snprintf(body, sizeof body, "OUT:%02d 0x0412%04X", int(seq % 16) + 1, id); break;
    case 1: std::snprintf(body, sizeof body, "OUTPORT:%04X", 1u << (seq % 16)); break;
    default:
        std::snprintf(body, sizeof body, "RX 0412%04X RPS 30 dBm-%02d", id, int(40 + seq % 50));
        break;
    }
    char text[64];
    // 29 padded characters, a space, "#" and 7 digits make the 38; the modulo keeps the number
    // from growing past its 7 digits.
    std::snprintf(text, sizeof text, "%-29s #%07lld", body, seq % 10000000);
    return text;
}

bool showWindows()
{
    platform::applySlateClassico();
    platform::limitPaintThreads();
    fx::createWindows();
    frmMain->show();
    return QTest::qWaitForWindowExposed(frmMain, 10000);
}

} // namespace bench
