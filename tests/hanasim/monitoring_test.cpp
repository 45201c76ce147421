// HANA's monitoring views on hanasim: every example script of scripts/monitoring
// runs through our client (split as the console splits them) with rows, and the
// views carry HANA's documented column types (TIMESTAMP as LONGDATE from data
// format version 4); the per-session views show the running statement and the
// session's variables.
#include "hanasim_suite.h"

#include "consoles/sqlSplitter.h"
#include "hdb/cursor.h"
#include "hdb/lob.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using hdb::TypeCode;
using hdb::Value;

// GoogleTest builds a new fixture object for each test, so conn_ is a new session each time and a
// variable set in one test is not set on the connection of the next.
class HanasimMonitoring : public HanasimSuite {
protected:
    void SetUp() override { conn_.open(connectParams()); }
    hdb::Connection conn_;
};

QStringList monitoringScripts()
{
    QStringList files;
    QDirIterator it(MONITORING_DIR, {"*.sql"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The directory iterator promises no order; sorting keeps the order of the runs, and of their
    // failure messages, the same from one machine to the next.
    files.sort();
    return files;
}

TEST_F(HanasimMonitoring, EveryExampleScriptRunsWithRows)
{
    const QStringList files = monitoringScripts();
    // A wrong MONITORING_DIR gives an empty list, and the loop below would then pass without
    // running a single script. The bound is a minimum: adding scripts needs no change here,
    // removing them may.
    ASSERT_GE(files.size(), 11);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const std::vector<sqlStatement> statements = statementsInRange(text, 0, text.size());
        ASSERT_FALSE(statements.empty());
        // Overwritten by each statement, so the check after the loop judges the last one that ran:
        // earlier statements of a script may come back empty, the final one may not.
        std::vector<hdb::Row> last;
        for (const sqlStatement& s : statements) {
            auto cur = conn_.cursor();
            try {
                cur->execute(s.text.toStdString());
            } catch (const std::exception& e) {
                // The break leaves this script only. The outer loop goes on, so one run reports
                // the failures of several scripts.
                ADD_FAILURE() << e.what();
                break;
            }
            last = cur->fetchall();
        }
        EXPECT_FALSE(last.empty());
    }
}

TEST_F(HanasimMonitoring, ViewsHaveHanasTypes)
{
    struct Case {
        const char* view;
        const char* column;
        TypeCode type;
        int length;  // 0: not checked
    } cases[] = {
        {"m_active_statements", "statement_string", TypeCode::NClob, 0},
        {"m_active_statements", "statement_id", TypeCode::VarChar, 20},
        {"m_active_statements", "allocated_memory_size", TypeCode::BigInt, 0},
        {"m_active_statements", "last_executed_time", TypeCode::LongDate, 0},
        {"m_expensive_statements", "duration_microsec", TypeCode::BigInt, 0},
        {"m_expensive_statements", "db_user", TypeCode::NVarChar, 256},
        {"m_expensive_statements", "error_code", TypeCode::Int, 0},
        {"m_service_memory", "service_name", TypeCode::VarChar, 32},
        {"m_service_memory", "effective_allocation_limit", TypeCode::BigInt, 0},
        {"m_service_statistics", "process_cpu", TypeCode::SmallInt, 0},
        {"m_service_statistics", "requests_per_sec", TypeCode::Double, 0},
        {"m_host_resource_utilization", "utc_timestamp", TypeCode::LongDate, 0},
        {"m_cs_tables", "loaded", TypeCode::VarChar, 10},
        {"m_cs_tables", "part_id", TypeCode::Int, 0},
        {"m_tables", "table_type", TypeCode::VarChar, 16},
        {"m_system_overview", "value", TypeCode::VarChar, 256},
        {"m_session_context", "value", TypeCode::NVarChar, 512},
        {"m_session_context", "key", TypeCode::VarChar, 32},
        {"m_heap_memory", "category", TypeCode::VarChar, 128},
        {"m_disks", "usage_type", TypeCode::VarChar, 64},
        {"m_blocked_transactions", "blocked_time", TypeCode::LongDate, 0},
        {"m_connections", "client_ip", TypeCode::VarChar, 45},
    };
    // The cursor is a temporary, but the variable belongs to the session, so it is still there for
    // the cursors opened in the loop.
    conn_.cursor()->execute("set 'APPLICATIONUSER' = 'TYPES'");  // a row of m_session_context
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + "." + c.column);
        auto cur = conn_.cursor();
        cur->execute(std::string("select ") + c.column + " from sys." + c.view);
        // Fatal on purpose of the lookups below: descriptions()[0][0] needs one result set with at
        // least one column. A query without any result set already throws in at(0).
        ASSERT_EQ(cur->descriptions().at(0).size(), 1u);
        EXPECT_EQ(cur->descriptions()[0][0].type, c.type);
        if (c.length)
            EXPECT_EQ(cur->descriptions()[0][0].length, c.length);
        // Rows are wanted from each view, also from one like m_blocked_transactions although this
        // test blocks nothing, so the server has to supply them itself.
        EXPECT_FALSE(cur->fetchall().empty());
    }
}

TEST_F(HanasimMonitoring, DemoRowsCoverTheDemoServices)
{
    // Gives the first value of the first row; at() throws on an empty result, which fails the
    // test. Value is a variant and compares equal only for the same alternative, hence the int64_t
    // in the expected counts.
    auto count = [&](const std::string& sql) {
        auto cur = conn_.cursor();
        cur->execute(sql);
        return cur->fetchall().at(0).at(0);
    };
    // The join compares host, port, service name and process id, so a memory row that disagrees
    // with m_services in one of the four drops out and the count falls below 8.
    EXPECT_EQ(count("select count(*) from m_service_memory m join m_services s on s.host = m.host and s.port = m.port "
                    "and s.service_name = m.service_name and s.process_id = m.process_id"),
              Value(int64_t(8)));
    EXPECT_EQ(count("select count(*) from m_service_statistics"), Value(int64_t(8)));
    EXPECT_EQ(count("select count(distinct host) from m_host_resource_utilization"), Value(int64_t(2)));
    // Counts the rows that break the order of the sizes: memory in use must exceed neither the
    // allocation limit nor the physical memory. A use of 10 with a limit of 8 would be counted.
    EXPECT_EQ(count("select count(*) from m_service_memory where total_memory_used_size > effective_allocation_limit "
                    "or physical_memory_size < total_memory_used_size"),
              Value(int64_t(0)));
    // The parts of a column table must add up to the table's own count, for example parts of 60
    // and 40 records for a table of 100. For a table without part rows the sum is NULL, the
    // comparison is not true and the table is not counted.
    EXPECT_EQ(count("select count(*) from m_tables t where table_type = 'COLUMN' and record_count <> (select "
                    "sum(record_count) from m_cs_tables c where c.schema_name = t.schema_name and c.table_name = "
                    "t.table_name)"),
              Value(int64_t(0)));
}

TEST_F(HanasimMonitoring, SessionViewsShowTheRunningStatementAndVariables)
{
    conn_.cursor()->execute("set 'MONITOR_KEY' = 'watched'");
    // The statement finds itself: it is running while it reads the view. Column 2 is compared with
    // sql as a whole, so the view has to show the text the client sent and not a rewritten one.
    const std::string sql = "select connection_id, statement_status, statement_string, statement_hash from "
                            "m_active_statements where connection_id = current_connection";
    auto cur = conn_.cursor();
    cur->execute(sql);
    const auto rows = cur->fetchall();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(1), Value(std::string("ACTIVE")));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<hdb::Lob>>(rows[0].at(2)));  // NCLOB, as HANA's
    EXPECT_EQ(std::get<std::shared_ptr<hdb::Lob>>(rows[0].at(2))->read(), sql);
    EXPECT_EQ(std::get<std::string>(rows[0].at(3)).size(), 32u);

    // another session sees this session's variable, and this idle session not among the active ones
    hdb::Connection other;
    other.open(connectParams());
    // The id has to be asked for on conn_, since current_connection names the session that runs
    // the query; asked on the other connection it would give that one's id.
    auto idOf = conn_.cursor();
    idOf->execute("select current_connection from dummy");
    const Value id = idOf->fetchall().at(0).at(0);
    auto c2 = other.cursor();
    c2->execute("select value, section from m_session_context where connection_id = ? and key = 'MONITOR_KEY'", {id});
    const auto ctx = c2->fetchall();
    ASSERT_EQ(ctx.size(), 1u);
    EXPECT_EQ(ctx[0].at(0), Value(std::string("watched")));
    EXPECT_EQ(ctx[0].at(1), Value(std::string("USER")));
    auto c3 = other.cursor();
    // count(*) gives a row even when nothing matches, so the value can be read without a check.
    // The cursors of conn_ have been read to the end by now, so no statement of it should be
    // listed.
    c3->execute("select count(*) from m_active_statements where connection_id = ?", {id});
    EXPECT_EQ(c3->fetchall().at(0).at(0), Value(int64_t(0)));
}

}  // namespace
