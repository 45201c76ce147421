/*
 * Runs the SQLite driver against real database files in a temporary directory. Most tests prepare
 * a file, open it through the driver and compare rows, column types or exact error texts. Files
 * are prepared, and commits checked, through separate connections of the plain SQLite library, so
 * the driver is not its own witness. What the driver writes reaches such a connection only after
 * an explicit commit. The last test feeds query pages to a sink and compares them with the result
 * of the same query run in one go.
 */
#include "db/dbi_sqlite.h"

#include "testutil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

namespace {

// Runs SQL on a file with the plain SQLite library, independent of the driver.
void sqlOnFile(const std::string& path, const std::string& sql)
{
    // sqlite3_open creates a missing file, which is how the tests make their databases. ASSERT_EQ
    // returns from this helper only, so the calling test goes on after a failure here.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // Runs all statements in the string. No transaction is opened, so each one is committed by
    // itself and visible to the driver's connection afterwards. `err` stays null on success, hence
    // the check before it is printed; sqlite3_free accepts null.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Returns -1 when the count cannot be read, for instance because the table does not exist, which
// sets that case apart from an empty table with 0. The connection is its own, so it sees committed
// rows only.
int64_t countOnFile(const std::string& path, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(db, ("select count(*) from " + table).c_str(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    // `st` is still null if the statement could not be prepared; finalizing null does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

connConfig config(const std::string& path, bool readonly = false)
{
    connConfig c;
    c.dbi = "SLT";
    // For this driver the host field carries the path of the database file.
    c.host = path;
    if (readonly)
        c.readonly = true;
    return c;
}

// Gives the text of a database error, or a fixed phrase that cannot match an expected message. Any
// other exception passes through and fails the test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const dbException& e) {
        return e.text();
    }
    return "no exception";
}

dbTimestamp ts(int y, int mo, int d, int h, int mi, int s, int ns = 0)
{
    dbTimestamp t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.nanosecond = ns;
    return t;
}

class SqliteDriver : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path()}; // the log goes here
    sqliteDriver drv;
    // Only a name at first: no file exists until a test or the driver opens it.
    std::string path = dir.file("data.db");
};

} // namespace

TEST_F(SqliteDriver, OpeningFilesAndTheirErrors)
{
    // A read-only open must fail without leaving an empty file behind, which a plain open would
    // create.
    const std::string missing = dir.file("missing.db");
    const std::string err = errorOf([&] { drv.create_connection(config(missing, true)); });
    EXPECT_EQ(err.rfind("Cannot open SQLite source: ", 0), 0u) << err;
    EXPECT_FALSE(std::filesystem::exists(missing));

    // SQLite looks at the content of a file only on first access, not in sqlite3_open. The error
    // is expected from create_connection itself, so opening has to include a read.
    const std::string garbage = dir.write("garbage.db", std::string(4096, '\x5a'));
    EXPECT_EQ(errorOf([&] { drv.create_connection(config(garbage)); }),
              "Cannot open SQLite source: file is not a database");
    EXPECT_EQ(errorOf([&] { drv.create_connection(config(garbage, true)); }),
              "Cannot open SQLite source: file is not a database");

    // A database cut short: a clear error at open or at the query, never a crash.
    const std::string cut = dir.file("cut.db");
    // 2000 rows of 200 hex digits make about 400 KB, many pages, so cutting the file in half
    // removes pages that the table still refers to.
    sqlOnFile(cut, "create table t (a text); with recursive n(i) as (select 1 union all select i + 1 from n where i "
                   "< 2000) insert into t select hex(randomblob(100)) from n;");
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const std::string cutError = errorOf([&] {
        auto c = drv.create_connection(config(cut, true));
        drv.execute_query(c, "select count(*), max(a) from t");
    });
    EXPECT_TRUE(cutError.rfind("Cannot open SQLite source: ", 0) == 0 || cutError.rfind("Cannot execute: ", 0) == 0)
        << cutError;

    // Without readonly a missing file is created; properties name the driver and the path.
    dbProperties props;
    // Preset to another code, so that the check below proves the driver wrote its own.
    props.dbi = "DB";
    auto conn = drv.create_connection(config(path), &props);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(props.dbi, "SLT");
    // The tenant has two levels, and both are checked before the double dereference below.
    ASSERT_TRUE(props.tenant && *props.tenant);
    EXPECT_EQ(**props.tenant, path);
    drv.close_connection(conn);

    // Characters that mean something in a URI stay part of the file name.
    auto odd = drv.create_connection(config("odd ?mode=ro#x%41.db"));
    // The name is relative, so the file lands in the fixture's directory. Creating a table and
    // committing makes sure that something is really written to it.
    drv.execute_query_desc(odd, "create table t (a)", {}, 0);
    drv.execute_query_desc(odd, "commit", {}, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("odd ?mode=ro#x%41.db")));
    // A ? would start the parameters, a # the fragment, and a % an escape: left as it is, the %41
    // in the name above would be read as the letter A. Slashes stay, and true adds mode=ro.
    EXPECT_EQ(sqliteUri("/a/b?c#d%e.db", true), "file:/a/b%3fc%23d%25e.db?mode=ro");
}

TEST_F(SqliteDriver, ReadOnlyConnectionRefusesWrites)
{
    sqlOnFile(path, "create table t (a int); insert into t values (1);");
    auto conn = drv.create_connection(config(path, true));
    EXPECT_EQ(drv.execute_query(conn, "select a from t").size(), 1u);
    const std::string err = errorOf([&] { drv.execute_query(conn, "insert into t values (2)"); });
    // The error text is made of the statement, two colons and SQLite's own message.
    EXPECT_EQ(err, "Cannot execute: insert into t values (2):: attempt to write a readonly database");
}

TEST_F(SqliteDriver, AlignsMixedColumnsAndDescribesResults)
{
    // Column `a` has no declared type, so SQLite stores 5 as an integer and 'abc' as text side by
    // side. Column `r` is real and turns 2 into 2.0.
    sqlOnFile(path, "create table m (a, t text, r real, n);"
                    "insert into m values (5, '2024-03-01 10:00:00', 1.5, null);"
                    "insert into m values ('abc', '2024-03-01 10:00:10.25', 2, null);"
                    "insert into m values (null, '2024-03-01 10:00:20', null, null);");
    auto conn = drv.create_connection(config(path));
    // The parameter is compared as text, and '2024-...' sorts after '2000', so all three rows
    // pass, in the order they were inserted.
    auto r = drv.execute_query_desc(conn, "select a, t, r, n from m where t >= ? order by t", {std::string("2000")},
                                    std::nullopt);
    ASSERT_TRUE(r.results);
    ASSERT_EQ(r.results->size(), 1u);
    const dbResultSet& rows = (*r.results)[0];
    ASSERT_EQ(rows.size(), 3u);
    // One text in the column turns its integers into text too, so that the column has a single
    // type; the null stays null.
    EXPECT_EQ(rows[0][0], dbValue(std::string("5")));
    EXPECT_EQ(rows[1][0], dbValue(std::string("abc")));
    EXPECT_TRUE(isNull(rows[2][0]));
    // The .25 seconds become 250000000 nanoseconds.
    EXPECT_EQ(rows[1][1], dbValue(ts(2024, 3, 1, 10, 0, 10, 250000000)));
    EXPECT_EQ(rows[1][2], dbValue(2.0)); // a decimal column keeps its values
    ASSERT_EQ(r.descriptions.size(), 1u);
    const dbDescription& d = r.descriptions[0];
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].name, "a");
    EXPECT_EQ(d[0].type, dbColType(std::string("varchar")));
    EXPECT_EQ(d[1].type, dbColType(std::string("timestamp")));
    EXPECT_EQ(d[2].type, dbColType(std::string("decimal")));
    // The column holds nothing but nulls, so there is no value to take a type from.
    EXPECT_EQ(d[3].type, dbColType(std::string("")));
    EXPECT_TRUE(drv.ifVarcharType(d[0].type));
    EXPECT_TRUE(drv.ifTSType(d[1].type));
    EXPECT_TRUE(drv.ifNumericType(d[2].type) && drv.ifDecimalType(d[2].type));
    // -1 is the type given to the columns of an empty result, so it must not count as numeric.
    EXPECT_FALSE(drv.ifNumericType(-1) || drv.ifLOBType(d[0].type) || drv.ifBLOBType(d[0].type));

    // A result size cuts the rows; an empty result still names its columns, typed -1.
    EXPECT_EQ(drv.execute_query_desc(conn, "select * from m", {}, 2).results->at(0).size(), 2u);
    auto empty = drv.execute_query_desc(conn, "select a, t from m where 1 = 0", {}, std::nullopt);
    ASSERT_EQ(empty.descriptions.at(0).size(), 2u);
    EXPECT_EQ(empty.descriptions[0][1].name, "t");
    EXPECT_EQ(empty.descriptions[0][1].type, dbColType(-1));
    // A statement without a result has no columns.
    auto ddl = drv.execute_query_desc(conn, "create table z (a)", {}, 0);
    // There is still one description for the statement, an empty one; at() would throw if it were
    // absent.
    EXPECT_TRUE(ddl.descriptions.at(0).empty());
    EXPECT_FALSE(ddl.cursor);
    EXPECT_FALSE(ddl.statementId);
}

TEST_F(SqliteDriver, ParametersAndExecutionErrors)
{
    auto conn = drv.create_connection(config(path));
    drv.execute_query_desc(conn, "create table p (i int, d real, s text, t text, b blob)", {}, 0);
    // The text value would end the insert and drop the table if it were pasted into the SQL. Bound
    // as a parameter it is plain data, and the query below reads it back unchanged.
    drv.execute_query_desc(conn, "insert into p values (?, ?, ?, ?, ?)",
                           {int64_t(42), 0.5, std::string("x'; drop table p; --"), ts(2024, 1, 2, 3, 4, 5),
                            dbBytes{{0, 255}}},
                           0);
    auto rows = drv.execute_query(conn, "select i, d, s, t, b from p where i = ?", {int64_t(42)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], dbValue(int64_t(42)));
    EXPECT_EQ(rows[0][2], dbValue(std::string("x'; drop table p; --")));
    // SQLite has no time stamp type, so the value goes into a text column and has to be recognised
    // again when it is read.
    EXPECT_EQ(rows[0][3], dbValue(ts(2024, 1, 2, 3, 4, 5)));
    EXPECT_EQ(rows[0][4], dbValue(dbBytes{{0, 255}}));

    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select * from nowhere"); }),
              "Cannot execute: select * from nowhere:: no such table: nowhere");
    // SQLite itself treats an unbound parameter as null and would return a row, so the driver has
    // to compare the counts.
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select ?", {}); }),
              "Cannot execute: select ?:: Incorrect number of bindings supplied. The current statement uses 1, "
              "and there are 0 supplied.");
    // SQLite compiles only the first statement of a string, so without this error the delete would
    // be dropped silently. The count below shows that the row is still there.
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select 1; delete from p"); }),
              "Cannot execute: select 1; delete from p:: You can only execute one statement at a time.");
    EXPECT_EQ(drv.execute_query(conn, "select count(*) from p")[0][0], dbValue(int64_t(1)));
    // Relative chart ranges use HANA functions SQLite does not have.
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select add_seconds(now(), -3600 * ?)", {int64_t(4)}); })
                  .rfind("Cannot execute: ", 0),
              0u);
}

TEST_F(SqliteDriver, NothingIsCommittedWithoutCommit)
{
    sqlOnFile(path, "create table t (a int); insert into t values (1);");
    auto console = drv.console_connection(config(path));
    drv.execute_query_desc(console, "insert into t values (2)", {}, 0);
    drv.execute_query_desc(console, "create table u (a int)", {}, 0);
    // The connection sees its own open transaction, so the new row counts here although the file
    // does not have it yet.
    EXPECT_EQ(drv.execute_query(console, "select count(*) from t")[0][0], dbValue(int64_t(2)));
    drv.close_connection(console);
    // Closing without a commit discards the insert and also the new table, since SQLite rolls back
    // table definitions like rows; hence -1 for `u`.
    EXPECT_EQ(countOnFile(path, "t"), 1);
    EXPECT_EQ(countOnFile(path, "u"), -1);

    auto import = drv.create_connection(config(path));
    drv.execute_query_desc(import, "create table u (a int)", {}, 0);
    for (int64_t i = 0; i < 3; ++i)
        drv.execute_query_desc(import, "insert into u values (?)", {i}, 0);
    // The commit goes through the same call as any other statement.
    drv.execute_query_desc(import, "commit", {}, 0);
    drv.close_connection(import);
    EXPECT_EQ(countOnFile(path, "u"), 3);
}

// Four threads share one connection and run 50 queries each at the same time; every thread's last
// result must hold its one row.
TEST_F(SqliteDriver, ConnectionWorksFromAnotherThread)
{
    sqlOnFile(path, "create table t (a int); insert into t values (7);");
    auto conn = drv.create_connection(config(path));
    std::vector<dbResultSet> results(4);
    std::vector<std::thread> threads;
    // The result vector has its full size before the threads start, so each one writes to its own
    // element and nothing is moved. `i` is captured by value because the loop goes on changing it.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k)
                results[i] = drv.execute_query(conn, "select a from t where a = ?", {int64_t(7)});
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        ASSERT_EQ(r.size(), 1u);
}

TEST_F(SqliteDriver, CheckTableAndAutoComplete)
{
    sqlOnFile(path, "create table Load_Data (a); create view v_all as select * from Load_Data;");
    auto conn = drv.create_connection(config(path));
    // The name is found whatever its case, and a view counts as a table.
    EXPECT_TRUE(drv.checkTable(conn, "LOAD_DATA"));
    EXPECT_TRUE(drv.checkTable(conn, "v_all"));
    EXPECT_FALSE(drv.checkTable(conn, "other"));
    // The pattern comes back among the parameters, not necessarily in the SQL, so both parts are
    // passed on. `load%` finds Load_Data despite the case and leaves out v_all.
    auto [sql, params] = drv.getAutoComplete("ANY", "load%");
    auto rows = drv.execute_query(conn, sql, params);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], dbValue(std::string("Load_Data")));
    EXPECT_EQ(rows[0][1], dbValue(std::string("table")));
}

TEST_F(SqliteDriver, InitHostsReadsLoadHistoryTables)
{
    // Four rows but three pairs of host and port: h1 with 30003 occurs at 10:00 and 11:00, which
    // become the start and end of its range. The rows are inserted out of order, so the sorting by
    // host and port is tested as well.
    sqlOnFile(path, "create table m_load_history_service (time text, host text, port int, cpu int, memory_used int);"
                    "insert into m_load_history_service values ('2024-05-01 10:00:00', 'h1', 30003, 1, 2);"
                    "insert into m_load_history_service values ('2024-05-01 11:00:00', 'h1', 30003, 1, 2);"
                    "insert into m_load_history_service values ('2024-05-01 10:30:00', 'h1', 30001, 1, 2);"
                    "insert into m_load_history_service values ('2024-05-01 10:10:00', 'h0', 30003, 1, 2);");
    dbProperties props;
    auto conn = drv.create_connection(config(path), &props);
    dbHostScan scan = drv.initHosts(conn, 2, props);
    EXPECT_EQ(scan.db, path);
    ASSERT_EQ(scan.rows.size(), 3u);
    EXPECT_EQ(scan.rows[0].host, "h0");
    EXPECT_EQ(scan.rows[1].host, "h1");
    EXPECT_EQ(scan.rows[1].port, "30001");
    EXPECT_EQ(scan.rows[2].port, "30003");
    EXPECT_EQ(scan.rows[2].from, ts(2024, 5, 1, 10, 0, 0));
    EXPECT_EQ(scan.rows[2].to, ts(2024, 5, 1, 11, 0, 0));
    using Col = std::pair<std::string, std::string>;
    // Time, host and port identify a row and are not offered as measures.
    EXPECT_EQ(scan.kpiColumns,
              (std::vector<Col>{{"m_load_history_service", "cpu"}, {"m_load_history_service", "memory_used"}}));

    // Host table rows come first; without any rows there is one empty entry.
    sqlOnFile(path, "create table m_load_history_host (time text, host text, cpu int);"
                    "insert into m_load_history_host values ('2024-05-01 10:00:00', 'h9', 3);");
    // The table was added by another connection while this one was open, so the scan must look at
    // the tables afresh. One host row and the three from before make four.
    scan = drv.initHosts(conn, 0, props);
    ASSERT_EQ(scan.rows.size(), 4u);
    EXPECT_EQ(scan.rows[0].host, "h9");
    // The host table has no port column, so the port is empty.
    EXPECT_EQ(scan.rows[0].port, "");
    EXPECT_EQ(scan.kpiColumns.front(), Col("m_load_history_host", "cpu"));

    const std::string plain = dir.file("plain.db");
    auto c2 = drv.create_connection(config(plain), &props);
    scan = drv.initHosts(c2, 0, props);
    // A database without load history still gives one blank entry, with no time range.
    ASSERT_EQ(scan.rows.size(), 1u);
    EXPECT_EQ(scan.rows[0].host, "");
    EXPECT_EQ(scan.rows[0].port, "");
    EXPECT_FALSE(scan.rows[0].from);
    EXPECT_TRUE(scan.kpiColumns.empty());
}

TEST(SqliteRegistry, SltGivesTheSqliteDriver)
{
    resetDriverRegistry();
    dbi a("SLT");
    ASSERT_TRUE(a.dbinterface);
    EXPECT_EQ(a.dbinterface->name, "SLT");
    // The name alone would also fit a probe registered under SLT; the cast shows that this is the
    // real driver.
    EXPECT_NE(dynamic_cast<sqliteDriver*>(a.dbinterface.get()), nullptr);
    EXPECT_FALSE(a.dbinterface->capabilities().keepalive);
    EXPECT_FALSE(a.dbinterface->capabilities().largeSQL);
    resetDriverRegistry();
}

namespace {

// Keeps the rows handed over since the last restart.
struct PageRows : dbPageSink {
    bool rows(dbResultSet& page) override
    {
        pages.push_back(page.size());
        // The rows are copied, so the page itself is left as it was.
        all.insert(all.end(), page.begin(), page.end());
        return true;
    }
    void restart() override
    {
        // The query starts over with other column types, so the rows received so far are dropped;
        // keeping them would give duplicates. The counter alone survives, for the test to check.
        ++restarts;
        pages.clear();
        all.clear();
    }
    dbResultSet all;
    std::vector<size_t> pages;
    int restarts = 0;
};

} // namespace

// Paged reading must give the same rows as one complete read, even if a column's type becomes
// clear only in a later page. With 'n/a' at row 700, two pages of 256 have gone out as integers
// before the third (rows 513 to 768) shows a text, so one restart is expected. With the text in
// row 1 it is the later pages, holding integers only, that differ from the first.
TEST_F(SqliteDriver, PagesGiveTheRowsOfOneQuery)
{
    // 1000 rows; column v holds what the case puts there, row by row
    struct Case {
        const char* name;
        const char* v;  // SQL expression of i (1..1000)
        bool restart;   // the types of a later page differ from the first's
    } cases[] = {
        {"integers and nulls", "case when i % 7 = 0 then null else i end", false},
        {"nulls first, then integers", "case when i < 300 then null else i end", false},
        {"integers, floating values", "case when i % 2 then i else i + 0.5 end", false},
        {"time stamps", "printf('2024-05-01 10:%02d:%02d', i / 60 % 60, i % 60)", false},
        {"time stamps, then one null", "case when i = 800 then null else printf('2024-05-01 10:00:%02d', i % 60) end",
         true},
        {"integers, then a text", "case when i = 700 then 'n/a' else i end", true},
        {"a text, then integers", "case when i = 1 then 'n/a' else i end", true},
        {"nulls, then a text", "case when i < 500 then null else 'x' end", true},
        {"floating values, then a text", "case when i = 999 then '5' else i * 0.5 end", true},
    };
    auto conn = drv.create_connection(config(path));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string sql = std::string("with recursive s(i) as (select 1 union all select i + 1 from s where i < "
                                            "1000) select printf('2024-05-01 %02d:00:00', i % 24), i, ")
            + k.v + " from s";
        // Read in one go, so the column types are settled over all 1000 rows; this is the
        // reference for the pages.
        const dbResultSet whole = drv.execute_query(conn, sql);
        PageRows sink;
        drv.execute_query_pages(conn, sql, {}, sink, 256);
        EXPECT_EQ(sink.restarts, k.restart ? 1 : 0);
        // 1000 rows are three full pages of 256, which is 768, and a last one of 232. After a
        // restart the page sizes are left open.
        if (!k.restart)
            EXPECT_EQ(sink.pages, (std::vector<size_t>{256, 256, 256, 232}));
        EXPECT_TRUE(sink.all == whole);
    }
    // Without rows the sink gets no page at all, not an empty one.
    PageRows none;
    drv.execute_query_pages(conn, "select 1 where 0", {}, none, 256);
    EXPECT_TRUE(none.pages.empty());
    EXPECT_EQ(errorOf([&] { drv.execute_query_pages(conn, "select * from missing", {}, none); }),
              "Cannot execute: select * from missing:: no such table: missing");
}
