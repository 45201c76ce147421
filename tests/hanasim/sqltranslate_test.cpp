// HANA spellings rewritten for SQLite, statement kinds, error positions.
#include "sqltranslate.h"

#include <gtest/gtest.h>

using namespace hanasim;

namespace {
// Blanks do not matter to SQLite: compare with runs of blanks folded.
std::string folded(const std::string& s)
{
    std::string r;
    // A blank is dropped at the start and after another blank, so "  a  b " ends up as "a b".
    // Blanks inside quoted text are folded too, while tabs and line breaks are kept.
    for (char c : s)
        if (!(c == ' ' && (r.empty() || r.back() == ' ')))
            r += c;
    while (!r.empty() && r.back() == ' ')
        r.pop_back();
    return r;
}
}  // namespace

// The divisor is wrapped whole: b.c with its qualifier, -(y + 1) with sign and parentheses, and a
// bare ?. The wrapper is needed because SQLite answers a division by zero with NULL where HANA
// raises an error.
TEST(SqlTranslate, RewritesHanaSpellings)
{
    // Only the translation is folded before the comparison, so the sqlite text has to be written
    // without doubled, leading or trailing blanks.
    struct Case {
        const char* hana;
        const char* sqlite;
    };
    // The last argument of hanasim_fits is the first number of the declared type, or 0 without
    // one: 18 for decimal(18, 4), 50 for nvarchar(50), 0 for dec. Literals are quoted where a
    // double would lose digits: 12345678901234.5678 has 18 of them, while 1.5 stays a number.
    // Whole numbers that fit in 64 bits, such as 9223372036854775807, stay as well, and so does a
    // long literal that is merely selected.
    const Case cases[] = {
        {"select * from sys.m_services", "select * from m_services"},
        {"select * from _sys_statistics.host_load_history_host",
         "select * from _sys_statistics_host_load_history_host"},
        {"select * from SYS_DATABASES.M_SERVICES", "select * from sys_databases_m_services"},
        {"select * from tester.t1 t where t.x = 1", "select * from t1 t where t.x = 1"},
        {"select current_schema, session_user from dummy", "select current_schema(), session_user() from dummy"},
        {"select current_timestamp from dummy", "select now() from dummy"},
        {"select top 5 a from t order by a", "select a from t order by a limit 5"},
        // every column checks its values as HANA does
        {"create column table t (a int)", "create table t (a int check(hanasim_fits(a, 'int', 0)))"},
        {"select 'sys.x', \"SYS\".\"M_X\" from dummy -- sys.y", "select 'sys.x', \"M_X\" from dummy"},
        // decimal columns keep text, compared as numbers; long literals stay text where they are stored
        {"create column table t (a decimal(18, 4) not null, \"B\" smalldecimal, c dec, d numeric (5))",
         "create table t (a decimal text(18, 4) collate hanasim_decimal check(hanasim_fits(a, 'num', 18)) not null, "
         "\"B\" smalldecimal text collate hanasim_decimal check(hanasim_fits(\"B\", 'num', 0)), c dec text collate "
         "hanasim_decimal check(hanasim_fits(c, 'num', 0)), d numeric text (5) collate hanasim_decimal "
         "check(hanasim_fits(d, 'num', 5)))"},
        {"alter table t add column e decimal(10,2)",
         "alter table t add column e decimal text(10,2) collate hanasim_decimal check(hanasim_fits(e, 'num', 10))"},
        {"create table t (s nvarchar(50), constraint pk primary key (s))",
         "create table t (s nvarchar(50) check(hanasim_fits(s, 'chars', 50)), constraint pk primary key (s))"},
        // CAST and division check their values
        {"select cast(a as decimal(5,2)) from t", "select hanasim_cast(a , 'DECIMAL', 5, 2) from t"},
        {"select a / b.c, f(x) / -(y + 1), 1/? from t",
         "select a / hanasim_divisor( b.c), f(x) / hanasim_divisor( -(y + 1)), 1/ hanasim_divisor(?) from t"},
        {"insert into t values (12345678901234.5678, -0.1234567890123456, 1.5, -2.25, 123456789012345678901)",
         "insert into t values ('12345678901234.5678', '-0.1234567890123456', 1.5, -2.25, '123456789012345678901')"},
        {"update t set a = a - 12345678901234.5678 where b = 9223372036854775807",
         "update t set a = a - '12345678901234.5678' where b = 9223372036854775807"},
        {"select 12345678901234.5678 from dummy", "select 12345678901234.5678 from dummy"},
    };
    // "TESTER" is the session's schema, which is why tester.t1 loses its prefix. In t.x the t is
    // an alias and has to stay.
    for (const Case& c : cases)
        EXPECT_EQ(folded(translate(c.hana, "TESTER").sql), c.sqlite) << c.hana;
}

TEST(SqlTranslate, ClassifiesStatementsAndReadsTheirParts)
{
    // The kind is found behind leading blanks and an opening parenthesis; a text of nothing but a
    // comment counts as Empty and not as an error.
    EXPECT_EQ(translate("  select 1 from dummy", "X").kind, StatementKind::Select);
    EXPECT_EQ(translate("(select 1 from dummy)", "X").kind, StatementKind::Select);
    EXPECT_EQ(translate("insert into t values (1)", "X").kind, StatementKind::Insert);
    EXPECT_EQ(translate("drop table t", "X").kind, StatementKind::Ddl);
    EXPECT_EQ(translate(" -- nothing\n", "X").kind, StatementKind::Empty);

    // Key and value come without their outer quotes, and a doubled quote inside stands for one.
    const Translation set = translate("set 'APPLICATIONUSER' = 'o''brien'", "X");
    EXPECT_EQ(set.kind, StatementKind::Set);
    EXPECT_EQ(set.setKey, "APPLICATIONUSER");
    EXPECT_EQ(set.setValue, "o'brien");

    const std::string ex = "explain plan set statement_name = 'rf' for select * from dummy";
    const Translation e = translate(ex, "X");
    EXPECT_EQ(e.explainName, "rf");
    // The position counts in the text as given, not in the translated one, so it can cut the
    // explained statement out of the original.
    EXPECT_EQ(ex.substr(e.explainStatementPos), "select * from dummy");

    // The schema goes from the procedure name. Arguments are split at the outer commas only, so
    // f(1, 2) stays one argument, and its inner blank is gone.
    const Translation call = translate("call SYS.hanasim_proc_with_output(3, ?, f(1, 2))", "X");
    EXPECT_EQ(call.procName, "hanasim_proc_with_output");
    EXPECT_EQ(call.procArgs, (std::vector<std::string>{"3", "?", "f(1,2)"}));
    EXPECT_TRUE(translate("select * from m_connections", "X").usesConnections);
}

TEST(SqlTranslate, MapsOffsetsBackToTheOriginalText)
{
    // The rewriting adds "()" and takes away "sys.", so offsets before and after differ. In the
    // original, "where" is at offset 40 and the second line starts at 25: 40 - 25 + 1 gives column
    // 16, and 40 + 1 gives position 41.
    const std::string sql = "select current_schema, x\nfrom sys.dummy where y = 1";
    const Translation t = translate(sql, "X");
    const size_t translated = t.sql.find("where");
    EXPECT_EQ(t.originalPos(translated), sql.find("where"));
    EXPECT_EQ(positionText(sql, sql.find("where")), ": line 2 col 16 (at pos 41)");
    EXPECT_EQ(positionText("abc", 0), ": line 1 col 1 (at pos 1)");
}

TEST(SqlTranslate, SelectListExpressionsWithoutAliases)
{
    // An alias is cut off with or without AS, also behind a literal as in 'usage' key. A comma
    // within parentheses does not end an item, DISTINCT is not part of the first one, and the text
    // keeps its blanks, unlike the procedure arguments above.
    EXPECT_EQ(selectItemExpressions("select now() n, a as b, t.c, 'usage' key, count(*) from t"),
              (std::vector<std::string>{"now()", "a", "t.c", "'usage'", "count(*)"}));
    EXPECT_EQ(selectItemExpressions("select distinct f(a, b) x from t"), (std::vector<std::string>{"f(a, b)"}));
    EXPECT_TRUE(selectItemExpressions("insert into t values (1)").empty());
}

TEST(SqlTranslate, TokenizerSurvivesUnterminatedText)
{
    // The token lengths must add up to the length of the text, so no character is lost or taken
    // twice even where a quote or comment stays open.
    for (const char* s : {"select 'abc", "select \"abc", "select /* open", "'", "\"\"\"", "?"}) {
        const auto toks = tokenize(s);
        size_t covered = 0;
        for (const Token& t : toks)
            covered += t.len;
        EXPECT_EQ(covered, std::string(s).size()) << s;
        // The result does not matter here: the call has to return without throwing, since an
        // exception would fail the test.
        translate(s, "X");
    }
}
