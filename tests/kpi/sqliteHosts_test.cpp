/*
 * Runs initHostsFromDriver on a real SQLite file in a temporary directory, once with a service
 * history table and once without any history. The fixture's init() opens a connection, runs an
 * optional statement and passes driver, connection and properties on. In the result, hosts, kpis
 * and styles are parallel lists, so one index describes one entry. Custom KPIs come in through a
 * scan callback that is shared by the process.
 */
#include "kpi/sqliteHosts.h"

#include "db/dbi_sqlite.h"
#include "kpi/kpiDescriptions.h"
#include "kpiTestUtil.h"

#include <gtest/gtest.h>

namespace {

class SqliteHosts : public ::testing::Test {
protected:
    // The callback would otherwise stay set for the tests that follow.
    void TearDown() override { setCustomKpiScan(nullptr); }

    // An empty text leaves the file as it is, so a test can prepare it beforehand or use it a
    // second time.
    InitHostsResult init(const std::string& sql, int dpi = 0)
    {
        connConfig c;
        c.dbi = "SLT";
        c.host = path;
        dbProperties props;
        auto conn = drv.create_connection(c, &props);
        if (!sql.empty()) {
            drv.execute_query_desc(conn, sql, {}, 0);
        }
        return initHostsFromDriver(drv, conn, dpi, props);
    }

    // The order of the members matters: cwd and path are built from dir, and as the last one
    // destroyed, the directory outlives them.
    TempDir dir;
    ScopedCwd cwd{dir.path()}; // the log goes here
    std::string path = dir.file("history.db");
    sqliteDriver drv;
};

} // namespace

TEST_F(SqliteHosts, ServiceTableOnlyGivesOneEntryPerService)
{
    {
        connConfig c;
        c.host = path;
        auto conn = drv.create_connection(c);
        drv.execute_query_desc(conn, "create table m_load_history_service (time, host, port, cpu, memory_used)", {}, 0);
        // The two rows for 30003 must merge into one entry running from 10:00 to 12:30. Port 30007
        // has the earliest time but is expected second, so entries are not sorted by time.
        const char* rows[][3] = {{"2024-05-01 10:00:00", "h1", "30003"},
                                 {"2024-05-01 12:30:00", "h1", "30003"},
                                 {"2024-05-01 09:00:00", "h1", "30007"}};
        for (const auto& r : rows)
            drv.execute_query_desc(conn, "insert into m_load_history_service values (?, ?, ?, 10, 20)",
                                   {std::string(r[0]), std::string(r[1]), int64_t(std::stoll(r[2]))}, 0);
        // Committed and closed, so that the separate connection opened by init() sees the rows.
        drv.execute_query_desc(conn, "commit", {}, 0);
        drv.close_connection(conn);
    }
    InitHostsResult r = init("", 3);
    ASSERT_EQ(r.hosts.size(), 2u);
    EXPECT_FALSE(r.error);
    const HostEntry& h = r.hosts[0];
    EXPECT_EQ(h.host, "h1");
    EXPECT_EQ(h.port, "30003");
    EXPECT_EQ(h.dpi, 3);
    EXPECT_EQ(h.db, QString::fromStdString(path));
    EXPECT_FALSE(h.service);
    EXPECT_EQ(h.from, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime));
    EXPECT_EQ(h.to, QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::LocalTime));
    EXPECT_EQ(r.hosts[1].port, "30007");

    ASSERT_EQ(r.kpis.size(), 2u);
    // Only the measured columns become KPIs; time, host and port are left out.
    EXPECT_EQ(r.kpis[0], (KpiList{"cpu", "memory_used"}));
    const Style* mem = styleOf(r.styles[0], "memory_used");
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->sUnit(), "Byte");
    EXPECT_EQ(mem->dUnit(), "MB");
    // The group is already "mem", so the styles arrive with their groups clarified.
    EXPECT_EQ(mem->group(), "mem");
    EXPECT_EQ(mem->label(), "Memory Used");
    ASSERT_TRUE(styleOf(r.styles[0], "cpu"));
    EXPECT_EQ(styleOf(r.styles[0], "cpu")->group(), "cpu");
    // entries of one type share their style records
    EXPECT_EQ(r.styles[0].get("cpu")->get(), r.styles[1].get("cpu")->get());
}

TEST_F(SqliteHosts, FileWithoutLoadHistoryServesCustomKpis)
{
    setCustomKpiScan([](KpiList& hostKPIs, KpiList& srvcKPIs, StyleTable& styles) {
        KpiDefinition d;
        d["name"] = "rows";
        d["type"] = "host";
        d["style"] = "solid";
        styles.host.set("cs-rows", createStyle(d, true, QStringLiteral("rows.yaml")));
        hostKPIs.append("cs-rows");
    });
    // The table has nothing to do with load history, so the single entry has no host, port or
    // start time and carries just the KPI from the callback.
    InitHostsResult r = init("create table other (a)");
    ASSERT_EQ(r.hosts.size(), 1u);
    EXPECT_EQ(r.hosts[0].host, "");
    EXPECT_EQ(r.hosts[0].port, "");
    EXPECT_FALSE(r.hosts[0].from);
    EXPECT_EQ(r.kpis[0], (KpiList{"cs-rows"}));
    EXPECT_FALSE(r.error);

    LogCapture logs;
    // A failing scan must not lose the connection's entry: the exception text ends up in error and
    // the log.
    setCustomKpiScan([](KpiList&, KpiList&, StyleTable&) { throw customKPIException("bad file: x.yaml"); });
    r = init("");
    ASSERT_EQ(r.hosts.size(), 1u);
    EXPECT_EQ(r.error, QString("bad file: x.yaml"));
    EXPECT_TRUE(logs.contains("[e] error loading custom kpis"));
}
