#pragma once
// The timing profiler. Functions and stretches of work are marked with
// PROFILE_FUNCTION / PROFILE_SCOPE; with useProfiler set every call and scope adds
// its count and duration to a process-wide table that report() writes to the log
// when the main window closes. Otherwise the dummy is in place: the mark is one
// test of a flag set once at start.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace profiler {

// True with the timing profiler; set once by init() before other threads start.
extern bool active;

// Decides the mode from useProfiler in config.yaml of the program's folder (read
// here, before the settings exist) and logs "Init profiler" or "Dummy profiler".
void init();
// Switches the mode directly (tests and benchmarks).
void setMode(bool timing);
// Measures the overhead of a timed call over n calls (at start-up).
void calibrate(long n = 1000000);
// The report exists only with the timing profiler.
bool hasReport();
// Writes the report to the log (nothing with the dummy).
void report();
// The report's lines (calibration entry taken out of the table).
std::vector<std::string> reportLines();
// 999 -> "999", 1500 -> "1.5K", 2000000 -> "2.0M".
std::string humanize(long long value);

struct Entry {
    long long count = 0;
    double seconds = 0;
};
// A copy of the table, largest total first.
std::vector<std::pair<std::string, Entry>> entries();
void clear();

// The scope stack of the calling thread: open pushes, close pops and adds.
void open(const char* name);
void close();

class Scope {
public:
    explicit Scope(const char* name) : on_(active)
    {
        if (on_)
            open(name);
    }
    ~Scope()
    {
        if (on_)
            close();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const bool on_;
};

} // namespace profiler

#define PROFILE_CONCAT2(a, b) a##b
#define PROFILE_CONCAT(a, b) PROFILE_CONCAT2(a, b)
// A named stretch of work up to the end of the enclosing block.
#define PROFILE_SCOPE(name) const ::profiler::Scope PROFILE_CONCAT(profileScope_, __LINE__)(name)
// The whole function, under its qualified name ("class.function").
#define PROFILE_FUNCTION(name) PROFILE_SCOPE(name)

// Ad-hoc laps inside one operation.
class lapTimer {
public:
    // Empties the list and records the start.
    void timerStart();
    // Records a lap; the default description is "t" and the number of entries so far.
    void timeLap(const char* description = nullptr);
    // One text per lap: description, ":", seconds since the previous entry (3 decimals).
    std::vector<std::string> timePrint() const;

private:
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> laps_;
};
