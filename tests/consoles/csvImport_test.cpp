// CSV import: target names, the name taken from an edited create statement, the
// generated create statement, and imports into SQLite and hanasim.
#include "consoles/csvImport.h"

#include "dbTargets.h"
#include "logCapture.h"
#include "testutil.h"

#include <gtest/gtest.h>

// A name has one or two parts with a dot between them. A part may start with an underscore but not
// with a digit, and quotes around it don't make blanks acceptable. "a." fails because its second
// part is empty.
TEST(CsvImportNames, TargetNameCheck)
{
    const std::pair<const char*, bool> cases[] = {
        {"T1", true},          {"my_table", true},       {"SCHEMA.TAB", true},   {"\"Sch\".\"Tab_1\"", true},
        {"_x.y", true},        {"1abc", false},          {"a.b.c", false},       {"\"with blank\"", false},
        {"a.", false},         {"", false},              {"tab-1", false},       {"\"x\".\"a b\"", false}};
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidName(name), valid) << name;
}

// The user may edit the create text before the import, so the target name is read back from it.
// The "-" stands for no name found.
TEST(CsvImportNames, NameFromEditedCreateText)
{
    // The comment and the blank line ahead of the statement are skipped, the keywords match in any
    // case, and the schema stays part of the name.
    EXPECT_EQ(nameFromCreate("-- Generated create table statement\n\nCREATE TABLE other.t2 (\n  a int\n);").value_or("-"),
              "other.t2");
    // The name ends at the bracket even without a blank in between.
    EXPECT_EQ(nameFromCreate("create table t3(a int)").value_or("-"), "t3");
    EXPECT_EQ(nameFromCreate("create table").value_or("-"), "-");
    // The search covers just the beginning of the text: six comment lines ahead of the statement
    // are too many.
    EXPECT_EQ(nameFromCreate("--\n--\n--\n--\n--\n--\ncreate table late (a int)").value_or("-"), "-");
}

TEST(CsvImportCreate, TypesAndNameWidths)
{
    // The last member is the size found for the column: the largest value for int, the length for
    // varchar, nothing for timestamp. The switch to bigint comes at 1073741824, which is 2^30 and
    // half of what a 32-bit int can hold, so later rows have some room.
    const std::vector<csvColumn> cols{{"SMALL", "int", 1073741823u},
                                      {"BIG", "int", 1073741824u},
                                      {"A_NAME_OF_TWENTY_CH_", "varchar", 12u},
                                      {"TS", "timestamp", std::nullopt}};
    // The text is compared exactly, including the padding: the 20 characters of the longest name
    // plus four blanks put each type at the same position. The last column has no comma.
    EXPECT_EQ(generateCreate(cols, "T").toStdString(),
              "-- Generated create table statement, you can adjust it before import:\n"
              "create table T (\n"
              "    SMALL                   int,\n"
              "    BIG                     bigint,\n"
              "    A_NAME_OF_TWENTY_CH_    varchar(12),\n"
              "    TS                      timestamp\n"
              ");");
    // No column names are given, so the values go in by position and the CSV must have the columns
    // in table order.
    EXPECT_EQ(insertStatement("s.t", 3), "insert into s.t values (?, ?, ?)");
}

namespace {

// Runs each import on both databases and collects its messages, so the tests can compare what the
// user would read.
class CsvImportRun : public HanaAndSqliteTest {
protected:
    std::vector<Target> targets() { return HanaAndSqliteTest::targets("import.db"); }
    // Without a create text the generated one is used. The lines are cleared first and hold the
    // messages of the latest import only, each with a prefix for its kind: "E " for an error, "N "
    // for a note, two blanks for the rest.
    bool import(Target& t, const QString& target, const csvData& data, const QString& create = {})
    {
        lines.clear();
        return runImport(*t.drv, t.conf, target, create.isEmpty() ? generateCreate(data.columns, target) : create,
                         data, [this](const QString& s, importLine k) {
                             lines << (k == importLine::error ? "E " : k == importLine::note ? "N " : "  ") + s;
                         });
    }
    QStringList lines;
};

} // namespace

TEST_F(CsvImportRun, RowsArriveIntactAndAppendsAreAnnounced)
{
    // The quoted field holds both the separator and a line break, so the first record spans two
    // lines of text and the file still has two rows.
    const std::string text = "id;txt;amount;ts\n"
                             "1;\"semi;colon\nand a line break\";1,5;2024-02-15 13:45:30.25\n"
                             "2;plain;-3;2024-02-15 13:45:31\n";
    const csvData data = parseCSV(text, ';');
    for (Target& t : targets()) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(import(t, "imp1", data)) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains("  Need to create target object imp1"));
        EXPECT_TRUE(lines.last().startsWith("  Finished okay, 2 rows inserted and commited."));
        const dbResultSet r = query(t, "select id, txt, amount, ts from imp1 order by id");
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(std::get<std::string>(r[0][1]), "semi;colon\nand a line break");
        // "1,5" has a decimal comma and is not taken for a number. The column becomes text and the
        // value arrives unchanged.
        EXPECT_EQ(std::get<std::string>(r[0][2]), "1,5");
        // Compares 22 characters, the length of the expected text, so further fraction digits from
        // a driver don't matter.
        EXPECT_EQ(valueToString(r[0][3]).substr(0, 22), "2024-02-15 13:45:30.25");

        // The same import again finds its table and adds to it: 2 + 2 rows make the 4 below.
        ASSERT_TRUE(import(t, "imp1", data));
        EXPECT_TRUE(lines.contains("N Target object already exists: imp1, will try to use existing one (append data)..."));
        // The value is compared together with its type, hence the int64_t.
        EXPECT_EQ(query(t, "select count(*) from imp1")[0][0], dbValue(int64_t(4)));
    }
}

TEST_F(CsvImportRun, FailuresCommitNothingAndNameTheRow)
{
    const csvData three = parseCSV("a;b;c\n1;2;3\n", ';');
    const csvData withDuplicate = parseCSV("id;v\n1;a\n2;b\n1;c\n", ';');
    for (Target& t : targets()) {
        SCOPED_TRACE(t.name);
        // Creates the table with two columns and one row. The three-column import that follows
        // must leave this one row as it is.
        ASSERT_TRUE(import(t, "two_cols", parseCSV("x;y\n1;2\n", ';')));
        EXPECT_FALSE(import(t, "two_cols", three));
        EXPECT_EQ(lines.last().toStdString(), "E Target object two_cols has 2 columns, the CSV has 3: nothing imported.");
        EXPECT_EQ(query(t, "select count(*) from two_cols")[0][0], dbValue(int64_t(1)));

        // Made by hand, because the generated create statement has no primary key and the
        // duplicate would go in. The commit before closing makes the table visible to the import,
        // which opens its own connection.
        auto c = t.drv->create_connection(t.conf);
        t.drv->execute_query_desc(c, "create table keyed (id int primary key, v varchar(5))", {}, 0);
        t.drv->execute_query_desc(c, "commit", {}, 0);
        t.drv->close_connection(c);
        // Starts after the setup, so it catches the log of the failing import and not of the
        // statements above.
        LogCapture logged;
        EXPECT_FALSE(import(t, "keyed", withDuplicate));
        EXPECT_TRUE(lines.last().startsWith("E Failed to perform inserts on line 3: ")) << lines.last().toStdString();
        EXPECT_TRUE(logged.contains("[SQL] error executing insert into keyed values (?, ?)")) << logged.text();
        EXPECT_TRUE(logged.contains("[SQL] params [1, 'c']")) << logged.text();
        // Rows 1 and 2 were accepted before the third failed. A count of 0 shows that they were
        // not committed.
        EXPECT_EQ(query(t, "select count(*) from keyed")[0][0], dbValue(int64_t(0)));
    }
}

#include "consoles/QPlainTextEditLN.h"
#include "consoles/QResultSet.h"
#include "consoles/csvImportDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

TEST_F(CsvImportRun, DialogPreparesChecksTheNameAndImports)
{
    // The second target is the SQLite file. It is copied, since targets() returns a temporary
    // list.
    Target slt = targets()[1];
    csvImportDialog d(nullptr, {{"[SLT]", std::shared_ptr<dbDriver>(new sqliteDriver), slt.conf}});
    d.csvText->setPlainText("id;name\n1;one\n2;two\n3;three\n");
    d.targetName->setText("bad name");
    d.doParse();
    // An invalid name puts a comment in place of the create statement, so there is nothing left
    // that could be run.
    EXPECT_EQ(d.createText->toPlainText(), "-- object name is not valid");
    EXPECT_TRUE(d.targetName->styleSheet().contains("red"));
    EXPECT_TRUE(d.logText->toPlainText().contains("Invalid target object name: bad name"));
    d.doImport();
    EXPECT_FALSE(d.logText->toPlainText().contains("Finished okay")) << "an invalid name goes into no statement";

    d.targetName->setText("dlg_t");
    d.doParse();
    EXPECT_TRUE(d.createText->toPlainText().startsWith("-- Generated create table statement"));
    // The header line is not counted: four lines of text give three rows.
    EXPECT_EQ(d.preview->model()->rowCount(), 3);
    EXPECT_TRUE(d.logText->toPlainText().contains("3 rows, 2 columns."));
    // the name edited inside the create text wins
    d.createText->setPlainText(d.createText->toPlainText().replace("dlg_t", "dlg_other"));
    // The import reads the name from the create text, uses dlg_other as its target and writes it
    // back to the name field.
    d.doImport();
    EXPECT_EQ(d.targetName->text(), "dlg_other");
    EXPECT_TRUE(d.logText->toPlainText().contains("Finished okay, 3 rows inserted and commited."))
        << d.logText->toPlainText().toStdString();
    EXPECT_EQ(query(slt, "select count(*) from dlg_other")[0][0], dbValue(int64_t(3)));
}
