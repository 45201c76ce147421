// Result sets ask for their next page while the current one is decoded: other
// requests, closing, dropping and lost connections in between keep requests and
// replies in step, and every row comes exactly once, in order.
#include "hanasim_process.h"

#include "hdb/cursor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace hdb;

namespace {

// 1 .. 200 in pages of 7 (the first rows come with the execution's reply).
const char* const kNumbers =
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 200) select x from c";

std::unique_ptr<Cursor> numbers(Connection& c)
{
    auto cur = c.cursor();
    cur->fetchSize = 7;
    cur->execute(kNumbers);
    cur->resultSet(0).setFetchSize(7);
    return cur;
}

// Reads the rest of rs, checking that it continues at next.
void expectRest(ResultSet& rs, int64_t next)
{
    for (;;) {
        std::vector<Row> page = rs.fetchmany(11);
        if (page.empty()) break;
        for (const Row& r : page) ASSERT_EQ(std::get<int64_t>(r[0]), next++);
    }
    EXPECT_EQ(next, 201);
    EXPECT_TRUE(rs.exhausted());
}

int64_t selectOne(Connection& c, const std::string& sql)
{
    auto cur = c.cursor();
    cur->execute(sql);
    return std::get<int64_t>(cur->fetchall().at(0).at(0));
}

}  // namespace

TEST(HdbReadAhead, OtherRequestsBetweenPagesKeepTheStreamInStep)
{
    struct Case {
        const char* name;
        std::function<void(Connection&)> between;
    } cases[] = {
        {"query on another cursor", [](Connection& c) { EXPECT_EQ(selectOne(c, "select 42 from dummy"), 42); }},
        {"commit", [](Connection& c) { c.commit(); }},
        {"second result set read to the end", [](Connection& c) {
             auto other = numbers(c);
             expectRest(other->resultSet(0), 1);
         }},
        {"failing statement", [](Connection& c) {
             auto cur = c.cursor();
             EXPECT_THROW(cur->execute("select * from no_such_table"), DatabaseError);
         }},
    };
    Connection c(HanasimLoginServer::plain().params());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto cur = numbers(c);
        ResultSet& rs = cur->resultSet(0);
        ASSERT_EQ(rs.fetchmany(3).size(), 3u);  // the next page is asked for now
        k.between(c);
        k.between(c);
        expectRest(rs, 4);
        EXPECT_EQ(selectOne(c, "select 7 from dummy"), 7);
    }
}

TEST(HdbReadAhead, ClosedOrDroppedResultSetLeavesTheConnectionUsable)
{
    Connection c(HanasimLoginServer::plain().params());
    {
        auto cur = numbers(c);
        ResultSet& rs = cur->resultSet(0);
        ASSERT_EQ(rs.fetchmany(1).size(), 1u);
        const std::string id = rs.id();
        rs.close();
        EXPECT_TRUE(rs.closedOnServer());
        EXPECT_TRUE(rs.fetchmany(5).empty());
        // the server no longer knows the cursor
        std::string size(4, '\0');
        size[0] = 5;
        EXPECT_THROW(c.request(MessageType::FetchNext, {{PartKind::ResultSetId, id}, {PartKind::FetchSize, size}}),
                     DatabaseError);
        EXPECT_EQ(selectOne(c, "select 1 from dummy"), 1);
    }
    {
        auto cur = numbers(c);
        ASSERT_EQ(cur->resultSet(0).fetchmany(1).size(), 1u);
        cur->execute("select 2 from dummy");  // the first result set goes, its page still on the way
        EXPECT_EQ(std::get<int64_t>(cur->fetchall().at(0).at(0)), 2);
    }
    {
        auto cur = numbers(c);
        ASSERT_EQ(cur->resultSet(0).fetchmany(1).size(), 1u);
        cur.reset();
        EXPECT_EQ(selectOne(c, "select 3 from dummy"), 3);
    }
    for (int k = 0; k < 2; ++k) {  // a page read ahead of a result set closed by the cursor
        auto cur = numbers(c);
        ASSERT_EQ(cur->resultSet(0).fetchmany(1).size(), 1u);
        if (k == 0) EXPECT_EQ(selectOne(c, "select 4 from dummy"), 4);  // the page is read and kept
        cur->close();
        EXPECT_EQ(selectOne(c, "select 5 from dummy"), 5);
    }
    EXPECT_TRUE(c.isConnected());
    c.close();
}

// Reads pages until the lost connection shows; the rows before it continue at
// next and are fewer than all. Returns the last row that came.
int64_t rowsUntilLost(ResultSet& rs, int64_t next)
{
    try {
        for (;;) {
            std::vector<Row> page = rs.fetchmany(7);
            if (page.empty()) break;
            for (const Row& r : page) EXPECT_EQ(std::get<int64_t>(r[0]), next++);
        }
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(kLostConnection, 0), 0u) << e.what();
    }
    EXPECT_LT(next, 201);
    EXPECT_NO_THROW(rs.close());
    return next - 1;
}

TEST(HdbReadAhead, LostConnectionWhilePageIsAheadIsReported)
{
    {  // the client side goes
        Connection c(HanasimLoginServer::plain().params());
        auto cur = numbers(c);
        ResultSet& rs = cur->resultSet(0);
        ASSERT_EQ(rs.fetchmany(1).size(), 1u);
        c.session()->markDead();
        int64_t first = 0;
        EXPECT_NO_THROW(first = std::get<int64_t>(rs.fetchmany(1).at(0).at(0)));  // decoded already
        EXPECT_EQ(first, 2);
        EXPECT_FALSE(c.isConnected());
        Connection again(HanasimLoginServer::plain().params());
        auto cur2 = numbers(again);
        ASSERT_EQ(cur2->resultSet(0).fetchmany(1).size(), 1u);
        again.session()->markDead();
        rowsUntilLost(cur2->resultSet(0), 2);
    }
    {  // the server drops the connection after answering the page asked for ahead
        Connection c(HanasimLoginServer::plain().params());
        auto cur = numbers(c);
        ResultSet& rs = cur->resultSet(0);
        ASSERT_EQ(rs.fetchmany(1).size(), 1u);
        auto other = c.cursor();
        try {
            other->execute("call hanasim_drop_connection()");
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(kLostConnection, 0), 0u) << e.what();
        }
        // past the rows of the execution's reply (hanasim sends 32 without a
        // FETCHSIZE): the page read before the drop came too
        EXPECT_GT(rowsUntilLost(rs, 2), 32);
    }
}

TEST(HdbReadAhead, DroppingAResultSetNeverWaitsForTheSession)
{
    Connection c(HanasimLoginServer::plain().params());
    auto cur = numbers(c);
    ASSERT_EQ(cur->resultSet(0).fetchmany(1).size(), 1u);
    auto other = c.cursor();
    std::thread busy([&] { other->execute("call hanasim_sleep(1)"); });  // holds the session for a second
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    cur.reset();  // the result set goes with its page on the way
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 300);
    busy.join();
    EXPECT_EQ(selectOne(c, "select 6 from dummy"), 6);
    auto again = numbers(c);
    expectRest(again->resultSet(0), 1);
}
