// More SQL a DBA types, as HANA takes it: SERIES_GENERATE_INTEGER / _TIMESTAMP as
// table functions with HANA's columns, CREATE USER / DROP USER (the user then logs
// in with its password), and the parameter of `column LIKE ?` typed as the column.
#include "hanasim_suite.h"

#include "hdb/cursor.h"
#include "hdb/errors.h"

#include <gtest/gtest.h>

namespace {

using hdb::TypeCode;
using hdb::Value;

// Each test logs in anew as the suite's own user; further users are made and dropped within the
// test that needs them.
class HanasimDbaSql2 : public HanasimSuite {
protected:
    void SetUp() override { conn_.open(connectParams()); }
    // For statements where only the values matter. Tests that also check column types keep their
    // own cursor, since the descriptions are read from it.
    std::vector<hdb::Row> rows(const std::string& sql)
    {
        auto cur = conn_.cursor();
        cur->execute(sql);
        return cur->fetchall();
    }
    hdb::Connection conn_;
};

TEST_F(HanasimDbaSql2, SeriesGenerateIntegerGivesClosedOpenPeriods)
{
    auto cur = conn_.cursor();
    // Step 2 from 1 to 5 gives the periods 1 to 3 and 3 to 5. The end of one is the start of the
    // next, and no period starts at 5.
    cur->execute("select generated_period_start, generated_period_end, element_number, fraction_of_min_max_range "
                 "from series_generate_integer(2, 1, 5)");
    const std::vector<hdb::ColumnInfo> cols = cur->descriptions().at(0);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].type, TypeCode::Int);
    EXPECT_EQ(cols[1].type, TypeCode::Int);
    EXPECT_EQ(cols[2].type, TypeCode::BigInt);
    EXPECT_EQ(cols[3].type, TypeCode::Double);
    const auto r = cur->fetchall();
    ASSERT_EQ(r.size(), 2u);
    // The fraction is the step divided by the whole range, 2 / (5 - 1) = 0.5, the same in each
    // row. Elements are numbered from 1.
    EXPECT_EQ(r[0], (hdb::Row{Value(int64_t(1)), Value(int64_t(3)), Value(int64_t(1)), Value(0.5)}));
    EXPECT_EQ(r[1], (hdb::Row{Value(int64_t(3)), Value(int64_t(5)), Value(int64_t(2)), Value(0.5)}));
    // 201 is only ever an end, so the 200 starts run from 1 to 200.
    EXPECT_EQ(rows("select count(*), min(generated_period_start), max(generated_period_start) from "
                   "series_generate_integer(1, 1, 201)").at(0),
              (hdb::Row{Value(int64_t(200)), Value(int64_t(1)), Value(int64_t(200))}));
    // An empty range gives no rows and no error.
    EXPECT_TRUE(rows("select * from series_generate_integer(1, 5, 5)").empty());
}

TEST_F(HanasimDbaSql2, SeriesGenerateTimestampStepsByItsInterval)
{
    auto cur = conn_.cursor();
    cur->execute("select to_varchar(generated_period_start), element_number from "
                 "series_generate_timestamp('INTERVAL 30 MINUTE', '2024-02-29 23:00:00', '2024-03-01 00:30:00') s "
                 "order by generated_period_start");
    const auto r = cur->fetchall();
    // The starts are 23:00, 23:30 and 00:00, across the leap day into March. 00:30 is the end of
    // the last period and starts none.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].at(0), Value(std::string("2024-02-29 23:00:00")));
    EXPECT_EQ(r[2].at(0), Value(std::string("2024-03-01 00:00:00")));
    EXPECT_EQ(r[2].at(1), Value(int64_t(3)));
    auto ts = conn_.cursor();
    // A month after 31 January has to land on a day that February has. The three periods start in
    // January, February and March, before the end on 1 April.
    ts->execute("select generated_period_end from series_generate_timestamp('INTERVAL 1 MONTH', '2024-01-31', "
                "'2024-04-01')");
    EXPECT_EQ(ts->descriptions().at(0).at(0).type, TypeCode::LongDate);
    EXPECT_EQ(ts->fetchall().size(), 3u);
}

TEST_F(HanasimDbaSql2, CreatedUserLogsInWithItsPasswordUntilDropped)
{
    // The quoted password keeps its case. The last clause lets the user log in straight away,
    // without having to change the password first.
    conn_.cursor()->execute("create user MONITOR_RO password \"Watch1ng-Pw\" no force_first_password_change");
    hdb::ConnectParams p = connectParams();
    // The name is given in lower case here and the session reports MONITOR_RO, so the case of a
    // user name makes no difference at login.
    p.user = "monitor_ro";
    p.password = "Watch1ng-Pw";
    {
        // Lives only in this block, so the user's session is closed before the user is dropped.
        hdb::Connection user;
        user.open(p);
        auto cur = user.cursor();
        cur->execute("select current_user, current_schema from dummy");
        EXPECT_EQ(cur->fetchall().at(0), (hdb::Row{Value(std::string("MONITOR_RO")), Value(std::string("MONITOR_RO"))}));
    }
    hdb::ConnectParams wrong = p;
    wrong.password = "watch1ng-pw";  // passwords are case-sensitive
    hdb::Connection bad;
    try {
        bad.open(wrong);
        // Needed because a login that succeeds throws nothing, and the test would otherwise pass.
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const hdb::DatabaseError& e) {
        EXPECT_EQ(e.code, 10);
    }
    try {
        // The same user in lower case: the name must be found to exist already, whatever its case
        // and password.
        conn_.cursor()->execute("create user monitor_ro password Other1");
        ADD_FAILURE() << "created a user twice";
    } catch (const hdb::DatabaseError& e) {
        EXPECT_EQ(e.code, 331);
    }
    conn_.cursor()->execute("drop user monitor_ro cascade");
    hdb::Connection gone;
    try {
        // p still holds the password that worked above, so only the drop can be the reason for the
        // refusal. The code is the same 10 as for a wrong password.
        gone.open(p);
        ADD_FAILURE() << "a dropped user logged in";
    } catch (const hdb::DatabaseError& e) {
        EXPECT_EQ(e.code, 10);
    }
}

TEST_F(HanasimDbaSql2, LikeParameterHasTheColumnsType)
{
    // b and c differ in both type and length, so a parameter that took its description from the
    // wrong column would show.
    conn_.cursor()->execute("create table like_meta (a integer, b varchar(40), c nvarchar(12))");
    struct Case {
        const char* where;
        TypeCode type;
        int length;
    } cases[] = {
        {"b like ?", TypeCode::VarChar, 40},
        {"c like ?", TypeCode::NVarChar, 12},
        {"b not like ?", TypeCode::VarChar, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto cur = conn_.cursor();
        // The statement is prepared but never run, so the type and length must come from the
        // column and not from a value.
        const std::string id = cur->prepare(std::string("select a from like_meta where ") + c.where);
        const auto inputs = cur->preparedStatement(id).inputs();
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].type, c.type);
        EXPECT_EQ(inputs[0].length, c.length);
        // The cursor holds the prepared statement under this id until it is dropped, so each case
        // gives its own back.
        cur->dropStatement(id);
    }
}

}  // namespace
