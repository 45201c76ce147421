// Custom KPI files: scan order, groups, duplicates, bad files, variables.
#include "common/exceptions.h"
#include "kpi/dpDBCustom.h"
#include "kpi/variables.h"
#include "kpiTestUtil.h"

#include <QDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// One service KPI; the scan lists it under the name cs-exp.
const char* const expFile = R"(sql: select time, host, port, exp from t
kpis:
  - type: service
    name: exp
    sqlname: exp
    label: Exp
)";

// Gives each test an empty "sql" folder inside its own temporary directory. The folder setting is
// relative, so it depends on cwd_, and error texts name files as "sql/x.yaml". cwd_ must be
// declared after dir_, because members are built in declaration order and it needs the path.
class CustomKpis : public ::testing::Test {
protected:
    CustomKpis() : cwd_(dir_.path())
    {
        QDir(QString::fromStdString(dir_.path())).mkpath("sql");
        cfgSet("customKPIsFolder", std::string("sql"));
        // Variables and customSql() are shared by the whole process, so they are cleared at both
        // ends of a test to keep one test's files from showing up in the next.
        resetVariables();
        installVariableSubstitution();
    }
    ~CustomKpis() override
    {
        resetVariables();
        customSql().clear();
    }
    // The name may contain a subfolder, as in "Memory/m1.yaml"; the folder is made first.
    void write(const std::string& name, const std::string& text)
    {
        const QString p = QString::fromStdString(dir_.file("sql/" + name));
        QDir().mkpath(QFileInfo(p).path());
        dir_.write("sql/" + name, text);
    }
    // Runs the scan; returns the error text or "".
    std::string scan()
    {
        // The prefix tells which exception type came out, so tests can check the type and the
        // message in one comparison. Other exception types pass through.
        try {
            scanKPIsN(host, srvc, table);
        } catch (const customKPIException& e) {
            return std::string("custom: ") + e.what();
        } catch (const vrsException& e) {
            return std::string("vrs: ") + e.what();
        }
        return {};
    }
    SettingsGuard settings_;
    TempDir dir_;
    ScopedCwd cwd_;
    KpiList host, srvc;
    StyleTable table;
};

// Files are read in name order, so a.yaml keeps the name and the KPI from b.yaml gets a "#". It
// stays in the list, disabled, with the error in its label and the file to change in its
// description.
TEST_F(CustomKpis, DuplicateNameIsRenamedAndDisabled)
{
    write("a.yaml", expFile);
    write("b.yaml", expFile);
    ASSERT_EQ(scan(), "");
    EXPECT_EQ(srvc, (KpiList{".Custom", "cs-exp", "cs-exp#"}));
    const Style* first = styleOf(table.service, "cs-exp");
    const Style* dup = styleOf(table.service, "cs-exp#");
    ASSERT_TRUE(first && dup);
    EXPECT_FALSE(first->isDisabled());
    EXPECT_TRUE(dup->isDisabled());
    EXPECT_TRUE(dup->label().startsWith("[E] the KPI name must be unique!"));
    EXPECT_EQ(dup->desc(), "change the KPI name in YAML definition: b.yaml");
    // A style's sql holds the file name, not the statement; the text is looked up in customSql()
    // under that name.
    EXPECT_EQ(*dup->sql, "b.yaml");
    EXPECT_EQ(customSql()["a.yaml"], "select time, host, port, exp from t");
}

// "a.YAML" counts and "c.yml" does not. Subfolder groups come before .Custom, and m1 and m2 share
// one header. A list gets a header only when the group adds something to it, so srvc has no
// .Custom.
TEST_F(CustomKpis, YamlExtensionInAnyCaseAndGroupsPerSubfolder)
{
    write("a.YAML", "sql: s\nkpis:\n  - {type: host, name: a, sqlname: a}\n");
    write("c.yml", "sql: s\nkpis:\n  - {type: host, name: c, sqlname: c}\n");
    write("Memory/m1.yaml", "sql: s\nkpis:\n  - {type: host, name: m1, sqlname: m1}\n"
                            "  - {type: service, name: s1, sqlname: s1}\n");
    write("Memory/m2.yaml", "sql: s\nkpis:\n  - {type: host, name: m2, sqlname: m2}\n");
    write("b.yaml", "sql: s\nkpis:\n  - {type: host, name: b, sqlname: b}\n");
    ASSERT_EQ(scan(), "");
    EXPECT_EQ(host, (KpiList{".Memory", "cs-m1", "cs-m2", ".Custom", "cs-a", "cs-b"}));
    EXPECT_EQ(srvc, (KpiList{".Memory", "cs-s1"}));
    // a second scan adds the headers again (per scan)
    KpiList h2, s2;
    StyleTable t2;
    scanKPIsN(h2, s2, t2);
    EXPECT_EQ(h2, host);
}

// The tab error ends the whole scan: the KPI from a.yaml stays listed, while c.yaml is not
// reached, which is why host is empty.
TEST_F(CustomKpis, TabStopsTheScanEarlierFilesStay)
{
    write("a.yaml", expFile);
    write("b.yaml", "sql: s\nkpis:\n\t- name: x\n");
    write("c.yaml", "sql: s\nkpis:\n  - {type: host, name: c, sqlname: c}\n");
    EXPECT_EQ(scan(), std::string("custom: sql/b.yaml: ") + customKpiTabMessage);
    EXPECT_EQ(srvc, (KpiList{".Custom", "cs-exp"}));
    EXPECT_TRUE(host.isEmpty());
}

TEST_F(CustomKpis, BadFilesAreReportedNotFatalAndNamed)
{
    struct Case {
        const char* text;
        const char* kind;
        const char* error;
    };
    const Case cases[] = {
        {"sql: s\nkpis: [\n", "custom", ""},
        {"kpis: []\n", "custom", "missing key: sql"},
        {"sql: s\n", "custom", "missing key: kpis"},
        {"just text\n", "custom", "the file is not a YAML mapping"},
        {"sql: s\nkpis:\n  - {type: service, name: m, subtype: multiline, splitby: x, async: true, stacked: true}\n",
         "custom", "Unsupported async mode for stacked multiline KPI: cs-m"},
        {"sql: s\nvariables: 'a: 1, b'\nkpis: []\n", "vrs", "vrsException: Variables cannot have commas inside"},
    };
    // Only the start of the message is compared, so the first case, with an empty error text,
    // checks just the exception type and the file name and leaves the YAML parser's wording open.
    for (const Case& c : cases) {
        // Folder, lists and styles are emptied so that one case's leftovers cannot affect the
        // next. The relative path works because the fixture changed the current directory.
        QDir("sql").removeRecursively();
        QDir().mkpath("sql");
        write("x.yaml", c.text);
        host.clear();
        srvc.clear();
        table = StyleTable();
        const std::string err = scan();
        const std::string expected = std::string(c.kind) + ": sql/x.yaml: " + c.error;
        EXPECT_EQ(err.substr(0, expected.size()), expected) << c.text << " -> " << err;
    }
}

// Unlike a tab, a bad variables text is reported only after the other files are loaded: cs-b and
// cs-c are there although a.yaml comes first. The message about commas also appears for text
// without a colon, such as 'lim'. In c.yaml, 'c$lim' with lim = 5 becomes "c5".
TEST_F(CustomKpis, VariablesKeyWithoutTextIsIgnoredBadTextStopsOnlyItsFile)
{
    write("a.yaml", "sql: s\nvariables: 'lim'\nkpis:\n  - {type: host, name: a, sqlname: a}\n");
    write("b.yaml", "sql: s\nvariables:\nkpis:\n  - {type: host, name: b, sqlname: b}\n");
    write("c.yaml", "sql: s\nvariables: 'lim: 5'\nkpis:\n  - {type: host, name: c, sqlname: 'c$lim'}\n");
    EXPECT_EQ(scan(), "vrs: sql/a.yaml: vrsException: Variables cannot have commas inside");
    EXPECT_EQ(host, (KpiList{".Custom", "cs-b", "cs-c"}));
    EXPECT_FALSE(vrsStr().contains("b.yaml"));
    ASSERT_TRUE(styleOf(table.host, "cs-c"));
    EXPECT_EQ(styleOf(table.host, "cs-c")->sqlname(), "c5");
}

// An unknown key does not cost the KPI its style. A multiline KPI without splitby keeps its place
// in the list but has no style, so code walking the list must expect styleOf() to return null.
TEST_F(CustomKpis, UnknownKeysAndMissingSplitby)
{
    write("a.yaml", "sql: s\nkpis:\n  - {type: host, name: u, sqlname: u, colour: red}\n"
                    "  - {type: host, name: m, subtype: multiline}\n");
    ASSERT_EQ(scan(), "");
    EXPECT_EQ(host, (KpiList{".Custom", "cs-u", "cs-m"}));
    EXPECT_TRUE(styleOf(table.host, "cs-u"));
    EXPECT_FALSE(styleOf(table.host, "cs-m"));
}

TEST_F(CustomKpis, MissingFolderAddsNothing)
{
    QDir("sql").removeRecursively();
    EXPECT_EQ(scan(), "");
    EXPECT_TRUE(host.isEmpty() && srvc.isEmpty());
}

TEST_F(CustomKpis, VariablesReachStylesAndKeepUserValuesAcrossScans)
{
    write("v.yaml", "sql: select * from t where host like '$host'\n"
                    "variables: host:%, limit:10\n"
                    "variablesReplace: ['*', '%']\n"
                    "kpis:\n  - {type: host, name: v, sqlname: v, label: 'top $limit'}\n");
    // The user's value is set before the file is ever scanned. The scan must then take host from
    // the user and limit from the file's defaults, and the replacement pair turns "abc*" into
    // "abc%".
    addVars("v.yaml", QStringLiteral("host: abc*"));
    ASSERT_EQ(scan(), "");
    const Style* s = styleOf(table.host, "cs-v");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->label(), "top 10");
    EXPECT_EQ(s->sub(customSql()["v.yaml"]), "select * from t where host like 'abc%'");
    // The style made by the earlier scan shows the new value without a rescan, so labels are
    // resolved when they are asked for.
    addVars("v.yaml", QStringLiteral("host: x, limit: 3"), true);
    EXPECT_EQ(s->label(), "top 3");
    KpiList h2, s2;
    StyleTable t2;
    // Scanning again must not bring back the default of 10; the file's own text is kept apart in
    // vrsStrDef().
    scanKPIsN(h2, s2, t2);
    EXPECT_EQ(styleOf(t2.host, "cs-v")->label(), "top 3");
    EXPECT_EQ(*vrsStrDef().get("v.yaml"), "host:%, limit:10");
}

} // namespace

// The example files of the repository against hanasim.
#include "common/cfgManager.h"
#include "hanasimServer.h"
#include "kpi/dpDB.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

// Closes every message box that opens while it lives and keeps its text.
class BoxCloser {
public:
    // A modal box runs its own event loop, in which this timer still fires. Every 50 ms it looks
    // for such a box and rejects it, so a test that would otherwise wait for a click goes on and
    // can check the text afterwards.
    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts += box->text();
                box->reject();
            }
        });
        timer_.start(50);
    }
    QStringList texts;

private:
    QTimer timer_;
};

// Runs the example files of the source tree against the simulator. Installing the custom KPI scan
// is a process-wide change, so TearDown removes it again, along with the variables and statements
// it loaded.
class CustomExamples : public HanasimTest {
protected:
    void SetUp() override
    {
        HanasimTest::SetUp();
        resetVariables();
        customSql().clear();
        installCustomKpis();
        cfgSet("customKPIsFolder", std::string(TARNWICK_SOURCE_DIR "/sql"));
    }
    void TearDown() override
    {
        setCustomKpiScan(nullptr);
        resetVariables();
        customSql().clear();
        HanasimTest::TearDown();
    }
    connConfig config() const
    {
        return hanasimConfig(server->port(), HanasimServer::password());
    }
    // Finds the first host entry, or the service on port 30003 when host is false; -1 means there
    // is none, which callers check before indexing.
    static int entry(const InitHostsResult& r, bool host)
    {
        for (size_t i = 0; i < r.hosts.size(); ++i)
            if (r.hosts[i].isHost() == host && (host || r.hosts[i].port == "30003"))
                return int(i);
        return -1;
    }
    BoxCloser boxes;
    SettingsGuard settings_;
};

TEST_F(CustomExamples, ExampleFilesDraw)
{
    dpDB dp(config());
    InitHostsResult r = dp.initHosts(0);
    ASSERT_FALSE(r.error.has_value()) << r.error->toStdString();
    const int h = entry(r, true);
    ASSERT_GE(h, 0);
    const KpiList& list = r.kpis[size_t(h)];
    EXPECT_TRUE(list.contains(".Jobs") && list.contains(".Memory") && list.contains(".Custom"));

    StyleMap& styles = r.styles[size_t(h)];
    KpiList kpis{"cs-userCpu", "cs-idleCpu", "cs-servicesMemory"};
    DataMap data;
    dp.getData(r.hosts[size_t(h)], FromTo{"-4", ""}, kpis, data, styles, nullptr);
    ASSERT_TRUE(data.values("cs-userCpu"));
    EXPECT_FALSE(data.values("cs-userCpu")->empty());
    const MultilineData* ml = data.multiline("cs-servicesMemory");
    ASSERT_TRUE(ml) << boxes.texts.join("\n").toStdString();
    // Two named series and the sum of the rest.
    ASSERT_EQ(ml->size(), 3u);
    EXPECT_EQ(ml->back().name, "Others");

    KpiList gantt{"cs-jobs"};
    DataMap gdata;
    dp.getData(r.hosts[size_t(h)], FromTo{"-24", ""}, gantt, gdata, styles, nullptr);
    const GanttData* g = gdata.gantt("cs-jobs");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->size(), 3u);
    // At least one bar must leave lane 0. Gradients have to lie between 0 and 1, and $duration
    // must have been replaced in the description.
    int maxLane = 0;
    for (const auto& [entity, bars] : *g)
        for (const GanttBar& b : bars) {
            maxLane = std::max(maxLane, b.lane);
            ASSERT_TRUE(b.title && b.gradient);
            EXPECT_GE(*b.gradient, 0.0);
            EXPECT_LE(*b.gradient, 1.0);
            EXPECT_FALSE(b.desc.contains("$duration"));
        }
    EXPECT_GT(maxLane, 0);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
}

// The styles come from a single initHosts() call; the variable change has to show in them and in
// the next statement without reading the hosts again.
TEST_F(CustomExamples, VariableChangeTakesEffectAtNextRequest)
{
    dpDB dp(config());
    InitHostsResult r = dp.initHosts(0);
    const int s = entry(r, false);
    ASSERT_GE(s, 0);
    StyleMap& styles = r.styles[size_t(s)];
    ASSERT_TRUE(styleOf(styles, "cs-serviceValue"));
    EXPECT_EQ(styleOf(styles, "cs-serviceValue")->label(), "Service memory_used");
    KpiList kpis{"cs-serviceValue"};
    DataMap data;
    dp.getData(r.hosts[size_t(s)], FromTo{"-2", ""}, kpis, data, styles, nullptr);
    ASSERT_TRUE(data.values("cs-serviceValue"));
    EXPECT_FALSE(data.values("cs-serviceValue")->empty());

    addVars("top_memory_vars.yaml", QStringLiteral("column: cpu, minport: 40000"), true);
    EXPECT_EQ(styleOf(styles, "cs-serviceValue")->label(), "Service cpu");
    DataMap none;
    dp.getData(r.hosts[size_t(s)], FromTo{"-2", ""}, kpis, none, styles, nullptr);
    EXPECT_TRUE(dp.lastStatements.back().sql.find("port >= 40000") != std::string::npos);
    // The service was chosen by port 30003, so "port >= 40000" matches no row. A missing array and
    // an empty one are both accepted as no data.
    const KpiArray* v = none.values("cs-serviceValue");
    EXPECT_TRUE(!v || v->empty());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
}

} // namespace
