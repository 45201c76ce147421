// HANA's checks on values, with its error codes: too long strings, bad numbers and
// dates, division by zero, and CAST / TO_* with the types they declare.
#include "hanasim_suite.h"

#include "hdb/cursor.h"
#include "hdb/errors.h"

namespace {

// Each test opens its own connection. A refused statement leaves it usable, so one test can run
// its whole table of cases over it.
class HanasimChecks : public HanasimSuite {
protected:
    void SetUp() override
    {
        conn_.open(connectParams());
    }
    // The error code of a statement, 0 when it succeeds.
    int codeOf(const std::string& sql, const std::vector<hdb::Value>& params = {})
    {
        try {
            auto cur = conn_.cursor();
            cur->execute(sql, params);
            // Rows are fetched too, so an error that comes up only while reading them is also
            // counted.
            if (cur->resultSetCount())
                cur->fetchall();
            return 0;
        } catch (const hdb::DatabaseError& e) {
            // Only errors of the database become a code; a lost connection, for instance, isn't
            // turned into one here.
            return e.code;
        }
    }
    hdb::Connection conn_;
};

TEST_F(HanasimChecks, BadValuesAreRefusedWithHanasCodes)
{
    // Nothing below means anything without this table, so the test stops if it can't be created.
    ASSERT_EQ(codeOf("create column table chk_t (n nvarchar(5), v varchar(3), i integer, b bigint, d date, "
                     "t time, ts timestamp, x decimal(5,2), vb varbinary(2))"),
              0);
    // Lengths count characters, not bytes. The six characters of the parameter are one too many
    // for nvarchar(5), while the first five of them fit further down, although they take 11 bytes
    // in UTF-8.
    struct Case {
        const char* sql;
        std::vector<hdb::Value> params;
        // The expected code, 0 for accepted. 29 February is refused for 2023 and taken for the
        // leap years 2024 and 2000.
        int code;
    } cases[] = {
        {"insert into chk_t (n) values ('abcdef')", {}, 274},
        {"insert into chk_t (n) values (?)", {std::string("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC!")}, 274},
        {"insert into chk_t (v) values ('abcd')", {}, 274},
        {"insert into chk_t (vb) values (x'010203')", {}, 274},
        {"insert into chk_t (i) values ('abc')", {}, 339},
        {"insert into chk_t (x) values ('1,5')", {}, 339},
        {"insert into chk_t (d) values ('2023-02-29')", {}, 303},
        {"insert into chk_t (d) values ('2023-13-01')", {}, 303},
        {"insert into chk_t (ts) values ('2024-02-30 10:00:00')", {}, 303},
        {"insert into chk_t (t) values ('25:00:00')", {}, 303},
        {"select 1/0 from dummy", {}, 304},
        {"select 10 / (3 - 3) from dummy", {}, 304},
        {"select 1 / ? from dummy", {int64_t(0)}, 304},
        {"select cast('abc' as integer) from dummy", {}, 339},
        {"select to_integer('12x') from dummy", {}, 339},
        {"select cast('2024-02-30' as date) from dummy", {}, 303},
        // what is fine stays fine
        {"insert into chk_t values ('\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC', 'abc', '12', -5, '2024-02-29', "
         "'23:59:59', '2024-02-29 13:14:15.1234567', 999.99, x'0102')",
         {}, 0},
        {"insert into chk_t (i, d, x) values (?, ?, ?)",
         {int64_t(7), hdb::Date{2000, 2, 29}, hdb::Decimal::parse("-1.25")}, 0},
        {"update chk_t set n = 'toolong' where i = 7", {}, 274},
        {"update chk_t set n = 'ok' where i = 7", {}, 0},
        {"select 7 / 2, 1.0 / 4 from dummy", {}, 0},
    };
    // The order of the cases matters: the updates need the row with i = 7 from the insert before
    // them, since an update that finds no row has no value to check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(codeOf(c.sql, c.params), c.code);
    }
    // Two inserts were accepted, the full row and the one with i = 7; the updates add no row.
    auto cur = conn_.cursor();
    cur->execute("select count(*) from chk_t");
    EXPECT_EQ(std::get<int64_t>(cur->fetchall().at(0).at(0)), 2);  // nothing refused went in
}

TEST_F(HanasimChecks, CastAndConversionsReturnTheirDeclaredTypes)
{
    auto cur = conn_.cursor();
    cur->execute("select cast('2024-02-29 13:14:15.1234567' as timestamp), cast(12.345 as decimal(5,3)), "
                 "to_decimal('123.456', 10, 2), cast('42' as integer), cast('2024-02-29' as date), "
                 "to_time('13:14:15'), cast(7 as nvarchar(10)), 1 / 4 from dummy");
    const auto cols = cur->descriptions().at(0);
    const auto row = cur->fetchall().at(0);
    EXPECT_EQ(cols[0].type, hdb::TypeCode::LongDate);
    // Seven digits after the point are steps of 100 ns, so .1234567 is 123456700 nanoseconds.
    EXPECT_EQ(std::get<hdb::Timestamp>(row[0]).time.nanosecond, 123456700);
    EXPECT_EQ(cols[1].type, hdb::TypeCode::Fixed8);
    // The scale comes from the declared decimal(5,3), and toString needs it to place the point.
    EXPECT_EQ(cols[1].fraction, 3);
    EXPECT_EQ(std::get<hdb::Decimal>(row[1]).toString(3), "12.345");
    EXPECT_EQ(cols[2].fraction, 2);
    // 123.456 is rounded to the two declared digits; cutting it off would give 123.45.
    EXPECT_EQ(std::get<hdb::Decimal>(row[2]).toString(2), "123.46");
    EXPECT_EQ(cols[3].type, hdb::TypeCode::Int);
    EXPECT_EQ(std::get<int64_t>(row[3]), 42);
    EXPECT_EQ(cols[4].type, hdb::TypeCode::DayDate);
    EXPECT_TRUE(std::get<hdb::Date>(row[4]) == (hdb::Date{2024, 2, 29}));
    EXPECT_EQ(cols[5].type, hdb::TypeCode::SecondTime);
    EXPECT_EQ(cols[6].type, hdb::TypeCode::NVarChar);
    // The declared length, although the value 7 takes a single character.
    EXPECT_EQ(cols[6].length, 10);
    EXPECT_EQ(cols[7].name(), "1 / 4");  // the label as written, not as rewritten
}

}  // namespace
