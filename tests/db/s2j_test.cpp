// The ABAP proxy driver against the test proxy s2jsim.
#include "db/dbi_s2j.h"

#include "common/settings.h"
#include "s2jsimServer.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Compared as a whole, so that a refusal because of the lock can be told from a network error.
const char* const lockedText = "Proxy is locked: wait for the other query to finish first.";

// Returns a text even when nothing is thrown, so a missing error shows up as a failed comparison.
// Exceptions that are not a dbException pass through and fail the test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const dbException& e) {
        return e.text();
    }
    return "no exception";
}

// compare() cuts its range at the end of s, so an s shorter than the prefix gives false and
// doesn't throw.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// One proxy serves the whole suite, while each test gets its own driver and chart connection. The
// proxy's list of requests is therefore shared: tests that count requests take the size beforehand
// and compare with that.
class S2jDriver : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The proxy picks its behaviour by text found in the statement: cut_here breaks off the
        // reply, slow_here delays it and fail_here answers with an error. A statement without
        // these words is answered normally.
        server = new S2jsimServer({"--static", "--cut-on", "cut_here", "--slow-on", "slow_here", "--delay", "1500",
                                   "--error-on", "fail_here", "--error-text", "simulated failure"});
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        cfgReplace({});
        // Connecting also fills props, which the first test checks.
        conn = drv.create_connection(server->config(), &props);
    }
    // A test may have called destroy() itself, as the last one does, so the driver has to accept a
    // second call.
    void TearDown() override { drv.destroy(); }

    // A statement that must work (the proxy is not left locked or broken).
    void expectWorking(const dbConnectionPtr& c)
    {
        dbResultSet rows;
        // If the call throws, rows stays empty and the comparison below fails as well.
        EXPECT_NO_THROW(rows = drv.execute_query(c, "select 7 v from dummy"));
        EXPECT_EQ(rows, (dbResultSet{{int64_t(7)}}));
    }
    // The newest request the proxy recorded, or an empty string when there is none. A statement
    // the driver refuses by itself doesn't show up here.
    std::string lastRequest() const
    {
        const auto r = server->requests();
        return r.empty() ? std::string() : r.back();
    }

    static inline S2jsimServer* server = nullptr;
    // The order of these members matters: cwd is built from dir's path, and destruction runs in
    // reverse, so the driver goes first and the directory last.
    TempDir dir;
    ScopedCwd cwd{dir.path()}; // the log goes here
    s2j drv;
    dbProperties props;
    dbConnectionPtr conn;
};

TEST_F(S2jDriver, ConnectingReadsTheDatabaseProperties)
{
    EXPECT_EQ(props.sid, "HXE");
    EXPECT_EQ(props.version, "2.00.070");
    ASSERT_TRUE(props.tenant.has_value());
    EXPECT_EQ(*props.tenant, "HXE");
    EXPECT_EQ(drv.name, "S2J");
    EXPECT_FALSE(drv.capabilities().keepalive);
    connConfig nowhere = server->config();
    // Names under .invalid are reserved and never resolve. The rest of the message depends on the
    // system's resolver, so only its start is compared.
    nowhere.host = "no-such-host.invalid";
    // A temporary driver makes the attempt, which keeps the fixture's own connection out of it.
    EXPECT_TRUE(startsWith(errorOf([&] { s2j().create_connection(nowhere); }), "Cannot connect to ABAP proxy: "));
    connConfig closed = server->config();
    closed.port = 1;
    EXPECT_EQ(errorOf([&] { s2j().create_connection(closed); }), "Cannot connect to ABAP proxy: Connection refused");
}

TEST_F(S2jDriver, ParametersAreWrittenIntoTheStatementAsQuotedLiterals)
{
    // The number is sent quoted as well, '30003', yet comes back as an int64_t, because the column
    // type is worked out from the reply.
    const dbResultSet rows = drv.execute_query(
        conn, "select host, port from m_services where host = ? and port = ?", {std::string("hana01"), int64_t(30003)});
    EXPECT_EQ(lastRequest(), "select host, port from m_services where host = 'hana01' and port = '30003'");
    EXPECT_EQ(rows, (dbResultSet{{std::string("hana01"), int64_t(30003)}}));

    // A quote in a parameter stays inside its literal.
    EXPECT_EQ(drv.execute_query(conn, "select ? v from dummy", {std::string("it's'; drop table dummy --")}),
              (dbResultSet{{std::string("it's'; drop table dummy --")}}));

    struct Case {
        const char* sql;
        dbParams params;
        const char* sent;
    };
    // Question marks inside quotes and comments are text and use up no parameter. A null becomes
    // the bare word NULL. With fewer values than marks the remaining marks stay as they are: one
    // value for two marks gives 'x' and a plain ?.
    const Case cases[] = {
        {"select ? a, ?", {std::string("x")}, "select 'x' a, ?"},
        {"select '?' a, \"?\" b, ? c -- ?\n/* ? */", {int64_t(1)}, "select '?' a, \"?\" b, '1' c -- ?\n/* ? */"},
        {"select ? a", {dbValue{}}, "select NULL a"},
        {"select ? a", {1.5}, "select '1.5' a"},
        {"select 1", {}, "select 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s2jSubstitute(c.sql, c.params), c.sent) << c.sql;

    const size_t before = server->requests().size();
    // Two values for one mark is an error, found before anything is sent: the request count below
    // stays the same and the next statement works.
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select ? v from dummy", {int64_t(1), int64_t(2)}); }),
              "SQL parsing: wrong number of parameters");
    EXPECT_EQ(server->requests().size(), before);
    expectWorking(conn);
}

TEST_F(S2jDriver, ColumnsAreTypedIntTimestampOrVarchar)
{
    const dbQueryResult r = drv.execute_query_desc(conn, "select 1 a, 'x' b from dummy", {}, 0);
    ASSERT_TRUE(r.results.has_value());
    ASSERT_EQ(r.results->size(), 1u);
    EXPECT_EQ(r.results->front(), (dbResultSet{{int64_t(1), std::string("x")}}));
    ASSERT_EQ(r.descriptions.size(), 1u);
    ASSERT_EQ(r.descriptions[0].size(), 2u);
    // The statement says a and b without quotes; the names come back in upper case.
    EXPECT_EQ(r.descriptions[0][0].name, "A");
    EXPECT_EQ(r.descriptions[0][0].type, dbColType(std::string("int")));
    EXPECT_EQ(r.descriptions[0][1].name, "B");
    EXPECT_EQ(r.descriptions[0][1].type, dbColType(std::string("varchar")));
    EXPECT_TRUE(drv.ifNumericType(r.descriptions[0][0].type));
    EXPECT_TRUE(drv.ifVarcharType(r.descriptions[0][1].type));
    EXPECT_FALSE(drv.ifTSType(r.descriptions[0][1].type));
    // The rows came complete with the reply, so there is neither a cursor nor a statement id to go
    // on with.
    EXPECT_FALSE(r.cursor);
    EXPECT_FALSE(r.statementId);

    dbTimestamp stamp;
    stamp.year = 2024, stamp.month = 1, stamp.day = 2, stamp.hour = 3, stamp.minute = 4, stamp.second = 5;
    // The same moment with .5 of a second, which is 500000000 nanoseconds.
    dbTimestamp fraction = stamp;
    fraction.nanosecond = 500000000;
    // A date without a time is typed as a timestamp column too, but its values carry the kind
    // Date.
    dbTimestamp date;
    date.year = 2024, date.month = 1, date.day = 2, date.kind = dbTimestamp::Date;
    struct Case {
        const char* sql;
        const char* type;
        dbResultSet rows;
    };
    // The type follows from the text of the values, not from the SQL: quoted digits make an int up
    // to the largest 64-bit number, while a minus sign or an empty value makes the column varchar.
    // One text value is enough to keep a date in the next row as text. Without rows the column is
    // an int.
    const Case cases[] = {
        {"select '2024-01-02 03:04:05' v from dummy", "timestamp", {{stamp}}},
        {"select '2024-01-02T03:04:05.5' v from dummy", "timestamp", {{fraction}}},
        {"select '2024-01-02' v from dummy", "timestamp", {{date}}},
        {"select '9223372036854775807' v from dummy", "int", {{int64_t(9223372036854775807LL)}}},
        // Longer digit runs than 64 bits hold stay text.
        {"select '12345678901234567890' v from dummy", "varchar", {{std::string("12345678901234567890")}}},
        {"select '-5' v from dummy", "varchar", {{std::string("-5")}}},
        {"select '' v from dummy", "varchar", {{std::string()}}},
        {"select 'a,\"b\"' v from dummy union all select '2024-01-02' from dummy", "varchar",
         {{std::string("a,\"b\"")}, {std::string("2024-01-02")}}},
        {"select 1 v from dummy where 1 = 0", "int", {}},
    };
    for (const Case& c : cases) {
        const dbQueryResult q = drv.execute_query_desc(conn, c.sql, {}, std::nullopt);
        // Stops here on a mismatch, since the next line indexes the list.
        ASSERT_EQ(q.descriptions.size(), 1u) << c.sql;
        EXPECT_EQ(q.descriptions[0].at(0).type, dbColType(std::string(c.type))) << c.sql;
        EXPECT_EQ(q.results->front(), c.rows) << c.sql;
    }
}

TEST_F(S2jDriver, ErrorRepliesRaiseTheirMessage)
{
    // The line break that ends the proxy's message stays part of the error text.
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select 'fail_here' from dummy"); }), "simulated failure\n");
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select x from nowhere"); }),
              "SQL error: no such table: nowhere\n");
    expectWorking(conn);
    // Replies that are not CSV a reader can trust.
    EXPECT_EQ(errorOf([] { s2jParseReply("A,B\n1\n"); }), "Proxy reply: row #1 has 1 values, the header 2");
    // A blank line alone has no header, so it is an error and not a result without rows.
    EXPECT_EQ(errorOf([] { s2jParseReply("\n"); }), "Empty reply from the ABAP proxy");
    EXPECT_TRUE(startsWith(errorOf([] { s2jParseReply("A\n\"open\n"); }), "Proxy reply: a quoted value is not closed"));
}

TEST_F(S2jDriver, BlankLinesDoNotEndTheRequestEarly)
{
    const dbResultSet rows = drv.execute_query(conn, "\nselect host, '' port from m_load_history_host\ngroup by host\n"
                                                     "\n  \nunion\n\n"
                                                     "select host, to_nvarchar(port) port from m_load_history_service\n"
                                                     "group by host, port\norder by host, port\n\n");
    // Empty lines and lines of spaces are dropped, at both ends and in between, because an empty
    // line would end the request. The remaining line breaks show up in the recorded request as a
    // backslash and an n.
    EXPECT_EQ(lastRequest(), "select host, '' port from m_load_history_host\\ngroup by host\\nunion\\n"
                             "select host, to_nvarchar(port) port from m_load_history_service\\n"
                             "group by host, port\\norder by host, port");
    ASSERT_GT(rows.size(), 4u);
    // The second column is '' in the statement and must come back as an empty string, not as null.
    EXPECT_EQ(rows[0], (dbRow{std::string("hana01"), std::string()}));

    // A line break inside quoted text is carried; an empty line there cannot be.
    EXPECT_EQ(drv.execute_query(conn, "select 'a\nb' v from dummy"), (dbResultSet{{std::string("a\nb")}}));
    const size_t before = server->requests().size();
    // Dropping an empty line inside quotes would change the value, so the driver refuses the
    // statement. The unchanged count below shows that nothing was sent.
    EXPECT_TRUE(startsWith(errorOf([&] { drv.execute_query(conn, "select ? v from dummy", {std::string("a\n\nb")}); }),
                           "The statement holds an empty line inside quoted text"));
    EXPECT_EQ(server->requests().size(), before);
    expectWorking(conn);
}

TEST_F(S2jDriver, ConsolesUseTheChartConnection)
{
    const dbConnectionPtr console = drv.console_connection(server->config());
    EXPECT_EQ(drv.execute_query(console, "select 'console' v from dummy"), (dbResultSet{{std::string("console")}}));
    drv.close_connection(console); // ignored: the chart keeps using the socket
    expectWorking(conn);

    drv.destroy();
    // Consoles have no socket of their own. Once the chart's is gone a new console is refused, and
    // the one opened earlier gets a network error.
    EXPECT_EQ(errorOf([&] { drv.console_connection(server->config()); }), "Chart not connected, cannot open console.");
    EXPECT_EQ(errorOf([&] { drv.execute_query(console, "select 1 from dummy"); }), "Proxy network issue: not connected");
    // A new chart connection is all that consoles need to work again.
    conn = drv.create_connection(server->config());
    expectWorking(drv.console_connection(server->config()));
}

TEST_F(S2jDriver, LostConnectionIsAnErrorAndLeavesTheProxyUnlocked)
{
    // The proxy closes the connection half-way through the reply.
    EXPECT_TRUE(startsWith(errorOf([&] { drv.execute_query(conn, "select 'cut_here' v from dummy"); }),
                           "Proxy network issue: the proxy closed the connection in the middle of the reply"));
    // The flag is static, shared by all drivers in the process. If a failed read left it set,
    // every later statement would be refused as locked.
    EXPECT_FALSE(s2j::lock);
    // The socket is gone: each later statement fails on its own, none as locked.
    for (int i = 0; i < 3; ++i) {
        // Three tries show that a failure doesn't change the state: the second and third must
        // still report the network, not the lock.
        const std::string e = errorOf([&] { drv.execute_query(conn, "select 1 from dummy"); });
        EXPECT_TRUE(startsWith(e, "Proxy network issue: ")) << e;
    }
    conn = drv.create_connection(server->config());
    expectWorking(conn);

    // The chart's wait limit: the socket is given up, consoles are not locked out.
    drv.set_timeout(conn, 300);
    // The proxy delays this reply by 1500 and the limit is 300, so the read gives up first.
    EXPECT_EQ(errorOf([&] { drv.execute_query(conn, "select 'slow_here' v from dummy"); }),
              "Proxy network issue: read timed out");
    const dbConnectionPtr console = drv.console_connection(server->config());
    // The late reply may still arrive on the old socket and would be taken for the answer to the
    // next statement. That is why the socket is given up and the console gets an error until the
    // chart reconnects.
    EXPECT_TRUE(startsWith(errorOf([&] { drv.execute_query(console, "select 1 from dummy"); }), "Proxy network issue: "));
    conn = drv.create_connection(server->config());
    expectWorking(conn);
}

TEST_F(S2jDriver, ChartAndConsoleAtTheSameMomentNeverInterleave)
{
    const dbConnectionPtr console = drv.console_connection(server->config());
    // The chart thread writes these two; the test reads them only after join().
    std::string chartError;
    dbResultSet chartRows;
    std::thread chart([&] {
        try {
            chartRows = drv.execute_query(conn, "select 'slow_here' v from dummy");
        } catch (const dbException& e) {
            chartError = e.text();
        }
    });
    // Waits up to 10 seconds (1000 times 10 ms) for the chart to take the flag. Without this the
    // console could get in first and be answered.
    for (int i = 0; i < 1000 && !s2j::lock; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The console is refused at once instead of waiting for its turn.
    EXPECT_EQ(errorOf([&] { drv.execute_query(console, "select 'console' v from dummy"); }), lockedText);
    chart.join();
    EXPECT_EQ(chartError, "");
    EXPECT_EQ(chartRows, (dbResultSet{{std::string("slow_here")}}));
    // The refused console statement never reached the proxy, so the chart's is still the last one.
    EXPECT_EQ(lastRequest(), "select 'slow_here' v from dummy");
    EXPECT_EQ(drv.execute_query(console, "select 'console' v from dummy"), (dbResultSet{{std::string("console")}}));

    // Several users at once: each either gets its own value or is refused.
    const size_t before = server->requests().size();
    std::atomic<int> answered{0}, refused{0}, wrong{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
        users.emplace_back([&, t] {
            // User 0 runs on the chart connection itself, the others on consoles that share its
            // socket.
            const dbConnectionPtr c = t ? drv.console_connection(server->config()) : conn;
            for (int i = 0; i < 25; ++i) {
                // Each value occurs once in the whole run, for example 2007 for t = 2 and i = 7,
                // so a reply that went to the wrong user is counted as wrong.
                const int64_t v = t * 1000 + i;
                try {
                    const dbResultSet rows = drv.execute_query(c, "select ? v from dummy", {v});
                    (rows == dbResultSet{{v}} ? answered : wrong)++;
                } catch (const dbException& e) {
                    (e.text() == lockedText ? refused : wrong)++;
                }
            }
        });
    for (auto& u : users)
        u.join();
    EXPECT_EQ(wrong, 0);
    // 4 users times 25 statements; none may be lost or counted twice.
    EXPECT_EQ(answered + refused, 100);
    const auto requests = server->requests();
    // The proxy saw exactly the answered statements, so a refusal sends nothing.
    ASSERT_EQ(requests.size(), before + size_t(answered));
    // The longest statement, with a four-digit value such as '3024', has 26 characters. Two
    // statements run together would go past the limit of 30.
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_TRUE(startsWith(requests[i], "select '") && requests[i].size() < 30) << requests[i];

    // destroy() ends a running statement at once and frees the flag.
    std::thread slow([&] { chartError = errorOf([&] { drv.execute_query(conn, "select 'slow_here' v from dummy"); }); });
    for (int i = 0; i < 1000 && !s2j::lock; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drv.destroy();
    // Checked before join(): the flag must be free when destroy() returns, not just when the
    // thread has ended.
    EXPECT_FALSE(s2j::lock);
    slow.join();
    EXPECT_TRUE(startsWith(chartError, "Proxy network issue: ")) << chartError;
}

} // namespace
