// Statements on the console's worker thread against hanasim and SQLite files: result
// sets, output parameters, row counts, fetch limits, failures, the queue, lost and
// large-statement connections, and consoles that go while a statement runs.
#include "consoles/sqlRunner.h"
#include "consoles/sqlRules.h"
#include "consoleTestUtil.h"

#include "common/log.h"
#include "db/dbi_hana.h"
#include "db/dbi_sqlite.h"
#include "hanasimServer.h"
#include "testutil.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Stands in for the console widget: records what the runner asks of it.
struct recordingHost : sqlRunnerHost {
    QStringList grids; // statement per key
    std::vector<int> removed;
    QStringList lines; // "!" in front of red lines
    QStringList started;
    // What the runner passed on for one failed statement; connected tells whether it still
    // considers its connection usable.
    struct failure {
        QString text;
        bool connected;
    };
    std::vector<failure> failures;
    struct success {
        QString statement;
        int key;
        resultPlan plan;
        std::optional<dbStatementId> psid;
    };
    std::vector<success> successes;
    // A test sets this to make the runner believe that auto-refresh is on.
    bool autorefresh = false;

    // The key is the index of the entry just appended, so grids[key] is the statement the result
    // belongs to. removeResult only notes the key and leaves grids as it is, which keeps later
    // keys unchanged.
    int newResult(const QString& statement) override
    {
        grids << statement;
        return grids.size() - 1;
    }
    void removeResult(int key) override { removed.push_back(key); }
    void log(const QString& text, bool error, bool pre) override { lines << (error ? "!" : "") + text; }
    bool autorefreshRunning() const override { return autorefresh; }
    void statementStarted(const QString& statement) override { started << statement; }
    void statementFailed(const sqlOutcome& o, bool connected) override
    {
        failures.push_back({o.wrkException, connected});
    }
    void statementSucceeded(sqlOutcome& o, resultPlan& plan) override
    {
        // Takes the plan by move, so its rows belong to this record from here on and the runner's
        // plan is left moved-from.
        successes.push_back({o.job.statement, o.job.resultKey, std::move(plan), o.psid});
    }
    bool logged(const QString& line) const { return lines.contains(line); }
};

// Waits until nothing runs and nothing is queued.
bool settle(sqlRunner& r, int ms = 30000)
{
    // The wait turns the event loop, which the completions from the worker need in order to be
    // delivered. Both conditions matter, because a queue can still hold statements at a moment
    // when none is running.
    return QTest::qWaitFor([&] { return !r.sqlRunning() && r.stQueue.isEmpty(); }, ms);
}

// Runs one statement into a new grid and waits for it.
void run(sqlRunner& r, recordingHost& h, const QString& sql)
{
    // The grid is made before the statement starts, so its key is known to the runner. A statement
    // that fails settles as well: callers have to look at successes and failures themselves.
    ASSERT_EQ(r.executeStatement(sql, h.newResult(sql)), sqlRunner::start::started) << sql.toStdString();
    ASSERT_TRUE(settle(r)) << sql.toStdString();
}

// Runs statements through the queue and waits for all of them.
void runQueue(sqlRunner& r, const QStringList& statements)
{
    // No grids are made here, unlike in run: the runner asks the host for one when it reaches each
    // statement.
    r.setQueue(statements);
    r.launchStatementQueue();
    ASSERT_TRUE(settle(r));
}

class HanaRunnerTest : public HanasimTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the port of its server is needed for the
        // configuration below.
        HanasimTest::SetUp();
        runner.dbi = drv;
        runner.config = hanasimConfig(server->port());
        runner.conn = drv->console_connection(runner.config);
        // The id belongs to the connection and has to change with it; the tests for lost and
        // large-statement connections check that the runner keeps the two in step.
        runner.connection_id = drv->get_connection_id(runner.conn);
    }
    void TearDown() override
    {
        // A test may end without a connection, as after a lost one, so there is not always
        // something to close.
        if (runner.conn)
            drv->close_connection(runner.conn);
        HanasimTest::TearDown();
    }
    std::shared_ptr<hdbi> drv = std::make_shared<hdbi>();
    recordingHost host;
    // Holds a reference to host and is therefore declared after it: host is constructed first and
    // destroyed last.
    sqlRunner runner{host};
};

TEST_F(HanaRunnerTest, SeveralResultSetsAndOutputParameters)
{
    run(runner, host, "call hanasim_two_results(3)");
    ASSERT_EQ(host.successes.size(), 1u);
    {
        // The reference points into a vector that may move its elements when the next success is
        // added, so this block ends before the next statement runs.
        const resultPlan& p = host.successes[0].plan;
        EXPECT_FALSE(p.noResultSet);
        ASSERT_EQ(p.results.size(), 2u);
        EXPECT_EQ(p.results[0].rows.size(), 3u);
        EXPECT_EQ(p.results[0].cols.at(1).name, "SQUARE");
        EXPECT_EQ(p.results[1].rows.size(), 1u);
        EXPECT_EQ(p.results[1].cols.at(1).name, "LABEL");
        EXPECT_TRUE(p.results[0].resultSetId && p.results[1].resultSetId);
        // Each result set has its own id on the server, even when one CALL returned both.
        EXPECT_NE(*p.results[0].resultSetId, *p.results[1].resultSetId);
        EXPECT_TRUE(host.successes[0].psid);
        EXPECT_TRUE(p.summary.startsWith("Query execution time: "));
        // The summary has one line per result, in the order of the results.
        EXPECT_TRUE(p.summary.endsWith("\n3 rows fetched\n1 rows fetched")) << p.summary.toStdString();
    }

    run(runner, host, "call hanasim_proc_with_output(2, ?, ?)");
    ASSERT_EQ(host.successes.size(), 2u);
    const resultPlan& p = host.successes[1].plan;
    // The two output parameters form one result with a single row, placed in front of the
    // procedure's own result set.
    ASSERT_EQ(p.results.size(), 2u);
    const resultEntry& out = p.results[0];
    ASSERT_EQ(out.cols.size(), 2u);
    EXPECT_TRUE(out.cols[0].isScalar());
    EXPECT_FALSE(out.resultSetId); // output parameters have no server result set
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(valueToString(out.rows[0][0]), "Hello from hanasim: 2 rows");
    EXPECT_EQ(valueToString(out.rows[0][1]), "3");
    EXPECT_FALSE(out.LOBs);
    const resultEntry& rows = p.results[1];
    EXPECT_EQ(rows.rows.size(), 2u);
    EXPECT_TRUE(rows.LOBs); // NOTE is an NCLOB
    EXPECT_FALSE(rows.detachNow);
    // One result with LOBs is enough to set this for the whole plan; the output parameters have
    // none, and only the line of the second result gets the LOB mark in the summary.
    EXPECT_TRUE(p.anyLOBs);
    EXPECT_TRUE(p.summary.endsWith("\n1 rows fetched\n2 rows fetched, +LOBs")) << p.summary.toStdString();
    EXPECT_TRUE(host.failures.empty());
    EXPECT_TRUE(host.logged("\nExecute: call hanasim_proc_with_output(2, ?, ?)"));
}

// Goes through a table and a procedure created by the test itself, with two output parameters and
// two SELECTs, so that their order in the plan can be told apart.
TEST_F(HanaRunnerTest, CreatedProcedureShowsItsOutputParametersAndResultSets)
{
    run(runner, host, "create table rp_items (id integer, name nvarchar(20))");
    run(runner, host, "insert into rp_items values (1, 'apple')");
    run(runner, host, "insert into rp_items values (2, 'pear')");
    run(runner, host,
        "create procedure rp_items_from (IN min_id INTEGER, OUT label NVARCHAR(20), OUT total BIGINT) "
        "LANGUAGE SQLSCRIPT READS SQL DATA AS BEGIN\n"
        "  SELECT id, name FROM rp_items WHERE id >= :min_id ORDER BY id;\n"
        "  label = 'from ' || :min_id;\n"
        "  SELECT count(*) INTO total FROM rp_items WHERE id >= :min_id;\n"
        "  SELECT 'done' AS status FROM dummy;\n"
        "END");
    // The text after the assertion is evaluated only when it fails, so failures[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(host.failures.empty()) << host.failures[0].text.toStdString();
    // Drops the four setup statements, so that the CALL below is successes[0].
    host.successes.clear();

    run(runner, host, "call rp_items_from(1, ?, ?)");
    ASSERT_EQ(host.successes.size(), 1u);
    const resultPlan& p = host.successes[0].plan;
    ASSERT_EQ(p.results.size(), 3u);  // the output parameters, then the two SELECTs
    const resultEntry& out = p.results[0];
    ASSERT_EQ(out.cols.size(), 2u);
    EXPECT_TRUE(out.cols[0].isScalar());
    EXPECT_EQ(out.cols[0].name, "LABEL");
    EXPECT_FALSE(out.resultSetId);
    ASSERT_EQ(out.rows.size(), 1u);
    EXPECT_EQ(valueToString(out.rows[0][0]), "from 1");
    // Both rows have an id of at least 1, so the count is 2.
    EXPECT_EQ(valueToString(out.rows[0][1]), "2");
    EXPECT_EQ(p.results[1].rows.size(), 2u);
    EXPECT_EQ(p.results[1].cols.at(1).name, "NAME");
    EXPECT_TRUE(p.results[1].resultSetId);
    ASSERT_EQ(p.results[2].rows.size(), 1u);
    EXPECT_EQ(valueToString(p.results[2].rows[0][0]), "done");
    EXPECT_TRUE(p.summary.endsWith("\n1 rows fetched\n2 rows fetched\n1 rows fetched")) << p.summary.toStdString();
    EXPECT_TRUE(host.failures.empty());
}

TEST_F(HanaRunnerTest, QueueRunsInOrderAndCountsAffectedRows)
{
    runQueue(runner, {"create table q_rows (a integer)", "insert into q_rows values (1)",
                      "insert into q_rows values (2)", "insert into q_rows values (3)",
                      "update q_rows set a = a + 10", "select a from q_rows order by a"});
    ASSERT_TRUE(host.failures.empty()) << host.failures[0].text.toStdString();
    ASSERT_EQ(host.grids.size(), 6);
    ASSERT_EQ(host.successes.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        // Keys follow the order of the queue: statement i was given grid i.
        EXPECT_EQ(host.successes[size_t(i)].key, i);
        EXPECT_EQ(host.successes[size_t(i)].statement, host.grids[i]);
        // Only the last of the six, the SELECT, brings a result set.
        EXPECT_EQ(host.successes[size_t(i)].plan.noResultSet, i < 5) << i;
    }
    EXPECT_TRUE(host.successes[1].plan.summary.endsWith(", 1 rows affected"));
    // The three inserts left three rows and the update has no condition, so it touches all three.
    EXPECT_TRUE(host.successes[4].plan.summary.endsWith(", 3 rows affected"))
        << host.successes[4].plan.summary.toStdString();
    // a CALL without result set has no row count to tell
    run(runner, host, "call hanasim_sleep(0)");
    ASSERT_EQ(host.successes.size(), 7u);
    EXPECT_TRUE(host.successes[6].plan.noResultSet);
    EXPECT_FALSE(host.successes[6].plan.summary.contains("rows affected")) << host.successes[6].plan.summary.toStdString();
    const resultPlan& sel = host.successes[5].plan;
    ASSERT_EQ(sel.results.size(), 1u);
    ASSERT_EQ(sel.results[0].rows.size(), 3u);
    // The values 1, 2 and 3 were raised by 10, so the last row in ascending order is 13.
    EXPECT_EQ(valueToString(sel.results[0].rows[2][0]), "13");
    // Seven entries on both sides by now, the CALL included: each statement is announced once,
    // with the text its grid was made for.
    EXPECT_EQ(host.started, host.grids);
}

TEST_F(HanaRunnerTest, AnErrorStopsTheQueue)
{
    // The failing statement spans two lines and stands in the middle, so there is one statement
    // before it that succeeds and one after it that must not run.
    runQueue(runner, {"select 1 from dummy", "select nothing\n from nowhere", "select 2 from dummy"});
    // The third statement never got a grid, because grids are made only when a statement's turn
    // comes.
    EXPECT_EQ(host.grids, (QStringList{"select 1 from dummy", "select nothing\n from nowhere"}));
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_TRUE(host.failures[0].connected);
    const QString& text = host.failures[0].text;
    EXPECT_TRUE(text.startsWith("DB Exception: ")) << text.toStdString();
    EXPECT_TRUE(host.logged("!" + text));
    // The error text must keep its position marks in a form that parseErrorPosition recognises.
    EXPECT_TRUE(parseErrorPosition(text).markers) << text.toStdString();
    const int at = host.lines.indexOf("!" + text);
    ASSERT_GE(at, 0);
    // Guards the two lookups below: the failure is followed by the running time and then by the
    // note about the queue.
    ASSERT_GT(host.lines.size(), at + 2);
    EXPECT_TRUE(host.lines[at + 1].startsWith("Query was running for... "));
    EXPECT_EQ(host.lines[at + 2], "!Queue processing stopped due to this exception.");
    EXPECT_TRUE(runner.stQueue.isEmpty());
    // An error in a statement is not a lost connection, so the runner keeps the one it has.
    EXPECT_TRUE(runner.conn);
    // the console goes on afterwards
    run(runner, host, "select 3 from dummy");
    EXPECT_EQ(host.successes.size(), 2u);
}

// One statement with the number of rows expected, whether the summary ends with the limit note,
// and whether the result is to be detached at once.
struct limitCase {
    int resultSize; // 0: setting absent (1000)
    const char* sql;
    size_t rows;
    bool note;
    bool detach;
};

TEST_F(HanaRunnerTest, FetchLimitTopNAndTheResultSizeNote)
{
    // In these cases the note appears exactly when the row count equals resultSize. Detaching also
    // needs a statement without TOP: 1000 rows from a plain SELECT may be cut off, while TOP 1000
    // has delivered everything it asked for. TOP also overrides the limit, so TOP 8 with a
    // resultSize of 5 brings 8 rows.
    const limitCase cases[] = {
        {0, "select host from m_load_history_host", 1000, true, true},
        {0, "select top 1000 host from m_load_history_host", 1000, true, false},
        {0, "select top 1500 host from m_load_history_host", 1500, false, false},
        {0, "select top 3 host from m_load_history_host", 3, false, false},
        {5, "select host from m_load_history_host", 5, true, true},
        {5, "SELECT TOP 8 host from m_load_history_host", 8, false, false},
        {5, "select host from m_load_history_host where 1 = 0", 0, false, false},
    };
    for (const limitCase& c : cases) {
        // Starts each case from empty settings, so a resultSize set by one case does not reach the
        // next, and 0 really means an absent setting.
        cfgReplace({});
        if (c.resultSize)
            cfgSet("resultSize", c.resultSize);
        host.successes.clear();
        run(runner, host, c.sql);
        ASSERT_EQ(host.successes.size(), 1u) << c.sql;
        const resultPlan& p = host.successes[0].plan;
        ASSERT_EQ(p.results.size(), 1u) << c.sql;
        EXPECT_EQ(p.results[0].rows.size(), c.rows) << c.sql;
        EXPECT_EQ(p.summary.endsWith(", note: this is the resultSize limit"), c.note) << c.sql;
        EXPECT_EQ(p.results[0].detachNow, c.detach) << c.sql;
        // Even the empty result of the last case has an id on the server.
        EXPECT_TRUE(p.results[0].resultSetId) << c.sql;
    }
    EXPECT_NE(logText().find("detaching due to possible SUSPENDED because of unfinished fetch"), std::string::npos);
}

TEST_F(HanaRunnerTest, LostConnectionIsClosedAndForgotten)
{
    run(runner, host, "call hanasim_drop_connection()");
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_TRUE(host.failures[0].text.startsWith("DB Exception: Lost connection to HANA server"))
        << host.failures[0].text.toStdString();
    // lost while executing: the worker closes and forgets it at once, so the console
    // offers to reconnect
    EXPECT_FALSE(host.failures[0].connected);
    EXPECT_FALSE(host.failures[0].text.contains(", Type")) << host.failures[0].text.toStdString();
    EXPECT_FALSE(runner.conn);
    // The id goes together with the connection, so nothing can refer to the dead session later.
    EXPECT_FALSE(runner.connection_id);
    EXPECT_NE(logText().find("connection lost, should we close it?"), std::string::npos);
    // without a connection the worker reports it like a lost one
    run(runner, host, "select 1 from dummy");
    EXPECT_EQ(host.failures.back().text, "no db connection");
    EXPECT_FALSE(host.failures.back().connected);
}

TEST_F(HanaRunnerTest, LargeStatementsGetALargeMessageConnection)
{
    const QString small = "select count(*) from dummy where '" + QString(2000, 'x') + "' <> ''";
    // exactly at the threshold
    const QString head = "select count(*) from dummy where '", tail = "' <> ''";
    // The filler takes up what head and tail leave, so the statement has exactly
    // largeStatementChars characters. The switch must happen at that length already, not one
    // character later.
    const QString large = head + QString(largeStatementChars - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(large.size(), largeStatementChars);
    // Kept by the test because the runner replaces its own pointer. It serves for the comparisons
    // below and has to be closed at the end, as TearDown closes only the connection the runner
    // holds then.
    const dbConnectionPtr regular = runner.conn;
    run(runner, host, small);
    // Below the threshold the runner stays on the connection it was given.
    EXPECT_EQ(runner.conn, regular);
    run(runner, host, large);
    ASSERT_TRUE(host.failures.empty()) << host.failures[0].text.toStdString();
    ASSERT_EQ(host.successes.size(), 2u);
    EXPECT_EQ(valueToString(host.successes[1].plan.results.at(0).rows.at(0).at(0)), "1");
    ASSERT_TRUE(runner.conn);
    EXPECT_NE(runner.conn, regular);
    EXPECT_TRUE(runner.conn->large_sql);
    EXPECT_TRUE(runner.connection_id);
    // The id must have moved to the new connection as well, or it would still name the regular
    // session.
    EXPECT_NE(runner.connection_id, drv->get_connection_id(regular));
    EXPECT_NE(logText().find("reconnecting to handle large SQL"), std::string::npos);
    // the large connection stays for the next large statement
    const dbConnectionPtr largeConn = runner.conn;
    run(runner, host, large);
    EXPECT_EQ(runner.conn, largeConn);
    drv->close_connection(regular);
}

TEST_F(HanaRunnerTest, ExplainPlanCacheEntryIsRewrittenAloneAndRefusedInAQueue)
{
    const QString explain = "explain plan for sql plan cache entry 123";
    // Run by itself, this statement is not sent as typed: the runner gives up the tab made for it,
    // key 0, and puts statements of its own into the queue.
    EXPECT_EQ(runner.executeStatement(explain, host.newResult(explain)), sqlRunner::start::rewritten);
    EXPECT_EQ(host.removed, std::vector<int>{0});
    ASSERT_TRUE(settle(runner));
    ASSERT_GE(host.grids.size(), 2);
    // The number of the cache entry becomes part of the statement name, so 123 gives st$123.
    EXPECT_EQ(host.grids[1], "explain plan set statement_name = 'st$123' for sql plan cache entry 123");
    // hanasim keeps no plan cache: the first statement fails and the three behind it stay unrun
    EXPECT_EQ(host.grids.size(), 2);
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_TRUE(host.logged("!Queue processing stopped due to this exception."));

    // Emptying the records lets the keys and positions of the second half count from 0 again.
    host.grids.clear();
    host.lines.clear();
    host.removed.clear();
    runner.setQueue({"explain plan for sql plan cache entry 5", "select 1 from dummy"});
    runner.launchStatementQueue();
    // Checked without waiting: the queue is refused during the launch itself, before anything
    // reaches the worker.
    EXPECT_FALSE(runner.sqlRunning());
    EXPECT_TRUE(runner.stQueue.isEmpty());
    EXPECT_TRUE(host.logged("!explain plan not possible in queue, please run by itesf"));
    EXPECT_EQ(host.grids, QStringList{"explain plan for sql plan cache entry 5"}); // its tab stays
    EXPECT_TRUE(host.removed.empty());
}

TEST_F(HanaRunnerTest, EventLoopTurnsWhileAStatementRuns)
{
    // Counts ticks of a timer on the UI thread. They come only while the event loop turns, so a
    // runner that blocked this thread for five seconds would show up as missing ticks.
    timerGaps gaps;
    const QString sql = "call hanasim_sleep(5)";
    ASSERT_EQ(runner.executeStatement(sql, host.newResult(sql)), sqlRunner::start::started);
    gaps.start();
    // a second statement is refused while the first runs
    EXPECT_EQ(runner.executeStatement("select 1 from dummy", 99), sqlRunner::start::stillRunning);
    EXPECT_TRUE(host.logged("SQL still running..."));
    ASSERT_TRUE(settle(runner));
    gaps.stop();
    std::printf("[ measure  ] call hanasim_sleep(5): %lld ms, %d timer ticks of 10 ms, longest gap %lld ms\n",
                (long long)gaps.total, gaps.ticks, (long long)gaps.longest);
    RecordProperty("longest_gap_ms", int(gaps.longest));
    EXPECT_GT(gaps.ticks, 1); // the UI thread kept turning while the worker waited
    ASSERT_EQ(host.successes.size(), 1u);
    // Slightly less than the five seconds asked for, to leave room for differences between the
    // clocks involved.
    EXPECT_GE(host.successes[0].plan.seconds, 4.9);
}

TEST_F(HanaRunnerTest, ConsoleGoneWhileItsStatementRuns)
{
    // Host and runner are held by pointers so that the test can destroy them while the statement
    // is still on the worker.
    auto gone = std::make_unique<recordingHost>();
    auto r = std::make_unique<sqlRunner>(*gone);
    r->dbi = drv;
    // A connection of its own, so that this part leaves the fixture's runner and its connection
    // alone.
    r->conn = drv->console_connection(runner.config);
    const QString sql = "call hanasim_sleep(1)";
    ASSERT_EQ(r->executeStatement(sql, gone->newResult(sql)), sqlRunner::start::started);
    QTest::qWait(100);
    // The runner goes first because it refers to the host.
    r.reset();    // the console closes with its statement on the worker
    gone.reset(); // and its widget goes too
    // Outlasts the one-second statement, so that it ends, and its completion comes due, while
    // neither the runner nor the host exists any more.
    QTest::qWait(1500);

    // a console abandons a running statement (reconnect) and runs the next at once; the
    // abandoned one ends while the next still runs, and only the next one is reported
    const QString slow = "call hanasim_sleep(1)";
    ASSERT_EQ(runner.executeStatement(slow, host.newResult(slow)), sqlRunner::start::started);
    QTest::qWait(100);
    runner.abandonRunning();
    EXPECT_FALSE(runner.sqlRunning());
    // The abandoned statement still occupies this connection, so the next one needs another. The
    // old one is closed only after the two-second statement, by which time the one-second
    // statement has ended.
    const dbConnectionPtr busy = runner.conn;
    runner.conn = drv->console_connection(runner.config);
    run(runner, host, "call hanasim_sleep(2)");
    ASSERT_EQ(host.successes.size(), 1u);
    EXPECT_EQ(host.successes[0].statement, "call hanasim_sleep(2)");
    // Key 0 went to the abandoned statement, so a success with key 1 can only be the second one.
    EXPECT_EQ(host.successes[0].key, 1);
    EXPECT_TRUE(host.failures.empty());
    drv->close_connection(busy);

    // the abandoned statement had already finished, its completion not yet delivered
    host.successes.clear();
    const QString quick = "select 1 from dummy";
    ASSERT_EQ(runner.executeStatement(quick, host.newResult(quick)), sqlRunner::start::started);
    // Sleeps without turning the event loop, unlike qWait, so the worker finishes while its
    // completion stays undelivered.
    QThread::msleep(500); // the UI thread is busy: the completion waits in the event queue
    runner.abandonRunning();
    // Runs for a second so that the old completion is delivered while this statement is on the
    // worker; it must not be taken for this one's result.
    run(runner, host, "call hanasim_sleep(1)");
    ASSERT_EQ(host.successes.size(), 1u);
    EXPECT_EQ(host.successes[0].statement, "call hanasim_sleep(1)");
}

// ---------------------------------------------------------------------------
// SQLite files

class SqliteRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Files written under relative names, such as the log read in the last test, end up in the
        // temporary directory. cwd is declared after dir and so is destroyed before it.
        cwd = std::make_unique<ScopedCwd>(dir.path());
        cfgReplace({});
        connConfig c;
        c.dbi = "SLT";
        c.host = dir.file("console.sqlite");
        runner.dbi = drv;
        runner.config = c;
        runner.conn = drv->console_connection(c);
    }
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    std::shared_ptr<sqliteDriver> drv = std::make_shared<sqliteDriver>();
    recordingHost host;
    // Declared after host, which it refers to for its whole life.
    sqlRunner runner{host};
};

TEST_F(SqliteRunnerTest, SleepRunsOnTheWorkerWithoutTheDatabase)
{
    host.autorefresh = true; // no echo while auto-refresh runs
    run(runner, host, "sleep(1)");
    ASSERT_EQ(host.successes.size(), 1u);
    const resultPlan& p = host.successes[0].plan;
    EXPECT_TRUE(p.noResultSet);
    // Allows for a little clock difference below the full second.
    EXPECT_GE(p.seconds, 0.95);
    EXPECT_TRUE(p.summary.startsWith("Query execution time: "));
    EXPECT_FALSE(p.summary.contains("rows affected")); // no cursor
    EXPECT_TRUE(host.lines.isEmpty());
    // anything else goes to the database, which does not know it
    for (const char* other : {"Sleep(1)", "sleep(1) "}) {
        run(runner, host, other);
        ASSERT_FALSE(host.failures.empty()) << other;
        EXPECT_TRUE(host.failures.back().text.startsWith("DB Exception: ")) << other;
        EXPECT_TRUE(host.failures.back().connected);
    }
    // The two variants added failures only; the single success is still the first sleep.
    EXPECT_EQ(host.successes.size(), 1u);
}

TEST_F(SqliteRunnerTest, RowsLimitsAndStatementsWithoutResult)
{
    // One less than the five rows inserted below, so the SELECT hits the limit.
    cfgSet("resultSize", 4);
    runQueue(runner, {"create table t (a integer, b varchar(10))",
                      "insert into t values (1, 'x'), (2, 'y'), (3, 'z'), (4, 'w'), (5, 'v')", "commit",
                      "select * from t order by a"});
    ASSERT_TRUE(host.failures.empty()) << host.failures[0].text.toStdString();
    ASSERT_EQ(host.successes.size(), 4u);
    EXPECT_TRUE(host.successes[0].plan.noResultSet);
    EXPECT_TRUE(host.successes[1].plan.noResultSet);
    const resultEntry& limited = host.successes[3].plan.results.at(0);
    EXPECT_EQ(limited.rows.size(), 4u);
    // The limit cut the result off with one row unread, so it is to be detached here as well.
    EXPECT_TRUE(limited.detachNow);
    // SQLite results carry no id of a server result set, in contrast to those of the HANA tests,
    // yet detaching and the note work the same.
    EXPECT_FALSE(limited.resultSetId);
    EXPECT_TRUE(host.successes[3].plan.summary.endsWith("\n4 rows fetched, note: this is the resultSize limit"));
}

TEST_F(SqliteRunnerTest, MissingDriverDropsTheCompletion)
{
    const QString sql = "select 1";
    ASSERT_EQ(runner.executeStatement(sql, host.newResult(sql)), sqlRunner::start::started);
    // Must happen before the event loop turns again, so that the completion finds the runner
    // without a driver. The fixture's drv still holds the driver, so the worker does not lose it
    // in the middle of the statement.
    runner.dbi.reset(); // the console was closed meanwhile
    // The runner has to become idle even though it drops the result; otherwise this wait would
    // time out.
    ASSERT_TRUE(settle(runner));
    EXPECT_TRUE(host.successes.empty());
    EXPECT_TRUE(host.failures.empty());
    // The host hears of neither success nor failure, so the log is where the dropped completion
    // can be seen.
    EXPECT_NE(readFile(dir.file("tarnwick.log")).find("processing aborted"), std::string::npos);
}

} // namespace
