// Reloading custom KPIs into the chart's host lists.
#include "app/hslCustomKpis.h"

#include "common/settings.h"
#include "kpi/dpDBCustom.h"
#include "kpi/kpiDescriptions.h"
#include "kpi/variables.h"
#include "testutil.h"

#include <QDir>
#include <yaml-cpp/yaml.h>
#include <gtest/gtest.h>

namespace {

// Two chart entries with one standard KPI each, which reloadCustomKpis extends in place. The port
// tells them apart: empty for the host, "30003" for the service.
class ReloadCustom : public ::testing::Test {
protected:
    ReloadCustom() : cwd_(dir_.path())
    {
        // A relative path, which lands in the temporary folder because cwd_ is already in effect.
        QDir().mkpath("sql/G");
        cfgSet("customKPIsFolder", std::string("sql"));
        resetVariables();
        // One file with a KPI of both types, so it feeds both lists.
        dir_.write("sql/a.yaml", "sql: s\nkpis:\n  - {type: host, name: a, sqlname: a}\n"
                                 "  - {type: service, name: sa, sqlname: sa}\n");
        dir_.write("sql/G/g.yaml", "sql: s\nkpis:\n  - {type: host, name: g, sqlname: g}\n");
        // a host entry and a service entry with one standard KPI each
        lists.hosts = {HostEntry{"h", ""}, HostEntry{"h", "30003"}};
        lists.hostKPIsList = {KpiList{".Host", "cpu"}, KpiList{".Service", "memory"}};
        // KPI lists and styles run parallel to hosts by index, so they need the same length.
        lists.hostKPIsStyles.resize(2);
        lists.hostKPIsStyles[0].set("cpu", createStyle({{"type", "host"}, {"name", "cpu"}}));
        lists.hostKPIsStyles[1].set("memory", createStyle({{"type", "service"}, {"name", "memory"}}));
        lists.allocate(2);
    }
    ~ReloadCustom() override
    {
        // Settings and variables are shared by the whole test program and outlive the fixture.
        cfgSet("customKPIsFolder", std::string("sql"));
        resetVariables();
    }
    // Must stand before cwd_, which is built from its path and, being destroyed first, ends while
    // the folder still exists.
    TempDir dir_;
    ScopedCwd cwd_;
    HostLists lists;
};

TEST_F(ReloadCustom, DeletedFileAndItsGroupDisappear)
{
    // The result is an optional error text, so false means success.
    ASSERT_FALSE(reloadCustomKpis(lists));
    // Custom names get the prefix "cs-". The subfolder G becomes a group of its own ahead of the
    // top folder's ".Custom"; the service list has no ".G" because g.yaml holds no service KPI.
    EXPECT_EQ(lists.hostKPIsList[0], (KpiList{".Host", "cpu", ".G", "cs-g", ".Custom", "cs-a"}));
    EXPECT_EQ(lists.hostKPIsList[1], (KpiList{".Service", "memory", ".Custom", "cs-sa"}));

    // The folder G itself remains, yet its heading goes with its last KPI.
    QFile::remove("sql/G/g.yaml");
    ASSERT_FALSE(reloadCustomKpis(lists));
    EXPECT_EQ(lists.hostKPIsList[0], (KpiList{".Host", "cpu", ".Custom", "cs-a"}));
    EXPECT_EQ(lists.hostKPIsList[1], (KpiList{".Service", "memory", ".Custom", "cs-sa"}));
    EXPECT_FALSE(styleOf(lists.hostKPIsStyles[0], "cs-g"));
    EXPECT_TRUE(styleOf(lists.hostKPIsStyles[0], "cpu"));
}

TEST_F(ReloadCustom, FailedReloadKeepsWhatWasReadBefore)
{
    ASSERT_FALSE(reloadCustomKpis(lists));
    // YAML does not allow a tab as indentation, so this file cannot be parsed.
    dir_.write("sql/G/g.yaml", "sql: s\nkpis:\n\t- x\n");
    const std::optional<QString> error = reloadCustomKpis(lists);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("Do not use [TABS]"));
    // G is read before the top folder's files: nothing custom is left
    EXPECT_EQ(lists.hostKPIsList[0], (KpiList{".Host", "cpu"}));
    EXPECT_FALSE(styleOf(lists.hostKPIsStyles[0], "cs-a"));
}

} // namespace

namespace {

TEST(LayoutVariables, SavedTextsRoundTripAndStopAtTheFirstBadOne)
{
    resetVariables();
    YAML::Node lo = YAML::Load("variables: {a.yaml: 'host: abc%', b.yaml: 'x', c.yaml: 'y: 1'}\n"
                               "variablesLO: {width: 640, height: 320}\n");
    // The text 'x' has no "name: value" form and ends the restoring; a.yaml, applied before it,
    // stays.
    restoreVariables(lo);
    EXPECT_EQ(*vrsStr().get("a.yaml"), "host: abc%");
    EXPECT_FALSE(vrsStr().contains("c.yaml")); // after the bad entry: not applied
    YAML::Node out;
    saveVariables(out);
    EXPECT_EQ(out["variables"]["a.yaml"].as<std::string>(), "host: abc%");
    EXPECT_EQ(out["variablesLO"]["width"].as<int>(), 640);
    resetVariables();
}

} // namespace
