#pragma once
// The dummy data provider: one host "dummy1" with two services and generated
// series, for offline work and demonstrations. No database, no options.
#include "kpi/dataProvider.h"

#include <random>

class dpDummy : public dataProvider {
    Q_OBJECT
public:
    explicit dpDummy(QObject* parent = nullptr);

    InitHostsResult initHosts(int dpi) override;
    void getData(const HostEntry& host, const FromTo& fromto, KpiList& kpis, DataMap& data, StyleMap& styles,
                 QWidget* window) override;
    void close() override {}

    // Now minus 18 hours, rounded down to a whole hour (seconds since the epoch).
    static int64_t baseTime(int64_t now);

    // The fixed sample bars of the Gantt KPI cs-exp_st for a host entry.
    static GanttData sampleBars(const HostEntry& host, int64_t base);

    // Clock used for "now"; replaceable for tests.
    std::function<int64_t()> now;

private:
    std::mt19937 rng_;
};
