/*
 * Exercises loading, reading, replacing and persisting of settings. A typical test writes a config
 * file, calls loadConfig and reads the result through cfg, cfgNode or cfgSnapshot. Log mode, level
 * and components are applied in a second step, initGlobalSettings, so that call has to follow the
 * load. Warnings and fallbacks are visible in the log text alone, which is why many checks search
 * it.
 */
#include "globals_fixture.h"

#include <QDir>
#include <atomic>
#include <sstream>
#include <thread>

using Settings = GlobalsTest;

TEST_F(Settings, LoadFailuresLeaveAnEmptyMapAndLogEachAttempt)
{
    // An entry from before the load shows that a failed load empties the map instead of leaving
    // old values in force.
    cfgSet("stale", 1);
    EXPECT_FALSE(loadConfig()); // no file
    EXPECT_TRUE(cfgSnapshot()->empty());
    writeConfig("");            // not a mapping
    EXPECT_FALSE(loadConfig());
    writeConfig("a: [1, 2\n");  // YAML error
    EXPECT_FALSE(loadConfig());
    // This fourth failure must add no line, so the count below stays at 3.
    EXPECT_FALSE(loadConfig(true)); // silent: no line
    const std::string text = logText();
    size_t count = 0;
    // Searching on from p + 1 steps past the hit just counted; from p the same hit would be found
    // forever.
    for (size_t p = text.find("no config file? <-"); p != std::string::npos; p = text.find("no config file? <-", p + 1))
        ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(cfgSnapshot()->empty());
}

TEST_F(Settings, PresentNullIsNotMissingAndUnknownKeysStay)
{
    writeConfig("loglevel: null\nsomethingNew: {a: 1}\nraduga: ['#000000']\n");
    ASSERT_TRUE(loadConfig());
    EXPECT_TRUE(cfgHas("loglevel"));
    EXPECT_TRUE(cfgNode("loglevel").IsNull());
    // An absent key gives an undefined node, while a key written as null is defined and answers
    // IsNull.
    EXPECT_FALSE(cfgNode("missing").IsDefined());
    // a null where a number belongs is not a usable number: the default, and a warning
    EXPECT_EQ(cfg<int>("loglevel", 3), 3);
    EXPECT_NE(logText().find("[!] setting loglevel: null is not a whole number from 1 to 6, using the default 3"),
              std::string::npos);
    // settings without a range keep the plain conversion of a null
    EXPECT_EQ(cfg<int>("somethingUnranged", 3), 3);
    // The same key gave the default 3 while absent; once it holds a null, the conversion runs and
    // yields 0.
    cfgSet("somethingUnranged", YAML::Node(YAML::NodeType::Null));
    EXPECT_EQ(cfg<int>("somethingUnranged", 3), 0);
    EXPECT_EQ(cfg<int>("missing", 3), 3);
    EXPECT_EQ(cfgNode("somethingNew")["a"].as<int>(), 1);
    // the configured palette is kept, and no fallback line is written
    EXPECT_EQ(cfgNode("raduga").size(), 1u);
    EXPECT_EQ(logText().find("raduga list"), std::string::npos);
    // a null level leaves the default in force
    initGlobalSettings();
    EXPECT_EQ(logLevel(), 3);
}

TEST_F(Settings, MissingPaletteFallsBackToBuiltIn)
{
    writeConfig("a: 1\n");
    ASSERT_TRUE(loadConfig());
    // The built-in colors are readable under the same key as configured ones, so readers need no
    // special case.
    YAML::Node pal = cfgNode("raduga");
    ASSERT_EQ(pal.size(), 8u);
    EXPECT_EQ(pal[0].as<std::string>(), "#20b2aa");
    EXPECT_EQ(pal[7].as<std::string>(), "#8a2be2");
    EXPECT_NE(logText().find("raduga list of colors is not defined in config, so using a pre-defined list..."),
              std::string::npos);
}

TEST_F(Settings, AlertTriggerPattern)
{
    writeConfig("alertTriggerOn: '{alert}'\n");
    ASSERT_TRUE(loadConfig());
    auto re = alertPattern();
    ASSERT_TRUE(re.has_value());
    // The pattern must cover the whole string. The sound part comes before the volume part, and
    // the volume has a digit limit: 100 matches, 1000 does not.
    const std::pair<const char*, bool> cases[] = {
        {"{alert}", true},          {"{alert:bell.wav}", true}, {"{alert!75}", true},
        {"{alert:bell.wav!100}", true}, {"{alert!1000}", false}, {"{alert!75:bell}", false},
        {"x{alert}", false},        {"{alert}x", false},        {"{other}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(re->match(c.first).hasMatch(), c.second) << c.first;

    // a failed load keeps the pattern; a successful one without braces drops it
    std::remove(dir.file("config.yaml").c_str());
    // With the file gone the load empties the map, so the pattern has to be kept apart from it to
    // survive.
    EXPECT_FALSE(loadConfig(true));
    EXPECT_TRUE(alertPattern().has_value());
    writeConfig("alertTriggerOn: alert\n");
    ASSERT_TRUE(loadConfig());
    EXPECT_FALSE(alertPattern().has_value());
}

TEST_F(Settings, ReloadReplacesTheMapAsAWhole)
{
    std::ostringstream yaml;
    for (int i = 0; i < 300; ++i)
        yaml << "key" << i << ": " << i << "\n";
    writeConfig(yaml.str());
    ASSERT_TRUE(loadConfig());
    // The size is taken from the loaded map rather than assumed to be 300, because loading adds
    // entries of its own such as the palette.
    const size_t full = cfgSnapshot()->size();

    std::atomic<bool> stop{false};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        // Each pass takes a fresh snapshot. A reload that cleared and refilled the shared map in
        // place could show up here as a size below the full one.
        while (!stop) {
            const size_t n = cfgSnapshot()->size();
            if (n != full)
                ++partial;
        }
    });
    for (int i = 0; i < 30; ++i)
        loadConfig();
    // The flag has to be set before the join, or the reader would loop on and the join would never
    // return.
    stop = true;
    reader.join();
    EXPECT_EQ(partial, 0);
}

TEST_F(Settings, GlobalSettingsApplyLogSettings)
{
    writeConfig("logmode: duplicate\nloglevel: 5\nlog_components: [deb, grid_tz]\nlocale: ''\n");
    ASSERT_TRUE(loadConfig());
    initGlobalSettings();
    EXPECT_EQ(logMode(), LogMode::Duplicate);
    EXPECT_EQ(logLevel(), 5);
    EXPECT_EQ(logComponents(), (std::vector<std::string>{"deb", "grid_tz"}));
    EXPECT_NE(logText().find("logging components list: [deb, grid_tz]"), std::string::npos);

    // The level is left out, the mode is unknown and the components are a plain string instead of
    // a list. Each must return to its default rather than keep duplicate, 5 and the two components
    // from the first load.
    writeConfig("logmode: other\nlog_components: deb\n");
    ASSERT_TRUE(loadConfig());
    initGlobalSettings();
    EXPECT_EQ(logMode(), LogMode::File);
    EXPECT_EQ(logLevel(), 3);
    EXPECT_TRUE(logComponents().empty());
}

TEST_F(Settings, StatisticsReport)
{
    configReportStats(); // statistics off: nothing
    EXPECT_EQ(logText().find("Config stats:"), std::string::npos);

    writeConfig("dev: true\n");
    ASSERT_TRUE(loadConfig());
    initGlobalSettings();
    // Reads made so far may already have counted resultSize, so the check below compares the
    // difference with 12.
    const auto base = configStats();
    for (int i = 0; i < 12; ++i)
        cfg<int>("resultSize", 1000);
    for (int i = 0; i < 4; ++i)
        cfgTrue("colorize");
    for (int i = 0; i < 2; ++i)
        cfgTrue("ess");
    const auto stats = configStats();
    ASSERT_TRUE(stats.count("dummy"));
    EXPECT_EQ(stats.at("resultSize") - (base.count("resultSize") ? base.at("resultSize") : 0), 12);

    // report: sorted by count, stops after the first name counted 5 times or less
    std::map<std::string, long long> s = configStats();
    // The counts were copied just before this call; a cfg read in between would make the expected
    // rows differ from the printed ones.
    configReportStats();
    const std::string text = logText();
    size_t at = text.find("Config stats:");
    ASSERT_NE(at, std::string::npos);
    // Moves back to the start of the title's line. If no line break precedes it, rfind gives npos,
    // and adding 1 wraps to 0, the start of the text.
    at = text.rfind('\n', at) + 1;
    std::vector<std::string> lines;
    std::istringstream in(text.substr(at));
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(20)); // drop the time stamp
    std::vector<std::pair<std::string, long long>> rows(s.begin(), s.end());
    // The rows come from a map and so are in name order; a stable sort keeps that order among
    // equal counts.
    std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second > b.second; });
    size_t nameLen = 0;
    for (auto& r : rows)
        nameLen = std::max(nameLen, r.first.size());
    // The width is the longest name plus 4, a space, and the digits of the highest count: a
    // 10-letter name and a count of 12 give 10 + 4 + 2 + 1 = 17.
    const std::string dashes(nameLen + 4 + std::to_string(rows[0].second).size() + 1, '-');
    EXPECT_EQ(lines[1], dashes);
    std::string first = rows[0].first;
    first.resize(nameLen + 4, ' ');
    EXPECT_EQ(lines[2], first + " " + std::to_string(rows[0].second));
    size_t printed = 0;
    long long total = 0;
    for (auto& r : rows) {
        ++printed;
        total += r.second;
        // The row that ends the list is itself printed and added first. Counts of 12, 4 and 2
        // would print two rows and a total of 16.
        if (r.second <= 5)
            break;
    }
    EXPECT_EQ(lines[2 + printed], "-");
    EXPECT_EQ(lines[3 + printed], "Total config calls: " + std::to_string(total));
    EXPECT_EQ(lines[4 + printed], dashes);
}

TEST_F(Settings, PersistGoesToLayoutSettings)
{
    YAML::Node layout(YAML::NodeType::Map);
    // A null in place of the settings section must be turned into a map before anything can be
    // stored in it.
    layout["settings"] = YAML::Node(YAML::NodeType::Null);
    cfgPersist("sqlConsoleToolbar", YAML::Node(false), layout);
    // The default passed is true, so false proves that the value also reached the live settings.
    EXPECT_FALSE(cfgTrue("sqlConsoleToolbar", true));
    ASSERT_TRUE(layout["settings"].IsMap());
    EXPECT_FALSE(layout["settings"]["sqlConsoleToolbar"].as<bool>());
    cfgPersist("other", YAML::Node(3), layout);
    EXPECT_EQ(layout["settings"].size(), 2u);
}

TEST_F(Settings, ResourceBaseFindsTheResourceFolders)
{
    // Each folder holds a different subfolder, so every answer can come from one place only.
    TempDir exe, src;
    exe.write("ico/favicon.png", "x");
    src.write("snd/default.wav", "x");
    EXPECT_EQ(resourceBase("ico", exe.path(), src.path()), exe.path());
    EXPECT_EQ(resourceBase("snd", exe.path(), src.path()), src.path());
    EXPECT_EQ(resourceBase("other", exe.path(), src.path()), ".");
    EXPECT_EQ(resourceBase("ico", "", ""), ".");
    // the test program's folder has no resources, so the source tree's are used
    EXPECT_EQ(resourcePath("ico", "favicon.png"), std::string(TARNWICK_SOURCE_DIR) + "/resources/ico/favicon.png");
}
