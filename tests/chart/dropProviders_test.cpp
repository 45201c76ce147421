// The chart controller drops real database providers: each is closed and its
// driver destroyed.
#include "chart/chartArea.h"

#include "common/settings.h"
#include "kpi/dpDB.h"
#include "testutil.h"

#include <gtest/gtest.h>

TEST(chartProviders, droppingDatabaseProvidersDestroysTheirDriver)
{
    TempDir dir;
    ScopedCwd cwd(dir.path()); // the log goes here
    cfgReplace({});
    cfgSet("noAccessWarning", true);
    HostLists lists;
    chartArea area(lists);
    connConfig c;
    c.dbi = "SLT";
    c.host = dir.file("history.db");
    auto* dp = new dpDB(c);
    area.appendDP(dp);

    area.cleanDPs();
    EXPECT_TRUE(area.ndp.empty());
    const std::string log = readFile(dir.file("tarnwick.log"));
    const size_t closed = log.find("closing dataprovider connection");
    const size_t destroyed = log.find("DBI Destroy call...");
    ASSERT_NE(closed, std::string::npos) << log;
    ASSERT_NE(destroyed, std::string::npos) << log;
    EXPECT_LT(closed, destroyed);
    cfgReplace({});
}
