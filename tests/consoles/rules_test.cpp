// Statement text rules: explain rewrite, echo, sleep, fetch limit, masking, error marks.
#include "consoles/sqlRules.h"

#include "common/settings.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

TEST(StatementRules, ExplainPlanCacheRewrite)
{
    // Letter case, doubled blanks, line breaks and trailing blanks do not matter. The entry number
    // goes into the statement name st$123, by which the select finds the rows of this explain and
    // the delete removes just those.
    const auto four = explainPlanCacheRewrite("Explain  Plan\nFor SQL plan cache ENTRY 123  \n");
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, (QStringList{"explain plan set statement_name = 'st$123' for sql plan cache entry 123",
                                  "select * from explain_plan_table where statement_name = 'st$123'",
                                  "delete from explain_plan_table where statement_name = 'st$123'", "commit"}));
    EXPECT_TRUE(explainPlanCacheRewrite("-- x\nexplain plan for sql plan cache entry 7"));
    // The last of these is what the rewrite itself produces as its first statement. It must not
    // match, or running the rewritten statements would start another rewrite.
    for (const char* other : {"explain plan for sql plan cache entry 12 x", "explain plan for select 1 from dummy",
                              "explain plan for sql plan cache entry x",
                              "explain plan set statement_name = 'st$5' for sql plan cache entry 5"})
        EXPECT_FALSE(explainPlanCacheRewrite(other)) << other;
}

TEST(StatementRules, ExecuteEcho)
{
    // A tab and a line break become one space each, and each run of four spaces becomes one. The
    // line break with eight spaces behind it thus gives 1 + 2 = 3 spaces in front of "from".
    EXPECT_EQ(executeEcho("select\t1\n        from dummy"), "Execute: select 1   from dummy");
    // five spaces: one run of four becomes one space, the fifth stays
    EXPECT_EQ(executeEcho("a     b"), "Execute: a  b");
    const QString longer = QString(130, 'x');
    // The limit is 128 characters, and the dots come on top of it. Exactly 128 characters pass
    // uncut.
    EXPECT_EQ(executeEcho(longer), "Execute: " + QString(128, 'x') + "...");
    EXPECT_EQ(executeEcho(QString(128, 'x')), "Execute: " + QString(128, 'x'));
}

TEST(StatementRules, SleepPseudoStatement)
{
    // An empty value means that the text is no sleep and is treated as ordinary SQL. The match is
    // strict: lower case, at most one blank or tab before the parenthesis, digits only, and
    // nothing in front or behind. Blanks inside the parentheses are accepted.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"sleep(5)", 5},   {"sleep (5)", 5},          {"sleep( 12 )", 12},     {"sleep\t(3)", 3},
        {"Sleep(5)", {}},  {"sleep(5) ", {}},         {"sleep(5)\n", {}},      {"sleep  (5)", {}},
        {" sleep(5)", {}}, {"sleep(5); sleep(1)", {}}, {"sleep(x)", {}},        {"sleep(-1)", {}},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(sleepSeconds(text), seconds) << text;
}

TEST(StatementRules, FetchLimitAndMasking)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    cfgReplace({});
    // 1000 is the limit when resultSize is not set. explicitLimit tells whether the number comes
    // from the statement's own top.
    EXPECT_EQ(statementFetchLimit("select * from t").rows, 1000);
    EXPECT_FALSE(statementFetchLimit("select * from t").explicitLimit);
    const auto top = statementFetchLimit("\n  SELECT\tTOP  5000 * from t");
    EXPECT_EQ(top.rows, 5000);
    EXPECT_TRUE(top.explicitLimit);
    // A top inside a subquery limits only that subquery, so it does not count for the whole
    // statement.
    EXPECT_FALSE(statementFetchLimit("with a as (select top 5 x) select * from a").explicitLimit);
    cfgSet("resultSize", 50);
    EXPECT_EQ(statementFetchLimit("select * from t").rows, 50);
    // The statement's own top wins over the setting, here 7 over 50, just as 5000 won over the
    // default of 1000 above.
    EXPECT_EQ(statementFetchLimit("select top 7 * from t").rows, 7);

    const QString sql = "select * from m_services where host = 'shownhost' and port = 30040 or port=30040";
    // Each list is a pair of the real value and the shown one, and the shown one is replaced by
    // the real one. Ports are found with and without blanks around the equals sign.
    cfgSet("maphost", std::vector<std::string>{"realhost", "shownhost"});
    cfgSet("mapport", std::vector<std::string>{"30003", "30040"});
    EXPECT_EQ(devUnmask(sql), sql); // only under dev
    cfgSet("dev", true);
    EXPECT_EQ(devUnmask(sql), "select * from m_services where host = 'realhost' and port = 30003 or port=30003");
    // A longer name that merely begins with the shown one stays as it is.
    EXPECT_EQ(devUnmask("select 'shownhost2' from dummy"), "select 'shownhost2' from dummy");
    // The settings outlive the test, so dev and the two maps are cleared for the tests that
    // follow.
    cfgReplace({});
}

TEST(StatementRules, ErrorPositionAndMarks)
{
    TempDir dir;
    // The log file is written to the working directory, so the test moves to a temporary one and
    // reads tarnwick.log there.
    ScopedCwd cwd(dir.path());
    const QString failure =
        "DB Exception: sql syntax error: incorrect syntax near \"form\": line 2 col 3 (at pos 14)";
    const errorPosition ep = parseErrorPosition(failure);
    EXPECT_TRUE(ep.markers);
    EXPECT_EQ(ep.line, 2);
    EXPECT_EQ(ep.pos, 14);
    EXPECT_FALSE(parseErrorPosition("DB Exception: invalid table name").markers);
    // The words that introduce the positions are all present, so markers is set, but neither
    // number can be read and both stay empty. The word found in place of the line number goes to
    // the log.
    const errorPosition bad = parseErrorPosition("x: line two col 3 (at pos 9");
    EXPECT_TRUE(bad.markers);
    EXPECT_FALSE(bad.line);
    EXPECT_FALSE(bad.pos); // no ")" after the position
    EXPECT_NE(readFile(dir.file("tarnwick.log")).find("[w] ValueError exception: [two]"), std::string::npos);

    //                     line 1       line 2           line 3    line 4
    const QString text = "select 1;\nselect a,\n  b form\n dummy;\nselect 3";
    // The statement runs from start up to, but without, the semicolon at stop.
    const int start = text.indexOf("select a"), stop = text.indexOf(";", start);
    const auto m = errorMarksFor(failure, text, start, stop);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fromLine, 2);
    EXPECT_EQ(m->toLine, 4);
    ASSERT_TRUE(m->lineRange);
    EXPECT_EQ(text.mid(m->lineRange->first, m->lineRange->second - m->lineRange->first), "  b form");
    ASSERT_TRUE(m->charRange);
    // The position in the message counts from 1: 14 marks the one character from offset 13 to 14
    // behind the statement's start.
    EXPECT_EQ(m->charRange->first, start + 13);
    EXPECT_EQ(m->charRange->second, start + 14);

    // the error line is cut at the statement's end; a one-line statement gets no line mark
    const auto last = errorMarksFor("e: line 3 col 1 (at pos 1)", text, start, stop);
    ASSERT_TRUE(last && last->lineRange);
    EXPECT_EQ(text.mid(last->lineRange->first, last->lineRange->second - last->lineRange->first), " dummy");
    const int s3 = text.indexOf("select 3");
    const auto one = errorMarksFor("e: line 1 col 8 (at pos 8)", text, s3, text.size());
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->lineRange);
    EXPECT_EQ(one->fromLine, 5);
    EXPECT_EQ(one->toLine, 5);
    EXPECT_FALSE(errorMarksFor("no markers", text, start, stop));
    EXPECT_FALSE(errorMarksFor("e: line 9 col 1 (at pos 1)", text, start, stop)->lineRange);
}

TEST(StatementRules, HighlightAcceptsOnlyRangesInsideTheFirst)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    statementHighlight h;
    // The first range accepted sets the outer limits, and both ends belong to it: 10 to 40 is
    // accepted again, while 41 is one too far.
    EXPECT_TRUE(h.select(10, 40));
    EXPECT_TRUE(h.select(12, 20));
    EXPECT_TRUE(h.select(10, 40));
    EXPECT_FALSE(h.select(5, 20));
    EXPECT_FALSE(h.select(30, 41));
    EXPECT_EQ(h.range(), std::make_pair(10, 40));
    EXPECT_NE(readFile(dir.file("tarnwick.log"))
                  .find("[W] Attemt to change formatting (5:20) outside already existing one (10:40)!"),
              std::string::npos);
    // After clear the next range sets new limits, so 0 to 5 passes although it lies outside the
    // old ones.
    h.clear();
    EXPECT_TRUE(h.select(0, 5));
    EXPECT_EQ(h.range(), std::make_pair(0, 5));
}

} // namespace
