#pragma once
// What the terminal's benchmarks share: clocks, the process's own CPU time and wakeups,
// resident memory, the board traffic they feed, and the report lines bench.sh tabulates.
//
// Report lines on standard output, tab-separated:
//   RESULT <bench> <figure> <value> <target> <met|NOT met|info>
// The value starts with its number and unit ("1.5 %", "0.60/s (12 in 20 s)"), which
// bench.sh takes for its JSON.
//   NOTE   <bench> <text>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace bench {

inline long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline double ms(long long ns) { return double(ns) / 1e6; }

// The whole process, every thread, also those that have ended: the terminal's own cost
// as long as the traffic comes from another process.
struct Usage {
    long long cpuNs = 0;
    long long voluntary = 0;
    long long involuntary = 0;
    long long switches() const { return voluntary + involuntary; }
};

inline Usage usage()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    Usage u;
    u.cpuNs = (static_cast<long long>(r.ru_utime.tv_sec) + r.ru_stime.tv_sec) * 1000000000LL +
              (static_cast<long long>(r.ru_utime.tv_usec) + r.ru_stime.tv_usec) * 1000LL;
    u.voluntary = r.ru_nvcsw;
    u.involuntary = r.ru_nivcsw;
    return u;
}

inline Usage operator-(const Usage& a, const Usage& b)
{
    return {a.cpuNs - b.cpuNs, a.voluntary - b.voluntary, a.involuntary - b.involuntary};
}

// One live thread as /proc shows it, for naming who wakes up.
struct ThreadStat {
    int tid = 0;
    std::string name;
    long long switches = 0; // voluntary + nonvoluntary
    long long runNs = 0;    // schedstat
};
std::vector<ThreadStat> threadStats();

long long rssKb();

// The folder of the running benchmark, where the programs it starts were built.
std::string selfDir();

inline QString num(double v, int decimals) { return QString::number(v, 'f', decimals); }

// The four windows as the program creates them, in its look, the main window shown and
// exposed.
bool showWindows();

// A board message of exactly 38 characters (40 bytes with CR LF on the line), from a
// mix of registration reports, output states and plain text; the sequence number at
// its end lets the log be checked message by message.
std::string message(long long seq);
// For diagnosis, one kind only: 0 registrations, 1 output states, 2 plain text; -1 mixes.
extern int messageKind;
inline std::string line(long long seq) { return message(seq) + "\r\n"; }
constexpr int kLineBytes = 40;

// The main log clears itself when it holds more than 5000 lines before an append.
inline long long loggedAfter(long long messages)
{
    return messages <= 0 ? 0 : (messages - 1) % 5001 + 1;
}

// `bytes` of code-like data in 16-byte records from address 0, as Intel HEX with CR LF
// line ends and an end-of-file record.
bool writeHexImage(const std::string& path, long long bytes);

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void result(const char* benchName, const QString& figure, const QString& value,
                   const QString& target, const char* status)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\t%s\n", benchName, qPrintable(figure), qPrintable(value),
                qPrintable(target), status);
    std::fflush(stdout);
}

inline void result(const char* benchName, const QString& figure, const QString& value,
                   const QString& target, bool within)
{
    result(benchName, figure, value, target, within ? "met" : "NOT met");
}

inline void note(const char* benchName, const QString& text)
{
    std::printf("NOTE\t%s\t%s\n", benchName, qPrintable(text));
    std::fflush(stdout);
}

} // namespace bench
