// The HANA driver against a running hanasim, and the database properties read.
#include "common/cfgManager.h"
#include "common/log.h"
#include "common/settings.h"
#include "db/dbi_extention.h"
#include "db/dbi_hana.h"
#include "hanasimServer.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <thread>

namespace {

// Runs the HANA driver against a live hanasim server, and further down feeds the property reader
// with scripted answers that need no server. Driver tests take their settings from config(), open
// a chart connection with create_connection or a console one with console_connection, and close it
// through the same driver. The two kinds differ in how long they wait for an answer. Values set
// with cfgSet are put in place before the connection they are meant for is opened.
class HanaDriverTest : public HanasimTest {
protected:
    // The default password is the right one; passing another gives a login the server rejects. The
    // result is a copy, so a test can change its port or ssl flag freely.
    connConfig config(const std::string& password = HanasimServer::password()) const
    {
        return hanasimConfig(server->port(), password);
    }
    hdbi drv;
};

TEST_F(HanaDriverTest, ChartConnectionReadsPropertiesAndSetsSessionVariables)
{
    dbProperties props;
    auto conn = drv.create_connection(config(), &props);
    ASSERT_TRUE(conn);
    EXPECT_FALSE(conn->large_sql);
    // The fallback is a value the check rejects, so a property that was not read shows up as a
    // failed check.
    EXPECT_EQ(props.timeZoneDelta.value_or(-1), 0); // the server runs on this machine's clock
    EXPECT_NE(props.sid.value_or("???"), "???");
    ASSERT_TRUE(props.version);
    EXPECT_EQ(props.version->size(), 8u) << *props.version; // "2.00.0xx"
    EXPECT_EQ(props.usage.value_or(""), "TEST");
    // The tenant is an optional inside an optional. The outer one stays empty when the lookup is
    // skipped, so both levels are tested before the name is used.
    ASSERT_TRUE(props.tenant && *props.tenant);
    const std::string log = logText();
    EXPECT_NE(log.find("(re)connect/properties: "), std::string::npos);
    EXPECT_NE(log.find("wow, usage: TEST"), std::string::npos);
    // Connecting is logged, but the password must not appear in that log.
    EXPECT_EQ(log.find(HanasimServer::password()), std::string::npos);
    drv.close_connection(conn);
}

TEST_F(HanaDriverTest, ConnectionFailuresCarryTheClientText)
{
    EXPECT_THROW(
        {
            try {
                // The inner handler looks at the exception and throws it on, because EXPECT_THROW
                // has to see it as well.
                drv.create_connection(config("wrong"), nullptr);
            } catch (const dbException& e) {
                // A rejected login must not look like a lost connection, which has the type CONN.
                EXPECT_EQ(e.type, dbException::NONE);
                EXPECT_FALSE(std::string(e.what()).empty());
                throw;
            }
        },
        dbException);
    connConfig c = config();
    c.port = 1; // nothing listens there
    EXPECT_THROW(drv.console_connection(c), dbException);
    EXPECT_NE(logText().find("[!]: connection failed: "), std::string::npos);
}

TEST_F(HanaDriverTest, QueriesDdlAndDescriptions)
{
    auto conn = drv.console_connection(config());
    const dbQueryResult ddl = drv.execute_query_desc(conn, "create table t_ddl (a integer)", {}, 100);
    // DDL yields no result sets at all, which differs from a list with an empty set; the cursor
    // exists all the same.
    EXPECT_FALSE(ddl.results.has_value());
    EXPECT_TRUE(ddl.cursor);
    // HANA folds unquoted names to upper case, so the table created as t_ddl is found as T_DDL.
    // The column names A and B below follow the same rule.
    EXPECT_TRUE(drv.checkTable(conn, "T_DDL"));
    EXPECT_FALSE(drv.checkTable(conn, "NO_SUCH_TABLE"));

    const dbQueryResult q = drv.execute_query_desc(conn, "select 1 a, 2 b from dummy", {}, 100);
    ASSERT_TRUE(q.results);
    // Results are nested as result sets, rows and values: one set here, with one row of two
    // values.
    ASSERT_EQ(q.results->size(), 1u);
    ASSERT_EQ(q.results->at(0).size(), 1u);
    ASSERT_EQ(q.descriptions.size(), 1u);
    ASSERT_EQ(q.descriptions[0].size(), 2u);
    EXPECT_EQ(q.descriptions[0][0].name, "A");
    EXPECT_EQ(q.descriptions[0][1].name, "B");
    EXPECT_TRUE(drv.ifNumericType(q.descriptions[0][0].type));
    ASSERT_TRUE(q.statementId);
    // The statement is dropped while its connection is still open.
    drv.drop_statement(conn, q.statementId);

    const dbResultSet rows = drv.execute_query(conn, "select ? from dummy", {int64_t(42)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(valueToString(rows[0][0]), "42");
    EXPECT_TRUE(drv.get_connection_id(conn).has_value());
    drv.close_connection(conn);
}

TEST_F(HanaDriverTest, ProcedureOutputAndSeveralResultSets)
{
    // The procedure's two output parameters come back as a first result set of one row with two
    // columns, described as scalar. The set it selects follows as the second, with the three rows
    // asked for by the first argument.
    auto conn = drv.console_connection(config());
    const dbQueryResult out = drv.execute_query_desc(conn, "call hanasim_proc_with_output(3, ?, ?)", {}, 100);
    ASSERT_TRUE(out.results);
    ASSERT_EQ(out.results->size(), 2u);
    ASSERT_EQ(out.descriptions.size(), 2u);
    ASSERT_EQ(out.descriptions[0].size(), 2u);
    EXPECT_TRUE(out.descriptions[0][0].isScalar());
    EXPECT_EQ(out.results->at(0).size(), 1u);
    EXPECT_EQ(out.results->at(1).size(), 3u);

    // without a result size, output parameters are refused
    EXPECT_THROW(drv.execute_query_desc(conn, "call hanasim_proc_with_output(3, ?, ?)", {}, std::nullopt),
                 dbException);

    // The call asks for four rows and the result size allows two, so the set is cut to two.
    const dbQueryResult two = drv.execute_query_desc(conn, "call hanasim_two_results(4)", {}, 2);
    ASSERT_TRUE(two.results);
    ASSERT_EQ(two.results->size(), 2u);
    EXPECT_EQ(two.results->at(0).size(), 2u); // capped by the result size
    ASSERT_TRUE(two.cursor);
    // The cursor holds the ids of the result sets, which are closed one by one before the
    // connection goes.
    for (dbResultSetId id : two.cursor->resultSetIds())
        drv.close_result(conn, id);
    drv.close_connection(conn);
}

TEST_F(HanaDriverTest, LostConnectionIsClassifiedOnlyAtPrepare)
{
    auto conn = drv.create_connection(config(), nullptr);
    try {
        // This call cuts its own connection, so whether it ends with an error is left open. Only
        // the next statement has to report the loss.
        drv.execute_query(conn, "call hanasim_drop_connection()", {});
    } catch (const dbException&) {
    }
    try {
        drv.execute_query(conn, "select * from dummy", {});
        FAIL() << "no exception";
    } catch (const dbException& e) {
        EXPECT_EQ(e.type, dbException::CONN) << e.what();
        // A search backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the rest of the client text open.
        EXPECT_EQ(std::string(e.what()).rfind("Lost connection to HANA server", 0), 0u);
    }
    drv.close_connection(conn); // a dead connection closes quietly
}

TEST_F(HanaDriverTest, SessionUserWithQuotesStaysOneLiteral)
{
    // Each quote in the user name is doubled, so the text that looks like a second statement stays
    // inside the literal. Running both statements afterwards shows that the server reads them the
    // same way.
    const auto stmts = hanaSessionStatements("0.95", "o'brien'); drop table x; --");
    ASSERT_EQ(stmts.size(), 2u);
    EXPECT_EQ(stmts[0], "set 'APPLICATION' = 'Tarnwick 0.95'");
    EXPECT_EQ(stmts[1], "set 'APPLICATIONUSER' = 'o''brien''); drop table x; --'");
    auto conn = drv.console_connection(config());
    for (const auto& s : stmts)
        EXPECT_NO_THROW(drv.execute_query_desc(conn, s, {}, 0));
    drv.close_connection(conn);
}

// A self-signed certificate for 127.0.0.1 and its key in dir; false when openssl failed.
bool makeCertificate(const TempDir& dir, std::string& cert, std::string& key)
{
    // The certificate is self-signed, so the same file serves as the server's certificate and as
    // the CA file of the client. The address is in subjectAltName because the client connects by
    // IP and the common name holds only localhost. The key has no passphrase, so the server can
    // load it unattended.
    cert = dir.file("cert.pem");
    key = dir.file("key.pem");
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                            "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            key + "' -out '" + cert + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

QStringList tlsOptions(const std::string& cert, const std::string& key)
{
    return {"--tls-cert", QString::fromStdString(cert), "--tls-key", QString::fromStdString(key)};
}

TEST_F(HanaDriverTest, TlsWithAnUntrustedCertificateFails)
{
    std::string cert, key;
    ASSERT_TRUE(makeCertificate(dir, cert, key));
    // A second server next to the one of the fixture, hence the port is replaced below.
    HanasimServer tls({}, tlsOptions(cert, key));
    connConfig c = config();
    c.port = tls.port();
    c.ssl = true;
    try {
        drv.create_connection(c, nullptr);
        FAIL() << "connected without a trusted certificate";
    } catch (const dbException& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // Only the trusted CA changes between the two attempts. That the second succeeds shows the
    // first failed over trust and not over the server or its options.
    cfgSet("sslCAFile", cert);
    dbProperties props;
    auto conn = drv.create_connection(c, &props);
    EXPECT_TRUE(conn);
    drv.close_connection(conn);
}

// A TLS connection whose peer is gone: the next statements write into a socket
// the server has closed. That must come back as a lost connection, not end the
// process with SIGPIPE, which this test program leaves at its default action.
TEST_F(HanaDriverTest, LostTlsConnectionIsAConnectionErrorNotSigpipe)
{
    struct sigaction pipe {};
    // Without a new action, sigaction only reads the present one.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe), 0);
    ASSERT_EQ(pipe.sa_handler, SIG_DFL) << "the test needs SIGPIPE at its default action";
    sigset_t blocked;
    // Reads the signal mask without changing it. A blocked SIGPIPE would stay pending instead of
    // ending the process, and the test would then pass without proving anything.
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    ASSERT_FALSE(sigismember(&blocked, SIGPIPE));

    std::string cert, key;
    ASSERT_TRUE(makeCertificate(dir, cert, key));
    cfgSet("sslCAFile", cert);
    struct Case {
        const char* name;
        // Breaks the given connection from outside, so that its own side has not yet noticed when
        // the statements run.
        std::function<void(HanasimServer&, const dbConnectionPtr&, const connConfig&)> lose;
    };
    const Case cases[] = {
        {"dropped by the server",
         [this](HanasimServer&, const dbConnectionPtr& victim, const connConfig& c) {
             // The id has to be read while the victim still works; a second connection then tells
             // the server which one to drop. A failed ASSERT here leaves only the lambda, and the
             // checks after it still run.
             const auto id = drv.get_connection_id(victim);
             ASSERT_TRUE(id);
             auto other = drv.create_connection(c, nullptr);
             drv.execute_query(other, "call hanasim_drop_connection(?)", {*id});
             drv.close_connection(other);
         }},
        {"server killed",
         [](HanasimServer& server, const dbConnectionPtr&, const connConfig&) {
             // SIGKILL leaves the server no chance to end the TLS session in order; the operating
             // system just closes the socket.
             ASSERT_EQ(::kill(pid_t(server.pid()), SIGKILL), 0);
             server.stop();
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case gets a new server, since a case may kill the one it was given.
        HanasimServer tls({}, tlsOptions(cert, key));
        connConfig c = config();
        c.port = tls.port();
        c.ssl = true;
        auto conn = drv.create_connection(c, nullptr);
        tc.lose(tls, conn, c);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the close reaches this side
        // Two statements are needed because a first write to a closed peer can still succeed and
        // merely provoke a reset. It is a later write that would raise SIGPIPE. Both must come
        // back as CONN.
        for (const char* sql : {"select * from dummy", "select * from m_host_information"}) {
            try {
                drv.execute_query(conn, sql, {});
                ADD_FAILURE() << sql << ": no error";
            } catch (const dbException& e) {
                EXPECT_EQ(e.type, dbException::CONN) << sql << ": " << e.what();
            }
        }
        drv.close_connection(conn);
    }
}

// Chart connections wait for the server only as long as their caller allows;
// console connections wait as long as a statement runs.
TEST_F(HanaDriverTest, ChartWaitsAreLimitedConsoleWaitsAreNot)
{
    auto chart = drv.create_connection(config(), nullptr);
    // The limit is in milliseconds: 300 against a statement that sleeps for three seconds.
    drv.set_timeout(chart, 300);
    const auto t0 = std::chrono::steady_clock::now();
    try {
        drv.execute_query(chart, "call hanasim_sleep(3)", {});
        ADD_FAILURE() << "the limit did not apply";
    } catch (const dbException& e) {
        EXPECT_NE(std::string(e.what()).find("read timed out"), std::string::npos) << e.what();
    }
    // Less than two seconds shows that the wait was cut short, as the statement itself takes
    // three.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    try {
        // The late answer to the abandoned statement could be taken for the answer to the next
        // one, so a connection that timed out counts as lost.
        drv.execute_query(chart, "select * from dummy", {});
        ADD_FAILURE() << "the connection that timed out still answered";
    } catch (const dbException& e) {
        EXPECT_EQ(e.type, dbException::CONN) << e.what();
    }
    drv.close_connection(chart);

    // a limit set and lifted again leaves no trace
    auto lifted = drv.create_connection(config(), nullptr);
    drv.set_timeout(lifted, 300);
    // Zero means no limit. If the 300 ms still applied, the sleep of one second would fail.
    drv.set_timeout(lifted, 0);
    EXPECT_NO_THROW(drv.execute_query(lifted, "call hanasim_sleep(1)", {}));
    drv.close_connection(lifted);

    // Both limits are far below the sleep and set before the console connects, so a console that
    // obeyed either would fail. The second query shows that its connection is still usable.
    cfgSet("keepAliveTimeout", 0.3);
    cfgSet("chartQueryTimeout", 0.3);
    auto console = drv.console_connection(config());
    EXPECT_NO_THROW(drv.execute_query_desc(console, "call hanasim_sleep(1)", {}, 10));
    EXPECT_NO_THROW(drv.execute_query(console, "select * from dummy", {}));
    drv.close_connection(console);
}

// The predicates need only the type code, so an hdbi without a connection will do.
TEST(HanaTypes, Predicates)
{
    hdbi d;
    struct Case {
        int code;
        // The flags overlap: a decimal type is also numeric, and DOUBLE counts as decimal. A BLOB
        // is also a LOB, while NCLOB is a LOB only. An unknown code such as 99 fits none.
        bool numeric, decimal, raw, ts, varchar, lob, blob;
    } cases[] = {
        {3, true, false, false, false, false, false, false},  // INT
        {5, true, true, false, false, false, false, false},   // DECIMAL
        {7, true, true, false, false, false, false, false},   // DOUBLE
        {11, false, false, false, false, true, false, false}, // NVARCHAR
        {13, false, false, true, false, false, false, false}, // VARBINARY
        {61, false, false, false, true, false, false, false}, // LONGDATE
        {26, false, false, false, false, false, true, false}, // NCLOB
        {27, false, false, false, false, false, true, true},  // BLOB
        {99, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(d.ifNumericType(c.code), c.numeric);
        EXPECT_EQ(d.ifDecimalType(c.code), c.decimal);
        EXPECT_EQ(d.ifRAWType(c.code), c.raw);
        EXPECT_EQ(d.ifTSType(c.code), c.ts);
        EXPECT_EQ(d.ifVarcharType(c.code), c.varchar);
        EXPECT_EQ(d.ifLOBType(c.code), c.lob);
        EXPECT_EQ(d.ifBLOBType(c.code), c.blob);
    }
    // HANA types are numeric codes, so a type given as text is not numeric, whatever it says.
    EXPECT_FALSE(d.ifNumericType(std::string("int")));
}

// ---------------------------------------------------------------------------
// getDBProperties with a scripted query function

class DBPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cfgReplace({});
        const char* tz = getenv("TZ");
        // The value is copied because a later setenv may invalidate the pointer. The optional
        // keeps an unset TZ apart from an empty one, so TearDown can restore either.
        oldTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    void TearDown() override
    {
        cfgReplace({});
        if (oldTz)
            setenv("TZ", oldTz->c_str(), 1);
        else
            unsetenv("TZ");
        // The C library rereads TZ here; otherwise the zone set by a test would stay in force for
        // the tests after it.
        tzset();
    }
    // Answers host information, and the tenant query with `tenants`.
    dbQueryFunction query(std::vector<std::string> tenants, bool failUsage = false)
    {
        // The tenants are copied into the function, but statements belongs to the fixture, so the
        // function may be used only while the fixture lives.
        return [=](const dbConnectionPtr&, const std::string& sql, const dbParams&) -> dbResultSet {
            statements.push_back(sql);
            // The answer is chosen by words in the SQL text, and the tenant query is tested for
            // first.
            if (sql.find("database_name") != std::string::npos) {
                dbResultSet r;
                for (const auto& t : tenants)
                    r.push_back({t});
                return r;
            }
            // Imitates a server without the usage column: the combined statement fails, and one
            // that does not mention usage gets the plain rows.
            if (failUsage && sql.find("usage") != std::string::npos)
                throw dbException("invalid column name: USAGE");
            dbResultSet r{{std::string("timezone_offset"), std::string("3600")},
                          {std::string("sid"), std::string("HXE")},
                          {std::string("build_version"), std::string("2.00.048.00.1591276203")}};
            if (sql.find("usage") != std::string::npos)
                r.insert(r.begin(), dbRow{std::string("usage"), std::string("PRODUCTION")});
            return r;
        };
    }
    std::vector<std::string> logs;
    dbLogFunction logf = [this](const std::string& m, int) { logs.push_back(m); };
    std::vector<std::string> statements;
    std::optional<std::string> oldTz;
};

TEST_F(DBPropertiesTest, DeltaVersionUsageTenant)
{
    // POSIX zone names carry the opposite sign, so "Etc/GMT-2" lies two hours ahead of UTC.
    setenv("TZ", "Etc/GMT-2", 1); // UTC+2
    tzset();
    ASSERT_EQ(clientUtcOffset(), 7200);
    dbProperties p;
    getDBProperties(nullptr, query({"HXE"}), logf, &p);
    // The delta is server offset minus client offset: 3600 - 7200 = -3600.
    EXPECT_EQ(p.timeZoneDelta, -3600);
    EXPECT_EQ(p.version, "2.00.048");
    EXPECT_EQ(p.sid, "HXE");
    EXPECT_EQ(p.usage, "PRODUCTION");
    ASSERT_TRUE(p.tenant && *p.tenant);
    EXPECT_EQ(**p.tenant, "HXE");
    ASSERT_FALSE(statements.empty());
    // The text is compared with its line break and indentation, so reformatting the SQL in the
    // reader fails here.
    EXPECT_EQ(statements[0], "select 'usage' key, usage value from m_database union\n            select distinct key, "
                             "value from m_host_information where key in (?, ?, ?)");
}

TEST_F(DBPropertiesTest, FallbackTwoTenantsMappingAndSkips)
{
    // The pair maps the sid HXE, which the server reports, to ABC.
    cfgSet("mapsid", YAML::Load("[HXE, ABC]"));
    dbProperties p;
    getDBProperties(nullptr, query({"SYSTEMDB", "HXE"}, true), logf, &p);
    EXPECT_EQ(p.sid, "ABC");
    EXPECT_FALSE(p.usage);
    EXPECT_EQ(**p.tenant, "???");
    EXPECT_EQ(statements.size(), 3u); // usage attempt, plain statement, tenant
    EXPECT_NE(std::find(logs.begin(), logs.end(), "[w] tenant cannot be identitied"), logs.end());

    cfgSet("skipTenant", true);
    cfgSet("no_tenants", true);
    // The list keeps growing over calls, so it is emptied before the second count.
    statements.clear();
    dbProperties q;
    getDBProperties(nullptr, query({"HXE"}), logf, &q);
    // One statement is left: no tenant query and no attempt with usage. The script would have
    // answered usage this time, so its absence below shows that it was not asked for.
    EXPECT_EQ(statements.size(), 1u);
    EXPECT_FALSE(q.tenant.has_value());
    EXPECT_FALSE(q.usage);
}

TEST(DBProperties, VersionCut)
{
    // The first three parts are kept and leading blanks dropped. A text without such a number
    // comes back whole.
    EXPECT_EQ(cutVersion("2.00.048.00.1591276203"), "2.00.048");
    EXPECT_EQ(cutVersion("  4.00.000.00.1"), "4.00.000");
    EXPECT_EQ(cutVersion("cloud edition"), "cloud edition");
}

TEST(DBProperties, AutocompleteStatements)
{
    // For PUBLIC the statement also searches schemas and takes three parameters. Another schema
    // needs two, the schema first and then the name pattern.
    auto [pub, pp] = getAutoComplete("PUBLIC", "m_%");
    EXPECT_EQ(pp.size(), 3u);
    EXPECT_NE(pub.find("from schemas"), std::string::npos);
    auto [own, op] = getAutoComplete("SYS", "m_%");
    EXPECT_EQ(op, (dbParams{std::string("SYS"), std::string("m_%")}));
    EXPECT_EQ(own.find("from schemas"), std::string::npos);
}

} // namespace
