// File -> "&Dummy": the dummy data provider beside any providers already present.
#include "connect.h"
#include "hslWindow.h"

#include "chart/chartArea.h"
#include "common/settings.h"
#include "kpi/dpDummy.h"

void hslWindow::menuDummy()
{
    const int idx = chartArea->appendDP(new dpDummy);
    std::optional<std::map<QString, QStringList>> kpis;
    if (cfgTrue("saveKPIs", true))
        kpis = savedKpis(layout.get());
    chartArea->initDP(idx, kpis);
    chartArea->reloadChart();
}
