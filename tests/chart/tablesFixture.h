/*
 * Builds the widgets of the chart tab, connects their signals and resets the global settings and
 * colours around each test. Toggles and scale changes travel from the KPI table to the chart area,
 * whose kpiToggled and scalesUpdated signals then refresh the table. There is no data until a test
 * calls attachDummy.
 */
#pragma once
// The chart tab as the main window wires it: controller, hosts table and KPI
// table on one set of shared lists, fed by the dummy provider.
#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "chart/kpiTable.h"

#include "common/settings.h"
#include "kpi/dpDummy.h"
#include "kpi/kpiDescriptions.h"

#include <gtest/gtest.h>
#include <memory>

class chartTabFixture : public ::testing::Test {
protected:
    // Declared before the widgets, which are built on it, so it's destroyed after them.
    HostLists lists;
    std::unique_ptr<chartArea> area;
    std::unique_ptr<hostsTable> hosts;
    std::unique_ptr<kpiTable> kpis;
    double now = 1712752200; // 2024-04-10 12:30 UTC

    void SetUp() override
    {
        cfgReplace({});
        cfgSet("noAccessWarning", true);
        customColors().clear();
        area = std::make_unique<chartArea>(lists);
        // Reads now at each call, so a test can move the time by changing the member.
        area->clock = [this] { return now; };
        // A message box would wait for a click and stall the test.
        area->messageBox = [](const QString&, const QString&) {};
        area->resize(1000, 400);
        hosts = std::make_unique<hostsTable>(lists.hosts);
        kpis = std::make_unique<kpiTable>(lists);
        QObject::connect(kpis.get(), &kpiTable::checkboxToggle, area.get(), &chartArea::checkboxToggle);
        QObject::connect(kpis.get(), &kpiTable::setScale, area.get(), &chartArea::setScale);
        QObject::connect(kpis.get(), &kpiTable::refreshRequest, area.get(), &chartArea::repaintRequest);
        QObject::connect(hosts.get(), &hostsTable::hostChanged, kpis.get(), &kpiTable::refill);
        QObject::connect(area.get(), &chartArea::hostsUpdated, hosts.get(), &hostsTable::hostsUpdated);
        QObject::connect(area.get(), &chartArea::kpiToggled, kpis.get(), &kpiTable::refill);
        QObject::connect(area.get(), &chartArea::scalesUpdated, kpis.get(), &kpiTable::updateScales);
    }
    void TearDown() override
    {
        customColors().clear();
        lists.manual_scales.clear();
        cfgReplace({});
    }

    // The provider gets the fixture's clock before initDP runs, so chart and data agree on the
    // time.
    void attachDummy()
    {
        auto* dp = new dpDummy;
        dp->now = [this] { return int64_t(now); };
        area->initDP(area->appendDP(dp));
    }

    // A cell without an item reads as an empty string.
    QString cell(int row, int column) const
    {
        auto* item = kpis->item(row, column);
        return item ? item->text() : QString();
    }
};
