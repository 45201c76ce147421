// Batch execution (many parameter rows per statement) over HANA (hanasim) and
// SQLite: rows arrive in order, nothing is committed before the caller's commit,
// and a failure names the row that failed.
#include "dbTargets.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

// Sends parameter batches to each database in targets() and checks the outcome from a second
// connection, which sees only what has been committed. Each test creates its table and commits
// that first, so that countRows finds an empty table instead of a missing one. After that only an
// explicit commit may make batch rows visible, and closing the connection without it must discard
// them.
class BatchTest : public HanaAndSqliteTest {
protected:
    std::vector<Target> targets() { return HanaAndSqliteTest::targets("batch.db"); }
};

// Opens its own connection for the count, since the caller's connection would also see its
// uncommitted rows. The count must arrive as int64_t, otherwise std::get throws.
int64_t countRows(dbDriver& drv, const connConfig& conf, const std::string& table)
{
    auto c = drv.create_connection(conf);
    const dbResultSet r = drv.execute_query(c, "select count(*) from " + table);
    drv.close_connection(c);
    return std::get<int64_t>(r.at(0).at(0));
}

TEST_F(BatchTest, RowsArriveInOrderAndOnlyWithTheCommit)
{
    for (Target& t : targets()) {
        SCOPED_TRACE(t.name);
        auto c = t.drv->create_connection(t.conf);
        t.drv->execute_query_desc(c, "create table b_ok (id bigint, name varchar(20), ts timestamp)", {}, 0);
        t.drv->execute_query_desc(c, "commit", {}, 0);
        std::vector<dbParams> rows;
        // The semicolon and line break in the name would break a statement built from text; as a
        // parameter the value must come back unchanged. The remainder keeps seconds within 0 to
        // 59.
        for (int64_t i = 0; i < 10000; ++i)
            rows.push_back({dbValue(i), dbValue(std::string("row;\n") + std::to_string(i)),
                            dbValue(dbTimestamp{2024, 2, 15, 13, 45, int(i % 60), 250000000})});
        EXPECT_EQ(t.drv->execute_batch(c, "insert into b_ok values (?, ?, ?)", rows), 10000);
        EXPECT_EQ(countRows(*t.drv, t.conf, "b_ok"), 0) << "not committed yet";
        t.drv->execute_query_desc(c, "commit", {}, 0);
        // The order makes index 9999 the row with id 9999, so its name also proves that the
        // columns stayed together.
        const dbResultSet back = t.drv->execute_query(c, "select id, name from b_ok order by id");
        ASSERT_EQ(back.size(), 10000u);
        EXPECT_EQ(std::get<std::string>(back[9999][1]), "row;\n9999");
        t.drv->close_connection(c);
        EXPECT_EQ(countRows(*t.drv, t.conf, "b_ok"), 10000);
    }
}

TEST_F(BatchTest, FailureNamesTheRowAndClosingDropsEverything)
{
    for (Target& t : targets()) {
        SCOPED_TRACE(t.name);
        auto c = t.drv->create_connection(t.conf);
        t.drv->execute_query_desc(c, "create table b_bad (id bigint primary key, v varchar(5))", {}, 0);
        t.drv->execute_query_desc(c, "commit", {}, 0);
        std::vector<dbParams> rows;
        // Row 5000 repeats the key of row 3. The reported row counts from zero over the whole
        // list.
        for (int64_t i = 0; i < 6000; ++i)
            rows.push_back({dbValue(i == 5000 ? int64_t(3) : i), dbValue(std::string("x"))});
        try {
            t.drv->execute_batch(c, "insert into b_bad values (?, ?)", rows);
            ADD_FAILURE() << "the duplicate key passed";
        } catch (const dbBatchError& e) {
            EXPECT_EQ(e.row, 5000) << e.what();
        }
        // a row with too few values is named too
        std::vector<dbParams> shortRow{{dbValue(int64_t(90000)), dbValue(std::string("a"))}, {dbValue(int64_t(1))}};
        // Row 0 is complete and row 1 lacks its second value, so the error must name 1.
        try {
            t.drv->execute_batch(c, "insert into b_bad values (?, ?)", shortRow);
            ADD_FAILURE() << "the short row passed";
        } catch (const dbBatchError& e) {
            EXPECT_EQ(e.row, 1) << e.what();
        }
        t.drv->close_connection(c);
        EXPECT_EQ(countRows(*t.drv, t.conf, "b_bad"), 0);
    }
}

} // namespace
