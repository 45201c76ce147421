#pragma once
// The hosts table below the chart: every host entry of the chart (hosts and
// services of all data providers). Choosing a row shows its KPIs in the KPI
// table; the context menu adjusts time zones or opens a console on the row's
// data provider. It reads the chart's host list in place.
#include "kpi/kpiData.h"

#include <QTableWidget>
#include <vector>

class hostsTable : public QTableWidget {
    Q_OBJECT
public:
    explicit hostsTable(std::vector<HostEntry>& hosts, QWidget* parent = nullptr);

    std::vector<HostEntry>& hosts;

    // Provider index of a row, -1 when the row holds no host.
    int providerOf(int row) const;

public slots:
    void hostsUpdated();

signals:
    void hostChanged(int row);
    void adjustTimeZones(int dpidx);
    void openSecondaryConsole(int dpidx);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
