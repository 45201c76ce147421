// The SQL formatter: its tokens, its layout, and on a corpus of the program's own
// statements and of HANA statements of every clause kind that it changes nothing
// but blanks and that formatting its output again gives the same text.
#include "consoles/sqlFormatter.h"

#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Line breaks go as well, so two texts come out equal here when they differ only in layout. Blanks
// inside literals and comments are dropped too, so a literal changed from 'a b' to 'ab' would pass
// this check; the comparison of token texts is what catches that.
std::string withoutBlanks(const std::string& s)
{
    std::string out;
    // std::isspace is defined only for values of unsigned char and EOF. The bytes of letters such
    // as those in "größe" are negative where char is signed, hence the cast.
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// Cuts each token out of the source by its byte offset and length, so the blanks between tokens do
// not appear and two layouts of one statement give equal lists.
std::vector<std::string> tokenTexts(const std::string& s)
{
    std::vector<std::string> out;
    for (const sqlToken& t : sqlTokenize(s))
        out.push_back(s.substr(t.pos, t.len));
    return out;
}

// The entries of a corpus file, separated by lines "-- @@".
std::vector<std::string> corpus(const char* name)
{
    // An ASSERT cannot be used in a function that returns a value. After a failed open the text is
    // empty and the result is a single empty entry.
    QFile f(QStringLiteral(TARNWICK_SOURCE_DIR "/tests/consoles/data/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const std::string text = f.readAll().toStdString();
    std::vector<std::string> out;
    size_t from = 0;
    // The separator is 7 characters long with both its line breaks, and these belong to neither
    // entry: in "a\n-- @@\nb" it is found at 1, "a" is stored and the search goes on at 8, the
    // "b".
    for (size_t at; (at = text.find("\n-- @@\n", from)) != std::string::npos; from = at + 7)
        out.push_back(text.substr(from, at - from));
    // What follows the last separator, or the whole text if there is none, so the result has at
    // least one entry.
    out.push_back(text.substr(from));
    return out;
}

} // namespace

TEST(SqlFormatter, Tokens)
{
    // Doubled quotes stay inside their token, and an open literal or comment runs to the end of
    // the text. An exponent needs digits: "1.5e-3" is one token while "2e" falls into "2" and "e".
    // A colon joins a plain name, as in ":p1", but not a quoted one.
    const struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"select 'it''s; --x' from \"a\"\"b\"", {"select", "'it''s; --x'", "from", "\"a\"\"b\""}},
        {"a--c; d\nb", {"a", "--c; d", "b"}},
        {"a/* x\n*/b /* open", {"a", "/* x\n*/", "b", "/* open"}},
        {"1.5e-3 .5 10. 2e 7x", {"1.5e-3", ".5", "10.", "2", "e", "7", "x"}},
        {"a<=b<>c!=d||e=>f", {"a", "<=", "b", "<>", "c", "!=", "d", "||", "e", "=>", "f"}},
        {"? :p1 :\"q\" t.$x#y", {"?", ":p1", ":", "\"q\"", "t", ".", "$x#y"}},
        {"f(a,b);", {"f", "(", "a", ",", "b", ")", ";"}},
        {"'open literal", {"'open literal"}},
        {"größe=ü", {"größe", "=", "ü"}},
        {"- -1", {"-", "-", "1"}},
        {"i:=::x", {"i", ":=", "::x"}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(tokenTexts(k.text), k.tokens) << k.text;

    const std::vector<sqlToken> t = sqlTokenize("a\n\n  -- c\nb /* d */");
    // Stops the test here on a wrong count, since the checks below index up to t[3].
    ASSERT_EQ(t.size(), 4u);
    // The first token counts as standing at the start of a line although nothing precedes it. The
    // break after "-- c" is not part of the comment but is reported on the token behind it, b.
    EXPECT_TRUE(t[0].newlineBefore);
    EXPECT_TRUE(t[1].newlineBefore && t[1].blankLineBefore);
    EXPECT_EQ(t[1].kind, sqlTokenKind::lineComment);
    EXPECT_TRUE(t[2].newlineBefore && !t[2].blankLineBefore);
    EXPECT_FALSE(t[3].newlineBefore);
    EXPECT_EQ(t[3].kind, sqlTokenKind::blockComment);
}

TEST(SqlFormatter, Layout)
{
    // The same word can need different layouts: "and" breaks the line between conditions but not
    // inside "between 1 and 2", and "left" stays in its line as a function but begins one as a
    // join. The parentheses of over (...) and left(...) stay on one line while those of a subquery
    // open an indented block. Several empty lines between statements shrink to one.
    const struct {
        std::string in, out;
    } cases[] = {
        {"select a.host, count(*) c from m_load_history_host a inner join m_services b on a.host = b.host and "
         "a.port = b.port where a.cpu between 1 and 2 and a.x in (select x from t) group by a.host having "
         "count(*) > 1 order by 1 desc",
         "select a.host,\n"
         "    count(*) c\n"
         "from m_load_history_host a\n"
         "inner join m_services b on a.host = b.host\n"
         "    and a.port = b.port\n"
         "where a.cpu between 1 and 2\n"
         "    and a.x in (\n"
         "        select x\n"
         "        from t\n"
         "    )\n"
         "group by a.host\n"
         "having count(*) > 1\n"
         "order by 1 desc"},
        {"WITH a AS (SELECT 1 x FROM dummy), b AS (SELECT 2 x FROM dummy) SELECT * FROM a UNION ALL SELECT * FROM b",
         "WITH a AS (\n    SELECT 1 x\n    FROM dummy\n),\nb AS (\n    SELECT 2 x\n    FROM dummy\n)\n"
         "SELECT *\nFROM a\nUNION ALL\nSELECT *\nFROM b"},
        {"select row_number() over (partition by host order by time desc) rn, -1 from t where a=-1",
         "select row_number() over (partition by host order by time desc) rn,\n    -1\nfrom t\nwhere a = -1"},
        {"do begin declare n int; if :n > 0 then select 1 from dummy; else select 2 from dummy; end if; end",
         "do begin\n    declare n int;\n    if :n > 0 then\n        select 1\n        from dummy;\n    else\n"
         "        select 2\n        from dummy;\n    end if;\nend"},
        {"create table t (a int primary key, b nvarchar(10))",
         "create table t (\n    a int primary key,\n    b nvarchar(10)\n)"},
        {"insert into t(a,b) values (1,'x'),(2,'y')", "insert into t (a, b)\nvalues (1, 'x'),\n    (2, 'y')"},
        {"update t set a=1,b=2 where c=3", "update t\nset a = 1,\n    b = 2\nwhere c = 3"},
        {"select a, -- first\n/* own line */ b from t /* end */",
         "select a, -- first\n    /* own line */\n    b\nfrom t /* end */"},
        {"  select 1 from dummy;\n\n\nselect 2 from dummy  ", "select 1\nfrom dummy;\n\nselect 2\nfrom dummy"},
        {"select left(host, 3) from a left outer join b on 1 = 1",
         "select left(host, 3)\nfrom a\nleft outer join b on 1 = 1"},
        // operator characters written together stay together; a sign may part
        {"do begin i:=:i-1; select ::sql_error_code, c**d, a=-1 from dummy; end",
         "do begin\n    i := :i - 1;\n    select ::sql_error_code,\n        c ** d,\n        a = -1\n    from dummy;\nend"},
        {"", ""},
        {" \n\t ", ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(formatSql(k.in), k.out) << k.in;
    sqlFormatOptions two;
    two.indentWidth = 2;
    // The cases above show the default width of four; here one continuation line is enough to see
    // the option take effect.
    EXPECT_EQ(formatSql("select a, b from t", two), "select a,\n  b\nfrom t");
}

TEST(SqlFormatter, CorpusKeepsTokensAndIsIdempotent)
{
    std::vector<std::string> all = corpus("format_corpus_program.sql");
    const std::vector<std::string> hana = corpus("format_corpus_hana.sql");
    all.insert(all.end(), hana.begin(), hana.end());
    // Guards against a corpus that is nearly empty or was not split at its separators: the loop
    // below would then pass having compared very little.
    ASSERT_GE(all.size(), 200u);
    // and all of it as one script
    std::string script;
    // The line break before the semicolon matters for an entry that ends in a line comment, which
    // would otherwise swallow the semicolon.
    for (const std::string& s : all)
        script += s + "\n;\n";
    all.push_back(script);

    for (const std::string& in : all) {
        // the layout itself keeps the tokens: the stand-by spacing is not needed
        const std::string raw = sqlLayout(in, sqlTokenize(in), {}, false);
        EXPECT_TRUE(sameSqlTokens(in, raw)) << in << "\n---\n" << raw;
        const std::string out = formatSql(in);
        // Equal to the layout made with the last argument false, so formatSql got by without the
        // spaced form for this input.
        EXPECT_EQ(out, raw);
        EXPECT_EQ(tokenTexts(out), tokenTexts(in)) << in;
        EXPECT_EQ(withoutBlanks(out), withoutBlanks(in)) << in;
        EXPECT_EQ(formatSql(out), out) << in;
        // no line ends in blanks
        EXPECT_EQ(out.find(" \n"), std::string::npos) << out;
    }
}

// Without their blanks these inputs would read differently: "1 . 5" becomes the number 1.5, "- -1"
// starts a line comment, "/ *" opens a block comment, and 'a' 'b' turns into one literal with an
// escaped quote.
TEST(SqlFormatter, SpacedLayoutIsTheSafeStandBy)
{
    // joins that would change tokens if the layout wrote them without blank
    for (const std::string in : {"1 . 5", "a - -1", "x / * y", "'a' 'b'", "\"a\" \"b\"", "1 e5", "< =", "- - x"}) {
        const std::string spaced = sqlLayout(in, sqlTokenize(in), {}, true);
        EXPECT_TRUE(sameSqlTokens(in, spaced)) << in;
        // formatSql has to keep the tokens of these inputs as well, whichever of the two layouts
        // it ends up returning.
        EXPECT_TRUE(sameSqlTokens(in, formatSql(in))) << in;
    }
}
