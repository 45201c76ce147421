// Autocomplete (Ctrl+Space) and explain plan (Ctrl+Shift+X) in a console: the word
// rules, the catalogue statements of hanasim and SQLite, the filter dialog.
#include "../app/appfixture.h"
#include "consoleTestUtil.h"
#include "hanasimServer.h"

#include "chart/indicator.h"
#include "consoles/autocomplete.h"
#include "consoles/autocompleteDialog.h"
#include "db/dbi.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A word is split at the dot behind a schema name. An unquoted schema in one case is folded to
// upper case (sys_1 gives SYS_1), while a quoted or mixed-case one is kept. Without a schema the
// search goes to PUBLIC, and a leading dot with nothing before it stays in the term.
TEST(AutocompleteWord, SchemaTermAndReplacedRange)
{
    // The field from is the index of the first character to replace, behind the schema and its
    // dot: in "from sys.m_cs_t" that is 5 + 4 = 9, so "sys." stays in the text. In the last row
    // the cursor at 11 cuts the word short, leaving the six characters from 5 on, "m_load". Rows
    // without a request have only that checked; their other fields are fillers.
    const struct {
        const char* line;
        int pos; // -1: end
        bool request;
        const char* schema;
        const char* term;
        int from;
    } cases[] = {
        {"select * from m_load_h", -1, true, "PUBLIC", "m_load_h", 14},
        {"from sys.m_cs_t", -1, true, "SYS", "m_cs_t", 9},
        {"from \"my_schema\".t_", -1, true, "my_schema", "t_", 17},
        {"from MySchema.ab", -1, true, "MySchema", "ab", 14},
        {"from sys_1.x", -1, true, "SYS_1", "x", 11},
        {"from (t1,tab", -1, true, "PUBLIC", "(t1,tab", 5},
        {"select a", -1, false, "", "", 0},
        {"x", -1, false, "", "", 0},
        {".ab", -1, true, "PUBLIC", ".ab", 0},
        {"from m_load_host where", 11, true, "PUBLIC", "m_load", 5},
    };
    for (const auto& c : cases) {
        const QString line = c.line;
        const auto r = autocompleteFor(line, c.pos < 0 ? line.size() : c.pos);
        ASSERT_EQ(bool(r), c.request) << c.line;
        if (!r)
            continue;
        EXPECT_EQ(r->schema, c.schema) << c.line;
        EXPECT_EQ(r->term, c.term) << c.line;
        EXPECT_EQ(r->replaceFrom, c.from) << c.line;
    }
    // The search pattern is the term in lower case with % added, so it matches names that begin
    // with the term.
    EXPECT_EQ(autocompleteFor("sys.M_CS", 8)->pattern(), "m_cs%");
}

// Runs body on the next modal autocomplete dialog once it shows.
void onDialog(std::function<void(autocompleteDialog&)> body)
{
    // The timer has to be running before the dialog opens, since the dialog blocks its caller and
    // only its nested event loop lets the timer fire. Ticks without an autocompleteDialog in front
    // do nothing. Stopping before the body runs keeps it to a single run even if the body handles
    // events, and deleteLater is used because the timer is still emitting its signal here.
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, body] {
        auto* d = qobject_cast<autocompleteDialog*>(QApplication::activeModalWidget());
        if (!d)
            return;
        t->stop();
        t->deleteLater();
        body(*d);
    });
    t->start();
}

QStringList items(const autocompleteDialog& d)
{
    // The count includes hidden rows, so these checks expect the filter to take rows out of the
    // list and not just hide them.
    QStringList out;
    for (int i = 0; i < d.list->count(); ++i)
        out << d.list->item(i)->text();
    return out;
}

TEST(AutocompleteDialogTest, TypingFiltersBackspaceWidensEmptyListGivesNothing)
{
    onDialog([](autocompleteDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Auto-complete options");
        EXPECT_EQ(d.filterLabel->text(), "Start typing to filter...");
        EXPECT_EQ(d.list->currentRow(), 0);
        // The filter ignores case and matches anywhere in the name: "serv" is found in
        // M_LOAD_HISTORY_SERVICE and M_SERVICES but not in M_SER, which comes back once Backspace
        // leaves "ser".
        QTest::keyClicks(d.list, "serv");
        EXPECT_EQ(items(d), (QStringList{"M_LOAD_HISTORY_SERVICE (VIEW)", "M_SERVICES (VIEW)"}));
        EXPECT_EQ(d.filterLabel->text(), "serv");
        QTest::keyClick(d.list, Qt::Key_Backspace);
        EXPECT_EQ(items(d).size(), 3); // "ser": the host view is still out
        QTest::keyClicks(d.list, "zz");
        EXPECT_TRUE(items(d).isEmpty());
        QTest::keyClick(d.list, Qt::Key_Return);
    });
    const auto [line, ok] = autocompleteDialog::getLine(
        nullptr, {"M_LOAD_HISTORY_HOST (VIEW)", "M_LOAD_HISTORY_SERVICE (VIEW)", "M_SERVICES (VIEW)", "M_SER (TABLE)"});
    // Return on an empty list still counts as accepted, so a caller has to check the line for
    // emptiness as well; only Escape gives false.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(line.isEmpty());

    onDialog([](autocompleteDialog& d) { QTest::keyClick(d.list, Qt::Key_Escape); });
    EXPECT_FALSE(autocompleteDialog::getLine(nullptr, {"A (VIEW)", "B (VIEW)"}).second);
}

// A console connected to the simulated server, with its indicator and its status messages
// recorded. The base SetUp runs first because the console needs the server's port, and the console
// is closed and destroyed before the base TearDown.
class AutocompleteConsole : public HanasimTest {
protected:
    void SetUp() override
    {
        HanasimTest::SetUp();
        c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "ac");
        c->indicator = &ind;
        QObject::connect(c.get(), &sqlConsole::statusMessage, [this](const QString& t, bool) { status << t; });
    }
    void TearDown() override
    {
        c->close(false);
        c.reset();
        HanasimTest::TearDown();
    }
    // The console points at ind, and its signal handler writes to status. Both are declared before
    // c, so they are destroyed after it.
    indicator ind;
    QStringList status;
    std::unique_ptr<sqlConsole> c;
};

TEST_F(AutocompleteConsole, DialogOffersTheViewsAndTypingNarrowsThem)
{
    QStringList offered;
    onDialog([&offered](autocompleteDialog& d) {
        offered = items(d);
        QTest::keyClicks(d.list, "serv");
        QTest::keyClick(d.list, Qt::Key_Return);
    });
    // The dialog action is armed before the key press, because the dialog may open during either
    // this call or settle.
    pressIn(*c, "select * from m_load_h", -1, Qt::Key_Space, Qt::ControlModifier);
    settle(*c);
    // The word has no schema, so PUBLIC is searched, where the views appear as synonyms.
    EXPECT_TRUE(offered.contains("M_LOAD_HISTORY_HOST (SYNONYM)")) << offered.join(", ").toStdString();
    EXPECT_TRUE(offered.contains("M_LOAD_HISTORY_SERVICE (SYNONYM)"));
    // Only the term from column 14 on is replaced, and the type in brackets is not inserted.
    EXPECT_EQ(c->cons->toPlainText(), "select * from M_LOAD_HISTORY_SERVICE");
    EXPECT_TRUE(status.contains("Autocomplete request: m_load_h..."));
    EXPECT_EQ(ind.status, "idle");
}

TEST_F(AutocompleteConsole, SchemaSearchSingleMatchAndNothingFound)
{
    // Position 34 is the end of the word: 14 for "select * from ", 4 for "sys." and 16 for the
    // term. The text behind the cursor, " order", must survive. No dialog action is armed here,
    // since a single match is inserted without asking.
    pressIn(*c, "select * from sys.m_load_history_i order", 34, Qt::Key_Space, Qt::ControlModifier);
    settle(*c);
    EXPECT_EQ(c->cons->toPlainText(), "select * from sys.M_LOAD_HISTORY_INFO order");
    EXPECT_TRUE(status.contains("Autocomplete request: SYS.m_load_history_i..."));

    pressIn(*c, "select * from sys.no_such_thing", -1, Qt::Key_Space, Qt::ControlModifier);

    settle(*c);
    EXPECT_EQ(status.back(), "No suggestions found");
    EXPECT_EQ(c->cons->toPlainText(), "select * from sys.no_such_thing");

    // a single character asks nothing
    const int asked = status.size();
    pressIn(*c, "select m", -1, Qt::Key_Space, Qt::ControlModifier);
    settle(*c);
    EXPECT_EQ(status.size(), asked);

    // Without a connection the request ends with a message in the pane and not in the status line.
    c->disconnectDB();
    pressIn(*c, "select * from m_load", -1, Qt::Key_Space, Qt::ControlModifier);
    settle(*c);
    EXPECT_TRUE(paneText(*c).endsWith("The console is not connected to the DB"));
}

TEST_F(AutocompleteConsole, ExplainPlanShowsOneTabAndLeavesNoRow)
{
    // An ordinary result is opened first, so that the plan has to appear as a second tab beside
    // it, at index 1.
    pressIn(*c, "select 1 from dummy");
    ASSERT_TRUE(settle(*c));
    ASSERT_EQ(c->results.size(), 1u);

    // The blanks around the statement and both semicolons must be gone before it is placed behind
    // "explain plan ... for", as the log line below shows. The quotes inside it have to stay.
    c->cons->setPlainText("  select * from m_load_history_host where host = 'hana01';; ");
    QTextCursor cur = c->cons->textCursor();
    cur.select(QTextCursor::Document);
    c->cons->setTextCursor(cur);
    QTest::keyClick(c->cons->edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settle(*c));
    const QString log = paneText(*c);
    EXPECT_TRUE(log.contains("Execute: explain plan set statement_name = 'rf' for select * from "
                             "m_load_history_host where host = 'hana01'"))
        << log.toStdString();
    ASSERT_EQ(c->results.size(), 2u) << log.toStdString();
    EXPECT_GT(c->results[1]->model()->rowCount(), 0);
    EXPECT_EQ(c->results[1]->model()->header(0), "STATEMENT_NAME");
    EXPECT_EQ(cell(*c, 1, 0, 0), "rf");

    // The plan is first written to explain_plan_table and then read from there. A second session
    // counts the rows, so 0 shows that nothing is left for others to see.
    dbDriverPtr drv = ::dbi("HDB").dbinterface;
    dbConnectionPtr other = drv->console_connection(hanasimConfig(server->port()));
    const dbResultSet n = drv->execute_query(other, "select count(*) from explain_plan_table");
    drv->close_connection(other);
    EXPECT_EQ(valueToString(n.at(0).at(0)), "0");

    // without a selection nothing runs
    pressIn(*c, "select 2 from dummy", -1, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(paneText(*c).endsWith("You need to select the statement manually first"));
}

// SQLite's catalogue: names that are not upper case come back in double quotes.
class AutocompleteSqlite : public AppFolder {
protected:
    // A console on a new SQLite file in which sql has run.
    std::unique_ptr<sqlConsole> console(const std::string& file, const QString& sql)
    {
        // For this driver the host is the path of the database file, here in the test's temporary
        // folder. The script has finished when the console is returned, so its tables can be
        // looked up at once. The caller owns the console and closes it.
        connConfig conf;
        conf.dbi = "SLT";
        conf.host = dir.file(file);
        auto c = std::make_unique<sqlConsole>(nullptr, conf, "sql");
        runSelection(*c, sql);
        EXPECT_TRUE(settle(*c));
        return c;
    }
};

TEST_F(AutocompleteSqlite, MixedCaseNameComesBackQuoted)
{
    // The quotes in the create statement keep the mixed case of LoadHist. The lower-case "loadh"
    // still finds it, and the name is inserted with quotes; UPPER_T needs none.
    auto owned = console("ac.db", "create table \"LoadHist\" (a int);\ncreate table UPPER_T (a int);");
    sqlConsole& c = *owned;

    pressIn(c, "select * from loadh", -1, Qt::Key_Space, Qt::ControlModifier);

    settle(c);
    EXPECT_EQ(c.cons->toPlainText(), "select * from \"LoadHist\"");
    pressIn(c, "select * from upper_", -1, Qt::Key_Space, Qt::ControlModifier);
    settle(c);
    EXPECT_EQ(c.cons->toPlainText(), "select * from UPPER_T");
    c.close(false);
}

TEST_F(AutocompleteSqlite, ExplainPlanShowsSqlitesQueryPlanInOneTab)
{
    auto owned = console("plan.db", "create table t (a int, b text);\ncreate index t_a on t (a);");
    sqlConsole& c = *owned;
    // The count is taken after the setup script, so the check below does not depend on whether the
    // script itself left tabs.
    const size_t before = c.results.size();

    c.cons->setPlainText("select b from t where a = 1;");
    QTextCursor cur = c.cons->textCursor();
    cur.select(QTextCursor::Document);
    c.cons->setTextCursor(cur);
    QTest::keyClick(c.cons->edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settle(c));
    const QString log = paneText(c);
    EXPECT_TRUE(log.contains("Execute: explain query plan select b from t where a = 1")) << log.toStdString();
    EXPECT_FALSE(log.contains("error")) << log.toStdString();
    ASSERT_EQ(c.results.size(), before + 1) << log.toStdString();
    QResultSet* plan = c.results.back();
    ASSERT_GT(plan->model()->rowCount(), 0);
    // The cells of the first plan row are joined, so the test does not rely on which column holds
    // the description. The condition on a is what lets SQLite use the index t_a.
    QStringList details;
    for (int col = 0; col < plan->model()->columnCount(); ++col)
        details << plan->model()->cellText(0, col);
    EXPECT_TRUE(details.join(' ').contains("USING INDEX t_a")) << details.join('|').toStdString();
    c.close(false);
}

} // namespace
