// The main window writes the timing profiler's report when it closes.
#include "appfixture.h"

#include "app/hslWindow.h"
#include "common/log.h"
#include "common/profiler.h"

#include <regex>

TEST_F(AppFolder, ClosingTheWindowWritesTheProfilerReport)
{
    for (bool timing : {false, true}) {
        SCOPED_TRACE(timing);
        std::remove(dir.file("tarnwick.log").c_str());
        profiler::setMode(timing);
        profiler::clear();
        profiler::calibrate(1000);
        {
            hslWindow w;
            w.close();
        }
        profiler::setMode(false);
        const std::string log = logText();
        const size_t title = log.find(" profiler report ");
        EXPECT_EQ(title != std::string::npos, timing) << log;
        if (timing) {
            EXPECT_LT(title, log.find("Exiting..."));
            // the log function is timed: "<time stamp> log   <count>,"
            EXPECT_TRUE(std::regex_search(log.substr(title), std::regex(R"(\d\d:\d\d:\d\d log +\d+,)"))) << log;
        }
    }
    profiler::clear();
}
