// SQL browser: flat and ordinary folders, descriptions and offsets, typed
// filtering, the empty-folder row, Reload during a scan, text for inserting.
#include "consoles/SQLBrowserDialog.h"
#include "consoles/scriptsScanner.h"

#include "common/settings.h"
#include "testutil.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Creates the folder even when both counts are 0. The "HANA_" files carry their text under a
// [DESCRIPTION] line and the others in a leading "-- " comment, so each kind has a description in
// its own form.
void writeMany(const TempDir& dir, const std::string& sub, int flat, int other)
{
    QDir().mkpath(QString::fromStdString(dir.file(sub)));
    for (int i = 0; i < flat; ++i)
        dir.write(sub + "/HANA_Load_Host_Cpu" + std::to_string(i) + ".txt", "[DESCRIPTION]\n\nHost " + std::to_string(i) + "\n");
    for (int i = 0; i < other; ++i)
        dir.write(sub + "/note" + std::to_string(i) + ".sql", "-- note " + std::to_string(i) + "\nselect 1;\n");
}

// Every visible row (depth-first) as "indent name | comment"; expanded folders only.
QStringList visibleRows(SQLBrowserDialog& d)
{
    QStringList out;
    // A std::function rather than auto, because the lambda calls itself for the children of an
    // expanded row.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < d.model()->rowCount(parent); ++r) {
            const QModelIndex i = d.model()->index(r, 0, parent);
            out << QString(depth * 2, ' ') + i.data().toString() + " | " + i.siblingAtColumn(1).data().toString();
            if (d.tree()->isExpanded(i))
                walk(i, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    return out;
}

// Returns at once when the scan is already over, since a scanDone sent earlier would never reach
// the new spy. Otherwise it runs the event loop until the signal comes, and gives false after 10
// seconds.
bool waitScan(SQLBrowserDialog& d)
{
    QSignalSpy spy(&d, &SQLBrowserDialog::scanDone);
    return !d.scanning() || spy.wait(10000);
}

// SetUp only stores the path and does not create the folder. Each test has to put its files under
// "scripts/" before it calls buildTree.
struct BrowserFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override { cfgSet("scriptsFolder", dir.file("scripts")); }
};

} // namespace

TEST(BrowserList, FlatFolderNeedsMoreThanNinetyPercent)
{
    // The limit is strict: 19 of 20 files is 95 percent and flat, 18 of 20 is exactly 90 percent
    // and stays ordinary. In the first case 19 entries are listed, because the one other file is
    // dropped; in the ordinary folder all 20 remain.
    struct Case {
        int flat, other;
        bool isFlat;
        size_t listed;
    } cases[] = {{19, 1, true, 19}, {18, 2, false, 20}, {20, 0, true, 20}, {0, 3, false, 3}};
    for (const Case& c : cases) {
        // A new folder for each case, or the files of the earlier cases would change the share.
        TempDir dir;
        writeMany(dir, "s", c.flat, c.other);
        const scriptList list = buildScriptList(QString::fromStdString(dir.file("s")));
        EXPECT_EQ(list.size(), c.listed) << c.flat << " of " << c.flat + c.other;
        for (const scriptEntry& e : list) {
            EXPECT_EQ(e.mode, c.isFlat ? 2 : 1) << e.filePath.toStdString();
            if (c.isFlat)
                EXPECT_TRUE(QFileInfo(e.filePath).fileName().startsWith("HANA_")) << "other files are not listed";
        }
    }
}

TEST(BrowserList, FlatNamesBecomeFolderLevels)
{
    // The share is taken per folder: "sub" is flat with 3 of 3, while top.sql beside it is still
    // listed. In a flat name the prefix goes and at most two parts become levels, so
    // HANA_A_B_C_D.txt turns into A/B/C_D.txt. HANA_Short.txt has no part to spare and stays
    // directly in "sub".
    TempDir dir;
    dir.write("s/sub/HANA_A_B_C_D.txt", "x");
    dir.write("s/sub/HANA_Short.txt", "x");
    dir.write("s/sub/HANA_Two_Parts.txt", "x");
    dir.write("s/top.sql", "x");
    scriptList list = buildScriptList(QString::fromStdString(dir.file("s")));
    QStringList paths;
    for (const scriptEntry& e : list)
        paths << e.treePath.join('/');
    EXPECT_EQ(paths, (QStringList{"sub/A/B/C_D.txt", "sub/Short.txt", "sub/Two/Parts.txt", "top.sql"}));
}

TEST(BrowserList, DescriptionsAndOffsets)
{
    TempDir dir;
    struct Case {
        const char* text;
        int mode;
        const char* description;
        // Counted by hand: "-- Top statements" has 17 characters, so its line break is at 17 and
        // the cursor goes to 18. In the second case the empty first line adds 1 to the 23
        // characters of the comment line.
        std::optional<int> offset; // plus one: where the cursor goes
    } cases[] = {
        {"-- Top statements\nselect 1 from dummy;\n", 1, "Top statements", 18},
        {"\n  --   indented note  \nselect 1;\n", 1, "indented note", 1 + 23},
        {"select 1;\n", 1, "", std::nullopt},
        {"x\n[DESCRIPTION]\n\n  Memory per host  \n", 2, "Memory per host", std::nullopt},
        {"-- not a description in a flat file\n", 2, "", std::nullopt},
    };
    for (const Case& c : cases) {
        scriptEntry e;
        e.filePath = QString::fromStdString(dir.write("f.sql", c.text));
        // The mode is set by hand because it decides what counts as a description: a leading "--"
        // comment in mode 1, the text after [DESCRIPTION] in mode 2.
        e.mode = c.mode;
        ASSERT_TRUE(readDescription(e));
        EXPECT_EQ(e.description.toStdString(), c.description) << c.text;
        // The entry holds the position of the line break itself, the table the position after it.
        EXPECT_EQ(e.offset ? std::optional<int>(*e.offset + 1) : std::nullopt, c.offset) << c.text;
        if (c.offset) // the cursor lands at the start of the line after the comment
            EXPECT_TRUE(QString(c.text).left(*c.offset).endsWith('\n')) << c.text;
    }
    // only the first 16 lines are read
    scriptEntry late;
    late.filePath = QString::fromStdString(dir.write("late.sql", std::string(16, '\n') + "-- too late\n"));
    ASSERT_TRUE(readDescription(late));
    EXPECT_TRUE(late.description.isEmpty());
    scriptEntry missing;
    missing.filePath = QString::fromStdString(dir.file("nope.sql"));
    QString error;
    EXPECT_FALSE(readDescription(missing, &error));
    EXPECT_FALSE(error.isEmpty());
    // The failure comes back as the script's text, in the form of an SQL comment.
    EXPECT_TRUE(readScriptText(missing.filePath).startsWith("-- [E]: "));
}

TEST(BrowserList, TextForInsertEndsWithAnEmptyLine)
{
    // Text ending in a semicolon is filled up to two line breaks, counting those it already has.
    // Text without one, and empty text, stay as they are.
    const std::pair<QString, QString> cases[] = {
        {"select 1;", "select 1;\n\n"}, {"select 1;\n", "select 1;\n\n"}, {"select 1;\n\n", "select 1;\n\n"},
        {"x", "x"}, {"", ""}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(textForInsert(in), out) << in.toStdString();
}

TEST_F(BrowserFixture, DescriptionArrivesAndOpenPutsCursorAfterIt)
{
    const std::string text = "-- Top statements\nselect * from m_sql_plan_cache;\n";
    dir.write("scripts/top.sql", text);
    SQLBrowserDialog d;
    d.buildTree();
    EXPECT_EQ(d.statusText(), "Loading descriptions...");
    ASSERT_TRUE(waitScan(d));
    EXPECT_EQ(d.statusText(), "Ready");
    EXPECT_EQ(visibleRows(d), QStringList{"top.sql | Top statements"});
    d.tree()->setCurrentIndex(d.model()->index(0, 0));
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == "Open in new console")
            b->click();
    EXPECT_EQ(d.answer().mode, "open");
    ASSERT_TRUE(d.answer().offset);
    // Unlike the offset in scriptEntry, the one in the answer is already past the line break: 18
    // here, not 17.
    EXPECT_EQ(*d.answer().offset, int(text.find('\n')) + 1) << "start of the second line";
}

TEST_F(BrowserFixture, TypedFilterBoldsMatchesAndExpandsFromThreeCharacters)
{
    dir.write("scripts/Statements/top_statements_cpu.sql", "-- Top statements by CPU\n");
    dir.write("scripts/Statements/expensive.sql", "-- Expensive statements\n");
    dir.write("scripts/System/host_load.sql", "-- Host load: Cpu and memory\n");
    dir.write("scripts/System/connections.sql", "-- Connections\n");
    SQLBrowserDialog d;
    d.buildTree();
    ASSERT_TRUE(waitScan(d));
    EXPECT_EQ(visibleRows(d), (QStringList{"Statements |  - folder - ", "System |  - folder - "}));

    d.tree()->setFocus();
    QTest::keyClicks(d.tree(), "cp");
    EXPECT_EQ(d.filter(), "cp");
    EXPECT_EQ(visibleRows(d).size(), 2) << "two characters do not expand";
    QTest::keyClicks(d.tree(), "U");
    EXPECT_EQ(d.filter(), "cpU");
    // host_load.sql matches by its description alone. The files without a match are gone, and both
    // folders stay because each still holds one.
    EXPECT_EQ(visibleRows(d), (QStringList{"Statements |  - folder - ", "  top_statements_cpu.sql | Top statements by CPU",
                                           "System |  - folder - ", "  host_load.sql | Host load: Cpu and memory"}));
    const QModelIndex cpu = d.model()->index(0, 0, d.model()->index(0, 0));
    EXPECT_TRUE(cpu.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(cpu.siblingAtColumn(1).data(Qt::FontRole).value<QFont>().bold());
    const QModelIndex folder = d.model()->index(0, 0);
    EXPECT_FALSE(folder.data(Qt::FontRole).value<QFont>().bold());

    QTest::keyClicks(d.tree(), "zz");
    EXPECT_EQ(visibleRows(d), QStringList{"no matches | "});
    // One Backspace for each character of "cpUzz".
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(d.tree(), Qt::Key_Backspace);
    EXPECT_EQ(d.filter(), "");

    // expanded folders come back after a rebuild until Backspace on an empty filter
    d.tree()->expand(d.model()->index(1, 0));
    // Both calls rebuild the tree, so the index is fetched anew for each check.
    d.setFilter("s");
    d.setFilter("");
    EXPECT_TRUE(d.tree()->isExpanded(d.model()->index(1, 0)));
    QTest::keyClick(d.tree(), Qt::Key_Backspace);
    // The Backspace above only forgets the expanded folders; the rebuild shows it.
    d.buildTree();
    EXPECT_FALSE(d.tree()->isExpanded(d.model()->index(1, 0)));

    // a double click on a folder filters by its name
    d.tree()->doubleClicked(d.model()->index(1, 0));
    EXPECT_EQ(d.filter(), "System");

    // the clear button shows while there is a filter and empties it
    auto* clear = d.findChild<QAction*>("clearFilter");
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_EQ(d.filter(), "");
    EXPECT_FALSE(clear->isVisible());
    // Two rows mean that both folders are collapsed again.
    EXPECT_EQ(visibleRows(d).size(), 2);
}

TEST_F(BrowserFixture, EmptyFolderShowsTheHintRow)
{
    QDir().mkpath(QString::fromStdString(dir.file("scripts")));
    SQLBrowserDialog d;
    d.buildTree();
    const QString folder = QString::fromStdString(dir.file("scripts"));
    EXPECT_EQ(visibleRows(d), QStringList{"[E] Nothing found in \"" + folder + "\" folder. | Check the folder content and "
                                          "\"scriptsFolder\" setting value."});
    ASSERT_TRUE(waitScan(d));
}

TEST_F(BrowserFixture, ReloadDuringScanStaysDisabledUntilTheNewScanEnds)
{
    // Enough files that the first scan should still be running when reload is called.
    writeMany(dir, "scripts/a", 0, 400);
    SQLBrowserDialog d;
    // Made before buildTree so that it counts each scanDone of the whole test.
    QSignalSpy done(&d, &SQLBrowserDialog::scanDone);
    d.buildTree();
    EXPECT_FALSE(d.reloadButton()->isEnabled());
    // Written after the first listing, so only the tree built by reload can contain it.
    dir.write("scripts/a/added.sql", "-- added later\n");
    d.reload();
    EXPECT_FALSE(d.reloadButton()->isEnabled());
    EXPECT_EQ(d.statusText(), "Loading descriptions...");
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(d.reloadButton()->isEnabled());
    // Keeps the event loop running after the new scan's end, so that a late answer of the first
    // scan would be counted.
    QTest::qWait(300);
    EXPECT_EQ(done.size(), 1) << "the first scan's answer is ignored";
    d.tree()->expandAll();
    EXPECT_TRUE(visibleRows(d).contains("  added.sql | added later"));
}
