// The chart tab inside the main window: the tables on the chart's shared lists,
// the chart's indicator in the status bar and the signal wiring, on the dummy
// provider.
#include "appfixture.h"

#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "chart/indicator.h"
#include "chart/kpiCell.h"
#include "chart/kpiTable.h"
#include "app/hslWindow.h"
#include "kpi/dpDBCustom.h"
#include "kpi/dpDummy.h"

#include <QDir>

#include <QSignalSpy>
#include <QStatusBar>

namespace {
class ChartTabTest : public AppFolder {};
} // namespace

TEST_F(ChartTabTest, TablesIndicatorAndWiringOnTheDummyProvider)
{
    cfgSet("saveLayout", false);
    cfgSet("dev", true);
    hslWindow w;
    auto* chart = qobject_cast<chartArea*>(w.chartArea);
    auto* hosts = qobject_cast<hostsTable*>(w.hostTable);
    auto* kpis = qobject_cast<kpiTable*>(w.kpisTable);
    ASSERT_TRUE(chart && hosts && kpis);
    EXPECT_EQ(&hosts->hosts, &chart->lists.hosts) << "one host list, not a copy";
    EXPECT_EQ(&kpis->nkpis, &chart->lists.nkpis);

    auto* ind = qobject_cast<indicator*>(chart->indicator);
    ASSERT_TRUE(ind);
    EXPECT_EQ(ind->status, "disconnected");
    EXPECT_EQ(ind->parentWidget(), w.statusbar) << "the chart's indicator sits in the status bar";

    chart->initDP(chart->appendDP(new dpDummy));
    chart->reloadChart();
    EXPECT_EQ(ind->status, "idle");
    ASSERT_EQ(hosts->rowCount(), 3);
    hosts->setCurrentCell(1, 0);
    ASSERT_TRUE(kpis->host);
    EXPECT_EQ(*kpis->host, 1);

    // Ticking goes through the controller and comes back as a refill.
    const int mem = kpis->rowOf("indexserverMemUsed");
    qobject_cast<myCheckBox*>(kpis->cellWidget(mem, kpiTable::cCheck))->setChecked(true);
    EXPECT_TRUE(chart->lists.nkpis[1].contains("indexserverMemUsed"));
    EXPECT_EQ(kpis->rowOf("indexserverMemUsed"), 0);
    EXPECT_FALSE(kpis->item(0, kpiTable::cMax)->text().isEmpty());

    // Manual scale through the table reaches the chart and comes back blue.
    kpis->item(0, kpiTable::cScale)->setText("20-80");
    EXPECT_TRUE(chart->lists.nscales[1].get("indexserverMemUsed")->manual);
    EXPECT_EQ(kpis->item(0, kpiTable::cScale)->foreground().color(), QColor(0, 0, 255));

    // A click on the indicator brings the chart tab to the front.
    w.tabs->addTab(new QWidget, "sql");
    w.tabs->setCurrentIndex(1);
    emit ind->iClicked();
    EXPECT_EQ(w.tabs->currentIndex(), 0);
}

TEST_F(ChartTabTest, DummyProviderReportsCustomKpiErrorsInABoxNamingTheFile)
{
    cfgSet("saveLayout", false);
    cfgSet("dev", true);
    QDir().mkpath("sql");
    dir.write("sql/bad.yaml", "sql: s\nkpis:\n\t- x\n");
    hslWindow w;
    BoxAnswerer boxes({QMessageBox::Ok});
    w.menuDummy();
    ASSERT_EQ(boxes.titles.size(), 1u);
    EXPECT_EQ(boxes.titles[0], "Custom KPIs Error");
    EXPECT_EQ(boxes.texts[0], "There were errors during custom KPIs load. Load of the custom KPIs STOPPED because of "
                              "that.\n\nsql/bad.yaml: " +
                                  std::string(customKpiTabMessage));
    EXPECT_EQ(w.chartArea->lists.size(), 3);
}
