/*
 * Checks the scale records that the chart works out from KPI styles and raw arrays. The Lists
 * fixture keeps one HostLists in memory: a host is added first, then its time and value arrays are
 * filled under the returned index, then a scan turns them into ScaleRecords. The tests read back
 * the maxima, averages, labels and units, both as raw values and in display units. Grouped KPIs
 * share one scale across hosts, and manual ranges are laid over the automatic ones with setScale.
 */
#include "chart/scales.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

// A double, so products such as 5.4 * GiB are fractional and have to be cast to int64_t before
// they go into a KpiArray.
const double GiB = 1073741824.0;

// Goes through createStyle, so the tests work with styles built from a definition and not with
// hand-filled records. The subtype key is set only when one is given.
StylePtr style(const char* name, const char* group, const char* su = "", const char* du = "", const char* subtype = "")
{
    KpiDefinition d{{"name", name}, {"group", group}, {"sUnit", su}, {"dUnit", du}, {"style", "solid"}};
    if (*subtype)
        d["subtype"] = subtype;
    // The comparison goes through QLatin1String because == on two const char* would compare
    // addresses and not text.
    if (QLatin1String(subtype) == QLatin1String("multiline"))
        d["splitby"] = "USER";
    return createStyle(d);
}

// Chart lists with helpers to add hosts and data.
struct Lists : ::testing::Test {
    HostLists l;

    // Pushes one element to each of the three parallel lists and returns the index under which
    // ndata, nscales and hostKPIsStyles are then addressed. Hosts given the same StyleMap share
    // the StylePtr objects in it, which ManualScales relies on.
    int addHost(const QString& port, const StyleMap& styles)
    {
        HostEntry h;
        h.host = "h1";
        h.port = port;
        l.hosts.push_back(h);
        KpiList names;
        for (const auto& kv : styles)
            names << kv.first;
        l.hostKPIsList.push_back(names);
        l.hostKPIsStyles.push_back(styles);
        // Has to follow the three pushes and come before any setTime or setValues, which index
        // ndata with the new host's number.
        l.allocate(1);
        return l.size() - 1;
    }
    // Times start at 1000, so n = 3 gives 1000, 1010 and 1020 with the default step.
    void setTime(int h, int n, double step = 10)
    {
        TimeArray t(n);
        for (int i = 0; i < n; ++i)
            t[i] = 1000 + i * step;
        l.ndata[h].set("time", t);
    }
    // The length isn't compared with the time array, so a test can store a shorter one on purpose.
    void setValues(int h, const QString& kpi, KpiArray v) { l.ndata[h].set(kpi, std::move(v)); }
    const ScaleRecord& rec(int h, const QString& kpi) { return l.nscales[h].at(kpi); }
    // The window 0 to 1e12 covers every time that setTime produces here.
    void scan() { renewMaxValues(l, 0, 1e12); }
};

} // namespace

TEST(Ceiling, FullScaleValues)
{
    // The result is strictly above the input: 10 gives 20 and 100 gives 200, so a maximum never
    // touches the top of the chart. Otherwise it's the next step of the leading digit, as in 5400
    // to 6000, and anything under 5, negatives included, gives 5.
    const std::pair<int64_t, int64_t> cases[] = {{-3, 5}, {0, 5}, {4, 5}, {5, 10}, {9, 10}, {10, 20}, {99, 100},
                                                 {100, 200}, {123, 200}, {950, 1000}, {5400, 6000}};
    for (auto c : cases)
        EXPECT_EQ(ceiling(c.first), c.second) << c.first;
}

TEST_F(Lists, ScanWindowAverageAndLast)
{
    StyleMap m;
    m.set("k", style("k", "0"));
    const int h = addHost("30040", m);
    setTime(h, 10); // 1000, 1010, ... 1090
    // The 90 before the window and the 100s after it would spoil both maximum and average if the
    // window limits were ignored.
    setValues(h, "k", {90, 5, -1, 7, 3, 9, 4, 100, 100, 100});
    // window 1030..1060: maximum and average both over points 3..6
    renewMaxValues(l, 1030, 1060);
    const ScaleRecord& r = rec(h, "k");
    EXPECT_EQ(r.max, 9);
    // Integer division: 23 / 4 is 5.
    EXPECT_EQ(*r.avg, (7 + 3 + 9 + 4) / 4);
    EXPECT_EQ(*r.last_value, 4);
    // The time limits describe the whole array, not the scanned window of 1030 to 1060.
    EXPECT_EQ(*rec(h, "time").timeMin, 1000);
    EXPECT_EQ(*rec(h, "time").timeMax, 1090);
    // The label holds a tenth of the full scale, then the full scale: ceiling(9) is 10, and 10 /
    // 10 is 1.
    EXPECT_EQ(r.label, "1 / 10");

    // negative average truncates toward zero; max never below 0
    setValues(h, "k", {-1, -1, -2, -1, -1, -1, -1, -1, -1, -1});
    renewMaxValues(l, 0, 1e12);
    EXPECT_EQ(rec(h, "k").max, 0);
    // Rounding down would give -2 here, so the check tells truncation from flooring.
    EXPECT_EQ(*rec(h, "k").avg, -1); // -11 / 10
}

TEST_F(Lists, ShortSeriesAndShortArrays)
{
    StyleMap m;
    m.set("k", style("k", "0", "Byte", "MB"));
    const int h = addHost("30040", m);
    setTime(h, 1);
    setValues(h, "k", {5 * 1048576});
    scan();
    EXPECT_EQ(rec(h, "k").max, 5 * 1048576);
    // One point is enough for a maximum but not for an average, whose label is then empty, while
    // the last value shows as -1.
    EXPECT_FALSE(rec(h, "k").avg);
    EXPECT_EQ(rec(h, "k").avg_label, "");
    EXPECT_EQ(rec(h, "k").last_label, "-1");

    // a value array shorter than its time array is read up to its own end
    TempDir dir;
    // The log is written to the working folder, so the switch must come before the scan whose
    // message is read below.
    ScopedCwd cwd(dir.path());
    setTime(h, 5);
    setValues(h, "k", {1, 2, 3});
    scan();
    EXPECT_EQ(rec(h, "k").max, 3);
    EXPECT_EQ(*rec(h, "k").last_value, 3);
    EXPECT_NE(readFile(dir.file("tarnwick.log")).find("[!] I am seriously considering crash here, my anti_crash_len=3, "
                                                      "array_size=5"),
              std::string::npos);
}

TEST_F(Lists, UngroupedAndGroupedScales)
{
    StyleMap m;
    m.set("zero", style("zero", "0"));
    m.set("hundred", style("hundred", "14"));
    m.set("gb", style("gb", "11", "Byte", "GB"));
    m.set("rate", style("rate", "0", "Byte/sample", "MB/sec"));
    const int h = addHost("30040", m);
    setTime(h, 3);
    setValues(h, "zero", {0, 0, 0});
    setValues(h, "hundred", {100, 40, 40});
    setValues(h, "gb", {int64_t(5.4 * GiB), 0, int64_t(1.5 * GiB)});
    setValues(h, "rate", {0, 3 * 1048576, 0});
    scan();

    // An all-zero series still gets a scale of 5. A tenth of 5 is cut to 0 by integer division,
    // hence "0 / 5".
    EXPECT_EQ(rec(h, "zero").yScale, 5);
    EXPECT_EQ(rec(h, "zero").y_max, 5);
    EXPECT_EQ(rec(h, "zero").label, "0 / 5");
    EXPECT_EQ(rec(h, "zero").unit, "");

    EXPECT_EQ(rec(h, "hundred").yScale, 200);
    EXPECT_EQ(rec(h, "hundred").label, "20 / 200");
    EXPECT_EQ(rec(h, "hundred").max_label, "100");
    // (100 + 40 + 40) / 3 is 60.
    EXPECT_EQ(rec(h, "hundred").avg_label, "60");

    const ScaleRecord& gb = rec(h, "gb");
    EXPECT_EQ(*l.hostKPIsStyles[h].at("gb")->decimal, 2);
    // yScale is in display units and y_max in raw bytes. The 5.4 GB maximum counts as 5 for
    // ceiling, which gives 10.
    EXPECT_EQ(gb.yScale, 10);
    EXPECT_EQ(gb.y_max, 10 * GiB);
    EXPECT_EQ(gb.label, "1 / 10");
    EXPECT_EQ(gb.unit, "GB");
    EXPECT_EQ(gb.max_label, "5.40");
    EXPECT_EQ(gb.last_label, "1.50");
    EXPECT_FALSE(gb.manual);

    // per-sample, no group: 0 decimals, unit with /sec
    EXPECT_EQ(rec(h, "rate").unit, "MB/sec");
    EXPECT_EQ(rec(h, "rate").label, "0 / 5");
    // The 3 MB value is shown as 3 although the samples are 10 seconds apart, so it isn't divided
    // by the step.
    EXPECT_EQ(rec(h, "rate").max_label, "3");
}

TEST_F(Lists, GroupMaximumSpansHosts)
{
    StyleMap hostMap, srvMap;
    hostMap.set("a", style("a", "14"));
    srvMap.set("b", style("b", "14"));
    srvMap.set("c", style("c", "0"));
    const int h0 = addHost("", hostMap);
    const int h1 = addHost("30040", srvMap);
    setTime(h0, 2);
    setValues(h0, "a", {12, 3});
    setTime(h1, 2);
    setValues(h1, "b", {1, 570});
    setValues(h1, "c", {1, 2});
    scan();
    EXPECT_EQ(getGroupMax(l, "14"), 570);
    // The host's own maximum is only 12. The scale comes from 570 on the other host, which has the
    // same group, and ceiling(570) is 600.
    EXPECT_EQ(rec(h0, "a").yScale, 600);
    EXPECT_EQ(rec(h1, "b").label, "60 / 600");

    // a KPI whose style went away is dropped from the scale records
    l.hostKPIsStyles[h1].erase("c");
    alignScales(l);
    EXPECT_FALSE(l.nscales[h1].contains("c"));
}

TEST_F(Lists, ManualScales)
{
    // two service hosts of one provider share their style records
    StyleMap m;
    m.set("mem", style("mem", "0", "Byte", "GB"));
    m.set("g1", style("g1", "14"));
    m.set("cpu", style("cpu", "cpu", "%", "%"));
    const int a = addHost("30040", m);
    const int b = addHost("30041", m);
    for (int h : {a, b}) {
        setTime(h, 3);
        setValues(h, "mem", {int64_t(30 * GiB), int64_t(50 * GiB), int64_t(40 * GiB)});
        setValues(h, "g1", {1, 2, 3});
        setValues(h, "cpu", {10, 20, 30});
    }
    scan();
    // The range is given in display units (GB) and set through host a only. Host b follows because
    // both hold the same style object.
    setScale(l, a, "mem", 20, 80);
    for (int h : {a, b}) {
        const ScaleRecord& r = rec(h, "mem");
        EXPECT_EQ(r.y_min, 20 * GiB);
        EXPECT_EQ(r.y_max, 80 * GiB);
        EXPECT_EQ(*r.yScaleLow, 20);
        // One grid cell is (80 - 20) / 10 = 6 GB, and a low end other than zero is written into
        // the label.
        EXPECT_EQ(r.label, "6 / 20 - 80");
        EXPECT_TRUE(r.manual);
        EXPECT_EQ(r.unit, "GB");
    }

    setScale(l, b, "g1", 0, 50);
    setScale(l, b, "cpu", 0, 50);
    for (int h : {a, b}) {
        EXPECT_EQ(rec(h, "g1").label, "5 / 50");
        EXPECT_TRUE(rec(h, "g1").manual);
        // The cpu group stays on its fixed 0 to 100 scale, whatever range is asked for.
        EXPECT_EQ(rec(h, "cpu").label, "10 / 100");
        EXPECT_FALSE(rec(h, "cpu").manual);
    }

    // group scales survive a new set of hosts; -1 removes both kinds
    setScale(l, a, "mem", 0, -1);
    setScale(l, a, "g1", 0, -1);
    EXPECT_FALSE(rec(b, "mem").manual);
    // Back to the automatic scale: the 50 GB maximum gives 60, so a cell is 6.
    EXPECT_EQ(rec(b, "mem").label, "6 / 60");
    EXPECT_EQ(rec(b, "g1").label, "0 / 5");
    EXPECT_FALSE(l.hostKPIsStyles[a].at("mem")->manual_scale);
}

TEST_F(Lists, CpuMultilineAndGantt)
{
    StyleMap m;
    m.set("cpu", style("cpu", "cpu", "%", "%"));
    m.set("cs-ml", style("cs-ml", "0", "Byte", "MB", "multiline"));
    m.set("cs-g", style("cs-g", "0", "", "", "gantt"));
    const int h = addHost("30040", m);
    setTime(h, 1);
    setValues(h, "cpu", {42});
    // The KPI's maximum is that of its largest series, 3 MB, and not the 4 MB sum.
    MultilineData ml{{"SYSTEM", {1048576}}, {"Others", {3 * 1048576}}};
    l.ndata[h].set("cs-ml", ml);
    GanttData g;
    g.set("e1", std::vector<GanttBar>(2));
    g.set("e2", std::vector<GanttBar>(4));
    g.set("e3", std::vector<GanttBar>(1));
    l.ndata[h].set("cs-g", g);
    scan();

    const ScaleRecord& cpu = rec(h, "cpu");
    EXPECT_EQ(cpu.label, "10 / 100");
    EXPECT_EQ(cpu.y_max, 100);
    EXPECT_EQ(cpu.max_label, "42");
    EXPECT_EQ(cpu.last_label, "?");
    EXPECT_EQ(cpu.avg_label, "");

    const ScaleRecord& mlr = rec(h, "cs-ml");
    EXPECT_EQ(mlr.max, 3 * 1048576);
    EXPECT_FALSE(mlr.avg);
    // Each series has its own record in nscalesml, apart from the KPI's record in nscales.
    const auto& series = l.nscalesml[h].at("cs-ml");
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series.at("SYSTEM").max, 1048576);
    EXPECT_EQ(series.at("SYSTEM").last, 1048576); // a single counted point still gives last
    EXPECT_EQ(series.at("Others").max_label, "3");
    EXPECT_EQ(series.at("Others").avg_label, "");
    EXPECT_EQ(mlr.unit, "MB");

    const ScaleRecord& gr = rec(h, "cs-g");
    // Three entities with 2 + 4 + 1 = 7 bars. The label shows the entity count and max_label the
    // number of bars.
    EXPECT_EQ(*gr.entities, 3);
    EXPECT_EQ(*gr.total, 7);
    EXPECT_EQ(gr.label, "3");
    EXPECT_EQ(gr.max_label, "7");
    EXPECT_EQ(gr.unit, "");
}

TEST_F(Lists, RemovedKpiKeepsEmptyRecord)
{
    StyleMap m;
    m.set("k", style("k", "0"));
    const int h = addHost("30040", m);
    setTime(h, 3);
    setValues(h, "k", {1, 2, 3});
    setValues(h, "nostyle", {1, 2, 3});
    // Only the name list is emptied; style and data stay. The KPI therefore keeps a record, but
    // its values are no longer scanned and the maximum stays 0.
    l.hostKPIsList[h].clear();
    scan();
    EXPECT_EQ(rec(h, "k").max, 0);
    EXPECT_FALSE(rec(h, "k").avg);
    EXPECT_FALSE(l.nscales[h].contains("nostyle")); // dropped by the group collection
}
