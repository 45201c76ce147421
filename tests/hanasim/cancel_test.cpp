// ALTER SYSTEM CANCEL SESSION and DISCONNECT SESSION, sent by one client about
// another client's running statement, through the program's own driver.
#include "hanasim_suite.h"

#include "hdb/cursor.h"
#include "hdb/errors.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Used for both connections, so victim and admin are two sessions of the same user.
hdb::ConnectParams params(int port)
{
    hdb::ConnectParams p;
    p.port = port;
    p.user = HanasimProcess::user();
    p.password = HanasimProcess::password();
    return p;
}

// What a statement on another thread ended with.
struct Outcome {
    int code = 0;  // 0: it succeeded
    std::string text;
    // Wall time of the statement, which shows that it ended early and didn't sleep to its end.
    double seconds = 0;
};

// The victim runs the statement under test while the admin names it by its connection id. A second
// connection is needed because the victim's is busy until its statement ends.
class HanasimCancel : public HanasimSuite {
protected:
    void SetUp() override
    {
        victim_ = std::make_unique<hdb::Connection>(params(server_->port()));
        admin_ = std::make_unique<hdb::Connection>(params(server_->port()));
    }

    // launch::async makes sure that the statement runs on its own thread. An hdb::Error is stored
    // in the Outcome; any other exception comes out of the future's get(). Until then the test
    // must not run another statement on victim_.
    std::future<Outcome> runOnVictim(const std::string& sql)
    {
        return std::async(std::launch::async, [this, sql] {
            Outcome o;
            const auto t0 = Clock::now();
            try {
                victim_->cursor()->execute(sql);
            } catch (const hdb::Error& e) {
                o.code = e.code;
                o.text = e.what();
            }
            o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            return o;
        });
    }

    // Sends the statement about the victim until its statement ends (the first
    // may come before the victim's request has started).
    Outcome sendUntilDone(const std::string& verb, std::future<Outcome>& running)
    {
        // The verb may be several words: "cancel work in" gives "alter system cancel work in
        // session '5'" for connection 5.
        const std::string sql = "alter system " + verb + " session '" + std::to_string(victim_->connectionId()) + "'";
        // a disconnected session is gone: it is told once
        bool disconnected = false;
        // Waits 150 ms before each sending, which gives the statement time to start. A cancel is
        // repeated until the statement ends; a second disconnect would name a session that no
        // longer exists, which is error 2.
        while (!disconnected && running.wait_for(std::chrono::milliseconds(150)) != std::future_status::ready) {
            admin_->cursor()->execute(sql);
            disconnected = verb == "disconnect";
        }
        // After a disconnect the loop ends early, and get() does the waiting.
        return running.get();
    }

    // Expects a result whose first cell is an integer. An empty result or another type throws and
    // so fails the test.
    int64_t count(hdb::Connection& c, const std::string& sql)
    {
        auto cur = c.cursor();
        cur->execute(sql);
        return std::get<int64_t>(cur->fetchall().at(0).at(0));
    }

    std::unique_ptr<hdb::Connection> victim_, admin_;
};

// Only searched for within the error text, so the server may put other words around it.
constexpr const char* kCancelled = "current operation cancelled by request and transaction rolled back";

TEST_F(HanasimCancel, CancelStopsTheRunningStatementWith139AndRollsBackItsTransaction)
{
    admin_->cursor()->execute("create column table cancel_tx (a integer)");
    struct Case {
        const char* verb;
        const char* statement;
    } cases[] = {
        {"cancel", "call hanasim_sleep(60)"},
        {"cancel work in", "call hanasim_sleep(60)"},
        // a long statement inside SQLite
        {"cancel", "with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000000000) "
                   "select count(*) from c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + ": " + c.statement);
        // With autocommit on, the insert would be committed at once and there would be nothing to
        // roll back.
        victim_->setAutocommit(false);
        victim_->cursor()->execute("insert into cancel_tx values (1)");
        std::future<Outcome> running = runOnVictim(c.statement);
        const Outcome o = sendUntilDone(c.verb, running);
        EXPECT_EQ(o.code, 139);
        EXPECT_NE(o.text.find(kCancelled), std::string::npos) << o.text;
        // Far below the 60 seconds of the sleep, yet roomy enough for a slow machine.
        EXPECT_LT(o.seconds, 20);
        // the session stays connected, its insert is gone
        ASSERT_TRUE(victim_->isConnected());
        // The victim does the counting itself: it would see its own uncommitted row, so 0 means
        // that the row was rolled back and not merely hidden from another session.
        EXPECT_EQ(count(*victim_, "select count(*) from cancel_tx"), 0);
        victim_->setAutocommit(true);
    }
}

TEST_F(HanasimCancel, CancelOfAnIdleSessionLeavesItsNextStatementAlone)
{
    const std::string id = std::to_string(victim_->connectionId());
    admin_->cursor()->execute("alter system cancel session '" + id + "'");
    const auto t0 = Clock::now();
    victim_->cursor()->execute("call hanasim_sleep(0.3)");
    // A cancel that was remembered would cut the next statement short. The sleep must last its 0.3
    // seconds, with a little slack for timers.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), 0.25);
    EXPECT_EQ(count(*victim_, "select count(*) from dummy"), 1);
}

TEST_F(HanasimCancel, DisconnectEndsTheRunningStatementAndClosesTheConnection)
{
    std::future<Outcome> running = runOnVictim("call hanasim_sleep(60)");
    // Kept now, because the server's list is searched for it after the session has ended.
    const int id = victim_->connectionId();
    const Outcome o = sendUntilDone("disconnect", running);
    // The victim is told nothing about a cancel; its client reports a lost connection, so the text
    // is checked and not a code.
    EXPECT_NE(o.text.find(hdb::kLostConnection), std::string::npos) << o.text;
    EXPECT_LT(o.seconds, 20);
    // gone from the server's list
    for (int i = 0; i < 50 && count(*admin_, "select count(*) from m_connections where connection_id = " +
                                                 std::to_string(id)) > 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The client can notice the end before the server has removed the entry, hence the polling
    // above, up to 5 seconds (50 times 100 ms).
    EXPECT_EQ(count(*admin_, "select count(*) from m_connections where connection_id = " + std::to_string(id)), 0);
}

TEST_F(HanasimCancel, BadTargetsAreErrors)
{
    // An id that belongs to no session and one that isn't a number both give 2. A missing or a
    // second id is a syntax error, 257.
    expectCodes(*admin_, {
                             {"alter system cancel session '999999999'", 2},
                             {"alter system disconnect session '999999999'", 2},
                             {"alter system cancel session 'abc'", 2},
                             {"alter system cancel session", 257},
                             {"alter system disconnect session '1' '2'", 257},
                         });
    EXPECT_TRUE(admin_->isConnected());
}

}  // namespace
