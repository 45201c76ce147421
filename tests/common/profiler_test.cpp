// The timing profiler and its dummy, the report's layout and the lap timer.
#include "testutil.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

// The scope ends by stack unwinding and not by a return, which is the case the failure test
// counts.
int timedThrower()
{
    PROFILE_FUNCTION("test.timedThrower");
    throw std::runtime_error("inside the scope");
}

// Mode and entries of the profiler are global. Entries are cleared on the way in and out, and
// timing is switched off at the end so that later tests in the same process are not timed.
class ProfilerTest : public ::testing::Test {
protected:
    ProfilerTest() : cwd_(dir.path())
    {
        setProgramFolder(dir.path());
        profiler::clear();
    }
    ~ProfilerTest() override
    {
        profiler::setMode(false);
        profiler::clear();
        setProgramFolder("");
    }
    std::string logText() const { return readFile(dir.file("tarnwick.log")); }
    // Declared before cwd_: members are built in this order and destroyed in reverse, so the path
    // exists when cwd_ needs it and the folder outlives cwd_.
    TempDir dir;

private:
    ScopedCwd cwd_;
};

} // namespace

TEST_F(ProfilerTest, ModeComesFromConfigFileBeforeTheSettings)
{
    const struct {
        const char* config; // nullptr: no file
        bool timing;
        const char* line;
    } rows[] = {
        {"useProfiler: true\n", true, "Init profiler"},
        {"useProfiler: false\n", false, "Dummy profiler"},
        {"loglevel: 3\n", false, "Dummy profiler"},
        {"useProfiler: [unclosed\n", false, "cannot load config, profiler not to be used"},
        {nullptr, false, "cannot load config, profiler not to be used"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.config ? r.config : "no file");
        // Both files of the row before must go: an old config would hide the "no file" case, and
        // an old log line could satisfy the search below.
        std::remove(dir.file("config.yaml").c_str());
        std::remove(dir.file("tarnwick.log").c_str());
        if (r.config)
            dir.write("config.yaml", r.config);
        // Called without loadConfig: init has to read the file itself, as it runs before the
        // settings are loaded.
        profiler::init();
        EXPECT_EQ(profiler::active, r.timing);
        EXPECT_EQ(profiler::hasReport(), r.timing);
        EXPECT_NE(logText().find(r.line), std::string::npos) << logText();
    }
    // screen mode writes nothing into the file
    std::remove(dir.file("tarnwick.log").c_str());
    // The log mode must be taken from the file as well, or this message would still go to the log
    // file.
    dir.write("config.yaml", "logmode: screen\n");
    testing::internal::CaptureStdout();
    profiler::init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[l] Dummy profiler\n");
    EXPECT_EQ(logText(), "");
}

TEST_F(ProfilerTest, FailureInsideScopeReachesCallerAndStillCounts)
{
    // Four calls in all, but the first two run under the dummy, so a count of 2 is expected below.
    for (bool timing : {false, true}) {
        SCOPED_TRACE(timing);
        profiler::setMode(timing);
        EXPECT_THROW(timedThrower(), std::runtime_error);
        EXPECT_THROW(timedThrower(), std::runtime_error);
    }
    const auto e = profiler::entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].first, "test.timedThrower");
    EXPECT_EQ(e[0].second.count, 2); // only the timing profiler's calls
    // after the failures the scope stack is balanced: a new scope counts under its own name
    { PROFILE_SCOPE("after"); }
    EXPECT_EQ(profiler::entries().size(), 2u);
}

TEST_F(ProfilerTest, ThreadsKeepTheirOwnScopeStacks)
{
    profiler::setMode(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Both scopes end with the loop body, the inner one first, since locals are
                // destroyed in reverse order.
                PROFILE_SCOPE(t % 2 ? "odd outer" : "even outer");
                PROFILE_SCOPE("inner");
            }
        });
    for (auto& th : threads)
        th.join();
    // Copied into a sorted map, so the order of the entries does not matter. Two threads of 2000
    // rounds each give 4000 per outer name, and all four give 8000 for "inner".
    std::map<std::string, long long> counts;
    for (const auto& [name, e] : profiler::entries())
        counts[name] = e.count;
    EXPECT_EQ(counts, (std::map<std::string, long long>{{"even outer", 4000}, {"inner", 8000}, {"odd outer", 4000}}));
}

TEST_F(ProfilerTest, ReportLayout)
{
    profiler::setMode(true);
    for (int i = 0; i < 3; ++i) {
        PROFILE_SCOPE("x");
    }
    std::vector<std::string> lines = profiler::reportLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "no calibration stats available");
    // 14 dashes, 17 characters of title and 15 dashes make up the 46 columns.
    EXPECT_EQ(lines[1], std::string(14, '-') + " profiler report " + std::string(15, '-'));
    EXPECT_EQ(lines[1].size(), 46u);
    EXPECT_EQ(lines[2], "Function  N,    Total, s             AVG    Profiler");
    EXPECT_EQ(lines[3].substr(0, 6), "x   3,");
    EXPECT_EQ(lines[3].size(), 46u);
    // The last 12 columns hold the profiler's own share, which is zero without a calibration.
    EXPECT_EQ(lines[3].substr(34), "    0.000000");
    EXPECT_EQ(lines[4], std::string(46, '-'));

    // with calibration: the overhead per call goes into the totals and the summary
    profiler::clear();
    // Comes after clear, which would otherwise wipe the "x" entry too late and with it the log
    // entry made here.
    profiler::calibrate(1000);
    // More than 1000 rounds, so the count is printed in its short form, 1.5K.
    for (int i = 0; i < 1500; ++i) {
        PROFILE_SCOPE("many");
    }
    { PROFILE_SCOPE("once"); }
    lines = profiler::reportLines();
    // entries: "many", "once" and "log" (the calibration's own log line is timed too)
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0].size(), lines[9].size());
    // The width follows the longest name and count, each with one more column: "many" and "1.5K"
    // give 5 + 5 + 42, where "x" and "3" above gave 2 + 2 + 42 = 46.
    EXPECT_EQ(lines[0].size(), 5u + 5u + 42u);
    const std::vector<std::string> body(lines.begin() + 2, lines.begin() + 5);
    // Counts rows by their beginning, so the order of the three entries is left open.
    const auto starting = [&body](const std::string& head) {
        return std::count_if(body.begin(), body.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    };
    EXPECT_EQ(starting("many   1.5K,"), 1);
    EXPECT_EQ(starting("once      1,"), 1);
    EXPECT_EQ(starting("log       1,"), 1);
    EXPECT_EQ(lines[5], "-");
    // 1500 + 1 + 1 = 1502 calls, shortened here and written in full in the line about the profiler
    // itself.
    EXPECT_EQ(lines[6].substr(0, 12), "Total  1.5K,");
    EXPECT_EQ(lines[6].substr(lines[6].size() - 3), " s.");
    EXPECT_EQ(lines[7], "Total duration normally exceeds sum of entries due to nested calls.");
    EXPECT_EQ(lines[8].substr(0, 17), "Profiler itself: ");
    EXPECT_NE(lines[8].find(" sec. Executions: 1502."), std::string::npos);
    // the calibration entry is gone, the rest stays
    EXPECT_EQ(profiler::entries().size(), 3u);
}

TEST_F(ProfilerTest, DummyRecordsNothing)
{
    profiler::setMode(false);
    // Under the dummy, calibration must leave neither an entry nor a log line.
    profiler::calibrate(1000);
    { PROFILE_SCOPE("x"); }
    EXPECT_TRUE(profiler::entries().empty());
    profiler::report();
    EXPECT_EQ(logText(), "");
}

TEST_F(ProfilerTest, Humanize)
{
    // From 1000 up one decimal is shown. B is the largest unit, so 7.5e12 stays 7500.0B.
    const std::pair<long long, const char*> rows[] = {{0, "0"},        {999, "999"},       {1000, "1.0K"},
                                                      {1500, "1.5K"},  {999949, "999.9K"}, {2000000, "2.0M"},
                                                      {3.2e9, "3.2B"}, {7.5e12, "7500.0B"}};
    for (const auto& [v, text] : rows)
        EXPECT_EQ(profiler::humanize(v), text) << v;
}

TEST_F(ProfilerTest, LapTimer)
{
    lapTimer t;
    t.timerStart();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.timeLap("fetch");
    t.timeLap();
    const std::vector<std::string> laps = t.timePrint();
    ASSERT_EQ(laps.size(), 2u);
    EXPECT_EQ(laps[0].substr(0, 6), "fetch:");
    // Slightly below the 30 ms slept, to leave room for rounding to three decimals.
    EXPECT_GE(std::stod(laps[0].substr(6)), 0.029);
    // "fetch:" has 6 characters and a time such as 0.030 has 5.
    EXPECT_EQ(laps[0].size(), 11u); // three decimals
    // A lap without a name is called after its position, here the second.
    EXPECT_EQ(laps[1].substr(0, 3), "t2:");
    // A new start drops the earlier laps.
    t.timerStart();
    EXPECT_TRUE(t.timePrint().empty());
}
