// A console on the ABAP proxy: it needs the chart's connection, runs its
// statements through the same socket, and the chart is refused while a console
// statement runs there.
#include "consoleTestUtil.h"
#include "s2jsimServer.h"

#include "chart/indicator.h"
#include "common/settings.h"
#include "db/dbi.h"
#include "db/dbi_s2j.h"
#include "kpi/dpDB.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyConsole, SharesTheChartConnectionAndTheChartWaitsItsTurn)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    cfgReplace({});
    S2jsimServer server({"--static", "--slow-on", "slow_here", "--delay", "1500"});
    ::dbi("S2J").dbinterface->destroy(); // no chart connection yet
    try {
        sqlConsole c(nullptr, server.config(), "proxy");
        ADD_FAILURE() << "a console opened without a chart connection";
    } catch (const dbException& e) {
        EXPECT_EQ(e.text(), "Chart not connected, cannot open console.");
    }

    dpDB chart(server.config());
    InitHostsResult hosts = chart.initHosts(0);
    ASSERT_FALSE(hosts.hosts.empty());
    indicator ind;
    sqlConsole c(nullptr, server.config(), "proxy");
    c.indicator = &ind;
    pressIn(c, "select 'slow_here' v, 1 n from dummy");
    // The worker has the statement on the socket.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s2j::lock.load(); }, 5000));
    KpiList kpis{"cpu"};
    DataMap data;
    try {
        chart.getData(hosts.hosts[0], FromTo{"-1", ""}, kpis, data, hosts.styles[0], nullptr);
        ADD_FAILURE() << "the chart ran while the console's statement was on the socket";
    } catch (const dbException& e) {
        EXPECT_EQ(e.text(), "Proxy is locked: wait for the other query to finish first.");
    }
    ASSERT_TRUE(settle(c));
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(cell(c, 0, 0, 0), "slow_here");
    EXPECT_EQ(cell(c, 0, 0, 1), "1");

    // The chart's statement was refused before it was sent: the proxy got the
    // console's statement whole, and the next statements each in turn.
    const auto sent = server.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "select 'slow_here' v, 1 n from dummy");
    pressIn(c, "select host from m_load_history_host group by host order by host");
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(cell(c, 0, 0, 0), "hana01");

    // the proxy has no plans: nothing is sent
    const size_t requests = server.requests().size();
    c.explainPlan("select host from m_load_history_host");
    EXPECT_TRUE(paneText(c).endsWith("Explain plan is not supported for this connection")) << paneText(c).toStdString();
    EXPECT_EQ(server.requests().size(), requests);
    c.close(false);
    chart.destroyDbi();
}

} // namespace
