// The database provider against a running hanasim, and the row-to-array fill.
#include "common/cfgManager.h"
#include "common/settings.h"
#include "db/dbi.h"
#include "db/dbi_sqlite.h"
#include "kpi/dpDB.h"
#include "kpi/sql.h"
#include "hanasimServer.h"
#include "testutil.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

class DpDBTest : public HanasimTest {
protected:
    // Port 0 stands for the fixture's server. Tests that stop or end a server pass the port of one
    // they own, so that the fixture's server stays usable.
    connConfig config(int port = 0) const
    {
        return hanasimConfig(port ? port : server->port(), HanasimServer::password());
    }
    // The index of the first entry that is a host (port "") or a service.
    static int entry(const InitHostsResult& r, bool host)
    {
        for (size_t i = 0; i < r.hosts.size(); ++i)
            if (r.hosts[i].isHost() == host)
                return int(i);
        // Callers cast the index to size_t, which turns -1 into a huge number, so it has to be
        // ruled out before indexing.
        return -1;
    }
};

TEST_F(DpDBTest, HostsServicesAndKpiLists)
{
    dpDB dp(config());
    EXPECT_EQ(dp.dbProperties.dbi, "DB");
    EXPECT_TRUE(dp.dbProperties.sid.has_value());
    const InitHostsResult r = dp.initHosts(2);
    ASSERT_GT(r.hosts.size(), 2u);
    // kpis and styles run parallel to hosts: one index picks the entry, its KPI list and its
    // styles.
    ASSERT_EQ(r.kpis.size(), r.hosts.size());
    ASSERT_EQ(r.styles.size(), r.hosts.size());
    const int h = entry(r, true), s = entry(r, false);
    ASSERT_GE(h, 0);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(r.kpis[size_t(h)].contains("cpu"));
    EXPECT_TRUE(r.kpis[size_t(s)].contains("cpu"));
    EXPECT_TRUE(r.hosts[size_t(s)].service.has_value());
    EXPECT_TRUE(r.hosts[size_t(s)].db.has_value());
    // The number given to initHosts comes back in each entry.
    for (const HostEntry& e : r.hosts)
        EXPECT_EQ(e.dpi, 2);
    EXPECT_FALSE(r.error.has_value());
    dp.close();
}

TEST_F(DpDBTest, RelativeRangeOnAServiceBindsHostPortAndHours)
{
    dpDB dp(config());
    InitHostsResult r = dp.initHosts(0);
    const int s = entry(r, false);
    ASSERT_GE(s, 0);
    const HostEntry& e = r.hosts[size_t(s)];
    KpiList kpis{"cpu", "memory_used"};
    DataMap data;
    // A negative start with an empty end is a relative range in hours. It is bound as the positive
    // 4, and the statement makes -3600 * 4 = -14400 seconds of it.
    dp.getData(e, FromTo{"-4", ""}, kpis, data, r.styles[size_t(s)], nullptr);
    ASSERT_EQ(dp.lastStatements.size(), 1u);
    EXPECT_EQ(dp.lastStatements[0].sql, "select time, cpu, memory_used from m_load_history_service where host = ? "
                                        "and port = ? and time > add_seconds(now(), -3600 * ?) order by time asc");
    EXPECT_EQ(dp.lastStatements[0].params,
              (dbParams{e.host.toStdString(), e.port.toStdString(), int64_t(4)}));
    const TimeArray* t = data.time("time");
    ASSERT_TRUE(t);
    EXPECT_GT(t->size(), 1000u); // 10-second samples over 4 hours
    // Four hours at 360 samples an hour are 1440, and one more may fall on the edge of the range.
    EXPECT_LE(t->size(), 1441u);
    ASSERT_TRUE(data.values("cpu"));
    EXPECT_EQ(data.values("cpu")->size(), t->size());
    EXPECT_TRUE(std::is_sorted(t->begin(), t->end()));
    // wall-clock times near now
    EXPECT_NEAR(t->back(), double(QDateTime::currentSecsSinceEpoch()), 120);
    dp.close();
}

TEST_F(DpDBTest, EssReadsTheStatisticsServerTables)
{
    EXPECT_NE(sql::hostsStatement(true).find("from _sys_statistics.host_load_history_host"), std::string::npos);
    EXPECT_NE(sql::hostsStatement(true).find("from _sys_statistics.host_load_history_service"), std::string::npos);
    EXPECT_EQ(sql::hostsStatement(true).find(" m_load_history"), std::string::npos);
    cfgSet("ess", true);
    dpDB dp(config());
    InitHostsResult r = dp.initHosts(0);
    ASSERT_FALSE(r.hosts.empty());
    const int h = entry(r, true);
    KpiList kpis{"cpu"};
    DataMap data;
    dp.getData(r.hosts[size_t(h)], FromTo{"-1", ""}, kpis, data, r.styles[size_t(h)], nullptr);
    // The setting must reach the chart query as well as the host list, so the statement that
    // getData recorded is checked here.
    EXPECT_NE(dp.lastStatements[0].sql.find("from _sys_statistics.host_load_history_host where host = ?"),
              std::string::npos);
    ASSERT_TRUE(data.time("time"));
    EXPECT_FALSE(data.time("time")->empty());
    dp.close();
}

TEST_F(DpDBTest, TimestampShiftMovesTheQueryAndTheTimes)
{
    dpDB dp(config());
    InitHostsResult r = dp.initHosts(0);
    const int h = entry(r, true);
    const QString fmt = "yyyy-MM-dd HH:mm:ss";
    const QDateTime now = QDateTime::currentDateTime();
    // The shifted query asks for the hours from -3 to -2. With a shift of 3600 seconds the
    // database must be asked for -4 to -3, which is the range the plain query uses, and the times
    // it returns must move forward by the hour again.
    const QString from = now.addSecs(-3 * 3600).toString(fmt), to = now.addSecs(-2 * 3600).toString(fmt);
    KpiList kpis{"cpu"};
    DataMap plain, shifted;
    dp.getData(r.hosts[size_t(h)], FromTo{now.addSecs(-4 * 3600).toString(fmt), now.addSecs(-3 * 3600).toString(fmt)},
               kpis, plain, r.styles[size_t(h)], nullptr);
    dp.dbProperties.timestampShift = 3600;
    const FromTo range{from, to};
    dp.getData(r.hosts[size_t(h)], range, kpis, shifted, r.styles[size_t(h)], nullptr);
    EXPECT_EQ(range.from, from); // the caller's map stays
    ASSERT_EQ(dp.lastStatements.size(), 1u);
    // Parameter 0 is the host; 1 and 2 are the start and end of the range, already moved back by
    // the shift.
    EXPECT_EQ(dp.lastStatements[0].params[1], dbValue(now.addSecs(-4 * 3600).toString(fmt).toStdString()));
    EXPECT_EQ(dp.lastStatements[0].params[2], dbValue(now.addSecs(-3 * 3600).toString(fmt).toStdString()));
    const TimeArray *a = plain.time("time"), *b = shifted.time("time");
    ASSERT_TRUE(a && b);
    ASSERT_FALSE(a->empty());
    // Both queries cover the same stored samples, so the arrays can be compared end to end.
    ASSERT_EQ(a->size(), b->size());
    EXPECT_DOUBLE_EQ(b->front(), a->front() + 3600);
    EXPECT_DOUBLE_EQ(b->back(), a->back() + 3600);
    dp.close();
}

TEST_F(DpDBTest, KeepAliveRestoresADroppedConnection)
{
    dpDB dp(config());
    // The interval is in seconds and far longer than this test should take, so the direct
    // keepAlive() call below does the work and not a timer tick.
    dp.enableKeepAlive(nullptr, 60);
    QSignalSpy lost(&dp, &dataProvider::disconnected);
    // The statement ends its own connection, so an exception is expected here and ignored. The
    // provider has to notice the loss in keepAlive().
    try {
        dp.dbi->execute_query(dp.connection, "call hanasim_drop_connection()", {});
    } catch (const dbException&) {
    }
    dp.keepAlive();
    ASSERT_TRUE(dp.connection);
    // A loss that is repaired automatically must not be announced, or the chart would treat the
    // provider as disconnected.
    EXPECT_EQ(lost.count(), 0);
    EXPECT_NE(logText().find("Connection restored automatically"), std::string::npos);
    EXPECT_NO_THROW(dp.dbi->execute_query(dp.connection, "select * from dummy", {}));
    dp.close();
}

TEST_F(DpDBTest, KeepAliveGivesUpWhenTheServerIsGone)
{
    // This server is ended during the test, so it must not be the fixture's.
    auto own = std::make_unique<HanasimServer>();
    dpDB dp(config(own->port()));
    dp.enableKeepAlive(nullptr, 60);
    QSignalSpy lost(&dp, &dataProvider::disconnected);
    // The provider has to be connected before the server goes; the constructor throws when it
    // cannot connect.
    own.reset();
    dp.keepAlive();
    EXPECT_FALSE(dp.connection);
    EXPECT_EQ(lost.count(), 1);
    KpiList kpis{"cpu"};
    DataMap data;
    StyleMap styles;
    // After giving up there is no connection, and a chart query must end in the exception callers
    // handle, not use the empty connection.
    EXPECT_THROW(dp.getData(HostEntry{"h", ""}, FromTo{"-1", ""}, kpis, data, styles, nullptr), dbException);
}

TEST_F(DpDBTest, FailingStandardQueryDropsTheConnection)
{
    dpDB dp(config());
    StyleMap styles;
    styles.set("no_such_column", std::make_shared<Style>());
    KpiList kpis{"no_such_column"};
    DataMap data;
    EXPECT_THROW(dp.getData(HostEntry{"h", ""}, FromTo{"-1", ""}, kpis, data, styles, nullptr), dbException);
    // A failed standard query leaves the provider without a connection, so reconnect() has to come
    // before the next query.
    EXPECT_FALSE(dp.connection);
    dp.reconnect();
    EXPECT_TRUE(dp.connection);
    dp.close();
}

// Resumes a stopped server after a while, so that a client that would wait for
// ever still gets an answer (and its test fails instead of hanging); always
// resumes it when it goes.
class ResumeLater {
public:
    ResumeLater(qint64 pid, std::chrono::seconds after)
        : pid_(pid), thread_([this, after] {
              std::unique_lock<std::mutex> lock(mutex_);
              // wait_for returns false when the time runs out with done_ still unset, and the
              // thread then resumes the process itself. If the destructor sets done_ first, the
              // thread ends without a signal.
              if (!cv_.wait_for(lock, after, [this] { return done_; }))
                  ::kill(pid_t(pid_), SIGCONT);
          })
    {
    }
    ~ResumeLater()
    {
        {
            // Setting done_ under the mutex keeps the change from falling between the thread's
            // check and its wait, where the wake-up would be lost.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        // The thread uses mutex_, cv_ and done_, so it must end before they are destroyed. The
        // SIGCONT after it does no harm to a process that is already running.
        thread_.join();
        ::kill(pid_t(pid_), SIGCONT);
    }

private:
    qint64 pid_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Must stay the last member: members are initialised in order of declaration, and the thread
    // uses the others as soon as it starts.
    std::thread thread_;
};

// A server that stops answering after login must not hold the window: chart
// queries and keep-alives give up after their limits and the connection counts
// as lost.
TEST_F(DpDBTest, StoppedServerCountsAsLostAfterTheWaitLimit)
{
    auto own = std::make_unique<HanasimServer>();
    dpDB dp(config(own->port()));
    InitHostsResult r = dp.initHosts(0);
    const int h = entry(r, true);
    ASSERT_GE(h, 0);
    dp.enableKeepAlive(nullptr, 60);
    // The short limits end both waits long before the 40 seconds after which ResumeLater wakes the
    // server. The elapsed times below then show that the client gave up by itself.
    cfgSet("chartQueryTimeout", 1);
    cfgSet("keepAliveTimeout", 1);
    QSignalSpy lost(&dp, &dataProvider::disconnected);
    const qint64 pid = own->pid();
    QElapsedTimer t;
    {
        // The kernel keeps a stopped process's sockets open, so the client gets no error, just
        // silence. That is the case the limits are for.
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        // Leaving the block resumes the server, which the reconnect() after it needs in order to
        // log in.
        ResumeLater resume(pid, std::chrono::seconds(40));
        t.start();
        KpiList kpis{"cpu"};
        DataMap data;
        EXPECT_THROW(dp.getData(r.hosts[size_t(h)], FromTo{"-1", ""}, kpis, data, r.styles[size_t(h)], nullptr),
                     dbException);
        EXPECT_LT(t.elapsed(), 10000);
        EXPECT_FALSE(dp.connection);
    }
    dp.reconnect(); // what the chart's reconnect dialog does
    ASSERT_TRUE(dp.connection);
    {
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        ResumeLater resume(pid, std::chrono::seconds(40));
        t.start();
        dp.keepAlive();
        // the keep-alive's wait, then the automatic reconnect's login (10 s)
        EXPECT_LT(t.elapsed(), 25000);
        EXPECT_FALSE(dp.connection);
        // The count covers both blocks: the failed chart query reports by exception, and the one
        // signal comes from the keep-alive.
        EXPECT_EQ(lost.count(), 1);
    }
    EXPECT_NE(logText().find("Connection lost, give up"), std::string::npos);
}

// The reconnect of the chart's "connection lost" dialog comes after a tick that
// found no connection and stopped the timer; keep-alive must run again.
TEST_F(DpDBTest, KeepAliveRunsAgainAfterAReconnect)
{
    dpDB dp(config());
    // One second, so that real timer ticks come while the test waits; this test never calls
    // keepAlive() itself.
    dp.enableKeepAlive(nullptr, 1);
    QSignalSpy busy(&dp, &dataProvider::busy);
    QSignalSpy lost(&dp, &dataProvider::disconnected);
    dp.fakeDisconnection();
    ASSERT_TRUE(lost.wait(3000)); // the next tick fails
    const std::string stopped = "no connection, disabeling the keep-alive timer";
    // Waits up to 30 * 100 ms for the log line. qWait runs the event loop, without which the timer
    // would not tick; a plain sleep would block it.
    for (int i = 0; i < 30 && logText().find(stopped) == std::string::npos; ++i)
        QTest::qWait(100);
    ASSERT_NE(logText().find(stopped), std::string::npos);

    // the chart's "Reconnecting to host:port..." names the provider's server
    const dataProvider& provider = dp;
    EXPECT_EQ(provider.serverHost(), "127.0.0.1");
    EXPECT_EQ(provider.serverPort(), QString::number(server->port()));
    dp.reconnect();
    // Drops the signals recorded up to the reconnect, so that the count below comes from
    // keep-alives after it.
    busy.clear();
    // two keep-alives (busy 1 and 0 each) within a little more than two intervals
    for (int i = 0; i < 35 && busy.count() < 4; ++i)
        QTest::qWait(100);
    EXPECT_GE(busy.count(), 4);
    EXPECT_TRUE(dp.connection);
    dp.close();
}

// The chart drops its providers with close() and then destroyDbi, the driver's
// destroy.
TEST_F(DpDBTest, DroppingTheProviderDestroysItsDriver)
{
    // Held by the base class, so that close() and destroyDbi() are reached through the interface
    // the chart uses.
    std::unique_ptr<dataProvider> dp = std::make_unique<dpDB>(config());
    dp->close();
    dp->destroyDbi();
    // The log line is the visible sign that the call got through to the driver.
    EXPECT_NE(logText().find("destroy call (ignored)"), std::string::npos);
}

TEST_F(DpDBTest, UnreachableServerThrowsAtConstruction)
{
    // Nothing is expected to listen on port 1. The connection is made in the constructor, so no
    // half-ready provider is left behind.
    EXPECT_THROW(dpDB(config(1)), dbException);
}

// ---------------------------------------------------------------------------
// Fill

dbTimestamp ts(int sec)
{
    dbTimestamp t;
    // ts(70) is 10:01:10. The hour is fixed, so sec has to stay below 3600.
    t.year = 2024, t.month = 3, t.day = 5, t.hour = 10, t.minute = sec / 60, t.second = sec % 60;
    return t;
}

TEST(DpDBFill, RegularNullsAndPerSample)
{
    StyleMap styles;
    styles.set("a", std::make_shared<Style>());
    auto per = std::make_shared<Style>();
    per->perSample = true;
    styles.set("b", per);
    // The columns are the time, then the KPIs in the order of the list passed to fillTimeSeries,
    // here a and b.
    const dbResultSet rows{{ts(0), int64_t(5), int64_t(100)},
                           {ts(10), std::monostate{}, int64_t(200)},
                           {ts(20), std::string("7"), int64_t(55)}};
    DataMap data;
    fillTimeSeries(rows, {"a", "b"}, "-", 0, data, styles);
    // A null becomes -1, the mark for a missing value, and a text that holds an integer is
    // converted.
    EXPECT_EQ(*data.values("a"), (KpiArray{5, -1, 7}));
    // perSample divides by the seconds between samples: 200 / 10 = 20, and 55 / 10 is cut to 5.
    // The first row has no predecessor and gives 100 / 10 = 10, by the distance to the second.
    EXPECT_EQ(*data.values("b"), (KpiArray{10, 20, 5}));
    const TimeArray& t = *data.time("time");
    EXPECT_DOUBLE_EQ(t[1] - t[0], 10);
    // The timestamp carries no zone and is read as local time, as QDateTime does here.
    EXPECT_DOUBLE_EQ(t[0], double(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)).toSecsSinceEpoch()));

    // no rows: existing keys are emptied, no keys added
    fillTimeSeries({}, {"a"}, "-", 0, data, styles);
    EXPECT_TRUE(data.values("a")->empty());
    EXPECT_TRUE(data.time("time")->empty());
    DataMap fresh;
    fillTimeSeries({}, {"a"}, "-", 0, fresh, styles);
    EXPECT_TRUE(fresh.empty());

    // Unlike "7" above, a text that is no integer is an error and is not stored as a missing
    // value.
    EXPECT_THROW(fillTimeSeries({{ts(0), std::string("x")}}, {"a"}, "-", 0, fresh, styles), dbException);
}

std::shared_ptr<Style> multiline(const QString& orderby, bool desc, QVariant others, QVariant legend)
{
    auto s = std::make_shared<Style>();
    s->setSubtype(QStringLiteral("multiline"));
    s->setGroupby(QStringLiteral("split"));
    s->setOrderby(orderby);
    s->descending = desc;
    s->setOthers(others);
    s->setLegendCount(legend);
    s->setStacked(false);
    // Has to equal the name the tests pass to fillTimeSeries; the times are then stored under
    // "time:ml.yaml".
    s->sql = QStringLiteral("ml.yaml");
    return s;
}

TEST(DpDBFill, MultilineOrderOthersAndGaps)
{
    StyleMap styles;
    styles.set("cs-m", multiline("max", true, true, 5));
    dbResultSet rows;
    // Groups a to g get 10 to 70 at the first time. The extra row after the loop gives a second
    // time at which a alone has a value.
    for (int i = 0; i < 7; ++i)
        rows.push_back({ts(0), int64_t(10 * (i + 1)), std::string(1, char('a' + i))});
    rows.push_back({ts(10), int64_t(1), std::string("a")});
    DataMap data;
    fillTimeSeries(rows, {"cs-m"}, "ml.yaml", 0, data, styles);
    ASSERT_TRUE(data.time("time:ml.yaml"));
    EXPECT_EQ(data.time("time:ml.yaml")->size(), 2u);
    const MultilineData& ml = *data.multiline("cs-m");
    // Five lines are kept, g down to c, and the remaining two groups are summed into a sixth.
    ASSERT_EQ(ml.size(), 6u);
    EXPECT_EQ(ml[0].name, "g"); // largest maximum first
    EXPECT_EQ(ml[5].name, "Others");
    // At the second time b has no row. Its gap adds nothing to the sum, so the value is a's 1 and
    // not 1 - 1.
    EXPECT_EQ(ml[5].values, (KpiArray{20 + 10, 1})); // b and a
    // g has no row at the second time, so the gap is filled with -1 to keep its values as long as
    // the time array.
    EXPECT_EQ(ml[0].values[1], -1);

    // A limit of 7 has room for all seven groups, so no Others line appears although it is
    // switched on. Descending by name puts g first.
    styles.set("cs-m", multiline("name", true, true, 7));
    DataMap byName;
    fillTimeSeries(rows, {"cs-m"}, "ml.yaml", 0, byName, styles);
    ASSERT_EQ(byName.multiline("cs-m")->size(), 7u);
    EXPECT_EQ(byName.multiline("cs-m")->front().name, "g");
    EXPECT_EQ(byName.multiline("cs-m")->back().name, "a");
}

} // namespace

TEST(DpDBFill, PagedFillGivesWhatTheFillOfAllRowsGives)
{
    TempDir dir;
    ScopedCwd cwd{dir.path()}; // the log goes here
    sqliteDriver drv;
    connConfig c;
    c.dbi = "SLT";
    c.host = dir.file("kpis.db");
    auto conn = drv.create_connection(c);
    StyleMap styles;
    styles.set("a", std::make_shared<Style>());
    auto per = std::make_shared<Style>();
    per->perSample = true;
    styles.set("b", per);
    StyleMap multi;
    multi.set("a", multiline("max", false, false, 3));
    // The odd values sit at i = 9000 of 10000, so they turn up after many rows have been read.
    // Paging must then either cope with the new type or give up.
    struct Case {
        const char* name;
        const char* a;      // SQL expression of i (1..10000)
        bool paged;         // fillTimeSeriesPaged fills (else the caller reads all rows)
        const StyleMap* st;
    } cases[] = {
        {"integers and nulls", "case when i % 9 = 0 then null else i * 3 end", true, &styles},
        {"an integer text late (types differ between pages)", "case when i = 9000 then '42' else i end", true, &styles},
        {"a value that is no integer", "case when i = 9000 then 'x' else i end", false, &styles},
        {"multiline", "i", false, &multi},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One row every 10 seconds: the time as text, the expression under test, i % 50 for b, and
        // one of three group names for the multiline case.
        const std::string sql = std::string("with recursive s(i) as (select 1 union all select i + 1 from s where i < "
                                            "10000) select datetime('2024-05-01 00:00:00', '+' || (i * 10) || "
                                            "' seconds'), ")
            + k.a + ", i % 50, 'split' || (i % 3) from s";
        DataMap paged, whole;
        size_t rows = 0;
        EXPECT_EQ(fillTimeSeriesPaged(drv, conn, sql, {}, {"a", "b"}, "-", 3600, paged, *k.st, rows), k.paged);
        if (!k.paged) {
            // On false the map must hold nothing from the rows already read, because the caller
            // then fills it from a full read.
            EXPECT_TRUE(paged.empty());
            continue;
        }
        EXPECT_EQ(rows, 10000u);
        // The reference result: the same statement and shift, read in one go and filled by the
        // plain function.
        fillTimeSeries(drv.execute_query(conn, sql), {"a", "b"}, "-", 3600, whole, *k.st);
        EXPECT_EQ(*paged.time("time"), *whole.time("time"));
        EXPECT_EQ(*paged.values("a"), *whole.values("a"));
        EXPECT_EQ(*paged.values("b"), *whole.values("b"));
    }
    // no rows: the keys there are emptied
    DataMap data;
    // Starts at 1 so that the check below shows the function sets it to 0.
    size_t rows = 1;
    ASSERT_TRUE(fillTimeSeriesPaged(drv, conn, "select 1, 2, 3 where 0", {}, {"a", "b"}, "-", 0, data, styles, rows));
    EXPECT_EQ(rows, 0u);
    // The map had no keys before, and an empty result must not add them.
    EXPECT_TRUE(data.empty());
}
