// The SQL a DBA types, as HANA takes it: storage clauses, DROP ... CASCADE,
// LPAD / RPAD / STRING_AGG, SESSION_CONTEXT after SET, HANA's own column types
// with their type codes, and column types that are unknown or not held refused.
#include "hanasim_suite.h"

#include "hdb/cursor.h"
#include "hdb/errors.h"

#include <gtest/gtest.h>

namespace {

using hdb::TypeCode;
using hdb::Value;

class HanasimDbaSql : public HanasimSuite {
protected:
    void SetUp() override { conn_.open(connectParams()); }
    std::vector<hdb::Row> rows(const std::string& sql, const std::vector<Value>& params = {})
    {
        auto cur = conn_.cursor();
        cur->execute(sql, params);
        return cur->fetchall();
    }
    void run(const std::string& sql) { conn_.cursor()->execute(sql); }
    // The error code of a statement, 0 when it succeeds.
    int codeOf(const std::string& sql)
    {
        try {
            run(sql);
            return 0;
        } catch (const hdb::DatabaseError& e) {
            return e.code;
        }
    }
    hdb::Connection conn_;
};

TEST_F(HanasimDbaSql, StorageClausesAndDropOptionsAreTaken)
{
    run("create column table dba_store (id int, name nvarchar(20)) unload priority 5 memory threshold 1000");
    run("insert into dba_store values (1, 'a')");
    EXPECT_EQ(rows("select count(*) from dba_store").at(0).at(0), Value(int64_t(1)));
    run("drop table dba_store cascade");
    EXPECT_EQ(codeOf("select * from dba_store"), 259);
    run("create row table dba_store2 (id int) no logging");
    run("drop table dba_store2 restrict");
    EXPECT_EQ(codeOf("select * from dba_store2"), 259);
}

TEST_F(HanasimDbaSql, StringFunctionsAndSessionContext)
{
    struct Case {
        const char* expr;
        const char* expected;
    } cases[] = {
        {"lpad('7', 3, '0')", "007"},
        {"rpad('ab', 5, '.-')", "ab.-."},
        {"lpad('abcdef', 3)", "abc"},
        {"rpad('x', 3)", "x  "},
        {"lpad('\xC3\xA4', 3, '\xE2\x82\xAC')", "\xE2\x82\xAC\xE2\x82\xAC\xC3\xA4"},  // characters, not bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(rows(std::string("select ") + c.expr + " from dummy").at(0).at(0), Value(std::string(c.expected)));
    }
    run("create column table dba_agg (g int, s nvarchar(10))");
    run("insert into dba_agg values (1, 'a')");
    run("insert into dba_agg values (1, 'b')");
    EXPECT_EQ(rows("select string_agg(s, ',') from dba_agg where g = 1").at(0).at(0), Value(std::string("a,b")));

    EXPECT_TRUE(hdb::isNull(rows("select session_context('MY_KEY') from dummy").at(0).at(0)));
    run("set 'MY_KEY' = 'my value'");
    EXPECT_EQ(rows("select session_context('MY_KEY') from dummy").at(0).at(0), Value(std::string("my value")));
    // another session does not see it
    hdb::Connection other(connectParams());
    auto cur = other.cursor();
    cur->execute("select session_context('MY_KEY') from dummy");
    EXPECT_TRUE(hdb::isNull(cur->fetchall().at(0).at(0)));
}

TEST_F(HanasimDbaSql, HanaTypesComeBackWithTheirOwnTypeCodes)
{
    run("create column table dba_types (a alphanum(10), s shorttext(20), t text, b bintext, d daydate, "
        "sd seconddate, ld longdate, st secondtime, sm smalldecimal, ti tinyint, bo boolean)");
    auto cur = conn_.cursor();
    cur->execute("select * from dba_types");
    const std::vector<hdb::ColumnInfo> cols = cur->descriptions().at(0);
    const TypeCode expected[] = {TypeCode::AlphaNum, TypeCode::ShortText, TypeCode::Text, TypeCode::BinText,
                                 TypeCode::DayDate, TypeCode::SecondDate, TypeCode::LongDate, TypeCode::SecondTime,
                                 // SMALLDECIMAL as a DECIMAL: SAP's npm client cannot read type code 47
                                 TypeCode::Decimal, TypeCode::TinyInt, TypeCode::Boolean};
    ASSERT_EQ(cols.size(), std::size(expected));
    for (size_t i = 0; i < cols.size(); ++i) {
        SCOPED_TRACE(cols[i].label);
        EXPECT_EQ(int(cols[i].type), int(expected[i]));
    }
    cur->execute("insert into dba_types (a, s, sm, ti, bo) values (?, ?, ?, ?, ?)",
                 {std::string("A1"), std::string("short"), hdb::Decimal::parse("1.5"), int64_t(200), true});
    const auto got = rows("select a, s, sm, ti, bo from dba_types");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], Value(std::string("A1")));
    EXPECT_EQ(got[0][1], Value(std::string("short")));
    EXPECT_EQ(hdb::toString(got[0][2]), "1.5");
    EXPECT_EQ(got[0][3], Value(int64_t(200)));
    EXPECT_EQ(got[0][4], Value(true));
}

TEST_F(HanasimDbaSql, UnknownOrUnheldColumnTypesAreRefused)
{
    expectCodes(conn_, {
        {"create table dba_bad1 (a int, b nosuchtype)", 257},
        {"create column table dba_bad2 (a st_geometry)", 7},
        {"create table dba_ok (a int, b nvarchar(10), primary key (a))", 0},
    });
    EXPECT_EQ(codeOf("select * from dba_bad1"), 259);  // nothing was created
}

}  // namespace
