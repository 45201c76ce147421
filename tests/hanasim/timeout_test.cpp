// The client's query timeout (STATEMENTCONTEXT option 5, seconds): a statement
// that runs longer is cancelled like ALTER SYSTEM CANCEL SESSION does it (139,
// transaction rolled back); without the option, or within it, nothing changes.
#include "hanasim_suite.h"
#include "interrupt.h"

#include "hdb/codec.h"
#include "hdb/types.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Option 5 is placed behind another option, so the server has to find it by its key and not by its
// place in the part.
std::string contextWithTimeout(int64_t seconds)
{
    hdb::Options o;
    o.addBytes(1, std::string(10, '\0'));
    o.add(5, seconds);
    std::string out;
    hdb::Writer w(out);
    hdb::encodeOptions(w, o);
    return out;
}

// c_ takes the port from server_ while the fixture object is built, before SetUp runs, so the
// suite's server has to exist by then.
class HanasimQueryTimeout : public HanasimSuite {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
    // without a login.
    void SetUp() override { ASSERT_TRUE(c_.login(HanasimProcess::user(), HanasimProcess::password())); }
    // Runs `sql` with the given timeout (0: none); the reply and the seconds it took.
    std::pair<ReplyInfo, double> run(const std::string& sql, int64_t timeout)
    {
        std::vector<std::pair<hdb::PartKind, std::string>> parts;
        // Without a timeout the whole part is left out, so the server sees no option at all and
        // not one of 0 seconds.
        if (timeout > 0)
            parts.emplace_back(hdb::PartKind::StatementContext, contextWithTimeout(timeout));
        parts.emplace_back(hdb::PartKind::Command, sql);
        const auto t0 = Clock::now();
        EXPECT_TRUE(c_.send(c_.request(hdb::MessageType::ExecuteDirect, parts)));
        const ReplyInfo r = inspect(c_.receive(30000));
        return {r, std::chrono::duration<double>(Clock::now() - t0).count()};
    }
    RawClient c_{server_->port()};
};

TEST_F(HanasimQueryTimeout, StatementsPastTheTimeoutAreCancelled)
{
    // One statement computes all the time, the other only waits; the limit has to reach both.
    struct Case {
        const char* name;
        std::string sql;
    } cases[] = {
        {"a long query", "select count(*) from (with recursive s(x) as (select 1 union all select x + 1 from s "
                         "where x < 2000000000) select x from s)"},
        {"a procedure that waits", "call hanasim_sleep(20)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto [r, seconds] = run(k.sql, 1);
        EXPECT_EQ(r.errorCode, hanasim::kCancelledCode) << r.errorText;
        EXPECT_EQ(r.errorText, hanasim::kCancelledText);
        // The lower bound leaves a little room for timer rounding. The upper one lies well below
        // the 20 seconds of the sleep, so a procedure that was allowed to finish fails here.
        EXPECT_GE(seconds, 0.9);
        EXPECT_LT(seconds, 8);
        EXPECT_EQ(inspect(c_.executeDirect("select 1 from dummy")).errorCode, 0);  // the session goes on
    }
}

TEST_F(HanasimQueryTimeout, StatementsWithinTheTimeoutOrWithoutOneRunToTheEnd)
{
    EXPECT_EQ(run("call hanasim_sleep(1)", 5).first.errorCode, 0);
    const auto [r, seconds] = run("call hanasim_sleep(2)", 0);
    EXPECT_EQ(r.errorCode, 0) << r.errorText;
    // The time shows that the two-second sleep ran in full and did not just return early without
    // an error.
    EXPECT_GE(seconds, 1.9);
    // a timeout holds for its own request only
    EXPECT_EQ(run("call hanasim_sleep(2)", 0).first.errorCode, 0);
}

TEST_F(HanasimQueryTimeout, TheTimedOutTransactionIsRolledBack)
{
    ASSERT_EQ(inspect(c_.executeDirect("create column table to_rb (x int)")).errorCode, 0);
    std::vector<std::pair<hdb::PartKind, std::string>> parts = {{hdb::PartKind::Command, "insert into to_rb values (1)"}};
    // The flag is patched into the finished request, so the insert leaves a transaction open for
    // the timed-out call to roll back.
    std::string insert = c_.request(hdb::MessageType::ExecuteDirect, parts);
    insert[hdb::kMessageHeaderSize + 14] = 0;  // without auto-commit (the segment header's commit flag)
    ASSERT_TRUE(c_.send(insert));
    ASSERT_EQ(inspect(c_.receive()).errorCode, 0);
    EXPECT_EQ(run("call hanasim_sleep(20)", 1).first.errorCode, hanasim::kCancelledCode);
    // Asked in the session that inserted, which would see its own row even uncommitted; a count of
    // 0 means the row is gone and not just hidden from others.
    const std::string rows = c_.executeDirect("select count(*) from to_rb");
    const hdb::Message m = hdb::decodeMessage(rows);
    hdb::Reader rd = m.find(hdb::PartKind::ResultSet)->reader();
    const auto cols = hdb::decodeResultSetMetadata(*m.find(hdb::PartKind::ResultSetMetadata));
    EXPECT_EQ(hdb::decodeResultValue(rd, cols[0].type), hdb::Value(int64_t(0)));
}

}  // namespace
