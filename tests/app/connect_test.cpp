// Connecting the main window's chart to hanasim and to a SQLite demo file.
#include "appfixture.h"

#include "app/connect.h"
#include "app/hslWindow.h"
#include "chart/chartArea.h"
#include "common/cfgManager.h"
#include "db/dbi_sqlite.h"
#include "hanasimServer.h"
#include "kpi/dpDB.h"

#include <QDateTime>
#include <QDir>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// Runs processConnection against a simulated server or a SQLite file, with the connection dialog
// replaced by a function that answers at once. The base class has emptied the settings and changed
// to a temporary folder before this constructor runs, so each test starts without earlier
// settings.
class ConnectTest : public AppFolder {
protected:
    // One server serves the whole suite; the tests reach it through the static pointer.
    static void SetUpTestSuite() { server = new HanasimServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    ConnectTest() { cfgSet("saveLayout", false); }
    // The installed dialog function captures this fixture, so it must be taken out before the
    // fixture is gone.
    ~ConnectTest() override { setConnectDialog({}); }

    // Port 0 stands for the running server's own port; another value is passed on as it is, which
    // lets a test aim at a port other than the server's.
    connConfig config(const std::string& password = HanasimServer::password(), int port = 0) const
    {
        return hanasimConfig(port ? port : server->port(), password);
    }
    // The dialog answers with this configuration and Connect.
    void dialogGives(connConfig c, bool pressed = true)
    {
        // The configuration is captured by value, so the same answer is given at each connect
        // until dialogGives is called again. seenInput keeps what the dialog was prefilled with.
        setConnectDialog([c, pressed, this](connConfig& input, QWidget*) {
            seenInput = input;
            return std::make_pair(c, pressed);
        });
    }
    // A SQLite load-history file with host h1 and its service 30003, one row per
    // ten minutes of the last two hours; its connection configuration.
    connConfig sqliteHistory()
    {
        const std::string path = dir.file("history.db");
        sqliteDriver drv;
        connConfig c;
        c.dbi = "SLT";
        c.host = path;
        auto conn = drv.create_connection(c);
        drv.execute_query_desc(conn, "create table m_load_history_host (time, host, cpu)", {}, 0);
        drv.execute_query_desc(conn, "create table m_load_history_service (time, host, port, cpu)", {}, 0);
        const QDateTime now = QDateTime::currentDateTime();
        // Counts 120, 110, ... 0 minutes back, which gives 13 rows in each table, the last one at
        // the current time.
        for (int m = 120; m >= 0; m -= 10) {
            const std::string t = now.addSecs(-60 * m).toString("yyyy-MM-dd HH:mm:ss").toStdString();
            drv.execute_query_desc(conn, "insert into m_load_history_host values (?, 'h1', 20)", {t}, 0);
            drv.execute_query_desc(conn, "insert into m_load_history_service values (?, 'h1', 30003, 10)", {t}, 0);
        }
        // Committed before closing, because the chart opens the file through a connection of its
        // own and must find the rows.
        drv.execute_query_desc(conn, "commit", {}, 0);
        drv.close_connection(conn);
        return c;
    }
    connConfig seenInput;
    static HanasimServer* server;
};
HanasimServer* ConnectTest::server = nullptr;

TEST_F(ConnectTest, PrimaryConnectionShowsHostsTitleAndTab)
{
    hslWindow w;
    dialogGives(config());
    // No box is expected. The answers are there so that an unexpected one is closed and reported
    // by the check below instead of blocking the test; give at least as many answers as boxes may
    // appear.
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok});
    w.processConnection(false);
    EXPECT_TRUE(boxes.titles.empty()) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    ASSERT_EQ(w.chartArea->ndp.size(), 1u);
    EXPECT_GT(w.chartArea->lists.size(), 2);
    ASSERT_TRUE(w.primaryConf);
    EXPECT_EQ(w.primaryConf->usage.value_or(""), "TEST");
    EXPECT_EQ(w.configurations.size(), 1u);
    const QString sid = w.chartArea->ndp[0]->dbProperties.sid.value_or("");
    EXPECT_EQ(w.tabs->tabText(0), QString("TESTER@") + sid);
    EXPECT_TRUE(w.windowTitle().startsWith("Tarnwick Charts [TESTER ")) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(" - 0.95]"));

    // a second primary connection replaces the provider; its dialog is prefilled
    w.processConnection(false);
    EXPECT_EQ(seenInput.host, "127.0.0.1");
    EXPECT_EQ(w.chartArea->ndp.size(), 1u);
}

TEST_F(ConnectTest, FailuresEndInTheConnectionErrorBox)
{
    hslWindow w;
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    dialogGives(config("wrong password"));
    w.processConnection(false);
    // The right password but port 1, so this attempt fails on reaching the server, not on the
    // login.
    dialogGives(config(HanasimServer::password(), 1));
    w.processConnection(false);
    connConfig bad;
    // A configuration marked as not ok ends in a different box, "Connection string", instead of
    // "Connection error".
    bad.ok = false;
    dialogGives(bad);
    w.processConnection(false);
    ASSERT_EQ(boxes.titles.size(), 3u);
    EXPECT_EQ(boxes.titles[0], "Connection error");
    // rfind with position 0 matches only at the start of the text. The next check compares with a
    // prefix one space longer, so at least two characters of reason must follow.
    EXPECT_EQ(boxes.texts[0].rfind("Connection failed: ", 0), 0u);
    EXPECT_GT(boxes.texts[0].size(), std::string("Connection failed:  ").size());
    EXPECT_EQ(boxes.titles[1], "Connection error");
    EXPECT_EQ(boxes.titles[2], "Connection string");
    EXPECT_EQ(boxes.texts[2],
              "Could not start the connection. Please check the connection string: host, port, etc.");
    EXPECT_TRUE(w.chartArea->ndp.empty());
    EXPECT_EQ(w.chartArea->status, "disconnected");
    // the accepted dialog is remembered even when the connect failed
    ASSERT_TRUE(w.primaryConf);
}

TEST_F(ConnectTest, SecondaryConnectionAddsAProvider)
{
    hslWindow w;
    BoxAnswerer boxes({QMessageBox::Ok});
    dialogGives(config());
    w.processConnection(false);
    // Both connections go to the same server, so the second must add exactly as many entries
    // again: they are appended, not merged with equal names.
    const int hosts = w.chartArea->lists.size();
    const QString tab = w.tabs->tabText(0);
    w.processConnection(true);
    EXPECT_EQ(w.chartArea->ndp.size(), 2u);
    EXPECT_EQ(w.chartArea->lists.size(), 2 * hosts);
    EXPECT_EQ(w.tabs->tabText(0), tab);
    EXPECT_EQ(w.configurations.size(), 2u);
    EXPECT_TRUE(seenInput.host.empty()); // a secondary dialog starts empty
}

TEST_F(ConnectTest, KeepAliveSettingAndSkipInitialLoad)
{
    cfgSet("keepalive", "often");
    hslWindow w;
    connConfig c = config();
    // The connect itself still takes place, but no load history is fetched, so the data maps stay
    // empty.
    c.noreload = true;
    dialogGives(c);
    w.processConnection(false);
    EXPECT_NE(logText().find("wrong keepalive setting: often"), std::string::npos);
    for (const DataMap& d : w.chartArea->lists.ndata)
        EXPECT_TRUE(d.empty());

    // beyond a week the interval would overflow the timer's milliseconds
    cfgSet("keepalive", 3000000);
    // 3000000 seconds are 3000000000 ms, above the 2147483647 a 32-bit int holds. Each connect
    // reads the setting anew, and the log collects the messages of all three, so each check looks
    // for its own value.
    w.processConnection(false);
    EXPECT_NE(logText().find("wrong keepalive setting: 3000000"), std::string::npos);

    cfgSet("keepalive", 30);
    w.processConnection(false);
    EXPECT_NE(logText().find("Setting up DB keep-alive requests: 30 seconds"), std::string::npos);
}

TEST_F(ConnectTest, CancelChangesNothing)
{
    hslWindow w;
    // The configuration itself would connect; only the unpressed Connect stops it. Unlike after a
    // failed connect, no primary configuration is remembered.
    dialogGives(config(), false);
    w.processConnection(false);
    EXPECT_FALSE(w.primaryConf);
    EXPECT_TRUE(w.chartArea->ndp.empty());
}

TEST_F(ConnectTest, VariablesOfCustomKpiFilesDoNotCostTheHosts)
{
    // The relative folder lands in the temporary folder, which the fixture has made the working
    // directory.
    QDir().mkpath("sql");
    // Here variables is a plain text without a list of values, which is an error; in b.yaml it is
    // empty, which is accepted. Only the KPIs of the file in error are left out.
    dir.write("sql/a.yaml", "sql: s\nvariables: 'lim'\nkpis:\n  - {type: host, name: a, sqlname: a}\n");
    dir.write("sql/b.yaml", "sql: s\nvariables:\nkpis:\n  - {type: host, name: b, sqlname: b}\n");
    hslWindow w;
    dialogGives(sqliteHistory());
    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    w.processConnection(false);
    ASSERT_EQ(boxes.titles.size(), 1u) << boxes.titles.back();
    EXPECT_EQ(boxes.titles[0], "Custom KPI Error");
    EXPECT_NE(boxes.texts[0].find("sql/a.yaml: vrsException: Variables cannot have commas inside"), std::string::npos)
        << boxes.texts[0];
    // The two entries are the host h1 and its service 30003; index 0 is the host.
    ASSERT_EQ(w.chartArea->lists.size(), 2);
    EXPECT_TRUE(w.chartArea->lists.hostKPIsList[0].contains("cs-b"));
    EXPECT_FALSE(w.chartArea->lists.hostKPIsList[0].contains("cs-a"));
}

TEST_F(ConnectTest, EssSwitchReinitialisesOnlyHanaProvidersInPlace)
{
    cfgSet("experimental", true);
    hslWindow w;
    // The SQLite file connects first and gets provider index 0 with entries 0 and 1. The HANA
    // entries follow from index 2 with provider index 1.
    dialogGives(sqliteHistory());
    BoxAnswerer boxes({QMessageBox::No, QMessageBox::No, QMessageBox::No});
    w.processConnection(false);
    dialogGives(config());
    w.processConnection(true);
    ASSERT_EQ(w.chartArea->ndp.size(), 2u);
    HostLists& l = w.chartArea->lists;
    const int hosts = l.size();
    ASSERT_GT(hosts, 3);
    // A selection is set for h1 and for the HANA entries, to see whether it is still there after
    // the providers are set up again.
    l.nkpis[0] = KpiList{"cpu"};
    for (int i = 2; i < hosts; ++i)
        l.nkpis[size_t(i)] = KpiList{"cpu"};

    // The setting starts out unset, so the first menuEss() turns it on and the second turns it
    // off.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        w.menuEss();
        EXPECT_EQ(cfgTrue("ess"), on);
        EXPECT_TRUE(boxes.titles.empty()) << boxes.titles[0] << ": " << boxes.texts[0];
        // The same count and the same provider indexes mean that the HANA entries were replaced
        // where they stood, not removed and appended. The SQLite data must still be loaded, as
        // that provider is not touched.
        ASSERT_EQ(l.size(), hosts);
        EXPECT_EQ(l.hosts[0].host, "h1");
        EXPECT_EQ(l.hosts[0].dpi, 0);
        EXPECT_EQ(l.hosts[2].dpi, 1);
        ASSERT_TRUE(l.ndata[0].values("cpu"));
        EXPECT_FALSE(l.ndata[0].values("cpu")->empty());
        EXPECT_EQ(l.nkpis[2], KpiList{"cpu"}) << "the selection survives the re-initialisation";
        EXPECT_EQ(w.chartArea->status, "idle");
    }
}

} // namespace
