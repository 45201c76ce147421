// Console tabs in the main window: New SQL Console and its names, indicators,
// Ctrl+W, closing a tab whose statement still runs, a window that takes keys while a
// console sleeps, secondary consoles, and what a primary connect does to open consoles.
#include "appfixture.h"

#include "../consoles/consoleTestUtil.h"
#include "app/connect.h"
#include "app/hslWindow.h"
#include "chart/chartArea.h"
#include "chart/indicator.h"
#include "hanasimServer.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>

#include <cstdio>

namespace {

// Both overrides keep an order: the setting is changed after the base set-up has run, and the
// dialog hook is cleared before the base tear-down.
class ConsoleTabsTest : public HanasimTest {
protected:
    void SetUp() override
    {
        HanasimTest::SetUp();
        cfgSet("saveLayout", false);
    }
    void TearDown() override
    {
        // The hook is set through a free function and not on a window, so an uncleared one would
        // go on answering in the next test.
        setConnectDialog({});
        HanasimTest::TearDown();
    }

    // Connects without user input: the installed dialog returns the test server's configuration as
    // accepted. Calling it again on the same window is a reconnect. The hook stays installed
    // afterwards, and the secondary console test relies on that for its own
    // processConnection(true).
    static void connectPrimary(hslWindow& w)
    {
        setConnectDialog([](connConfig&, QWidget*) { return std::make_pair(hanasimConfig(server->port()), true); });
        w.processConnection(false);
    }
    // Null when the current tab is no console, such as the chart at index 0.
    static sqlConsole* current(hslWindow& w) { return qobject_cast<sqlConsole*>(w.tabs->currentWidget()); }
    static QStringList tabNames(hslWindow& w)
    {
        QStringList out;
        for (int i = 0; i < w.tabs->count(); ++i)
            out << w.tabs->tabText(i);
        return out;
    }
    // The chart has an indicator of its own, so three open consoles give 4.
    static int indicators(hslWindow& w) { return w.statusbar->findChildren<indicator*>().size(); }
};

TEST_F(ConsoleTabsTest, NewConsolesAreNamedByTheCounterAndCloseWithCtrlW)
{
    hslWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Without a primary configuration the shortcut opens nothing: the chart stays the one tab and
    // the status bar tells why.
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(w.tabs->count(), 1);
    EXPECT_EQ(w.statusbar->currentMessage(), "No configuration...");

    // Setting the configuration directly skips the connect dialog; the new consoles connect from
    // it, as conn() shows below.
    w.primaryConf = hanasimConfig(server->port());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(tabNames(w), (QStringList{"Chart", "sql", "sql2", "sql3"}));
    EXPECT_EQ(indicators(w), 4);
    EXPECT_EQ(w.tabs->currentIndex(), 3);
    EXPECT_EQ(current(w)->indicator->status, "idle");
    EXPECT_TRUE(current(w)->conn());

    // Index 2 is "sql2". Closing a tab from the middle shows that the right one goes and that its
    // neighbours keep their names.
    w.tabs->setCurrentIndex(2);
    QTest::keyClick(current(w)->cons->edit(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(tabNames(w), (QStringList{"Chart", "sql", "sql3"}));
    EXPECT_EQ(indicators(w), 3);
    // The counter does not step back: with sql2 closed the next console is neither sql2 nor sql3
    // but sql4.
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(w.tabs->tabText(3), "sql4");

    // typing marks the tab; Alt+1 goes back to the chart, where Ctrl+W does nothing
    QTest::keyClicks(current(w)->cons->edit(), "select 1 from dummy");
    EXPECT_EQ(w.tabs->tabText(3), "sql4 *");
    QTest::keyClick(current(w)->cons->edit(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(w.tabs->currentIndex(), 0);
    QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
    // Still Chart, sql, sql3 and sql4.
    EXPECT_EQ(w.tabs->count(), 4);
}

TEST_F(ConsoleTabsTest, PrimaryConnectDisconnectsConsolesWhichThenRunOnTheNewOne)
{
    hslWindow w;
    // One answer is queued, for the question that comes when a statement is run without a
    // connection. The exact comparison of titles below also shows that neither primary connect
    // raised a box.
    BoxAnswerer boxes({QMessageBox::Yes});
    connectPrimary(w);
    w.sqlConsoleCall();
    sqlConsole* c = current(w);
    ASSERT_TRUE(c && c->conn());
    // Kept to prove later that the console got a new connection and not its old one back.
    const auto firstId = c->connection_id();

    connectPrimary(w);
    EXPECT_FALSE(c->conn());
    EXPECT_EQ(c->indicator->status, "disconnected");

    // The console reconnects on demand: running the statement asks, Yes connects, and the same
    // statement then runs without being entered again.
    pressIn(*c, "select 5 from dummy");
    ASSERT_TRUE(settle(*c));
    ASSERT_EQ(boxes.titles, std::vector<std::string>{"Connect to db"});
    ASSERT_TRUE(c->conn());
    EXPECT_NE(c->connection_id(), firstId);
    ASSERT_EQ(c->results.size(), 1u);
    EXPECT_EQ(cell(*c, 0, 0, 0), "5");
}

TEST_F(ConsoleTabsTest, ClosingATabWhileItsStatementRunsAsksFirst)
{
    hslWindow w;
    connectPrimary(w);
    w.sqlConsoleCall();
    sqlConsole* c = current(w);
    pressIn(*c, "call hanasim_sleep(2)");
    // If the statement had already ended, closeTab would have nothing running to warn about, so
    // the two seconds must outlast both attempts to close.
    ASSERT_TRUE(c->sqlRunning());
    {
        BoxAnswerer boxes({QMessageBox::No});
        w.closeTab();
        EXPECT_EQ(boxes.titles, std::vector<std::string>{"Warning"});
        EXPECT_EQ(w.tabs->count(), 2);
    }
    // Yes abandons the statement, then No declines to save the typed text. Both answers are needed
    // before the tab goes.
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::No});
    w.closeTab();
    EXPECT_EQ(boxes.titles, (std::vector<std::string>{"Warning", "Unsaved changes"}));
    EXPECT_EQ(w.tabs->count(), 1);
    EXPECT_EQ(indicators(w), 1);
    // Waits longer than the two-second statement with the event loop running, so that its end
    // arrives while the window is alive but the tab is gone.
    QTest::qWait(2500); // the abandoned statement ends on its own
    EXPECT_EQ(w.tabs->count(), 1);
}

TEST_F(ConsoleTabsTest, WindowStaysResponsiveWhileAConsoleSleeps)
{
    hslWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    connectPrimary(w);
    w.sqlConsoleCall();
    sqlConsole* c = current(w);
    ASSERT_TRUE(c && c->conn());

    timerGaps gaps;
    pressIn(*c, "sleep(5)");
    // Started after the key press, so the gaps cover the time in which the statement runs.
    gaps.start();
    ASSERT_TRUE(c->sqlRunning());
    // the window takes keys meanwhile: to the chart and back, typing in the editor
    QTest::qWait(300);
    QTest::keyClick(c->cons->edit(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(w.tabs->currentIndex(), 0);
    // Back to the console by widget, so the typing that follows goes to a visible editor.
    w.tabs->setCurrentWidget(c);
    QTest::keyClicks(c->cons->edit(), " -- typed");
    EXPECT_EQ(c->cons->toPlainText(), "sleep(5) -- typed");
    EXPECT_TRUE(c->sqlRunning());
    ASSERT_TRUE(settle(*c));
    gaps.stop();
    std::printf("[ measure  ] sleep(5) in a console: %lld ms, longest gap of a 10 ms timer %lld ms\n",
                (long long)gaps.total, (long long)gaps.longest);
    // The longest gap tells how long the event loop was held up. It is recorded and not checked,
    // so a slow machine does not fail the test.
    RecordProperty("longest_gap_ms", int(gaps.longest));
    EXPECT_TRUE(paneText(*c).contains("Query execution time: ")) << paneText(*c).toStdString();
    EXPECT_TRUE(c->results.empty());
}

TEST_F(ConsoleTabsTest, SecondaryConsoleShowsItsConnection)
{
    hslWindow w;
    connectPrimary(w);
    // Adds a second configuration beside the primary one, which makes index 1 the secondary
    // connection used below.
    w.processConnection(true);
    ASSERT_EQ(w.configurations.size(), 2u);
    w.openSecondaryConsole(7); // not a provider
    EXPECT_EQ(w.tabs->count(), 1);
    w.openSecondaryConsole(1);
    sqlConsole* c = current(w);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->secondary);
    // isVisibleTo asks whether the label shows whenever its console does, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(c->warning->isVisibleTo(c));
    EXPECT_TRUE(c->warning->text().contains("Secondary connection: HDB")) << c->warning->text().toStdString();
    EXPECT_TRUE(c->warning->text().contains("(TESTER)"));
    // a primary reconnect leaves its settings alone
    connectPrimary(w);
    EXPECT_TRUE(c->config->secondary);
}

} // namespace
