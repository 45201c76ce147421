/*
 * Adds up call counts and elapsed time per name and turns them into a text report; lapTimer
 * separately times consecutive steps. open() and close() work on stacks private to each thread,
 * and close() adds the elapsed time to a table shared by all threads under g_mutex. calibrate()
 * stores the cost of the timing itself in that table under a reserved name, which reportLines()
 * takes out and uses for its overhead figures. Since log() is itself profiled, it must not be
 * called while g_mutex is held.
 */
#include "profiler.h"

#include "log.h"
#include "settings.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>

namespace profiler {

bool active = false;

namespace {

using Clock = std::chrono::steady_clock;

// Reserved table name of the calibration: no function or scope is named with a blank inside brackets.
constexpr const char* kCalibration = "<profiler calibration>";

std::mutex g_mutex;
// The transparent comparison lets add() look up a string_view, so a std::string is built just for
// a name's first entry.
std::map<std::string, Entry, std::less<>> g_table;

// Parallel stacks: the same index in both belongs to one open measurement, so they must be pushed
// and popped together. The name pointers are kept uncopied and must stay valid until close().
thread_local std::vector<const char*> t_names;
thread_local std::vector<Clock::time_point> t_starts;

std::string stamp()
{
    char buf[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S ", &tm);
    return buf;
}

// The profiler's own lines, written before the log is set up.
void earlyLog(const std::string& message, const std::string& logmode)
{
    if (logmode != "screen")
        std::ofstream(logFilePath(), std::ios::app) << stamp() << message << '\n';
    if (logmode == "screen" || logmode == "duplicate")
        std::cout << "[l] " << message << std::endl;
}

void add(std::string_view name, double seconds)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_table.find(name);
    if (it == g_table.end())
        it = g_table.emplace(std::string(name), Entry{}).first;
    ++it->second.count;
    it->second.seconds += seconds;
}

// Baseline for calibrate(). noinline and the empty asm statement keep the compiler from dropping
// the call, so it differs from timedEmptyCall() just by the profiling.
__attribute__((noinline)) void emptyCall()
{
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void timedEmptyCall()
{
    PROFILE_FUNCTION(kCalibration);
    asm volatile("" ::: "memory");
}

std::string fixed(double v, int decimals)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
}

std::string general(double v)
{
    std::ostringstream s;
    s << std::setprecision(6) << v;
    return s.str();
}

// Pads but does not cut, so a text longer than its column pushes the rest of the row to the right.
std::string left(const std::string& s, size_t w)
{
    return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

std::string right(const std::string& s, size_t w)
{
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

} // namespace

// Reads config.yaml directly and ends with a mode set even when loading fails; a missing
// useProfiler means no timing.
void init()
{
    bool timing = false;
    std::string logmode;
    try {
        const YAML::Node config = YAML::LoadFile(programFolder() + "/config.yaml");
        if (config.IsMap()) {
            if (const YAML::Node m = config["logmode"]; m && m.IsScalar())
                logmode = m.Scalar();
            if (const YAML::Node u = config["useProfiler"]; u && u.IsScalar()) {
                bool on = false;
                // Texts that YAML does not read as a boolean count as on unless they are "0" or
                // empty, so 1 switches timing on and 0 leaves it off.
                timing = YAML::convert<bool>::decode(u, on) ? on : (u.Scalar() != "0" && !u.Scalar().empty());
            }
        }
    } catch (const std::exception&) {
        // Printed here as well, because earlyLog() with an empty mode writes to the file alone.
        std::cout << "cannot load config, profiler not to be used" << std::endl;
        earlyLog("cannot load config, profiler not to be used", "");
        timing = false;
    }
    setMode(timing);
    earlyLog(timing ? "Init profiler" : "Dummy profiler", logmode);
}

void setMode(bool timing)
{
    active = timing;
}

void calibrate(long n)
{
    const auto t0 = Clock::now();
    for (long i = 0; i < n; ++i)
        emptyCall();
    const auto t1 = Clock::now();
    for (long i = 0; i < n; ++i)
        timedEmptyCall();
    const auto t2 = Clock::now();
    if (!active)
        return;
    // The time of the profiled loop minus that of the plain loop, for n calls together. If the
    // loops take 0.5 s and 0.1 s, the overhead is 0.4 s.
    const double overhead = std::chrono::duration<double>((t2 - t1) - (t1 - t0)).count();
    double measured = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Entry& e = g_table[kCalibration];
        measured = e.seconds;
        // Replaces what the loop itself recorded, so that seconds divided by count gives the
        // profiler's cost per call.
        e = Entry{n, overhead};
    }
    // Called after the lock is released, because the profiled log() takes g_mutex in add() and
    // would otherwise block on it forever.
    log("calibration: overhead=" + fixed(overhead, 10) + ", measured=" + fixed(measured, 10));
}

bool hasReport()
{
    return active;
}

void open(const char* name)
{
    t_names.push_back(name);
    // The clock is read last here and first in close(), which keeps most of the bookkeeping out of
    // the measured time.
    t_starts.push_back(Clock::now());
}

void close()
{
    const auto end = Clock::now();
    // A close() without a matching open() on this thread is ignored.
    if (t_names.empty())
        return;
    const char* name = t_names.back();
    const auto start = t_starts.back();
    t_names.pop_back();
    t_starts.pop_back();
    add(name, std::chrono::duration<double>(end - start).count());
}

std::vector<std::pair<std::string, Entry>> entries()
{
    std::vector<std::pair<std::string, Entry>> out;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        out.assign(g_table.begin(), g_table.end());
    }
    // Sorted on the copy, outside the lock. The table is ordered by name and the sort is stable,
    // so entries with equal times stay in name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
    return out;
}

void clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_table.clear();
}

// Values below 1000 stay exact; larger ones get one decimal, so 1500 gives "1.5K" and 2500000
// gives "2.5M".
std::string humanize(long long value)
{
    if (value < 1000)
        return std::to_string(value);
    double v = double(value) / 1000;
    const char* suffix = "K";
    if (v >= 1000) {
        v /= 1000;
        suffix = "M";
        if (v >= 1000) {
            v /= 1000;
            suffix = "B";
        }
    }
    return fixed(v, 1) + suffix;
}

std::vector<std::string> reportLines()
{
    std::vector<std::string> lines;
    double perCall = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_table.find(std::string_view(kCalibration));
        if (it != g_table.end()) {
            if (it->second.count > 0)
                perCall = it->second.seconds / double(it->second.count);
            // Removed so that it does not appear as a row. The next report has no overhead figures
            // unless calibrate() runs again.
            g_table.erase(it);
        } else {
            lines.push_back("no calibration stats available");
        }
    }
    const auto table = entries();
    if (table.empty())
        return lines;

    size_t n = 0, c = 0;
    for (const auto& [name, e] : table) {
        n = std::max(n, name.size());
        c = std::max(c, humanize(e.count).size());
    }
    n += 1;
    c += 1;
    // 42 is the fixed part of a row: a blank, a comma and columns of 12, 16 and 12. The title
    // takes 17 characters, and an odd remainder goes to the right: w = 56 leaves 39, split into 19
    // and 20 dashes.
    const size_t w = n + c + 42;
    const size_t dashes = (w - 17) / 2;
    lines.push_back(std::string(dashes, '-') + " profiler report " + std::string(dashes + (w - 17) % 2, '-'));
    lines.push_back(left("Function", n) + " " + right("N", c) + "," + right("Total, s", 12) + right("AVG", 16) +
                    right("Profiler", 12));
    long long calls = 0;
    double total = 0;
    for (const auto& [name, e] : table) {
        // Estimated profiler cost for this row: at 0.000002 s per call, 1000 calls give 0.002 s.
        const double own = perCall * double(e.count);
        lines.push_back(left(name, n) + " " + right(humanize(e.count), c) + "," + right(fixed(e.seconds + own, 6), 12) +
                        right(e.count ? general(e.seconds / double(e.count)) : "n/a", 16) + right(fixed(own, 6), 12));
        calls += e.count;
        total += e.seconds;
    }
    if (perCall != 0) {
        lines.push_back("-");
        lines.push_back(left("Total", n) + " " + right(humanize(calls), c) + "," + right(fixed(total, 6), 12) + " s.");
        lines.push_back("Total duration normally exceeds sum of entries due to nested calls.");
        lines.push_back("Profiler itself: " + general(double(calls) * perCall) +
                        " sec. Executions: " + std::to_string(calls) + ".");
    }
    lines.push_back(std::string(w, '-'));
    return lines;
}

void report()
{
    if (!active)
        return;
    // The lines are complete before the first is logged, so the log() calls made here do not
    // change the figures being printed.
    for (const std::string& line : reportLines())
        log(line);
}

} // namespace profiler

// Must come before the first timeLap(): the entry added here is the starting point and is not
// printed.
void lapTimer::timerStart()
{
    laps_.clear();
    laps_.emplace_back(std::chrono::steady_clock::now(), std::string());
}

void lapTimer::timeLap(const char* description)
{
    // The default name uses the size before this lap is added, so the first lap after timerStart()
    // is "t1".
    laps_.emplace_back(std::chrono::steady_clock::now(),
                       description ? std::string(description) : "t" + std::to_string(laps_.size()));
}

std::vector<std::string> lapTimer::timePrint() const
{
    std::vector<std::string> out;
    // Each lap is measured from the one before, not from the start: readings at 0, 1.5 and 2.25 s
    // give "t1:1.500" and "t2:0.750".
    for (size_t i = 1; i < laps_.size(); ++i) {
        const double s = std::chrono::duration<double>(laps_[i].first - laps_[i - 1].first).count();
        std::ostringstream t;
        t << laps_[i].second << ":" << std::fixed << std::setprecision(3) << s;
        out.push_back(t.str());
    }
    return out;
}
