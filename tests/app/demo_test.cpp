// The first run as scripts/run.sh sets it up: demo settings and layout beside the
// program, the demo SQLite file with its jobs table, the example custom KPIs.
#include "appfixture.h"

#include "app/connect.h"
#include "app/hslWindow.h"
#include "chart/chartArea.h"
#include "demodata.h"
#include "kpi/hostLists.h"

#include <QFile>
#include <QStatusBar>
#include <QTabWidget>

namespace {

class DemoRun : public AppFolder {
protected:
    DemoRun()
    {
        demodata::Options opt;
        opt.hours = 6;
        demodata::writeFile(dir.file("demo.sqlite"), opt);
        // the shipped demo files, pointed at this test's folder
        std::string config = readFile(TARNWICK_SOURCE_DIR "/resources/demo/config.yaml");
        replaceAll(config, "../build/src/app/demo.sqlite", dir.file("demo.sqlite"));
        replaceAll(config, "customKPIsFolder: ../sql", "customKPIsFolder: " TARNWICK_SOURCE_DIR "/sql");
        dir.write("config.yaml", config);
        dir.write("layout.yaml", readFile(TARNWICK_SOURCE_DIR "/resources/demo/layout.yaml"));
        EXPECT_TRUE(loadConfig(false));
        // the dialog opens prefilled from the settings; Enter accepts it as it is
        setConnectDialog([](connConfig& input, QWidget*) { return std::make_pair(input, true); });
    }
    ~DemoRun() override { setConnectDialog({}); }

    static void replaceAll(std::string& text, const std::string& what, const std::string& with)
    {
        const size_t p = text.find(what);
        ASSERT_NE(p, std::string::npos) << what;
        text.replace(p, what.size(), with);
    }
};

} // namespace

TEST_F(DemoRun, OneConnectDrawsCpuMemoryAndJobsOfBothHosts)
{
    hslWindow w;
    EXPECT_EQ(w.statusbar->currentMessage(), hslWindow::connectHintText);
    // another message replaces the hint for a while; when it is cleared the hint is back
    w.statusMessage("working...");
    w.statusbar->clearMessage();
    EXPECT_EQ(w.statusbar->currentMessage(), hslWindow::connectHintText);

    BoxAnswerer boxes({QMessageBox::Ok, QMessageBox::Ok});
    w.processConnection(false);
    EXPECT_TRUE(boxes.titles.empty()) << (boxes.texts.empty() ? "" : boxes.texts[0]);

    EXPECT_EQ(w.tabs->tabText(0), "demo.sqlite");
    EXPECT_TRUE(w.windowTitle().startsWith("Tarnwick Charts [demo.sqlite - ")) << w.windowTitle().toStdString();

    const HostLists& l = w.chartArea->lists;
    int hostsDrawn = 0;
    for (int i = 0; i < l.size(); ++i) {
        if (!l.hosts[size_t(i)].port.isEmpty())
            continue;
        SCOPED_TRACE(l.hosts[size_t(i)].host.toStdString());
        EXPECT_EQ(l.nkpis[size_t(i)], (KpiList{"cpu", "memory_used", "cs-jobs"}));
        const DataMap& data = l.ndata[size_t(i)];
        ASSERT_NE(data.values("cpu"), nullptr);
        EXPECT_FALSE(data.values("cpu")->empty());
        ASSERT_NE(data.values("memory_used"), nullptr);
        ASSERT_NE(data.gantt("cs-jobs"), nullptr);
        EXPECT_EQ(data.gantt("cs-jobs")->size(), 3u); // three job kinds per host
        ++hostsDrawn;
    }
    EXPECT_EQ(hostsDrawn, 2);

    // connected: a cleared status bar stays empty
    w.statusbar->clearMessage();
    EXPECT_TRUE(w.statusbar->currentMessage().isEmpty());
}
