/*
 * Checks the steps before the main window opens and the text of its title. The config loop runs
 * against a missing or broken config.yaml while BoxAnswerer replies to its question boxes, and the
 * palette step then works on whatever settings the loop left. The title test needs no window,
 * since it passes plain inputs to a function.
 */
#include "appfixture.h"

#include "app/startup.h"
#include "app/windowTitle.h"

using StartupTest = AppFolder;

TEST_F(StartupTest, ConfigErrorAsksUntilNoThenRunsOnDefaultsAndBuiltInPalette)
{
    // Two answers mean two failed loads: Yes leads to another attempt, No ends the loop with false
    // and empty settings.
    BoxAnswerer answer({QMessageBox::Yes, QMessageBox::No});
    EXPECT_FALSE(startup::configLoop());
    ASSERT_EQ(answer.titles.size(), 2u);
    EXPECT_EQ(answer.titles[0], "Config error");
    EXPECT_EQ(answer.texts[0], "Cannot load/parse config.yaml\nTry again?");
    EXPECT_EQ(countOf(logText(), "no config file? <-"), 2);
    EXPECT_FALSE(startup::splashOpen());
    EXPECT_TRUE(cfgSnapshot()->empty());

    // With no config loaded, raduga has to be filled from the built-in colours.
    startup::preparePalette(false);
    EXPECT_TRUE(cfgNode("raduga").IsSequence());
    EXPECT_GT(cfgNode("raduga").size(), 0u);
}

TEST_F(StartupTest, ConfigRetrySucceedsOnceTheFileIsFixed)
{
    dir.write("config.yaml", "loglevel: [4\n");
    BoxAnswerer answer({QMessageBox::Yes});
    // the file is repaired while the question is open
    QTimer::singleShot(0, [this] { dir.write("config.yaml", "raduga: ['#010203']\n"); });
    // The first load fails on the unclosed list. The zero timer fires once the question's event
    // loop runs, so the load after Yes finds the repaired file.
    EXPECT_TRUE(startup::configLoop());
    EXPECT_EQ(answer.titles.size(), 1u);
    startup::preparePalette(true);
    EXPECT_EQ(cfgNode("raduga")[0].as<std::string>(), "#010203");
}

TEST(WindowTitle, FollowsConnectionState)
{
    struct Case {
        WindowTitleInputs in;
        const char* title;
    };
    // The offset is in seconds: 19800 is 5 * 3600 + 1800 and shows as +05:30, -3600 as -01:00, and
    // 0 adds no time part. A file name takes the place of user and system.
    const Case cases[] = {
        {{}, "Tarnwick Charts [0.95]"},
        {{std::string("SYSTEM"), true, std::string("HXE"), std::string("HXE"), std::string("2.00.060"), 0, std::nullopt},
         "Tarnwick Charts [SYSTEM HXE@HXE, 2.00.060 - 0.95]"},
        {{std::string("SYSTEM"), true, std::string("HXE"), std::nullopt, std::nullopt, 0, std::nullopt},
         "Tarnwick Charts [SYSTEM@HXE - 0.95]"},
        {{std::nullopt, true, std::string("HXE"), std::string("DB1"), std::string("2.00.070"), 0, std::nullopt},
         "Tarnwick Charts [DB1, 2.00.070 - 0.95]"},
        {{std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt}, "Tarnwick Charts [ - 0.95]"},
        {{std::string("ADMIN"), false, std::nullopt, std::nullopt, std::nullopt, -3600, std::nullopt},
         "Tarnwick Charts [ADMIN@ - 0.95] time: -01:00"},
        {{std::string("SYSTEM"), true, std::string("HXE"), std::nullopt, std::nullopt, 19800, std::nullopt},
         "Tarnwick Charts [SYSTEM@HXE - 0.95] time: +05:30"},
        {{std::string(""), true, std::nullopt, std::nullopt, std::nullopt, 0, std::string("demo.sqlite")},
         "Tarnwick Charts [demo.sqlite - 0.95]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowTitleText(c.in).toStdString(), c.title);
}
