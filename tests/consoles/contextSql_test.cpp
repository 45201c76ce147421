// Context SQLs: loading the definition folder, filling "$value" into the
// statements, the grid's menu entries and running them in a console on hanasim.
#include "consoleTestUtil.h"
#include "hanasimServer.h"
#include "testutil.h"

#include "chart/indicator.h"
#include "consoles/customSQLs.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// Flattens a menu into its texts with "|" for a separator, so one comparison covers the entries,
// their order and the place of the separator.
QStringList entries(const QMenu& m)
{
    QStringList out;
    for (QAction* a : m.actions())
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// The tables of customSQLs are static. A load replaces their content, so each check sees just the
// definitions of the folder loaded last.
TEST(ContextSqlLoad, FolderRulesAndBrokenFiles)
{
    TempDir dir;
    // One definition may name several columns and is then stored under each of them. The blanks
    // around the statement and the trailing semicolons are dropped: "  select 1 from dummy ;; " is
    // kept as "select 1 from dummy".
    dir.write("two_columns.yaml", "name: Details\ncolumn: [STATEMENT_HASH, HASH]\nsql: \"  select 1 from dummy ;; \"\n");
    // The extension is accepted in any case, and sql may be a list, whose items are cleaned of
    // trailing semicolons in the same way.
    dir.write("UPPER.YAML", "name: Upper\ncolumn: HOST\nsql: [select 1 from dummy;, select 2 from dummy]\n");
    // A .yml file is not picked up, so "Yml" must be missing from the HOST entries below.
    dir.write("short.yml", "name: Yml\ncolumn: HOST\nsql: select 3 from dummy\n");
    dir.write("broken.yaml", "name: [unclosed\n");
    dir.write("incomplete.yaml", "name: NoSql\ncolumn: HOST\n");
    dir.write("empty.yaml", "");
    // A folder whose name ends in .yaml is neither read as a file nor searched, so the definition
    // inside it must not show up.
    QDir(QString::fromStdString(dir.path())).mkpath("sub.yaml");
    dir.write("sub.yaml/inner.yaml", "name: Inner\ncolumn: HOST\nsql: select 4 from dummy\n");

    customSQLs::loadSQLs(QString::fromStdString(dir.path()));
    // Sorted in a copy, so the check doesn't depend on the order in which the files were read.
    QStringList cols = customSQLs::columns;
    cols.sort();
    EXPECT_EQ(cols, (QStringList{"HASH", "HOST", "STATEMENT_HASH"}));
    // The exact list also proves that the definitions from short.yml, incomplete.yaml and the
    // subfolder, which name HOST too, were left out.
    EXPECT_EQ(customSQLs::menu.value("HOST"), QStringList{"Upper"});
    EXPECT_EQ(customSQLs::menu.value("HASH"), QStringList{"Details"});
    // Statements are stored under "COLUMN.Name", the same form of key that surprizeSQL takes.
    EXPECT_EQ(customSQLs::sqls.value("STATEMENT_HASH.Details"), QStringList{"select 1 from dummy"});
    EXPECT_EQ(customSQLs::sqls.value("HOST.Upper"), (QStringList{"select 1 from dummy", "select 2 from dummy"}));

    // a missing folder empties the tables
    customSQLs::loadSQLs(QString::fromStdString(dir.file("nothing")));
    EXPECT_TRUE(customSQLs::columns.isEmpty());
    EXPECT_TRUE(customSQLs::sqls.isEmpty());
}

TEST(ContextSqlLoad, ValueFilledIntoLiteralsAndBare)
{
    // Inside a literal the quotes of the value are doubled, outside it the value goes in as it is,
    // and one statement can need both. The doubled quote in 'don''t' must not be taken for the end
    // of the literal, or the next $value would be judged wrongly. With a' for '$value$value' each
    // place gives a'', and the closing quote makes it 'a''a'''.
    const struct {
        const char* statement;
        const char* value;
        const char* expected;
    } cases[] = {
        {"select * from t where a = '$value'", "it's", "select * from t where a = 'it''s'"},
        {"select * from t where id = $value", "42", "select * from t where id = 42"},
        {"select * from t where a = '$value' or b = $value", "x'y", "select * from t where a = 'x''y' or b = x'y"},
        {"select 'don''t' x, '$value' from dummy", "'", "select 'don''t' x, '''' from dummy"},
        {"select '$value$value' from dummy", "a'", "select 'a''a''' from dummy"},
        {"select 1 from dummy", "v", "select 1 from dummy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(customSQLs::fillValue(c.statement, c.value), c.expected) << c.statement;
}

// One console per test on hanasim, plus a folder into which each test writes its own definitions.
// The definitions must be loaded before choose() builds a menu.
class ContextSqlConsole : public HanasimTest {
protected:
    void SetUp() override
    {
        // Comes first, because the console needs the port of the server that the base class
        // provides.
        HanasimTest::SetUp();
        c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "ctx");
        c->indicator = &ind;
    }
    void TearDown() override
    {
        c->close(false);
        c.reset();
        // The definitions are static and would leak into the next test. Loading a folder that
        // doesn't exist empties them.
        customSQLs::loadSQLs(QString::fromStdString(dir.file("none")));
        HanasimTest::TearDown();
    }
    // An ASSERT in a helper leaves just the helper, so after a timeout the calling test still goes
    // on to its own checks.
    void run(const QString& sql)
    {
        pressIn(*c, sql);
        ASSERT_TRUE(settle(*c));
    }
    // Makes the cell current and selected, builds the grid's menu and triggers the entry.
    QStringList choose(size_t tab, int row, int col, const QString& entry = {})
    {
        // Returns the menu entries as they were before the trigger. With an empty entry nothing is
        // triggered, and an entry that isn't in the menu is silently passed over, so callers
        // should check the result.
        QResultSet* g = c->results.at(tab);
        g->setCurrentIndex(g->model()->index(row, col));
        QMenu m;
        customSQLs::addMenuEntries(m, *g);
        const QStringList names = entries(m);
        for (QAction* a : m.actions())
            if (!entry.isEmpty() && a->text() == entry)
                a->trigger();
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(settle(*c));
        return names;
    }
    TempDir dir;
    indicator ind;
    std::unique_ptr<sqlConsole> c;
};

TEST_F(ContextSqlConsole, EntriesOnExactColumnsRunWithTheCellValue)
{
    dir.write("hash.yaml", "name: Plan\ncolumn: STATEMENT_HASH\n"
                           "sql: select statement_hash, execution_count from m_sql_plan_cache "
                           "where statement_hash = '$value'\n");
    dir.write("text.yaml", "name: By text\ncolumn: STATEMENT_STRING\n"
                           "sql: select statement_hash from m_sql_plan_cache where statement_string = '$value';\n");
    dir.write("lower.yaml", "name: Lower\ncolumn: statement_hash\nsql: select 1 from dummy\n");
    customSQLs::loadSQLs(QString::fromStdString(dir.path()));

    // Ordered by execution count, so that row 1 is the same statement each time.
    run("select statement_hash, statement_string from m_sql_plan_cache order by execution_count");
    ASSERT_EQ(c->results.size(), 1u);
    const QString hash = cell(*c, 0, 1, 0);
    EXPECT_EQ(cell(*c, 0, 1, 1), "select service_name, port from m_services where service_name = 'indexserver'");

    // the lower-case definition is not offered on the upper-case column
    EXPECT_EQ(choose(0, 1, 0, "Plan"), (QStringList{"|", "Plan"}));
    // A context statement adds its tab after the existing ones, while F8 replaces them. The grid
    // in tab 0 therefore stays usable for the next choice.
    ASSERT_EQ(c->results.size(), 2u);
    EXPECT_EQ(c->resultTabs->tabText(1), "Results 2");
    ASSERT_EQ(c->results[1]->model()->rowCount(), 1);
    EXPECT_EQ(cell(*c, 1, 0, 0), hash);
    EXPECT_EQ(cell(*c, 1, 0, 1), "120");

    // a value holding quotes inside a quoted $value stays one literal
    EXPECT_EQ(choose(0, 1, 1, "By text"), (QStringList{"|", "By text"}));
    ASSERT_EQ(c->results.size(), 3u);
    ASSERT_EQ(c->results[2]->model()->rowCount(), 1);
    EXPECT_EQ(cell(*c, 2, 0, 0), hash);

    // several selected cells run nothing
    QResultSet* g = c->results[0];
    g->selectAll();
    QMenu m;
    customSQLs::addMenuEntries(m, *g);
    // The last action is the definition's entry, as the separator comes first. It is still offered
    // with many cells selected, and the refusal comes when it is triggered.
    m.actions().back()->trigger();
    EXPECT_TRUE(paneText(*c).contains("Only single value supported for this action."));
    EXPECT_EQ(c->results.size(), 3u);
}

TEST_F(ContextSqlConsole, QueueGivesTabsAfterTheExistingOnesAndStopsAtAnError)
{
    // With 41 in the cell the first statement becomes "select 41 + 1 y" and gives 42, the second
    // becomes "select '41' z" and gives 41.
    dir.write("two.yaml", "name: Two\ncolumn: X\nsql:\n  - select $value + 1 y from dummy\n"
                          "  - select '$value' z from dummy\n");
    // The first statement asks for no_such_table_41 and fails, so the second must not start.
    dir.write("bad.yaml", "name: Bad\ncolumn: X\nsql: [select * from no_such_table_$value, select 2 from dummy]\n");
    customSQLs::loadSQLs(QString::fromStdString(dir.path()));

    run("select 41 x, null n from dummy");
    choose(0, 0, 0, "Two");
    ASSERT_EQ(c->results.size(), 3u);
    EXPECT_EQ(cell(*c, 0, 0, 0), "41");
    EXPECT_EQ(cell(*c, 1, 0, 0), "42");
    EXPECT_EQ(cell(*c, 2, 0, 0), "41");

    // The pane keeps the lines of earlier runs, so the test compares the count before and after
    // instead of expecting a fixed number.
    const int executed = paneText(*c).count("Execute: ");
    EXPECT_EQ(choose(0, 0, 0, "Bad"), (QStringList{"|", "Two", "Bad"}));
    const QString log = paneText(*c);
    EXPECT_EQ(log.count("Execute: "), executed + 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Queue processing stopped due to this exception."));
    EXPECT_FALSE(log.contains("select 2 from dummy"));

    // no definition under the key
    c->surprizeSQL("X.None", "1");
    EXPECT_TRUE(paneText(*c).endsWith("No sql defined"));
}

TEST_F(ContextSqlConsole, NullCellRunsNothing)
{
    dir.write("n.yaml", "name: Null\ncolumn: N\nsql: select '$value' from dummy\n");
    customSQLs::loadSQLs(QString::fromStdString(dir.path()));
    run("select 1 x, null n from dummy");
    // An unchanged count of "Execute: " lines after the choice proves that no statement was sent
    // for the null cell.
    const int executed = paneText(*c).count("Execute: ");
    choose(0, 0, 1, "Null");
    EXPECT_EQ(paneText(*c).count("Execute: "), executed);
    EXPECT_TRUE(paneText(*c).contains("null")) << paneText(*c).toStdString();
    EXPECT_EQ(c->results.size(), 1u);
}

TEST_F(ContextSqlConsole, ShippedExamplesRunOnHanasim)
{
    // Loads the example folder from the source tree, whose path comes in as a macro, so a broken
    // example fails here.
    customSQLs::loadSQLs(QStringLiteral(TARNWICK_SOURCE_DIR "/ContextSQLs"));
    // Checked first, since choose() triggers nothing for a renamed entry and the later failures
    // would not show the cause.
    ASSERT_TRUE(customSQLs::sqls.contains("STATEMENT_HASH.Plan cache details"));
    ASSERT_TRUE(customSQLs::sqls.contains("CONNECTION_ID.Session details"));

    run("select statement_hash from m_sql_plan_cache order by execution_count desc");
    choose(0, 0, 0, "Plan cache details");
    ASSERT_EQ(c->results.size(), 2u);
    EXPECT_EQ(c->results[1]->model()->rowCount(), 1);
    EXPECT_EQ(c->results[1]->model()->header(3), "STATEMENT_HASH");

    // Removes the tabs of the first part, so the indexes below start at 0 again.
    c->closeResults();
    // Picks the console's own connection, a session that is sure to exist while the test runs.
    run("select connection_id, user_name from m_connections where own = 'TRUE'");
    ASSERT_EQ(c->results.size(), 1u);
    choose(0, 0, 0, "Session details");
    // One tab for the query above and two from the entry, which runs two statements.
    ASSERT_EQ(c->results.size(), 3u) << paneText(*c).toStdString();
    EXPECT_EQ(cell(*c, 1, 0, 0), cell(*c, 0, 0, 0));
    // the plan cache holds statements of SYSTEM only; the test server's user has none
    EXPECT_EQ(c->results[2]->model()->header(0), "STATEMENT_HASH");
    EXPECT_FALSE(paneText(*c).contains("Queue processing stopped"));
}

} // namespace
