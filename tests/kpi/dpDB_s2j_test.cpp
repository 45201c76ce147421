// The database provider charting through the ABAP proxy driver and s2jsim.
#include "common/settings.h"
#include "db/dbi.h"
#include "kpi/dpDB.h"
#include "s2jsimServer.h"
#include "testutil.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The server is declared before the provider and so outlives it. Settings start empty, and the
// temporary current directory keeps the test apart from local files.
TEST(DpDBProxy, HostsKpisAndTimeSeriesComeThroughTheProxy)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    cfgReplace({});
    S2jsimServer server;
    dpDB dp(server.config());
    EXPECT_EQ(dp.dbProperties.sid, "HXE");
    EXPECT_EQ(dp.dbProperties.tenant, "HXE");
    const InitHostsResult r = dp.initHosts(0);
    ASSERT_GT(r.hosts.size(), 4u);
    EXPECT_FALSE(r.error.has_value());
    // The first entry of the demo history is its first host, the services follow it.
    EXPECT_TRUE(r.hosts[0].isHost());
    ASSERT_FALSE(r.hosts[1].isHost());
    EXPECT_EQ(r.hosts[1].service, "nameserver");
    EXPECT_EQ(r.hosts[1].db, "HXE");
    // The same checks run for a host (entry 0) and a service (entry 1). r is const, so the styles
    // are copied for getData().
    for (size_t i : {size_t(0), size_t(1)}) {
        EXPECT_TRUE(r.kpis[i].contains("cpu"));
        KpiList kpis{"cpu", "memory_used"};
        DataMap data;
        StyleMap styles = r.styles[i];
        dp.getData(r.hosts[i], FromTo{"-4", ""}, kpis, data, styles, nullptr);
        const TimeArray* t = data.time("time");
        ASSERT_TRUE(t);
        EXPECT_GT(t->size(), 1000u); // 10-second samples over 4 hours
        EXPECT_TRUE(std::is_sorted(t->begin(), t->end()));
        EXPECT_NEAR(t->back(), double(QDateTime::currentSecsSinceEpoch()), 120);
        ASSERT_TRUE(data.values("memory_used"));
        EXPECT_EQ(data.values("memory_used")->size(), t->size());
        EXPECT_GT(*std::max_element(data.values("memory_used")->begin(), data.values("memory_used")->end()), 0);
    }
    const auto sent = server.requests();
    // The last request belongs to the service pass. On this route the parameters arrive as quoted
    // literals in the statement text, '30001' and '4', where the direct connection sends question
    // marks and binds the values.
    EXPECT_NE(sent.back().find("where host = 'hana01' and port = '30001' and time > add_seconds(now(), -3600 * '4')"),
              std::string::npos)
        << sent.back();
    dp.close();
    dp.destroyDbi();
}

} // namespace
