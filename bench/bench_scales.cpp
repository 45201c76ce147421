// Scan of the loaded data for scales: 20 KPIs x 1,000,000 points on one host,
// reported in nanoseconds per point (counter "ns_per_point").
#include "chart/scales.h"
#include "kpi/kpiDescriptions.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Measures how fast renewMaxValues scans a large in-memory data set for one host. The fixture
// fills the parallel lists of HostLists, where index 0 stands for that host throughout, and is
// built once outside the timed loop. Each iteration then rescans the same data over the same time
// window.
constexpr int kKpis = 20;
constexpr int kPoints = 1000000;

struct ScanFixture {
    HostLists lists;
    ScanFixture()
    {
        HostEntry h;
        h.host = "bench";
        h.port = "30040";
        lists.hosts.push_back(h);
        lists.allocate(1);
        StyleMap styles;
        KpiList names;
        TimeArray time(kPoints);
        for (int i = 0; i < kPoints; ++i)
            time[i] = 1.7e9 + 10.0 * i;
        lists.ndata[0].set("time", std::move(time));
        for (int k = 0; k < kKpis; ++k) {
            const QString name = QStringLiteral("kpi%1").arg(k);
            KpiDefinition d{{"name", name},
                            {"type", "service"},
                            {"group", k % 2 ? "15" : "0"},
                            {"sUnit", "Byte"},
                            {"dUnit", "MB"},
                            {"style", "solid"}};
            styles.set(name, createStyle(d));
            names << name;
            KpiArray v(kPoints);
            for (int i = 0; i < kPoints; ++i)
                v[i] = static_cast<int64_t>(1000000 + 500000 * std::sin(i / (100.0 + k)));
            lists.ndata[0].set(name, std::move(v));
        }
        lists.hostKPIsList.push_back(names);
        lists.hostKPIsStyles.push_back(styles);
    }
};

void BM_RenewMaxValues(benchmark::State& state)
{
    // Static because the library may call this function several times while it looks for an
    // iteration count, and 20 million values are costly to rebuild.
    static ScanFixture f;
    // a window that covers most of the data: the scan walks every point
    const double from = 1.7e9 + 10.0 * (kPoints / 10);
    const double to = 1.7e9 + 10.0 * (kPoints - 10);
    for (auto _ : state) {
        renewMaxValues(f.lists, from, to);
        benchmark::DoNotOptimize(f.lists.nscales[0].at("kpi0").max);
    }
    const double points = double(kKpis) * kPoints;
    state.counters["ns_per_point"] =
        benchmark::Counter(points * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(points) * state.iterations());
}
BENCHMARK(BM_RenewMaxValues)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
