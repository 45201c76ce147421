/*
 * Checks how a Layout reads layout.yaml, holds its keys in memory and writes them back. Most tests
 * put a file into the fixture's folder and build a Layout whose flag says whether to read it.
 * Changes through set stay in memory until dump, which reports success as a bool. Results are then
 * taken from the file's text, the log or a second Layout that reads the file again. The later
 * tests cover files that could not be used and must not be lost.
 */
#include "appfixture.h"
#include "asNobody.h"

#include "app/layout.h"

#include <fstream>
#include <sys/stat.h>

using LayoutTest = AppFolder;

TEST_F(LayoutTest, MissingBrokenOrEmptyFileGivesDefaults)
{
    const std::vector<std::string> contents = {"", "{}", "pos: [1, 2\n", "- a list\n", "just text\n"};
    for (const std::string& text : contents) {
        SCOPED_TRACE(text);
        // Each pass starts without the file, so an entry that writes none really runs on a missing
        // one.
        std::remove(dir.file("layout.yaml").c_str());
        if (!text.empty())
            dir.write("layout.yaml", text);
        Layout l(true);
        EXPECT_TRUE(l["pos"].IsNull());
        ASSERT_TRUE(l["size"].IsSequence());
        EXPECT_EQ(l["size"][0].as<int>(), 1400);
        EXPECT_EQ(l["size"][1].as<int>(), 800);
        EXPECT_FALSE(l.running());
    }
    // The log grows over the whole loop, so five entries must leave five such lines, one for each
    // construction.
    EXPECT_EQ(countOf(logText(), "no layout, using defaults"), int(contents.size()));
}

TEST_F(LayoutTest, ReadsFileAndIndexesAbsentKeysAsNull)
{
    // In YAML a colon ends a plain key only when a space follows, so "host1::" gives the key
    // "host1:" with its colon kept.
    dir.write("layout.yaml", "pos: [10, 20]\nrunning: true\nkpis:\n  host1:: [cpu, memory_used]\n");
    Layout l(true);
    EXPECT_EQ(l["pos"][1].as<int>(), 20);
    EXPECT_TRUE(l.running());
    EXPECT_EQ(l["kpis"]["host1:"][1].as<std::string>(), "memory_used");
    EXPECT_TRUE(l["nothing"].IsNull());
    EXPECT_FALSE(l.has("nothing"));
    EXPECT_FALSE(l.has("nothing")); // looking does not create the key
    // Switching running off removes the key instead of storing false, which is why has() turns
    // false.
    l.setRunning(false);
    EXPECT_FALSE(l.has("running"));
}

TEST_F(LayoutTest, WithoutReadFlagStartsEmptyAndReadsNothing)
{
    dir.write("layout.yaml", "pos: [10, 20]\n");
    Layout l(false);
    // The file exists, yet neither its pos nor the default size gets in when the flag is false.
    EXPECT_EQ(l.lo.size(), 0u);
    EXPECT_TRUE(l["pos"].IsNull());
    EXPECT_EQ(logText().find("no layout"), std::string::npos);
}

TEST_F(LayoutTest, DumpKeepsKeyOrderBlockTopAndFlowCollections)
{
    Layout l(false);
    l.set("size", YAML::Load("[1400, 800]"));
    l.set("pos", YAML::Node(YAML::NodeType::Null));
    // The two keys differ in quoting later: "h1:30040" can stand plain, while "h1:" ends in a
    // colon and needs quotes.
    l.set("kpis", YAML::Load("{'h1:30040': [cpu, mem], 'h1:': [cpu]}"));
    l.set("tabs", YAML::Load("[[/x/a.sql, ~, 12, 0], [~, /x/bkp/b.sqbkp, 0, 3]]"));
    l.set("csvImportLO", YAML::Load("{width: 600, height: 400}"));
    // Unquoted, ": " would start a mapping and " #" a comment, so the dump has to quote this value
    // to read it back whole.
    l.set("connectionName", "prod: HXE #1");
    l.set("running", true);
    ASSERT_TRUE(l.dump());

    const std::string text = readFile(dir.file("layout.yaml"));
    // The comparison is exact, so it also fixes the key order. Collections that hold other
    // collections are spread over lines, those with plain values only stay on one line.
    EXPECT_EQ(text,
              "size: [1400, 800]\n"
              "pos: ~\n"
              "kpis:\n"
              "  h1:30040: [cpu, mem]\n"
              "  \"h1:\": [cpu]\n"
              "tabs:\n"
              "  - [/x/a.sql, ~, 12, 0]\n"
              "  - [~, /x/bkp/b.sqbkp, 0, 3]\n"
              "csvImportLO: {width: 600, height: 400}\n"
              "connectionName: \"prod: HXE #1\"\n"
              "running: true\n");

    Layout back(true);
    EXPECT_EQ(back["connectionName"].as<std::string>(), "prod: HXE #1");
    EXPECT_EQ(back["tabs"][1][1].as<std::string>(), "/x/bkp/b.sqbkp");
    EXPECT_TRUE(back["tabs"][1][0].IsNull());
    EXPECT_TRUE(back.running());
}

TEST_F(LayoutTest, FailedDumpLogsAndLeavesFileAsItWas)
{
    dir.write("layout.yaml", "pos: [1, 2]\n");
    Layout l(true);
    l.set("pos", YAML::Load("[3, 4]"));
    // the temporary file cannot be created: a folder is in its place
    ASSERT_EQ(mkdir(dir.file("layout.yaml.tmp").c_str(), 0700), 0);
    EXPECT_FALSE(l.dump());
    // The old text shows that the new content goes to the temporary name first and a failure there
    // never reaches the real file.
    EXPECT_EQ(readFile(dir.file("layout.yaml")), "pos: [1, 2]\n");
    EXPECT_NE(logText().find("layout dump issue"), std::string::npos);
}

TEST_F(LayoutTest, DumpIntoMissingFolderFails)
{
    Layout l(false, dir.file("no/such/folder"));
    l.set("running", true);
    EXPECT_FALSE(l.dump());
    EXPECT_NE(logText().find("layout dump issue"), std::string::npos);
}

TEST_F(LayoutTest, UnusableFileIsKeptAsideBeforeTheFirstWrite)
{
    struct Case {
        std::string content;
        bool kept; // holds something of the user's that the write would destroy
    };
    const Case cases[] = {{"pos: [1, 2\nsize: [800, 600]\n", true},   // hand edit gone wrong
                          {"- a list\n", true},
                          {"just text\n", true},
                          {"", false},
                          {"{}\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // A copy kept in the previous pass would make the check on a case with kept == false fail.
        std::remove(dir.file("layout.yaml.unreadable").c_str());
        dir.write("layout.yaml", c.content);
        Layout l(true);
        EXPECT_EQ(readFile(dir.file("layout.yaml")), c.content); // reading changes nothing
        l.setRunning(true);
        ASSERT_TRUE(l.dump());
        ASSERT_TRUE(l.dump()); // the second write does not replace the kept copy
        EXPECT_EQ(std::ifstream(dir.file("layout.yaml.unreadable")).good(), c.kept);
        if (c.kept)
            EXPECT_EQ(readFile(dir.file("layout.yaml.unreadable")), c.content);
        EXPECT_TRUE(Layout(true).running());
    }
    const std::string text = logText();
    // Three cases are kept and each is dumped twice, so a count of three means one message for
    // each file, not for each write.
    EXPECT_EQ(countOf(text, "The unreadable layout file was kept as: " + dir.file("layout.yaml.unreadable")), 3)
        << text;
}

TEST_F(LayoutTest, FileThatCannotBeReadIsKeptAside)
{
    // Permission bits do not stop root from reading, so the mode set below would have no effect
    // for that user.
    RUN_AS_NOBODY();
    dir.write("layout.yaml", "pos: [1, 2]\n");
    // Mode 0200 lets the owner write but not read, so opening the file for reading fails although
    // it exists.
    ASSERT_EQ(::chmod(dir.file("layout.yaml").c_str(), 0200), 0);
    Layout l(true);
    EXPECT_TRUE(l["pos"].IsNull()); // defaults
    ASSERT_TRUE(l.dump());
    // The kept file must be made readable before its text can be compared.
    ASSERT_EQ(::chmod(dir.file("layout.yaml.unreadable").c_str(), 0600), 0);
    EXPECT_EQ(readFile(dir.file("layout.yaml.unreadable")), "pos: [1, 2]\n");
    // Nothing was set after construction, so the dump consists of the two defaults.
    EXPECT_EQ(readFile(dir.file("layout.yaml")), "pos: ~\nsize: [1400, 800]\n");
}

TEST_F(LayoutTest, WriteProtectedFileStaysAsItWas)
{
    RUN_AS_NOBODY();
    dir.write("layout.yaml", "pos: [1, 2]\n");
    // A rename over this file would need rights on the folder only, so the dump has to respect the
    // file's own read-only mode to fail here.
    ASSERT_EQ(::chmod(dir.file("layout.yaml").c_str(), 0444), 0);
    Layout l(true);
    l.set("pos", YAML::Load("[3, 4]"));
    EXPECT_FALSE(l.dump());
    EXPECT_EQ(readFile(dir.file("layout.yaml")), "pos: [1, 2]\n");
    EXPECT_NE(logText().find("layout dump issue"), std::string::npos);
}
