/*
 * Runs the sample data provider with its clock pinned to kNow, so the start time, sample count and
 * generated values can be checked as exact numbers or bounds. Tests call initHosts first and pass
 * its parallel lists on: entry i of hosts goes with entry i of kpis and styles, where 0 is the
 * host and 1 and 2 are its services. getData then fills a DataMap that is read by KPI name. The
 * last test also installs hooks outside the fixture and has to clear them again.
 */
#include "common/exceptions.h"
#include "kpi/dpDummy.h"
#include "kpi/kpiDescriptions.h"
#include "kpiTestUtil.h"

#include <gtest/gtest.h>

namespace {
// 2026-12-15 05:17:40 UTC: base time is 18 h earlier, rounded down to the hour.
const int64_t kNow = 1797657460;

// Gives each test a new provider whose clock stands still at kNow. logs is declared before dp, so
// it exists before the provider does and is destroyed after it.
struct Dummy : ::testing::Test {
    Dummy() { dp.now = [] { return kNow; }; }
    LogCapture logs;
    dpDummy dp;
};
} // namespace

TEST_F(Dummy, HostsListsAndStyles)
{
    // Only one multiple of 3600 fits the bounds below: kNow - 64800 is 1797592660, which is 1060 s
    // past the hour, so base is 1797591600.
    const int64_t base = dpDummy::baseTime(kNow);
    EXPECT_EQ(base % 3600, 0);
    EXPECT_LE(base, kNow - 64800);
    EXPECT_GT(base, kNow - 64800 - 3600);

    InitHostsResult r = dp.initHosts(2);
    ASSERT_EQ(r.hosts.size(), 3u);
    EXPECT_EQ(dp.dbProperties.dbi, "DMY");
    EXPECT_TRUE(dp.options.isEmpty());
    EXPECT_FALSE(r.error);
    const char* ports[] = {"", "30040", "30041"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.hosts[i].host, "dummy1");
        EXPECT_EQ(r.hosts[i].port, ports[i]);
        EXPECT_EQ(r.hosts[i].dpi, 2);
        EXPECT_EQ(r.hosts[i].from->toSecsSinceEpoch(), base);
        EXPECT_EQ(r.hosts[i].to->toSecsSinceEpoch(), kNow);
    }
    EXPECT_EQ(r.kpis[0], (KpiList{"cpu"}));
    EXPECT_EQ(r.kpis[1], (KpiList{"cpu", "indexserverMemUsed"}));
    const Style& hostCpu = *r.styles[0].at("cpu");
    EXPECT_EQ(hostCpu.type(), "h");
    EXPECT_EQ(hostCpu.group(), "cpu");
    EXPECT_EQ(hostCpu.desc(), "Host CPU");
    EXPECT_EQ(hostCpu.pen.style(), Qt::DashLine);
    const Style& mem = *r.styles[1].at("indexserverMemUsed");
    EXPECT_EQ(mem.group(), "mem");
    EXPECT_EQ(mem.dUnit(), "MB");
    EXPECT_EQ(mem.pen.color(), QColor("#0D0"));
    // each service entry has records of its own
    EXPECT_NE(r.styles[1].at("cpu"), r.styles[2].at("cpu"));
    EXPECT_TRUE(logs.contains("dummy data provider init()"));
}

TEST_F(Dummy, GeneratedSeries)
{
    InitHostsResult r = dp.initHosts(0);
    const int64_t base = dpDummy::baseTime(kNow);
    // From base to kNow it is 65860 s, so n is 6586: one sample every 10 s, the last at base +
    // 65850.
    const size_t n = static_cast<size_t>((kNow - base) / 10);

    DataMap hostData;
    KpiList none;
    dp.getData(r.hosts[0], {}, none, hostData, r.styles[0], nullptr);
    ASSERT_EQ(hostData.time("time")->size(), n);
    EXPECT_EQ(hostData.time("time")->front(), double(base));
    EXPECT_EQ(hostData.time("time")->at(3), double(base + 30));
    ASSERT_EQ(hostData.values("cpu")->size(), n); // always for the host
    EXPECT_EQ(hostData.values("cpu")->at(0), 50);
    // Only rounding gives 100 here; cutting off the fraction would leave 99.
    EXPECT_EQ(hostData.values("cpu")->at(157), 100); // 50 + 50 sin(1.57) = 99.99997

    DataMap calm;
    KpiList both{"cpu", "indexserverMemUsed"};
    dp.getData(r.hosts[2], {}, both, calm, r.styles[2], nullptr);
    // ASSERT leaves the test at the first value out of range, where EXPECT could report thousands.
    for (int64_t v : *calm.values("cpu")) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 60);
    }
    // The centre is 120 * 2^30 and the swing 10 * 2^30, with 1000 added as slack.
    for (int64_t v : *calm.values("indexserverMemUsed"))
        ASSERT_NEAR(double(v), 128849018880.0, 10737418240.0 + 1000);

    DataMap busy;
    dp.getData(r.hosts[1], {}, both, busy, r.styles[1], nullptr);
    for (int64_t v : *busy.values("cpu")) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 80);
    }
    EXPECT_EQ(busy.values("indexserverMemUsed")->size(), n);

    DataMap memOnly;
    KpiList mem{"indexserverMemUsed"};
    dp.getData(r.hosts[2], {}, mem, memOnly, r.styles[2], nullptr);
    // A service returns cpu only on request, unlike the host above, while time comes along
    // unasked.
    EXPECT_FALSE(memOnly.contains("cpu"));
    EXPECT_TRUE(memOnly.contains("time"));
    EXPECT_TRUE(memOnly.contains("indexserverMemUsed"));
}

TEST_F(Dummy, GanttSampleBars)
{
    InitHostsResult r = dp.initHosts(0);
    KpiList kpis{"cs-exp_st"};
    DataMap busy, other;
    dp.getData(r.hosts[1], {}, kpis, busy, r.styles[1], nullptr);
    dp.getData(r.hosts[2], {}, kpis, other, r.styles[2], nullptr);

    const double b = double(dpDummy::baseTime(kNow));
    const GanttData* g = busy.gantt("cs-exp_st");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 4u);
    const auto& one = g->at("Entity number one");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].start.toSecsSinceEpoch(), b + 28800);
    EXPECT_EQ(one[0].stop.toSecsSinceEpoch(), b + 36000);
    EXPECT_EQ(*one[0].title, "4gb");
    // This bar starts 900 s before the first one stops at b + 36000, so the two overlap and it
    // gets lane 1.
    EXPECT_EQ(one[1].start.toSecsSinceEpoch(), b + 35100);
    EXPECT_EQ(one[1].lane, 1);
    EXPECT_EQ(*one[1].title, "x gb");
    const auto& two = g->at("entitiy2");
    ASSERT_EQ(two.size(), 3u);
    // The offsets add up to 54700 s after base, so the bar stops at 59200.
    EXPECT_EQ(two[2].start.toSecsSinceEpoch(), b + 28800 + 3600 + 21600 - 1600 + 3600 - 1300);
    EXPECT_EQ(two[2].stop.toSecsSinceEpoch(), two[2].start.toSecsSinceEpoch() + 4500);
    // These two entities are reached by position, so the checks also depend on the order in which
    // the entities are kept.
    EXPECT_EQ(g->begin()[2].second[0].title->isEmpty(), true);
    EXPECT_EQ(g->begin()[3].second.size(), 3u);
    EXPECT_FALSE(one[0].gradient);

    const GanttData* o = other.gantt("cs-exp_st");
    ASSERT_EQ(o->size(), 1u);
    const GanttBar& bar = o->begin()->second.at(0);
    EXPECT_EQ(bar.desc, "select * from ExpensiveView");
    EXPECT_EQ(bar.start.toSecsSinceEpoch(), b + 33600);
    EXPECT_EQ(bar.stop.toSecsSinceEpoch(), b + 33600 + 7860);
}

TEST_F(Dummy, CustomKpiScanHook)
{
    QString shownTitle, shownText;
    // The replacement box captures shownTitle and shownText by reference, so it must be removed
    // before they go out of scope.
    setProviderMessageBox([&](QWidget*, const QString& title, const QString& text) {
        shownTitle = title;
        shownText = text;
    });
    setCustomKpiScan([](KpiList& host, KpiList& srvc, StyleTable& table) {
        KpiDefinition ok{{"name", "exp_st"}, {"type", "service"}, {"subtype", "gantt"}, {"style", "bar"}};
        table.service.set("cs-exp_st", createStyle(ok, true, QString("exp.yaml")));
        // Of these names only cs-exp_st has a style. The lists checked below lose cs-broken and
        // cs-hostbroken, while .Custom stays although it has no style either.
        srvc << ".Custom" << "cs-exp_st" << "cs-broken";
        host << "cs-hostbroken";
        // Throwing after the lists and the style are filled shows that entries added before an
        // error are kept.
        throw customKPIException("bad definition in broken.yaml");
    });
    InitHostsResult r = dp.initHosts(0);
    // Without this reset, later tests in the same process would still run both hooks.
    setCustomKpiScan(nullptr);
    setProviderMessageBox(nullptr);

    EXPECT_EQ(shownTitle, "Custom KPIs Error");
    EXPECT_EQ(shownText, "There were errors during custom KPIs load. Load of the custom KPIs STOPPED because of "
                         "that.\n\nbad definition in broken.yaml");
    EXPECT_EQ(r.kpis[0], (KpiList{"cpu"}));
    EXPECT_EQ(r.kpis[1], (KpiList{"cpu", "indexserverMemUsed", ".Custom", "cs-exp_st"}));
    EXPECT_TRUE(r.styles[2].contains("cs-exp_st"));
    EXPECT_FALSE(r.styles[0].contains("cs-exp_st"));
    EXPECT_FALSE(r.error);
}
