// SQL console tabs against hanasim and a SQLite file: typing and F8, the statement
// queue of a selection (read back by another client), result tabs and summaries,
// error lines in the gutter, keep-alive and the reconnect dialog after lost
// connections.
#include "../app/appfixture.h"
#include "consoleTestUtil.h"
#include "hanasimServer.h"

#include "chart/indicator.h"
#include "db/dbi.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// All consoles of a test share the one indicator, so ind.status shows what the console that wrote
// to it last has set. The vector owns the consoles, and tests work with the plain pointer from
// open(). That pointer stays valid when more consoles are added, because the vector moves its
// unique_ptrs and not the consoles themselves.
class ConsoleTest : public HanasimTest {
protected:
    // A console on hanasim, closed (with its connection) after the test.
    sqlConsole* open(const QString& name = "sql")
    {
        consoles.push_back(std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), name));
        consoles.back()->indicator = &ind;
        return consoles.back().get();
    }
    // The consoles are closed and destroyed before the base class tears down, so none of them
    // outlives what HanasimTest has set up. Closing also has to cope with a console that has lost
    // its connection already, as after the answer No in LostConnectionAsksToReconnect.
    void TearDown() override
    {
        for (auto& c : consoles)
            c->close(false);
        consoles.clear();
        HanasimTest::TearDown();
    }
    // Closes the server connection of a console from another connection.
    void dropFromOutside(const sqlConsole& c)
    {
        // The call goes over a second connection, so the console gets no notice of it and finds
        // the loss when it next uses its own connection. The console must be connected when this
        // is called, because its connection id is dereferenced without a check.
        dbDriverPtr drv = ::dbi("HDB").dbinterface;
        dbConnectionPtr other = drv->console_connection(hanasimConfig(server->port()));
        drv->execute_query_desc(other, "call hanasim_drop_connection(" + std::to_string(*c.connection_id()) + ")", {},
                                std::nullopt);
        drv->close_connection(other);
    }
    indicator ind;
    std::vector<std::unique_ptr<sqlConsole>> consoles;
};

TEST_F(ConsoleTest, TypedStatementRunsWithF8IntoAResultTab)
{
    auto c = open();
    // The spy is attached after open(), so it counts the name changes caused by the typing and the
    // run, not those of the construction.
    QSignalSpy names(c, &sqlConsole::nameChanged);
    // keyClicks sends one key event per character, 25 here, and all of them together may raise
    // nameChanged just once.
    QTest::keyClicks(c->cons->edit(), "select 42 as x from dummy");
    ASSERT_EQ(names.count(), 1); // the unsaved mark comes once
    EXPECT_EQ(names[0][0].toString(), "sql *");

    QTest::keyClick(c->cons->edit(), Qt::Key_F8);
    ASSERT_TRUE(settle(*c));
    ASSERT_EQ(c->results.size(), 1u);
    EXPECT_EQ(c->resultTabs->tabText(0), "Results");
    EXPECT_EQ(cell(*c, 0, 0, 0), "42");
    // The alias is typed as a lower-case x without quotes, and the server folds such names to
    // upper case.
    EXPECT_EQ(c->results[0]->model()->headerData(0, Qt::Horizontal).toString(), "X");
    EXPECT_TRUE(paneText(*c).contains("Execute: select 42 as x from dummy")) << paneText(*c).toStdString();
    EXPECT_TRUE(paneText(*c).contains("1 rows fetched"));
    EXPECT_EQ(ind.status, "idle");
    EXPECT_FALSE(ind.t0);
    // the statement under the cursor is highlighted, without touching the text
    EXPECT_EQ(backgrounds(*c, 0), QStringList{"#aaddff"});
    // Still one signal: neither the run nor the highlight counts as another edit of the text.
    EXPECT_EQ(names.count(), 1);
}

TEST_F(ConsoleTest, SelectionOfStatementsRunsAsAQueue)
{
    auto c = open();
    // The commit belongs to the queue because a client on another connection reads the row further
    // down and would not see it uncommitted.
    runSelection(*c, "create table t1 (a int); insert into t1 values (42); commit;");
    ASSERT_TRUE(settle(*c));
    const QString log = paneText(*c);
    EXPECT_EQ(log.count("Execute: "), 3) << log.toStdString();
    EXPECT_TRUE(log.contains("Execute: insert into t1 values (42)"));
    EXPECT_TRUE(log.contains("1 rows affected"));
    EXPECT_TRUE(c->results.empty()); // none of them has a result set

    pressIn(*c, "select a from t1");
    ASSERT_TRUE(settle(*c));
    ASSERT_EQ(c->results.size(), 1u);
    EXPECT_EQ(cell(*c, 0, 0, 0), "42");

    // another client of the same server reads the committed row
    QProcess cli;
    // The child starts from a copy of the current environment, so it keeps paths and the like, and
    // gets the password through a variable instead of its command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HDBCLI_PASSWORD", HanasimServer::password());
    cli.setProcessEnvironment(env);
    cli.start(HDBCLI_PATH, {"--port", QString::number(server->port()), "--user", HanasimServer::user(), "--quiet",
                            "select a from t1"});
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QString out = cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QStringList lines;
    // Trimming each line takes off column padding and a possible carriage return. The checks below
    // then compare whole lines, so "42" has to stand alone and can't match as part of a longer
    // number.
    for (const QString& l : out.split('\n'))
        lines << l.trimmed();
    EXPECT_TRUE(lines.contains("42")) << out.toStdString();
    EXPECT_TRUE(lines.contains("1 row")) << out.toStdString();
}

// One statement with what it should leave behind. rowsPerTab has one entry per expected result
// tab, in tab order, and is empty for a statement without a result set.
struct resultCase {
    const char* sql;
    int resultSize; // 0: setting absent (1000)
    std::vector<int> rowsPerTab;
    const char* logTail; // the end of the run's summary
};

// All cases run in the same console, one after the other. Since the tabs are compared as a whole
// after each run, the test also shows that a new F8 run replaces the tabs of the one before.
TEST_F(ConsoleTest, ResultTabsAndSummaryFollowTheStatement)
{
    auto c = open();
    runSelection(*c, "create table upd (a int); insert into upd values (1); insert into upd values (2); commit;");
    ASSERT_TRUE(settle(*c));
    // An explicit "top 8" returns 8 rows although resultSize is 5, and without the note about the
    // limit. The same table without "top" stops at 5, or at 1000 when the setting is absent. The
    // procedure gives two tabs, with 3 rows and 1 row, and two summary lines. The update touches
    // the two rows inserted above and opens no tab.
    const resultCase cases[] = {
        {"select top 8 host from m_load_history_host", 5, {8}, "\n8 rows fetched"},
        {"select host from m_load_history_host", 5, {5}, "\n5 rows fetched, note: this is the resultSize limit"},
        {"select host from m_load_history_host", 0, {1000}, "\n1000 rows fetched, note: this is the resultSize limit"},
        {"call hanasim_two_results(3)", 0, {3, 1}, "\n3 rows fetched\n1 rows fetched"},
        {"update upd set a = a + 1", 0, {}, ", 2 rows affected"},
    };
    for (const resultCase& k : cases) {
        SCOPED_TRACE(k.sql);
        // Clears the settings of the previous case. Without it the 5 of the second case would
        // still hold in the third, which expects 1000 rows.
        cfgReplace({});
        if (k.resultSize)
            cfgSet("resultSize", k.resultSize);
        pressIn(*c, k.sql);
        ASSERT_TRUE(settle(*c));
        std::vector<int> rows;
        for (QResultSet* r : c->results)
            rows.push_back(r->model()->rowCount());
        EXPECT_EQ(rows, k.rowsPerTab);
        EXPECT_EQ(c->resultTabs->count(), int(k.rowsPerTab.size()));
        // The pane is compared at its end, where the latest run writes its summary. The line break
        // at the start of most expected tails pins the beginning of the line, so "18 rows fetched"
        // would not pass for "8 rows fetched".
        const QString log = paneText(*c).trimmed();
        EXPECT_TRUE(log.endsWith(k.logTail)) << log.right(200).toStdString();
        EXPECT_EQ(ind.status, "idle");
    }
}

// Error positions count from the first line of the failing statement, not of the document, and the
// gutter has to show the same numbers as the message.
TEST_F(ConsoleTest, SyntaxErrorNumbersTheStatementsLinesAndTintsTheErrorLine)
{
    auto c = open();
    const QString text = "select 1 from dummy;\n\nselect 1 as x\nfrom dummy where where\nand 1 = 1;\nselect 2 from dummy;";
    pressIn(*c, text, text.indexOf("as x"));
    ASSERT_TRUE(settle(*c));
    EXPECT_TRUE(paneText(*c).contains("line 2")) << paneText(*c).toStdString();
    EXPECT_EQ(ind.status, "error");

    LineNumberArea* g = c->cons->gutter();
    // An empty optional stands for a block without a number, which is expected for the lines
    // outside the failed statement.
    std::vector<std::optional<int>> labels;
    for (int n = 0; n < c->cons->document()->blockCount(); ++n)
        labels.push_back(g->label(n));
    EXPECT_EQ(labels, (std::vector<std::optional<int>>{std::nullopt, std::nullopt, 1, 2, 3, std::nullopt}));
    EXPECT_TRUE(backgrounds(*c, 3).contains("#ffcccc")) << backgrounds(*c, 3).join(",").toStdString();
    EXPECT_FALSE(backgrounds(*c, 2).contains("#ffcccc"));
    EXPECT_FALSE(backgrounds(*c, 4).contains("#ffcccc"));

    // a new line ends the relative numbering
    QTest::keyClick(c->cons->edit(), Qt::Key_Return);
    // The added line makes seven blocks, and they are numbered through the document again: block 0
    // shows 1 and block 6 shows 7.
    EXPECT_EQ(g->label(0), 1);
    EXPECT_EQ(g->label(6), 7);
}

TEST_F(ConsoleTest, KeepAliveReconnectsAfterTheServerDroppedTheConnection)
{
    // Must be set before open(), as the console is expected to have its timer as soon as it
    // exists.
    cfgSet("keepalive-cons", 1);
    auto c = open();
    ASSERT_TRUE(c->timer);
    // Keeps the old id as a copy, so that it can be compared with the id of the new connection.
    const auto before = c->connection_id();
    ASSERT_TRUE(before);
    dropFromOutside(*c);
    // No key is pressed here, so it is the timer that has to notice the loss. qWaitFor keeps the
    // event loop running, without which the timer could not fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paneText(*c).contains("Connection lost, trigger autoreconnect..."); },
                                10000));
    // The id may be empty while the console reconnects, so it is tested before it is dereferenced.
    // A different id proves that this is a new connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->connection_id() && *c->connection_id() != *before; }, 5000));
    EXPECT_EQ(ind.status, "idle");
    EXPECT_TRUE(c->timer);

    pressIn(*c, "select 7 from dummy");
    ASSERT_TRUE(settle(*c));
    ASSERT_EQ(c->results.size(), 1u);
    EXPECT_EQ(cell(*c, 0, 0, 0), "7");
}

TEST_F(ConsoleTest, LostConnectionAsksToReconnect)
{
    // Each answer to the dialog, with the connection state and the indicator status it should lead
    // to.
    struct Case {
        QMessageBox::StandardButton answer;
        bool connectedAfter;
        const char* status;
    } cases[] = {{QMessageBox::Yes, true, "idle"}, {QMessageBox::No, false, "disconnected"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer == QMessageBox::Yes ? "Yes" : "No");
        auto c = open("lost");
        // Has to exist before the statement runs: the question appears during the run, and the
        // answer must be ready by then. It also records the titles and texts of the boxes, which
        // are checked below.
        BoxAnswerer boxes({k.answer});
        dropFromOutside(*c);
        // the queue stops at the failure
        runSelection(*c, "select 1 from dummy; select 2 from dummy");
        ASSERT_TRUE(settle(*c));
        // Comparing the whole list proves that one lost connection asks once, even with a second
        // statement waiting in the queue.
        ASSERT_EQ(boxes.titles, std::vector<std::string>{"Console connection lost (lost)"});
        EXPECT_EQ(boxes.texts[0], "Connection failed, reconnect?");
        const QString log = paneText(*c);
        EXPECT_TRUE(log.contains("Queue processing stopped due to this exception.")) << log.toStdString();
        EXPECT_EQ(log.count("Execute: "), 1);
        EXPECT_EQ(bool(c->conn()), k.connectedAfter);
        EXPECT_EQ(ind.status, k.status);
        if (k.connectedAfter) {
            EXPECT_TRUE(log.contains("Connection restored. You need to restart SQL manually."));
            // The reconnect does not repeat the failed statements, so a fresh one shows that the
            // new connection works.
            pressIn(*c, "select 3 from dummy");
            ASSERT_TRUE(settle(*c));
            EXPECT_EQ(cell(*c, 0, 0, 0), "3");
        }
    }
}

// A console on a SQLite file: the same keys, its own driver.
class SqliteConsoleTest : public AppFolder {};

// For this driver the host field holds the path of the database file. The indicator is declared
// before the console, so it is destroyed after the console that points to it.
TEST_F(SqliteConsoleTest, F8AndQueueOnADatabaseFile)
{
    connConfig conf;
    conf.dbi = "SLT";
    conf.host = dir.file("console.db");
    indicator ind;
    sqlConsole c(nullptr, conf, "sql");
    c.indicator = &ind;
    ASSERT_TRUE(c.conn());
    EXPECT_TRUE(c.warning->isHidden());

    runSelection(c, "create table t (a int, b text);\ninsert into t values (1, 'one');\ninsert into t values (2, null);");
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(paneText(c).count("Execute: "), 3);

    // The queue above has no commit. The select runs on the same connection and sees the rows
    // either way, and the order by fixes which row comes first.
    pressIn(c, "select a, b from t order by a");
    ASSERT_TRUE(settle(c));
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0]->model()->rowCount(), 2);
    EXPECT_EQ(cell(c, 0, 0, 1), "one");
    EXPECT_EQ(cell(c, 0, 1, 1), "?"); // null
    EXPECT_EQ(ind.status, "idle");
    // Closes explicitly, unlike the tests with the fixture's TearDown, to check both the return
    // value and that the connection is gone.
    EXPECT_TRUE(c.close(false));
    EXPECT_FALSE(c.conn());
}

} // namespace
