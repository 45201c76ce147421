/*
 * Checks the import of semicolon-separated trace files by writing small files to a temporary
 * directory and reading them back through dpTrace. In most tests provider writes the files and
 * builds the importer, initHosts parses them and returns hosts, kpis and styles under shared
 * indexes, and fetch asks getData for one KPI of one entry, so parsing has to come before
 * fetching. Expected arrays are worked out by hand from the text, apart from the last test, which
 * compares a written trace with the generator's own samples. Broken input must end in a
 * dbException that names the file.
 */
#include "common/exceptions.h"
#include "demodata.h"
#include "kpi/dpTrace.h"
#include "kpiTestUtil.h"
#include "tracewriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <limits>
#include <memory>

namespace {

// Common start time of the traces, in seconds since the epoch. It and the small offsets used here,
// quarters of a second included, are exact as double, so times can be compared with ==.
const int64_t T = 1797600000;

std::string t(int64_t secs)
{
    return std::to_string(secs);
}

struct TraceFixture : ::testing::Test {
    LogCapture logs;
    TempDir dir;

    // Writes each name and text pair to dir and hands over the paths in the order given. That
    // order matters, since samples with equal times are taken from the file read first.
    std::unique_ptr<dpTrace> provider(const std::vector<std::pair<std::string, std::string>>& files,
                                      std::optional<int64_t> offset = std::nullopt, int64_t client = 0)
    {
        QStringList paths;
        for (const auto& f : files)
            paths << QString::fromStdString(dir.write(f.first, f.second));
        auto dp = std::make_unique<dpTrace>(paths, offset);
        // client is captured by value because the provider outlives this call. The offset has to
        // be in place before the test calls initHosts.
        dp->clientUtcOffset = [client] { return client; };
        return dp;
    }

    // Times and the values of `kpi` of entry i.
    static std::pair<TimeArray, KpiArray> fetch(dpTrace& dp, InitHostsResult& r, size_t i, const QString& kpi)
    {
        // getData may remove names from the list it is given, so it gets a local one.
        KpiList kpis{kpi};
        DataMap data;
        // The empty FromTo sets no limits: the tests get back every sample of the entry.
        dp.getData(r.hosts.at(i), FromTo{}, kpis, data, r.styles.at(i), nullptr);
        const TimeArray* times = data.time(QStringLiteral("time"));
        const KpiArray* values = data.values(kpi);
        // A missing series becomes an empty array, so the caller's comparison fails instead of a
        // null pointer being read.
        return {times ? *times : TimeArray{}, values ? *values : KpiArray{}};
    }
};

} // namespace

TEST_F(TraceFixture, FourLinesOfDeltaEncodedHostAndServiceSamples)
{
    // A time of >10 means 10 s after the line before, and an empty time repeats that line's time.
    // Relative values count from the last value of the same entry, not of the line before: >5
    // turns the host's 50 into 55, and <3 turns 20 of port 30040 into 17.
    auto dp = provider({{"example.trc", "time;host;port;cpuUsed;indexserverCpu\n" + t(T) + ";h1;;50;\n" + t(T) +
                                            ";h1;30040;;20\n>10;h1;;>5;\n;h1;30040;;<3\n"}});
    InitHostsResult r = dp->initHosts(3);
    EXPECT_EQ(dp->dbProperties.dbi, "TRC");
    EXPECT_EQ(dp->dbProperties.tenant, QString::fromStdString(dir.file("example.trc")));
    EXPECT_TRUE(dp->options.isEmpty());
    EXPECT_FALSE(r.error);
    ASSERT_EQ(r.hosts.size(), 2u);
    EXPECT_EQ(r.hosts[0].host, "h1");
    EXPECT_EQ(r.hosts[0].port, "");
    EXPECT_EQ(r.hosts[1].port, "30040");
    EXPECT_EQ(r.hosts[1].dpi, 3);
    EXPECT_EQ(r.hosts[0].from->toSecsSinceEpoch(), T);
    EXPECT_EQ(r.hosts[0].to->toSecsSinceEpoch(), T + 10);
    // KPI names are the column names in lower case, and each entry lists only the KPIs of its own
    // type, host or service.
    EXPECT_EQ(r.kpis[0], KpiList{"cpuused"});
    EXPECT_EQ(r.kpis[1], KpiList{"indexservercpu"});
    const Style* cpu = styleOf(r.styles[0], "cpuused");
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->label(), "CPU");
    EXPECT_EQ(cpu->group(), "cpu");
    EXPECT_EQ(cpu->pen.style(), Qt::DashLine);

    auto host = fetch(*dp, r, 0, "cpuused");
    EXPECT_EQ(host.first, (TimeArray{double(T), double(T + 10)}));
    EXPECT_EQ(host.second, (KpiArray{50, 55}));
    auto service = fetch(*dp, r, 1, "indexservercpu");
    EXPECT_EQ(service.first, (TimeArray{double(T), double(T + 10)}));
    EXPECT_EQ(service.second, (KpiArray{20, 17}));

    // a KPI the entry's type does not have is dropped from the request
    KpiList kpis{"cpuused", "indexservercpu"};
    DataMap data;
    dp->getData(r.hosts[1], FromTo{}, kpis, data, r.styles[1], nullptr);
    EXPECT_EQ(kpis, KpiList{"indexservercpu"});
}

TEST_F(TraceFixture, TimeZoneFromFileNameSettingAndClient)
{
    // shift is the trace's offset minus the client's. An offset in the file name beats the
    // setting: utc-3600 with client 3600 gives -7200 although the setting is 7200. A bare utc
    // counts as offset 0, giving -3600 for the same client. With neither a usable name nor a
    // setting, as for utc- without digits, times stay as they are, whatever the client's offset.
    struct Case {
        const char* file;
        std::optional<int64_t> setting;
        int64_t client;
        int64_t shift;
        bool overridden;
    } cases[] = {
        {"load_utc-3600.trc", 7200, 3600, -3600 - 3600, true},
        {"load_UTC-3600.TRC", std::nullopt, 0, -3600, true},
        {"load_utc7200.trc", std::nullopt, 3600, 3600, true},
        {"load_utc.trc", -18000, 3600, -3600, true},
        {"load.trc", 7200, 3600, 3600, false},
        {"load_utc-.trc", std::nullopt, 3600, 0, false},
        {"load.trc", std::nullopt, 3600, 0, false},
    };
    for (const Case& c : cases) {
        // A capture for each case keeps messages of earlier rows out, which the checks for an
        // absent message need.
        LogCapture log;
        auto dp = provider({{c.file, "time;host;port;cpuUsed\n" + t(T) + ";h1;;50\n"}}, c.setting, c.client);
        InitHostsResult r = dp->initHosts(0);
        ASSERT_EQ(r.hosts.size(), 1u) << c.file;
        EXPECT_EQ(fetch(*dp, r, 0, "cpuused").first, TimeArray{double(T + c.shift)}) << c.file;
        EXPECT_EQ(log.contains("trace timezone_offset owerriden due to filename containing utc shift"), c.overridden)
            << c.file;
        EXPECT_EQ(log.contains("trace import using UTC offset: "), c.shift != 0 || c.overridden) << c.file;
    }
}

TEST_F(TraceFixture, TenantColumnGivesOneServiceEntryPerTenant)
{
    // Here a tenant column takes the place of port, and the tenant's name ends up in the port
    // field of its entry. Lines with an empty tenant belong to the host.
    auto dp = provider({{"tenants.trc", "time;host;tenant;cpuUsed;indexserverCpu\n" + t(T) +
                                            ";h1;;50;\n;h1;HXE;;20\n;h1;SYSTEMDB;;5\n>10;h1;;51;\n;h1;HXE;;21\n"}});
    InitHostsResult r = dp->initHosts(0);
    ASSERT_EQ(r.hosts.size(), 3u);
    EXPECT_EQ(r.hosts[1].port, "HXE");
    EXPECT_EQ(r.hosts[2].port, "SYSTEMDB");
    EXPECT_EQ(r.hosts[1].type(), "service");
    EXPECT_EQ(r.kpis[2], KpiList{"indexservercpu"});
    EXPECT_EQ(fetch(*dp, r, 1, "indexservercpu").second, (KpiArray{20, 21}));
    // SYSTEMDB has no line at T + 10, so its series ends after one sample and is not padded.
    EXPECT_EQ(fetch(*dp, r, 2, "indexservercpu").second, KpiArray{5});
}

TEST_F(TraceFixture, UnknownColumnsBlankLinesLineEndsAndColumnOrder)
{
    // port after the KPI columns, an unmapped column with text, CRLF, blank lines,
    // blanks around values, and a last line without line break
    auto dp = provider({{"odd.trc", "\r\n  \nHost;CPUUSED;remark;Time;Port;indexserverCpu\r\n"
                                    "h1;50;hello;" + t(T) + ";;\r\n"
                                    "\r\n"
                                    "h1; ;x;;30003; 20 \r\n"
                                    "h1;>5;;>10;;\r\n"
                                    "h1;;;;30003;<3"}});
    InitHostsResult r = dp->initHosts(0);
    ASSERT_EQ(r.hosts.size(), 2u);
    // Header names match in any case, so CPUUSED still gives cpuused. The KPI fields come before
    // the port here, so the entry that a relative value refers to is known only further along the
    // line.
    EXPECT_EQ(r.kpis[0], KpiList{"cpuused"});
    auto host = fetch(*dp, r, 0, "cpuused");
    EXPECT_EQ(host.first, (TimeArray{double(T), double(T + 10)}));
    EXPECT_EQ(host.second, (KpiArray{50, 55}));
    // The field " 20 " is read as 20, and <3 on the unterminated last line makes it 17 at T + 10.
    EXPECT_EQ(fetch(*dp, r, 1, "indexservercpu").second, (KpiArray{20, 17}));
    EXPECT_TRUE(logs.contains("trace column ignored: remark"));
}

TEST_F(TraceFixture, OverlappingFilesGiveOneContinuousSeriesPerPort)
{
    // a: T..T+40 with cpu and memory; b: T+30..T+70 with cpu only; chosen b first
    std::string a = "time;host;port;cpuUsed;memoryUsed;indexserverCpu\n";
    // Each round writes a host line and a service line; the second has an empty time and so shares
    // the first one's.
    for (int k = 0; k < 5; ++k)
        a += t(T + 10 * k) + ";h1;;" + std::to_string(k) + ";" + std::to_string(1000 + k) + ";\n;h1;30003;;;" +
             std::to_string(k) + "\n";
    std::string b = "time;host;port;indexserverCpu;cpuUsed\n";
    // Service values equal k in both files, so that series runs from 0 to 7 whichever file wins.
    // Host values are 100 + k here and k in a, which shows whose sample was kept.
    for (int k = 3; k < 8; ++k)
        b += t(T + 10 * k) + ";h1;30003;" + std::to_string(k) + ";\n;h1;;;" + std::to_string(100 + k) + "\n";
    auto dp = provider({{"b.trc", b}, {"a.trc", a}});
    InitHostsResult r = dp->initHosts(0);
    ASSERT_EQ(r.hosts.size(), 2u);
    EXPECT_EQ(r.hosts[0].port, "30003"); // first seen in b
    EXPECT_EQ(r.kpis[1], (KpiList{"cpuused", "memoryused"}));

    TimeArray times;
    for (int k = 0; k < 8; ++k)
        times.push_back(double(T + 10 * k));
    auto service = fetch(*dp, r, 0, "indexservercpu");
    EXPECT_EQ(service.first, times);
    EXPECT_EQ(service.second, (KpiArray{0, 1, 2, 3, 4, 5, 6, 7}));
    // equal times keep the sample of the file read first (b); b has no memory column
    auto cpu = fetch(*dp, r, 1, "cpuused");
    EXPECT_EQ(cpu.first, times);
    EXPECT_EQ(cpu.second, (KpiArray{0, 1, 2, 103, 104, 105, 106, 107}));
    // Samples are kept whole: at T + 30 and T + 40 file a has 1003 and 1004, but b's sample wins
    // and its lack of memory gives -1.
    EXPECT_EQ(fetch(*dp, r, 1, "memoryused").second, (KpiArray{1000, 1001, 1002, -1, -1, -1, -1, -1}));
}

TEST_F(TraceFixture, NumbersOfEveryLength)
{
    // The lengths lie on both sides of 8 and 16 digits and go up to the largest int64_t.
    const std::vector<int64_t> values = {0, 7, 12345678, 123456789, 1234567890123456, 12345678901234567,
                                         9223372036854775807, -42};
    std::string text = "time;host;port;memoryUsed\n";
    for (size_t k = 0; k < values.size(); ++k)
        text += std::to_string(T + int64_t(k)) + ".25;h1;;" + std::to_string(values[k]) + "\n";
    // Counting down from the last value, -42 - 9223372036854775766 is exactly the smallest
    // int64_t, so this must not be reported as out of range.
    text += ">1.5;h1;;<9223372036854775766\n";
    auto dp = provider({{"numbers.trc", text}});
    InitHostsResult r = dp->initHosts(0);
    auto got = fetch(*dp, r, 0, "memoryused");
    std::vector<int64_t> want = values;
    want.push_back(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(got.second, want);
    EXPECT_EQ(got.first.front(), double(T) + 0.25);
    // The line before is at T + 7.25, so fractions add up in relative times too.
    EXPECT_EQ(got.first.back(), double(T) + 7.25 + 1.5);
}

TEST_F(TraceFixture, PerSampleValuesAreDividedByTheSampleDistance)
{
    // The samples lie at T, T + 10, T + 30 and T + 60, and >400 adds to the raw 200, not to the
    // divided value.
    auto dp = provider({{"net.trc", "time;host;port;networkIn\n" + t(T) + ";h1;;100\n>10;h1;;200\n>20;h1;;>400\n"
                                    ">30;h1;;-1\n"}});
    InitHostsResult r = dp->initHosts(0);
    ASSERT_TRUE(styleOf(r.styles[0], "networkin")->isPerSample());
    // The first sample has none before it and uses the distance to the next, 100 / 10. The third
    // is 600 / 20 = 30. The -1 stands for no value and is passed on undivided.
    EXPECT_EQ(fetch(*dp, r, 0, "networkin").second, (KpiArray{10, 20, 30, -1}));
}

TEST_F(TraceFixture, BrokenFilesFailWithFileAndLine)
{
    const std::string head = "time;host;port;cpuUsed\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"nohost.trc", "time;port;cpuUsed\n" + t(T) + ";;5\n", ", line 1: the header has no host column"},
        {"notime.trc", "\nhost;port;cpuUsed\n", ", line 2: the header has no time column"},
        {"text.trc", head + t(T) + ";h;;5\n>10;h;;5x\n", ", line 3: the value \"5x\" of column cpuUsed is not an integer"},
        {"big.trc", head + t(T) + ";h;;99999999999999999999\n", ", line 2: the value"},
        {"short.trc", head + t(T) + ";h;;5\n>10;h\n", ", line 3: the line has 2 fields, the header 4"},
        {"delta.trc", head + t(T) + ";h;;>5\n", ", line 2: the value \">5\" of column cpuUsed is relative"},
        {"overflow.trc", head + t(T) + ";h;;9223372036854775807\n>1;h;;>1\n", ", line 3: the value \">1\" of column cpuUsed is out of range"},
        {"notime1.trc", head + ";h;;5\n", ", line 2: the first data line has no time"},
        {"badtime.trc", head + "yesterday;h;;5\n", ", line 2: the value \"yesterday\" of column time is not a number"},
        {"nohostname.trc", head + t(T) + ";;;5\n", ": the host column holds no host name"},
        {"empty.trc", "", ": the trace holds no samples"},
    };
    for (const Case& c : cases) {
        auto dp = provider({{c.name, c.text}});
        try {
            dp->initHosts(0);
            // Reached only if initHosts did not throw, so a file that is accepted by mistake fails
            // the test.
            ADD_FAILURE() << c.name << " was read";
        } catch (const dbException& e) {
            EXPECT_NE(std::string(e.what()).find(dir.file(c.name) + c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
        // Some of these files have a good line before the bad one; its sample must not remain
        // either.
        EXPECT_TRUE(dp->data().entries.empty()) << c.name;
    }

    // unreadable files; a broken second file stops the whole import
    QStringList paths{QString::fromStdString(dir.file("missing.trc")), QString::fromStdString(dir.path())};
    // One path names a file that was never written, the other is the directory itself.
    for (const QString& p : paths) {
        dpTrace dp(QStringList{p}, std::nullopt);
        EXPECT_THROW(dp.initHosts(0), dbException) << p.toStdString();
    }
    // The good file comes first, so the message has to name the second file and count its lines
    // from 1 again.
    auto two = provider({{"good.trc", head + t(T) + ";h;;5\n"}, {"bad.trc", head + t(T) + ";h;;x\n"}});
    try {
        two->initHosts(0);
        ADD_FAILURE() << "two files were read";
    } catch (const dbException& e) {
        EXPECT_NE(std::string(e.what()).find(dir.file("bad.trc") + ", line 2"), std::string::npos) << e.what();
    }
}

TEST_F(TraceFixture, WrittenDemoTraceReadsBackAsGenerated)
{
    tracewriter::Options opt;
    opt.end = T;
    opt.hours = 1;
    opt.services = 7;
    opt.allColumns = true;
    const std::string path = dir.file("demo.trc");
    // One hour at 10 s steps is 360 sample times, each with one host and 7 service entries, 2880
    // in all.
    ASSERT_EQ(tracewriter::writeFile(path, opt), 360 * 8);

    // the same samples straight from the generator
    demodata::Landscape land{{opt.host}, {}};
    // The services come from the same list and in the same order as in the written trace, so that
    // indexes can be matched below.
    for (const tracewriter::TraceService& s : tracewriter::traceServices(opt))
        land.services.push_back({opt.host, s.port, "indexserver", "HXE", s.load});
    std::vector<demodata::SampleValues> hostSamples, serviceSamples;
    demodata::Options gen;
    // With 360 samples the last one falls on T, the end time given to the writer.
    const std::time_t start = T - 359 * 10;
    demodata::generate(start, 360, start, 3590, gen, land,
                       [&](std::time_t, const demodata::SampleValues& h, const demodata::SampleValues& s) {
                           hostSamples.push_back(h);
                           serviceSamples.push_back(s);
                           return true;
                       });

    dpTrace dp(QStringList{QString::fromStdString(path)}, std::nullopt);
    InitHostsResult r = dp.initHosts(0);
    ASSERT_EQ(r.hosts.size(), 8u);
    EXPECT_EQ(r.kpis[0].size(), 12);
    EXPECT_EQ(r.kpis[1].size(), 48);
    for (size_t e = 0; e < r.hosts.size(); ++e) {
        const bool isHost = e == 0;
        const auto& cols = isHost ? demodata::hostColumns() : demodata::serviceColumns();
        for (const QString& kpi : r.kpis[e]) {
            // Leads from the lower-case KPI name back to the generator's column, whose index c
            // picks the value out of a sample.
            const trace::KpiMapping* m = trace::findMapping(kpi.toStdString());
            ASSERT_TRUE(m);
            size_t c = 0;
            while (std::string(cols[c].name) != m->column)
                ++c;
            auto got = fetch(dp, r, e, kpi);
            ASSERT_EQ(got.first.size(), 360u);
            EXPECT_EQ(got.first.back(), double(T));
            const Style* st = styleOf(r.styles[e], kpi);
            for (size_t i = 0; i < 360; ++i) {
                // Entry 0 is the host, so service entry e is number e - 1 in the generator's list.
                int64_t want = isHost ? hostSamples[i][0][c] : serviceSamples[i][e - 1][c];
                // The provider divides these KPIs by the sample distance, which is 10 s throughout
                // this trace.
                if (st->isPerSample())
                    want /= 10;
                ASSERT_EQ(got.second[i], want) << kpi.toStdString() << " of entry " << e << " at " << i;
            }
        }
    }
}
