// Memory of chart data loaded through the database provider from a demo SQLite
// file (the real path: dpDB, the SQLite driver): 20 KPIs of one host over a day
// of one-second samples (86,400 points), loaded once and then reloaded 20 times.
//
// Counters: raw_MB (the time array and the KPI arrays: 8 bytes a value),
// growth_MB (resident memory after the first load less before it), growth_ratio
// (growth_MB / raw_MB), reload_drift_MB (the largest resident memory after any
// reload less that after the first load), points.
#include "common/settings.h"
#include "demodata.h"
#include "kpi/dpDB.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

const char* const kDemoPath = "/tmp/tarnwick-bench-demo-1s.sqlite";
constexpr int kKpis = 20;
constexpr int kReloads = 20;

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void writeDemo()
{
    if (std::filesystem::exists(kDemoPath))
        return;
    demodata::Options opt;
    opt.hours = 24;
    opt.step = 1;
    const std::string part = std::string(kDemoPath) + ".part";
    std::filesystem::remove(part);
    demodata::writeFile(part, opt);
    std::filesystem::rename(part, kDemoPath);
}

void BM_LoadDemoKpis(benchmark::State& state)
{
    connConfig cfg;
    cfg.dbi = "SLT";
    cfg.host = kDemoPath;
    dpDB dp(cfg);
    InitHostsResult r = dp.initHosts(0);
    size_t h = 0;
    KpiList kpis;
    for (; h < r.hosts.size(); ++h) {
        kpis.clear();
        for (const QString& k : r.kpis[h])
            if (!k.startsWith('.') && kpis.size() < kKpis)
                kpis << k;
        if (kpis.size() == kKpis && r.hosts[h].from && r.hosts[h].to)
            break;
    }
    if (h == r.hosts.size()) {
        state.SkipWithError("no host with 20 KPIs in the demo file");
        return;
    }
    const HostEntry& host = r.hosts[h];
    const FromTo range{host.from->toString("yyyy-MM-dd HH:mm:ss"), host.to->toString("yyyy-MM-dd HH:mm:ss")};
    double growth = 0, drift = 0, raw = 0;
    size_t points = 0;
    for (auto _ : state) {
        DataMap data;
        const double before = residentMB();
        KpiList list = kpis;
        dp.getData(host, range, list, data, r.styles[h], nullptr);
        const double first = residentMB();
        double most = first;
        for (int i = 0; i < kReloads; ++i) {
            KpiList again = kpis;
            dp.getData(host, range, again, data, r.styles[h], nullptr);
            most = std::max(most, residentMB());
        }
        points = data.time("time") ? data.time("time")->size() : 0;
        raw = double(points) * 8.0 * (kpis.size() + 1) / 1048576.0;
        growth = first - before;
        drift = most - first;
    }
    state.counters["points"] = double(points);
    state.counters["raw_MB"] = raw;
    state.counters["growth_MB"] = growth;
    state.counters["growth_ratio"] = raw > 0 ? growth / raw : 0;
    state.counters["reload_drift_MB"] = drift;
    dp.close();
}
// One iteration: the figures are those of a fresh process.
BENCHMARK(BM_LoadDemoKpis)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path().toStdString());
    writeDemo();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
