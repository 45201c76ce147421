// Consoles on a bad day: a running statement is stopped, a server killed under a
// statement is noticed at once, a hung server never holds the window, uncommitted
// changes are settled before the console goes.
#include "../common/globals_fixture.h"
#include "consoleTestUtil.h"
#include "hanasimServer.h"
#include "testutil.h"

#include "chart/indicator.h"
#include "common/settings.h"
#include "db/dbi.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Only ever the server itself: a pid of 0 would signal the whole process group.
int signalServer(const HanasimServer& s, int sig)
{
    // Without a pid the result is -1, the same as for a failed kill, so a caller that expects 0
    // notices both.
    return s.pid() > 0 ? ::kill(pid_t(s.pid()), sig) : -1;
}

// Answers each message box that shows by clicking the button with the given text,
// in order; records the titles.
class ButtonAnswerer {
public:
    // The timer also fires inside a box's own event loop, which is how a blocked call gets its
    // answer. Each box uses up one entry of the list, and its title is stored before the click, so
    // a test can wait for titles to fill. The & that marks a shortcut is removed before texts are
    // compared. A box without the wanted button is rejected, so that the test can go on and fail
    // in its checks.
    explicit ButtonAnswerer(QStringList buttons) : buttons_(std::move(buttons))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || buttons_.isEmpty())
                return;
            titles << box->windowTitle();
            const QString wanted = buttons_.takeFirst();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove('&') == wanted) {
                    b->click();
                    return;
                }
            box->reject();
        });
        timer_.start();
    }
    QStringList titles;

private:
    QStringList buttons_;
    QTimer timer_;
};

class BadDayHana : public GlobalsTest {
protected:
    void TearDown() override
    {
        // A server halted by SIGSTOP could not answer while the console closes, so it is woken
        // first; for a running one SIGCONT changes nothing. The console goes before the base class
        // clears the settings and leaves the working folder.
        signalServer(*server, SIGCONT);
        if (c)
            c->close(false, c->sqlRunning());
        c.reset();
        GlobalsTest::TearDown();
    }
    // Kept apart from SetUp so that a test can change settings before the console is created.
    void open()
    {
        c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "bad");
        c->indicator = &ind;
    }
    // Declared before the console, so the server is destroyed after it.
    std::unique_ptr<HanasimServer> server = std::make_unique<HanasimServer>();
    indicator ind;
    std::unique_ptr<sqlConsole> c;
};

TEST_F(BadDayHana, StopEndsARunningStatementAndTheNextRunsAtOnce)
{
    open();
    pressIn(*c, "call hanasim_sleep(60)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->sqlRunning(); }, 2000));
    // The extra wait gives the statement time to get under way on the server, so that the stop has
    // something to cancel.
    QTest::qWait(300);
    ASSERT_TRUE(c->stopAction && c->stopAction->isEnabled());
    QElapsedTimer t;
    t.start();
    QTest::keyClick(c->cons->edit(), Qt::Key_Pause, Qt::ControlModifier);
    ASSERT_TRUE(settle(*c, 5000));
    EXPECT_LT(t.elapsed(), 3000); // not the 60 seconds of the sleep
    const QString log = paneText(*c);
    EXPECT_TRUE(log.contains("current operation cancelled by request and transaction rolled back")) << log.toStdString();
    EXPECT_FALSE(c->stopAction->isEnabled());
    EXPECT_TRUE(c->conn()); // the session stays, only its statement ended

    t.restart();
    pressIn(*c, "select 5 from dummy");
    ASSERT_TRUE(settle(*c, 5000));
    EXPECT_LT(t.elapsed(), 2000);
    // One tab only: the cancelled call has left none.
    ASSERT_EQ(c->results.size(), 1u);
    EXPECT_EQ(cell(*c, 0, 0, 0), "5");
}

TEST_F(BadDayHana, ServerKilledUnderAStatementOffersToReconnectAtOnce)
{
    open();
    ButtonAnswerer boxes({"No"});
    pressIn(*c, "call hanasim_sleep(20)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->sqlRunning(); }, 2000));
    QTest::qWait(200);
    QElapsedTimer t;
    t.start();
    // When the process dies the system closes its connections, so the console can notice the loss
    // without waiting for a timeout or for the 20 seconds of the sleep.
    signalServer(*server, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.titles.isEmpty(); }, 5000));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(boxes.titles.first(), "Console connection lost (bad)");
    EXPECT_FALSE(paneText(*c).contains(", Type"));
    EXPECT_EQ(ind.status, "disconnected");
}

TEST_F(BadDayHana, HungServerNeverHoldsTheWindowAndKeepAliveGivesUpAtItsDeadline)
{
    // Both values are set before open(), so the console has them from its start.
    cfgSet("keepalive-cons", 1);
    cfgSet("consoleRequestTimeout", 1);
    open();
    pressIn(*c, "select * from m_load_history_host"); // a result grid is open
    ASSERT_TRUE(settle(*c));
    ButtonAnswerer boxes({"No"});
    // A stopped process keeps its connections open but answers nothing. Unlike after SIGKILL, no
    // closed connection tells the console, so only its own deadline can end the wait.
    ASSERT_EQ(signalServer(*server, SIGSTOP), 0);
    timerGaps gaps;
    gaps.start();
    // F8 drops the grid's statement on a server that does not answer; typing goes on
    pressIn(*c, "select 1 from dummy");
    // Thirty rounds of 100 ms make at least 3 seconds of typing, well past the timeout of 1. A
    // blocking wait in that time would show up as a gap in the timer.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClicks(c->cons->edit(), "x");
        QTest::qWait(100);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.titles.isEmpty(); }, 15000));
    gaps.stop();
    EXPECT_LT(gaps.longest, 900) << "the event loop stood still"; // a wait for the server would be 1 s or more
    EXPECT_TRUE(c->cons->toPlainText().endsWith("xxxxxxxxxx"));
    EXPECT_EQ(boxes.titles.first(), "Console connection lost (bad)");
    EXPECT_FALSE(c->conn());

    signalServer(*server, SIGCONT);
    // The old session was given up, so a new one is opened once the server answers again. The
    // result is then read from the last tab, whatever tabs are still there from before.
    c->connectDB();
    ASSERT_TRUE(c->conn());
    pressIn(*c, "select 2 from dummy");
    ASSERT_TRUE(settle(*c));
    EXPECT_EQ(cell(*c, c->results.size() - 1, 0, 0), "2");
}

class BadDaySqlite : public GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        conf.dbi = "SLT";
        conf.host = dir.file("tx.db");
    }
    // Counts through a second connection, which sees committed rows only; rows in the console's
    // open transaction do not show. std::get throws if the count is not a 64-bit integer.
    int64_t rowsOnDisk()
    {
        dbDriverPtr d = ::dbi("SLT").dbinterface;
        dbConnectionPtr other = d->console_connection(conf);
        const dbResultSet r = d->execute_query(other, "select count(*) from t");
        d->close_connection(other);
        return std::get<int64_t>(r.at(0).at(0));
    }
    connConfig conf;
};

TEST_F(BadDaySqlite, StopInterruptsALongStatement)
{
    sqlConsole c(nullptr, conf, "long");
    // The recursion has no limit, so the count never finishes by itself and only the interrupt can
    // end it.
    pressIn(c, "with recursive n(x) as (select 1 union all select x + 1 from n) select count(*) from n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.sqlRunning(); }, 2000));
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    c.stopStatement();
    ASSERT_TRUE(settle(c, 5000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(paneText(c).contains("interrupted")) << paneText(c).toStdString();
    c.close(false);
}

TEST_F(BadDaySqlite, ClosingWithUncommittedRowsAsksAndDoesWhatTheUserChose)
{
    {
        // The console leaves its transaction open after a statement, so the table needs an
        // explicit commit before the other connections can see it.
        sqlConsole c(nullptr, conf, "setup");
        runSelection(c, "create table t (a int);\ncommit;");
        ASSERT_TRUE(settle(c));
        c.close(false);
    }
    struct {
        const char* answer;
        int64_t rowsAfter;
        // The order matters, as the cases share one file: Cancel ends with 0 rows, Commit stores
        // 2, and Roll back must leave those 2 and not make them 4.
        bool closed;
    } const cases[] = {{"Cancel", 0, false}, {"Commit", 2, true}, {"Roll back", 2, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        sqlConsole c(nullptr, conf, "tx");
        c.noBackup = true;
        runSelection(c, "insert into t values (1);\ninsert into t values (2);");
        ASSERT_TRUE(settle(c));
        ASSERT_TRUE(c.transactionOpen());
        ASSERT_TRUE(c.transactionAction && c.transactionAction->isVisible());
        // Clears the mark for unsaved text, so that the question about the transaction is the only
        // box expected.
        c.unsavedChanges = false;
        ButtonAnswerer boxes({k.answer});
        EXPECT_EQ(c.close(true), k.closed);
        ASSERT_EQ(boxes.titles, QStringList{"Open transaction"});
        if (!k.closed) {
            EXPECT_TRUE(c.transactionOpen());
            // After Cancel the console is still open with its two rows pending. They are rolled
            // back here, so that the next case starts from an empty table and meets no open
            // transaction.
            pressIn(c, "rollback");
            ASSERT_TRUE(settle(c));
            EXPECT_FALSE(c.transactionOpen());
            c.close(false);
        }
        EXPECT_EQ(rowsOnDisk(), k.rowsAfter);
    }
}

} // namespace
