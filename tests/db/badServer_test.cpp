// Drivers against servers that misbehave: each case ends with a clear error within
// its deadline, and no reply can make the program allocate without bound.
#include "common/settings.h"
#include "db/dbi.h"
#include "hanasimServer.h"
#include "hostileServer.h"
#include "logCapture.h"
#include "testutil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <signal.h>

namespace {

// Only ever the server itself: a pid of 0 would signal the whole process group.
int signalServer(const HanasimServer& s, int sig)
{
    return s.pid() > 0 ? ::kill(pid_t(s.pid()), sig) : -1;
}

struct failure {
    std::string text;
    double seconds = 0;
};

failure failureOf(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    failure out{"no exception", 0};
    try {
        f();
    } catch (const dbException& e) {
        out.text = e.text();
    } catch (const std::exception& e) {
        out.text = std::string("not a dbException: ") + e.what();
    }
    out.seconds = t.elapsed() / 1000.0;
    return out;
}

connConfig serverAt(const std::string& dbi, int port)
{
    connConfig c;
    c.dbi = dbi;
    c.host = "127.0.0.1";
    c.port = port;
    c.user = "SYSTEM";
    return c;
}

TEST(BadHanaServer, LoginEndsWithinItsDeadlineWhateverTheServerDoes)
{
    struct {
        const char* mode;
        const char* expected;
    } const cases[] = {
        {"silent", "failed during login: read timed out"},
        {"trickle", "failed during login: read timed out"}, // each byte would restart a per-read timeout
        {"huge", "message of 4294967312 bytes exceeds the limit"},
        {"drop", "failed during login: connection closed by the server"},
    };
    dbDriverPtr drv = ::dbi("HDB").dbinterface;
    for (const auto& c : cases) {
        HostileServer server(c.mode);
        connConfig conf = serverAt("HDB", server.port());
        conf.connectTimeoutMs = 1500;
        const failure f = failureOf([&] { drv->console_connection(conf); });
        EXPECT_NE(f.text.find(c.expected), std::string::npos) << c.mode << ": " << f.text;
        EXPECT_LT(f.seconds, 4.0) << c.mode;
    }
}

TEST(BadProxyServer, RepliesThatNeverEndAreCutBySizeAndTime)
{
    // the connect reads the proxy's properties
    dbProperties props;
    dbDriverPtr drv = ::dbi("S2J").dbinterface;
    {
        LogCapture log;
        cfgSet("proxyReplyLimit", 1);
        HostileServer server("proxy-endless");
        const failure f = failureOf([&] { drv->create_connection(serverAt("S2J", server.port()), &props); });
        EXPECT_LT(f.seconds, 5.0);
        EXPECT_TRUE(log.contains("Proxy reply exceeds 1 MB (setting proxyReplyLimit)")) << log.text();
        EXPECT_NE(f.text, "no exception");
        cfgSet("proxyReplyLimit", 256);
    }
    {
        LogCapture log;
        HostileServer server("proxy-trickle");
        connConfig conf = serverAt("S2J", server.port());
        conf.connectTimeoutMs = 1500; // the whole reply, however slowly it comes
        const failure f = failureOf([&] { drv->create_connection(conf, &props); });
        EXPECT_LT(f.seconds, 4.0);
        EXPECT_TRUE(log.contains("read timed out")) << log.text();
        EXPECT_NE(f.text, "no exception");
    }
    resetDriverRegistry();
}

// hanasim itself: a hung server (SIGSTOP) and results too long for the program's
// own queries.
class StoppedHanasim : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (server)
            signalServer(*server, SIGCONT);
    }
    std::unique_ptr<HanasimServer> server = std::make_unique<HanasimServer>();
};

TEST_F(StoppedHanasim, RequestsAndLoginsEndAtTheirDeadlines)
{
    dbDriverPtr drv = ::dbi("HDB").dbinterface;
    dbConnectionPtr c = drv->console_connection(hanasimConfig(server->port()));
    // the program's own queries read a bounded number of rows, however many there are
    const dbResultSet rows = drv->execute_query_limited(
        c, "with recursive k(i) as (select 1 union all select i + 1 from k where i < 300000) select i from k", {},
        1000);
    EXPECT_EQ(rows.size(), 1000u);

    ASSERT_EQ(signalServer(*server, SIGSTOP), 0);
    drv->set_timeout(c, 1000);
    failure f = failureOf([&] { drv->execute_query(c, "select * from dummy"); });
    EXPECT_NE(f.text.find("Lost connection to HANA server: read timed out"), std::string::npos) << f.text;
    EXPECT_LT(f.seconds, 3.0);

    connConfig conf = hanasimConfig(server->port());
    conf.connectTimeoutMs = 1000;
    f = failureOf([&] { drv->console_connection(conf); });
    EXPECT_NE(f.text.find("timed out"), std::string::npos) << f.text;
    EXPECT_LT(f.seconds, 3.0);

    signalServer(*server, SIGCONT);
    dbConnectionPtr again = drv->console_connection(hanasimConfig(server->port()));
    EXPECT_EQ(drv->execute_query(again, "select 1 from dummy").size(), 1u);
    drv->close_connection(again);
}

} // namespace
