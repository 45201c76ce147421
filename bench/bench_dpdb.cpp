// The database provider against hanasim: from connecting to loaded data of 10
// service KPIs over 24 hours of 10-second samples, and a reload of 50 KPIs
// (10 on each of 5 services) over the same range.
#include "benchHanasim.h"
#include "common/settings.h"
#include "kpi/dpDB.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Points to the server object on main's stack; main sets it before the benchmarks run, and
// config() must not be called earlier.
BenchHanasim* hanasim = nullptr;

connConfig config()
{
    return hanasim->config();
}

// The first n KPI names (no group headers) of a list.
KpiList firstKpis(const KpiList& list, int n)
{
    // Keeps the order of the list; a list with fewer than n names gives all it has.
    KpiList out;
    for (const QString& k : list)
        if (!k.startsWith('.') && out.size() < n)
            out << k;
    return out;
}

void BM_ConnectAndLoad10(benchmark::State& state)
{
    size_t points = 0;
    for (auto _ : state) {
        // Connecting, reading the hosts, loading and closing are all timed, and data starts empty
        // in each iteration.
        dpDB dp(config());
        InitHostsResult r = dp.initHosts(0);
        DataMap data;
        for (size_t i = 0; i < r.hosts.size(); ++i) {
            // Only the first entry that is not a host is loaded. hosts, kpis and styles share the
            // index i.
            if (r.hosts[i].isHost())
                continue;
            KpiList kpis = firstKpis(r.kpis[i], 10);
            dp.getData(r.hosts[i], FromTo{"-24", ""}, kpis, data, r.styles[i], nullptr);
            break;
        }
        // time() gives a null pointer when there is no such column; the counter then shows 0.
        points = data.time("time") ? data.time("time")->size() : 0;
        dp.close();
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_ConnectAndLoad10)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reload50(benchmark::State& state)
{
    dpDB dp(config());
    InitHostsResult r = dp.initHosts(0);
    std::vector<size_t> services;
    for (size_t i = 0; i < r.hosts.size() && services.size() < 5; ++i)
        if (!r.hosts[i].isHost())
            services.push_back(i);
    // One map per entry of r.hosts, so the indices in services fit. The maps outlive the loop: the
    // first iteration fills empty ones, the later ones load into maps already filled.
    std::vector<DataMap> data(r.hosts.size());
    size_t values = 0;
    for (auto _ : state) {
        values = 0;
        for (size_t i : services) {
            KpiList kpis = firstKpis(r.kpis[i], 10);
            dp.getData(r.hosts[i], FromTo{"-24", ""}, kpis, data[i], r.styles[i], nullptr);
            // Samples times KPIs: 8,640 samples of 10 KPIs add 86,400.
            values += data[i].time("time") ? data[i].time("time")->size() * size_t(kpis.size()) : 0;
        }
    }
    state.counters["values"] = double(values);
    dp.close();
}
BENCHMARK(BM_Reload50)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path().toStdString());
    // Declared after dir and so destroyed before it: the server is stopped before the folder with
    // its database file is removed.
    BenchHanasim sim;
    hanasim = &sim;
    if (!sim.start(dir.filePath("sim.db"), {"--static"}))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
