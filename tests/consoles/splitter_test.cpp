// Statement splitting: cursor and selection modes, comments, literals, blocks, modes.
#include "consoles/sqlSplitter.h"

#include <gtest/gtest.h>

namespace {

// A case text marks the cursor with "|" or the selection with "[" and "]"; the
// markers are removed before splitting.
struct SplitCase {
    const char* name;
    const char* text;
    // An empty list means that nothing may run, which is a normal outcome and not a refusal.
    std::vector<const char*> expected; // statement texts, in order
};

// Turns a marked text into the arguments of planExecution. With a bar, the cursor and both
// selection ends are the same offset, which stands for "nothing selected": "select |2;" gives 7,
// 7, 7. With brackets the cursor is put at the end of the selection. A text needs either one bar
// or both brackets, as a missing marker is not checked for.
executionPlan planOf(const QString& marked, execMode mode = execMode::normal)
{
    QString text = marked;
    int cursor = text.indexOf('|');
    int selStart = -1, selEnd = -1;
    // The bar is looked for first, so a text that marks a selection cannot also contain "|" as
    // part of its SQL.
    if (cursor >= 0) {
        text.remove(cursor, 1);
        selStart = selEnd = cursor;
    } else {
        selStart = text.indexOf('[');
        // The opening bracket goes before the closing one is searched, so that both offsets count
        // in the cleaned text. "[select 1; sel]ect 2;" gives 0 and 13, and 13 is the first
        // character no longer selected.
        text.remove(selStart, 1);
        selEnd = text.indexOf(']');
        text.remove(selEnd, 1);
        cursor = selEnd;
    }
    return planExecution(mode, text, cursor, selStart, selEnd);
}

// Drops the positions and keeps the order, so that a failed comparison prints both lists of
// statements.
QStringList textsOf(const executionPlan& p)
{
    QStringList out;
    for (const auto& s : p.statements)
        out << s.text;
    return out;
}

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Splitter : public ::testing::TestWithParam<SplitCase> {};

// Texts are compared exactly, with blanks and line breaks. The refusal must stay empty even for
// the cases that run nothing.
TEST_P(Splitter, FindsTheStatements)
{
    const SplitCase& c = GetParam();
    QStringList expected;
    for (const char* e : c.expected)
        expected << QString::fromUtf8(e);
    const executionPlan p = planOf(QString::fromUtf8(c.text));
    EXPECT_TRUE(p.refusal.isEmpty());
    EXPECT_EQ(textsOf(p), expected) << c.text;
}

// Expected texts come without the closing semicolon but keep blanks before it. The cursor belongs
// to a statement up to the semicolon and not behind it: in "select 1|;" offset 8 runs the
// statement, in "select 1;|" offset 9 runs nothing. In "select 1;|select 2;" offset 9 is also
// where the next statement starts, so that one runs. Blanks and comments ahead of a statement
// belong to none. Inside a block a semicolon splits only where the text before it passes
// blockEndTest.
const SplitCase kCases[] = {
    {"CursorInSecondOfThree", "select 1;\nselect |2;\nselect 3;", {"select 2"}},
    {"CursorRightBeforeSemicolon", "select 1|;\nselect 2;", {"select 1"}},
    {"CursorAfterSemicolonRunsNothing", "select 1;|\nselect 2;", {}},
    {"CursorAfterLastSemicolon", "select 1;|", {}},
    {"CursorAtStartOfNextStatement", "select 1;|select 2;", {"select 2"}},
    {"LastStatementWithoutSemicolon", "select 1;\nselect 2|", {"select 2"}},
    {"CursorInBlankLinesBetween", "select 1;\n\n|\n\nselect 2;", {}},
    {"CursorInCommentBetween", "select 1;\n-- a |note\nselect 2;", {}},
    {"OnlyBlanksAndComments", "  \n-- one\n\t-- two|\n", {}},
    {"SelectionOfTwoWithoutFinalSemicolon", "[select 1; select 2]", {"select 1", "select 2"}},
    {"SelectionWithDoubledSemicolons", "[select 1;;\n;select 2;]", {"select 1", "select 2"}},
    {"SelectionStartingWithSemicolon", "select 0[; select 1]", {"select 1"}},
    {"SelectionStartingWithBlanksAndSemicolon", "select 0;[  ;select 1; ]", {"select 1"}},
    {"SelectionEndsInsideAStatement", "[select 1; sel]ect 2;", {"select 1", "sel"}},
    {"LeadingCommentIsDropped", "-- what it does\nselect| 1", {"select 1"}},
    {"CommentInsideStatementStays", "select 1 -- one\n from dummy|", {"select 1 -- one\n from dummy"}},
    {"SingleDashIsText", "-1 + 2|", {"-1 + 2"}},
    {"BlanksBeforeSemicolonStay", "select 1 \n ;|", {}},
    {"BlanksBeforeSemicolonStayInStatement", "[select 1 \n ;]", {"select 1 \n "}},
    {"SemicolonInLiteral", "select 'a;b' from dummy|", {"select 'a;b' from dummy"}},
    {"DoubledQuoteInLiteral", "[select 'it''s; ok' x; select 2]", {"select 'it''s; ok' x", "select 2"}},
    {"SemicolonInDoubleQuotesSplits", "[select \"a;b\" from t]", {"select \"a", "b\" from t"}},
    {"QuoteInLeadingCommentIsSkipped", "[-- it's\nselect 1; select 2]", {"select 1", "select 2"}},
    {"QuoteInCommentInsideStatementOpensLiteral",
     "[select 1 -- it's\n from dummy; select 2; select 'x';]",
     {"select 1 -- it's\n from dummy; select 2; select 'x';"}},
    {"ProcedureBodyIsOneStatement",
     "[create procedure p as begin\n  select 1 from dummy;\n  select 2 from dummy;\nend;\nselect 3 from dummy;]",
     {"create procedure p as begin\n  select 1 from dummy;\n  select 2 from dummy;\nend", "select 3 from dummy"}},
    {"CursorInProcedureBody",
     "create function f returns x int as begin\n  x = 1|;\nend;\nselect 3 from dummy;",
     {"create function f returns x int as begin\n  x = 1;\nend"}},
    {"DoBeginBlock", "[do begin\n x = 1;\n y = 2;\nend;select 1]", {"do begin\n x = 1;\n y = 2;\nend", "select 1"}},
    {"AppendEndsTheBlock", "[DO BEGIN\n t = :t.append;\nselect 1 from dummy;]",
     {"DO BEGIN\n t = :t.append", "select 1 from dummy"}},
    {"EndIfDoesNotEndTheBlock", "[do begin\n if 1 = 1 then\n  x = 1;\n end if;\nend;\nselect 1]",
     {"do begin\n if 1 = 1 then\n  x = 1;\n end if;\nend", "select 1"}},
    {"EndOnItsOwnLineBeforeSemicolon", "[do begin\n select 1 from dummy;\nEND\n;select 2]",
     {"do begin\n select 1 from dummy;\nEND\n", "select 2"}},
    {"CreateOrReplaceProcedureIsSplit", "[create or replace procedure p as begin select 1 from dummy; end;]",
     {"create or replace procedure p as begin select 1 from dummy", "end"}},
    {"ProcedureNameNeedsWordEnd", "[create procedures_x; select 2]", {"create procedures_x", "select 2"}},
    {"SemicolonInLiteralInsideBlock", "[do begin\n x = ';end';\nend;select 2]", {"do begin\n x = ';end';\nend", "select 2"}},
};

// The case name becomes the last part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Splitter, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Offsets count in the whole text, not in the statement. Here the second statement starts at 12,
// behind the line break and two blanks, and its semicolon is at 21.
TEST(SplitterPositions, CursorModeGivesTheHighlightRange)
{
    const QString text = "select 1;\n  select 2 ;\nselect 3";
    // The cursor is at 19 while the empty selection is at 5, inside the first statement. Finding
    // the second one shows that the cursor decides when the selection ends are equal.
    const executionPlan p = planExecution(execMode::normal, text, text.indexOf("2"), 5, 5);
    ASSERT_EQ(p.statements.size(), 1u);
    EXPECT_EQ(p.statements[0].start, text.indexOf("select 2"));
    // The stop is the offset of the semicolon itself, so the range includes the blank at 20 and
    // leaves the semicolon out.
    EXPECT_EQ(p.statements[0].stop, text.indexOf(";", text.indexOf("select 2")));
    ASSERT_TRUE(p.highlight);
    EXPECT_EQ(p.highlight->first, p.statements[0].start);
    EXPECT_EQ(p.highlight->second, p.statements[0].stop);
    // the last statement without a semicolon ends at the end of the text
    const executionPlan last = planExecution(execMode::normal, text, text.size(), text.size(), text.size());
    // The cursor is at 31, behind the last character, and still counts as inside the last
    // statement.
    ASSERT_EQ(last.statements.size(), 1u);
    EXPECT_EQ(last.statements[0].stop, text.size());
    // a selection gives no highlight
    EXPECT_FALSE(planExecution(execMode::normal, text, 0, 0, text.size()).highlight);
}

// Checks the two text tests for blocks on their own, without a splitter around them.
TEST(SplitterBlockTests, StartAndEnd)
{
    // The start test ignores case and the kind of blanks, but something must follow the keyword:
    // "create function(" and "do begin\n" pass, while a bare "create procedure" does not, and "do
    // beginning" is another word.
    const std::pair<const char*, bool> starts[] = {
        {"create procedure p", true}, {"  CREATE\n  PROCEDURE\tp", true}, {"create function(", true},
        {"do begin\n", true},         {"do  BEGIN ", true},             {"create or replace procedure p", false},
        {"create procedure", false},  {"do beginning", false},          {"docreate procedure x", false},
    };
    for (const auto& [text, expected] : starts)
        EXPECT_EQ(blockStartTest(text), expected) << text;
    // The end test looks at the tail of the text before a semicolon. "end if" and "end for" close
    // an inner construct and must not end the block. The letters alone are enough in "t.append",
    // which is why the case AppendEndsTheBlock yields two statements.
    const std::pair<const char*, bool> ends[] = {
        {"end", true},          {"x;\nend", true},      {"1 from\n END  ", true}, {"t.append", true},
        {"  end if", false},    {"end for", false},     {"x\nyz\nend", false},   {"endless", false},
    };
    for (const auto& [text, expected] : ends)
        EXPECT_EQ(blockEndTest(text), expected) << text;
}

TEST(ExecutionModes, KeysNamesAndSelections)
{
    using M = execMode;
    // F8 and F9 act alike. Alt is stronger than Ctrl, so both together give noParsing, and Shift
    // changes nothing.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        // Stays empty for a key that starts no execution, such as F7.
        std::optional<M> mode;
    } keys[] = {
        {Qt::Key_F8, Qt::NoModifier, M::normal},
        {Qt::Key_F9, Qt::ShiftModifier, M::normal},
        {Qt::Key_F8, Qt::AltModifier, M::noParsing},
        {Qt::Key_F9, Qt::ControlModifier, M::leaveResults},
        {Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier, M::noParsing},
        {Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier, M::leaveResults},
        {Qt::Key_F7, Qt::NoModifier, std::nullopt},
    };
    for (const auto& k : keys)
        EXPECT_EQ(execModeForKey(k.key, k.mods), k.mode) << k.key << " " << int(k.mods);
    // The name must lead back to the same mode; an unknown name gives no mode instead of a
    // default.
    for (M m : {M::normal, M::noParsing, M::leaveResults})
        EXPECT_EQ(execModeFromName(execModeName(m)), m);
    EXPECT_EQ(execModeName(M::noParsing), "no parsing");
    EXPECT_EQ(execModeName(M::leaveResults), "leave results");
    EXPECT_FALSE(execModeFromName("other"));

    // without parsing: the selection exactly, semicolons and comments included
    for (M m : {M::noParsing, M::leaveResults}) {
        // The selected text comes back as one statement although it holds two semicolons, and the
        // "x " in front of the bracket stays out.
        EXPECT_EQ(textsOf(planOf("x [select 1; -- c\nselect 2;]", m)), QStringList{"select 1; -- c\nselect 2;"});
        // These modes cannot work from the cursor. The refusal text is what tells this empty plan
        // from the one normal mode gives between statements.
        EXPECT_EQ(planOf("select |1;", m).refusal, "You need to select statement manually for this option");
        EXPECT_TRUE(planOf("select |1;", m).statements.empty());
    }
}

} // namespace
