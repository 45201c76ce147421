// The statements the program sends to HANA, answered by hanasim; and the demo
// load history behind them.
#include "demodata.h"
#include "hanasim_process.h"
#include "testutil.h"

#include "hdb/types.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

namespace {

// What query() collects from one statement. info describes the first reply, so on an error it is
// filled while columns and rows stay empty. A statement without a result set also leaves rows
// empty, which makes info.kind the way to tell the two apart.
struct Result {
    std::vector<hdb::ColumnInfo> columns;
    std::vector<std::vector<std::string>> rows;  // values as text, NULL as "?"
    ReplyInfo info;
};

// One server and one logged-in client serve the whole suite. Tables, plan rows and session
// variables therefore outlive the test that made them, and tests remove what could disturb others.
class HanasimStatements : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory comes first because the server's database file lies in it, and the server
        // comes before the client that connects to its port.
        dir_ = new TempDir;
        server_ = new HanasimProcess(dir_->file("statements.sqlite"));
        client_ = new RawClient(server_->port());
        ASSERT_TRUE(client_->login(HanasimProcess::user(), HanasimProcess::password()));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the client goes before its server, and the server before the
        // directory that holds its database.
        delete client_;
        delete server_;
        delete dir_;
    }

    // Runs a statement directly and fetches every row (FETCHNEXT until the last packet).
    static Result query(const std::string& sql)
    {
        Result res;
        std::string reply = client_->executeDirect(sql);
        res.info = inspect(reply);
        if (res.info.kind != hdb::SegmentKind::Reply)
            return res;
        hdb::Message m = hdb::decodeMessage(reply);
        // The column descriptions are taken from the first reply and kept for all packets, as the
        // rows themselves do not tell their types.
        if (const hdb::Part* meta = m.find(hdb::PartKind::ResultSetMetadata))
            res.columns = hdb::decodeResultSetMetadata(*meta);
        const hdb::Part* idp = m.find(hdb::PartKind::ResultSetId);
        // Copied into a string of its own, because reply and m are overwritten by each fetch while
        // the id is needed until the last one.
        const std::string id = idp ? std::string(hdb::decodeId(*idp, "id")) : std::string();
        for (;;) {
            // Statements such as SET or CREATE TABLE answer without a result set, and the loop
            // ends here in its first round.
            const hdb::Part* rs = m.find(hdb::PartKind::ResultSet);
            if (!rs)
                break;
            // One reader runs through the whole part. Values have different lengths and no index,
            // so each column of each row must be decoded in order, even if a test does not look at
            // it; argumentCount is the number of rows.
            hdb::Reader r = rs->reader();
            for (int i = 0; i < rs->argumentCount; ++i) {
                std::vector<std::string> row;
                for (const auto& c : res.columns) {
                    if (hdb::isLobType(c.type)) {
                        // Just the data that came with the row is kept. No further LOB request is
                        // sent, so a value longer than its first chunk appears shortened.
                        const hdb::LobDescriptor d = hdb::decodeLobDescriptor(r, c.type);
                        row.push_back(d.isNull() ? "?" : d.chunk);
                    } else {
                        row.push_back(hdb::toString(hdb::decodeResultValue(r, c.type, c.fraction)));
                    }
                }
                res.rows.push_back(std::move(row));
            }
            // Without this check one more FETCHNEXT would be sent after the last rows.
            if (rs->attributes & hdb::PartAttr::LastPacket)
                break;
            // Uses the client's session id and advances its packet counter, so that the messages
            // built here and those built by the client share one numbering.
            hdb::MessageBuilder mb(client_->sessionId, client_->packetCount++, hdb::MessageType::FetchNext, true);
            mb.addPart(hdb::PartKind::ResultSetId, id);
            std::string fs;
            // Asks for up to 2000 rows in the next packet.
            hdb::Writer(fs).i32(2000);
            mb.addPart(hdb::PartKind::FetchSize, fs);
            client_->send(mb.finish(1 << 20));
            reply = client_->receive();
            // A failed fetch ends the loop with the rows read so far; info still describes the
            // first reply.
            if (inspect(reply).kind != hdb::SegmentKind::Reply)
                break;
            m = hdb::decodeMessage(reply);
        }
        return res;
    }
    static std::vector<std::string> names(const Result& r)
    {
        std::vector<std::string> n;
        for (const auto& c : r.columns)
            n.push_back(c.name());
        return n;
    }

    // Static because gtest creates a new fixture object for each test, while these must last for
    // the whole suite and be reachable from the static set-up.
    static TempDir* dir_;
    static HanasimProcess* server_;
    static RawClient* client_;
};
TempDir* HanasimStatements::dir_ = nullptr;
HanasimProcess* HanasimStatements::server_ = nullptr;
RawClient* HanasimStatements::client_ = nullptr;

TEST_F(HanasimStatements, SessionVariablesAndConnectionId)
{
    EXPECT_EQ(query("set 'APPLICATION' = 'Tarnwick 0.95'").info.kind, hdb::SegmentKind::Reply);
    // The quote in the value is doubled, as in an SQL literal, so this also covers a name with an
    // apostrophe.
    EXPECT_EQ(query("set 'APPLICATIONUSER' = 'o''brien'").info.kind, hdb::SegmentKind::Reply);
    // The condition limits the view to the asking session, hence exactly one row. It also shows
    // that the variable set above is visible there.
    const Result r = query("select connection_id, application from m_connections where own = 'TRUE'");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.columns[0].type, hdb::TypeCode::Int);
    EXPECT_EQ(r.rows[0][1], "Tarnwick 0.95");
}

TEST_F(HanasimStatements, DatabaseProperties)
{
    const Result r = query("select 'usage' key, usage value from m_database union\n"
                           "            select distinct key, value from m_host_information where key in "
                           "('timezone_offset', 'sid', 'build_version')");
    // A union without ORDER BY promises no row order, so the rows are looked up by key. A missing
    // key yields an empty string, and the comparisons below then fail without an invalid access.
    std::map<std::string, std::string> kv;
    for (const auto& row : r.rows)
        kv[row[0]] = row[1];
    EXPECT_EQ(names(r), (std::vector<std::string>{"KEY", "VALUE"}));
    EXPECT_EQ(kv["sid"], "HXE");
    EXPECT_EQ(kv["usage"], "TEST");
    EXPECT_EQ(kv["build_version"].substr(0, 9), "2.00.070.");
    // Tested with count() because the value is not fixed, and operator[] would create the missing
    // entry.
    EXPECT_TRUE(kv.count("timezone_offset"));
    EXPECT_EQ(query("select database_name from m_database").rows.size(), 1u);
}

TEST_F(HanasimStatements, HostsServicesAndDescriptions)
{
    const std::string hosts = "select host, '' port from m_load_history_host\ngroup by host\n\nunion\n\n"
                              "select host, to_nvarchar(port) port from m_load_history_service\n"
                              "group by host, port\norder by host, port";
    const Result h = query(hosts);
    // The first half of the union gives one row for each host with an empty port, the second one
    // row for each service. An empty port sorts before any other, so the first row is the host row
    // of hana01.
    ASSERT_EQ(h.rows.size(), demodata::hosts().size() + demodata::services().size());
    EXPECT_EQ(h.rows[0], (std::vector<std::string>{"hana01", ""}));
    std::string ess = hosts;
    // Turns m_load_history_host into _sys_statistics.host_load_history_host, and the service view
    // likewise. The 14 is the length of "m_load_history", and the loop ends because the new text
    // does not contain that word.
    for (size_t at; (at = ess.find("m_load_history")) != std::string::npos;)
        ess.replace(at, 14, "_sys_statistics.host_load_history");
    EXPECT_EQ(query(ess).rows, h.rows);

    const Result s = query("select host, port, null database_name, service_name from m_services order by host, port");
    EXPECT_EQ(names(s), (std::vector<std::string>{"HOST", "PORT", "DATABASE_NAME", "SERVICE_NAME"}));
    EXPECT_FALSE(s.rows.empty());
    const Result all = query("select host, port, database_name, service_name from sys_databases.m_services order by host, port");
    EXPECT_EQ(all.rows.size(), demodata::services().size());

    // Tabs, blank lines and line breaks are part of the test: the statement must work when it is
    // laid out like this.
    const Result info = query("select\n\tdisplay_hierarchy,\n\tview_name,\n\tcolumn_name,\n\tdisplay_y_scale,\n"
                              "\tdisplay_name,\n\tdescription,\n\n\tsample_unit,\n\tdisplay_unit,\n\t\n"
                              "\tdisplay_line_color,\n\tdisplay_line_style\nfrom m_load_history_info order by display_hierarchy");
    ASSERT_EQ(info.rows.size(), 71u);
    EXPECT_EQ(info.rows[1], (std::vector<std::string>{"1.01", "M_LOAD_HISTORY_HOST", "CPU", "1", "CPU",
                                                      "CPU Used by all processes", "%", "%", "16711680", "2"}));
}

// The hosts table names each service of the load history from the services view.
TEST_F(HanasimStatements, EveryServiceOfTheLoadHistoryHasItsServiceRow)
{
    for (const char* view : {"m_services", "sys_databases.m_services"}) {
        SCOPED_TRACE(view);
        // The left join keeps each service of the history even when the view has no row for it;
        // its service_name is then NULL and the service shows up as missing. An empty name counts
        // as missing too.
        const Result missing = query(std::string("select h.host, h.port from (select distinct host, port from "
                                                 "m_load_history_service) h left join ") +
                                     view + " s on s.host = h.host and s.port = h.port "
                                     "where s.service_name is null or s.service_name = '' order by h.host, h.port");
        // Must come before the comparison: a failed query has no rows either and would pass as
        // "nothing missing".
        ASSERT_EQ(missing.info.kind, hdb::SegmentKind::Reply) << missing.info.errorText;
        EXPECT_EQ(missing.rows, (std::vector<std::vector<std::string>>{}));
        // The counterpart of the query above, which would also be empty if the history had no
        // services. The count would be too high if the view listed a service twice.
        const Result named = query(std::string("select count(*) from (select distinct host, port from "
                                               "m_load_history_service) h join ") +
                                   view + " s on s.host = h.host and s.port = h.port");
        ASSERT_EQ(named.rows.size(), 1u);
        EXPECT_EQ(named.rows[0][0], std::to_string(demodata::services().size()));
    }
}

TEST_F(HanasimStatements, LoadHistoryForTimeRanges)
{
    const Result day = query("select time, cpu, memory_used from m_load_history_service where host = 'hana01' and "
                             "port = '30040' and time > add_seconds(now(), -3600 * 24) order by time asc");
    // A day at 10-second steps has 8640 samples, and the limit leaves room for some missing ones.
    // The check is fatal because rows.back() below needs a row.
    ASSERT_GT(day.rows.size(), 8000u);
    EXPECT_EQ(day.columns[0].type, hdb::TypeCode::LongDate);  // data format version 4
    EXPECT_EQ(day.columns[2].type, hdb::TypeCode::BigInt);
    EXPECT_GT(std::stoll(day.rows.back()[2]), 1LL << 30);  // memory in bytes
    const Result range = query("select time, cpu from m_load_history_host where host = 'hana02' and time between "
                               "add_seconds(now(), -3600) and now() order by time asc");
    // One hour has 360 steps, and BETWEEN includes both ends, so 361 is the most. The lower limit
    // allows for newest samples that are not yet there.
    EXPECT_GE(range.rows.size(), 355u);
    EXPECT_LE(range.rows.size(), 361u);
}

TEST_F(HanasimStatements, CatalogAndAutocomplete)
{
    // Written in lower case and without quotes, so the catalog has to list the table as AUTO_T1 in
    // the schema of the session user.
    ASSERT_EQ(query("create column table auto_t1 (a int)").info.kind, hdb::SegmentKind::Reply);
    const Result t = query("select table_name from tables where schema_name = session_user and table_name = 'AUTO_T1'");
    EXPECT_EQ(t.rows.size(), 1u);
    const Result pub = query("select distinct schema_name object, 'SCHEMA' type from schemas where lower(schema_name) "
                             "like 'sys%' union select distinct object_name object, object_type type from objects "
                             "where (schema_name = 'PUBLIC' or schema_name = current_schema) and lower(object_name) "
                             "like 'sys%' order by 1");
    // _SYS_STATISTICS is not in the list because its name starts with an underscore, which 'sys%'
    // does not match.
    EXPECT_EQ(pub.rows, (std::vector<std::vector<std::string>>{{"SYS", "SCHEMA"}, {"SYS_DATABASES", "SCHEMA"}}));
    const Result sys = query("select distinct object_name object, object_type type from objects where schema_name = "
                             "'SYS' and lower(object_name) like 'm_load%' order by 1");
    EXPECT_EQ(sys.rows.size(), 3u);
    // The server is shared, so the table must not stay behind for other tests or a repeated run.
    query("drop table auto_t1");
}

TEST_F(HanasimStatements, ExplainPlan)
{
    EXPECT_EQ(query("explain plan set statement_name = 'rf' for select * from m_load_history_host where host = 'x'")
                  .info.kind,
              hdb::SegmentKind::Reply);
    const Result plan = query("select operator_name, table_name from explain_plan_table where statement_name = 'rf'");
    // Fatal, since the next line reads the second row.
    ASSERT_GE(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[1][1], "M_LOAD_HISTORY_HOST");
    // Deletes with the sys prefix and reads without it: both spellings must reach the same table.
    query("delete from sys.explain_plan_table where statement_name = 'rf'");
    EXPECT_TRUE(query("select * from explain_plan_table where statement_name = 'rf'").rows.empty());
    const Result bad = query("explain plan set statement_name = 'rf' for select * frm dummy");
    EXPECT_EQ(bad.info.errorCode, 257);
    // The position counts from the start of the whole text, including the EXPLAIN prefix. "frm"
    // has 52 characters before it, so it is at position 53; within the inner select alone it would
    // be at 10.
    EXPECT_NE(bad.info.errorText.find("(at pos 53)"), std::string::npos) << bad.info.errorText;
}

TEST_F(HanasimStatements, NamesComeBackUpperCaseUnlessQuoted)
{
    const Result r = query("select 1 as a, 2 b, 3 \"c\", count(*) from dummy");
    // The quoted alias keeps its lower case, and a column without an alias is named after its
    // expression in upper case.
    EXPECT_EQ(names(r), (std::vector<std::string>{"A", "B", "c", "COUNT(*)"}));
}

TEST(DemoData, ADayOfSamplesThatKeepsUpWithTheClock)
{
    // Declared before the database handle is used, so the directory is removed after
    // sqlite3_close() at the end of the body.
    TempDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("demo.sqlite").c_str(), &db), SQLITE_OK);
    demodata::Options opt;
    // Ending two minutes in the past leaves a gap of known size for appendSamples() to fill.
    opt.end = std::time(nullptr) - 120;
    demodata::fill(db, opt);
    // Runs a query and returns the first column of its first row as an integer, enough for the
    // counts below.
    auto scalar = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_step(st);
        const long long v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    };
    // One sample each 10 seconds gives 8640 a day, for each of two hosts.
    EXPECT_EQ(scalar("select count(*) from m_load_history_host"), 8640LL * 2);
    EXPECT_EQ(scalar("select count(distinct port) from m_load_history_service where host = 'hana01'"), 5);
    EXPECT_EQ(scalar("select count(*) from m_load_history_service where cpu < 0 or cpu > 100 or statement_count < 0"), 0);
    EXPECT_EQ(scalar("select count(*) from m_load_history_service where host = 'hana01' and port = 30040 and "
                     "data_backup_write_size > 0"),
              240);  // 40 minutes of nightly backup
    // the newest sample is two minutes old: appending fills the gap at 10-second steps
    EXPECT_EQ(demodata::appendSamples(db, opt.end + 120), 12);
    // appendSamples() returned 12 for 120 seconds, which counts points in time and not rows: each
    // host gained 12 samples, 8640 + 12 = 8652.
    EXPECT_EQ(scalar("select count(*) from m_load_history_host"), 8652LL * 2);
    // A second call with the same end finds nothing left to add, so repeated calls do not create
    // duplicates.
    EXPECT_EQ(demodata::appendSamples(db, opt.end + 120), 0);
    sqlite3_close(db);
}

}  // namespace
