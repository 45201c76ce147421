// Auto-refresh of a console result and the sound alerts its data raises: the
// braced alert strings, sound lookup in snd/ and volume, the tick from start to
// start, stopping on F8. Sounds are real WAV files played through QSoundEffect;
// on a machine without a sound device the chosen file and volume are checked
// through the sound object.
#include "../app/appfixture.h"
#include "consoleTestUtil.h"
#include "hanasimServer.h"

#include "chart/indicator.h"
#include "common/settings.h"
#include "consoles/alertSound.h"
#include "db/dbi.h"

#include <QAction>
#include <QAudioDeviceInfo>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSoundEffect>
#include <gtest/gtest.h>

#include <iostream>

namespace {

// The program's own sounds copied into snd/ of the working directory.
void copySounds(const std::string& dir)
{
    // QFile::copy does not create folders, so snd/ has to exist first. It also refuses to
    // overwrite, so a repeated call leaves existing files as they are.
    QDir(QString::fromStdString(dir)).mkpath("snd");
    for (const char* f : {"default.wav", "bell.wav"})
        QFile::copy(QStringLiteral(TARNWICK_SOURCE_DIR "/resources/snd/") + f,
                    QString::fromStdString(dir) + "/snd/" + f);
}

// Says so when the sound could not really play here (no sound device or server).
void noteSoundDevice(const QSoundEffect& s)
{
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty() || s.status() == QSoundEffect::Error)
        std::cout << "[ note     ] no sound device: the sound's source and volume were checked, nothing was heard\n";
}

class AutorefreshTest : public HanasimTest {
protected:
    AutorefreshTest() : cwd(dir.path()) {}
    void SetUp() override
    {
        HanasimTest::SetUp();
        copySounds(dir.path());
        // Starts from empty settings so that no alert sound or volume from elsewhere changes the
        // expected defaults. TearDown empties them again for the tests that follow.
        cfgReplace({});
        cfgSet("alertTriggerOn", std::string("{ALARM}"));
        c = std::make_unique<sqlConsole>(nullptr, hanasimConfig(server->port()), "mon");
        c->indicator = &ind;
    }
    void TearDown() override
    {
        c->close(false);
        c.reset();
        cfgReplace({});
        HanasimTest::TearDown();
    }
    // A failed ASSERT in here leaves this helper only; the calling test carries on.
    void run(const QString& sql)
    {
        pressIn(*c, sql);
        ASSERT_TRUE(settle(*c));
    }
    // Must stay above cwd, which is built from its path. Destruction runs in reverse, so cwd goes
    // before the folder does.
    TempDir dir;
    ScopedCwd cwd;
    indicator ind;
    std::unique_ptr<sqlConsole> c;
};

TEST_F(AutorefreshTest, AlertStringsChooseSoundAndVolume)
{
    // The volume is a percentage: 30 gives 0.3, and 150 is capped at 1.0. An unknown sound falls
    // back to the default file but keeps its own volume, 0.05 for 5. A volume that is not a
    // number, or a value without the braces, raises nothing.
    const struct {
        const char* value;
        bool alerts;
        const char* file;
        double volume;
    } cases[] = {
        {"{ALARM}", true, "snd/default.wav", 0.8},
        {"{ALARM:bell}", true, "snd/bell.wav", 0.8},
        {"{ALARM:bell!30}", true, "snd/bell.wav", 0.3},
        {"{ALARM!150}", true, "snd/default.wav", 1.0},
        {"{ALARM:missing!5}", true, "snd/default.wav", 0.05},
        {"{ALARM:a!b}", false, "", 0},
        {"ALARM", false, "", 0},
    };
    for (const auto& k : cases) {
        // A new spy in each round starts at zero, so the count belongs to this case alone.
        QSignalSpy raised(c.get(), &sqlConsole::alertSignal);
        // Removing the sound of the previous case makes the checks below prove that this one
        // created its own, or created none. The pointer is cleared because the console goes on
        // using it.
        delete c->sound;
        c->sound = nullptr;
        // The alert string sits in the second column, behind a plain number, so the search has to
        // look beyond the first cell.
        run(QStringLiteral("select 1 n, '%1' s from dummy").arg(k.value));
        ASSERT_EQ(c->results.size(), 1u);
        EXPECT_EQ(raised.count(), k.alerts ? 1 : 0) << k.value;
        if (!k.alerts) {
            EXPECT_FALSE(c->sound) << k.value;
            EXPECT_EQ(ind.status, "idle") << k.value;
            continue;
        }
        ASSERT_TRUE(c->sound) << k.value;
        EXPECT_TRUE(c->sound->source().toLocalFile().endsWith(k.file)) << k.value;
        EXPECT_NEAR(c->sound->volume(), k.volume, 0.001) << k.value;
        EXPECT_EQ(ind.status, "alert") << k.value;
        EXPECT_TRUE(paneText(*c).contains("Alert triggered.")) << k.value;
        noteSoundDevice(*c->sound);
    }
    // a trigger without braces alerts only on the equal value, with the defaults
    cfgSet("alertTriggerOn", std::string("ALARM"));
    // Neither the value nor the trigger names a volume now, so this setting supplies it: 40
    // becomes 0.4.
    cfgSet("alertVolume", 40);
    QSignalSpy raised(c.get(), &sqlConsole::alertSignal);
    run("select 'ALARM' s from dummy");
    ASSERT_EQ(raised.count(), 1);
    EXPECT_TRUE(c->sound->source().toLocalFile().endsWith("snd/default.wav"));
    EXPECT_NEAR(c->sound->volume(), 0.4, 0.001);
}

TEST_F(AutorefreshTest, RefreshedDataAlertsRaisesTheWindowAndF8Stops)
{
    run("create table watch (s nvarchar(40))");
    run("insert into watch values ('ok')");
    run("select s from watch");
    ASSERT_EQ(c->results.size(), 1u);

    // Attached after the first, harmless result, so whatever they record comes from the refreshes.
    QSignalSpy raised(c.get(), &sqlConsole::alertSignal);
    QSignalSpy tabRaised(c.get(), &sqlConsole::selfRaise);
    c->setupAutorefresh(1);
    ASSERT_TRUE(c->timerAutorefresh);
    EXPECT_TRUE(c->tbRefresh->isChecked());
    EXPECT_TRUE(c->resultState->timerSet);
    EXPECT_EQ(ind.status, "autorefresh");
    EXPECT_TRUE(ind.nextAutorefresh);
    EXPECT_TRUE(paneText(*c).contains("--> Scheduling autorefresh, logging will be supressed."));

    // a second scheduling is refused, the first stays
    c->setupAutorefresh(5);
    // The interval is in milliseconds: 1000 is the first request of one second, where the refused
    // one would have given 5000.
    EXPECT_EQ(c->timerAutorefresh->interval(), 1000);

    dbDriverPtr drv = ::dbi("HDB").dbinterface;
    dbConnectionPtr other = drv->console_connection(hanasimConfig(server->port()));
    // Another connection changes the row, so the console can learn of it only through its own
    // refresh. The commit is needed to make the change visible there.
    drv->execute_query_desc(other, "update watch set s = '{ALARM:bell!30}'", {}, std::nullopt);
    drv->execute_query_desc(other, "commit", {}, std::nullopt);
    drv->close_connection(other);

    // qWaitFor keeps the event loop running, which the refresh timer needs in order to fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return raised.count() > 0; }, 10000));
    // The alert can arrive while the run is still finishing, so wait for it to end before looking
    // at the result.
    ASSERT_TRUE(settle(*c));
    EXPECT_EQ(tabRaised.count(), 1);
    ASSERT_TRUE(c->sound);
    EXPECT_TRUE(c->sound->source().toLocalFile().endsWith("snd/bell.wav"));
    EXPECT_NEAR(c->sound->volume(), 0.3, 0.001);
    noteSoundDevice(*c->sound);
    EXPECT_EQ(ind.status, "alert");
    // The cell that holds the alert string is painted in its own background color.
    const QVariant bg = c->results[0]->model()->data(c->results[0]->model()->index(0, 0), Qt::BackgroundRole);
    EXPECT_EQ(bg.value<QBrush>().color().name(), "#ffaacc");
    // no echo and no summary while refreshing
    EXPECT_EQ(paneText(*c).count("Execute: select s from watch"), 1);

    // A run started by hand ends the refresh and brings the logging back, so the echo count goes
    // from 1 to 2.
    pressIn(*c, "select s from watch");
    ASSERT_TRUE(settle(*c));
    EXPECT_FALSE(c->timerAutorefresh);
    EXPECT_FALSE(c->tbRefresh->isChecked());
    EXPECT_FALSE(c->resultState->timerSet);
    EXPECT_TRUE(paneText(*c).contains("--> Stopping the autorefresh")) << paneText(*c).toStdString();
    EXPECT_EQ(paneText(*c).count("Execute: select s from watch"), 2);
    run("drop table watch");
}

TEST_F(AutorefreshTest, SchedulingNeedsExactlyOneResult)
{
    // Nothing has been run yet, so there is no result to refresh.
    c->setupAutorefresh(10);
    EXPECT_FALSE(c->timerAutorefresh);
    EXPECT_TRUE(paneText(*c).endsWith("Execute some SQL first, autorefresh related to result set."));
    run("call hanasim_two_results(2)");
    ASSERT_EQ(c->results.size(), 2u);
    c->setupAutorefresh(10);
    EXPECT_FALSE(c->timerAutorefresh);
    EXPECT_TRUE(paneText(*c).endsWith("Autorefresh only possible for single resultset output."));
    // The button must not stay pressed after a refusal, or it would show a refresh that does not
    // exist.
    EXPECT_FALSE(c->tbRefresh->isChecked());
}

// A run longer than the interval: the tick in between is refused and no second
// statement starts while the first runs.
class AutorefreshSqlite : public AppFolder {};

TEST_F(AutorefreshSqlite, LongRunSkipsTheTickInBetween)
{
    connConfig conf;
    conf.dbi = "SLT";
    conf.host = dir.file("slow.db");
    indicator ind;
    sqlConsole c(nullptr, conf, "slow");
    c.indicator = &ind;
    // Counting six million generated rows is meant to outlast the one-second interval, so that a
    // tick falls into a running statement.
    pressIn(c, "with recursive n(x) as (select 1 union all select x + 1 from n where x < 6000000) "
               "select count(*) from n");
    ASSERT_TRUE(settle(c));
    ASSERT_EQ(c.results.size(), 1u);

    int runs = 0;
    // Connected after the first run, so that run is not counted and the number can be compared
    // with the ticks.
    QObject::connect(c.runner.get(), &sqlRunner::statementProcessed, [&] { ++runs; });
    c.setupAutorefresh(1);
    // The timer is created by setupAutorefresh, so the spy can be attached only afterwards.
    QSignalSpy ticks(c.timerAutorefresh, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paneText(c).contains("SQL still running..."); }, 20000));
    // every tick but the refused one started a run
    EXPECT_GE(ticks.count(), 2);
    // With two ticks, one of them refused, at most one run can have finished.
    EXPECT_LE(runs, ticks.count() - 1);
    // An interval of 0 cancels the refresh. A statement already under way is not awaited by this
    // call, hence the settle before the cell is read.
    c.setupAutorefresh(0);
    EXPECT_NE(ind.status, "autorefresh");
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(cell(c, 0, 0, 0), "6000000");
    c.close(false);
}

TEST(AlertSound, LookupAndVolume)
{
    TempDir dir;
    ScopedCwd cwd(dir.path());
    cfgReplace({});
    // without snd/ here the program's resource folder is used; a missing file falls back
    const QString fallback = alertSoundFile("nothing");
    EXPECT_TRUE(fallback.endsWith("snd/default.wav")) << fallback.toStdString();
    copySounds(dir.path());
    // Once snd/ exists in the working directory, the result is a path relative to it, and .wav is
    // added to a bare name.
    EXPECT_EQ(alertSoundFile("bell"), "snd/bell.wav");
    EXPECT_EQ(alertSoundFile(""), "snd/default.wav");
    // An empty name means that the alert named no sound; the setting then decides, and without it
    // default.wav.
    cfgSet("alertSound", std::string("bell.wav"));
    EXPECT_EQ(alertSoundFile(""), "snd/bell.wav");
    const QString abs = QString::fromStdString(dir.file("snd/bell.wav"));
    // An absolute path is returned unchanged.
    EXPECT_EQ(alertSoundFile(abs), abs);
    // -1 stands for no volume given: the alertVolume setting applies, or 0.8 without one.
    EXPECT_DOUBLE_EQ(alertSoundVolume(-1), 0.8);
    EXPECT_DOUBLE_EQ(alertSoundVolume(150), 1.0);
    EXPECT_DOUBLE_EQ(alertSoundVolume(25), 0.25);
    // Text where a number belongs must not silence the alert or fail; the default of 0.8 is used.
    cfgSet("alertVolume", std::string("loud"));
    EXPECT_DOUBLE_EQ(alertSoundVolume(-1), 0.8);
    cfgReplace({});
}

} // namespace
