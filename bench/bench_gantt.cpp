// Gantt data: lane assignment and gradient scaling for 100,000 bars over 1,000
// entities (100 bars per entity, overlapping so that several lanes are in use).
#include "kpi/gantt.h"

#include <benchmark/benchmark.h>

namespace {

// Builds the same bars on each call from a fixed seed, grouped by entity and in order of start.
// The division drops a remainder: 10 bars for 3 entities give 9 rows.
std::vector<GanttRow> makeRows(int bars, int entities)
{
    std::vector<GanttRow> rows;
    rows.reserve(size_t(bars));
    const int64_t base = QDateTime(QDate(2026, 1, 5), QTime(0, 0)).toMSecsSinceEpoch();
    unsigned seed = 1;
    const int perEntity = bars / entities;
    for (int e = 0; e < entities; ++e) {
        const QString entity = QStringLiteral("THREAD_%1").arg(e);
        for (int i = 0; i < perEntity; ++i) {
            // Unsigned arithmetic wraps around by definition. The values below use shifted bits,
            // as the lowest bits of such a generator repeat quickly.
            seed = seed * 1103515245u + 12345u;
            GanttRow r;
            r.entity = entity;
            r.start = base + int64_t(i) * 60000;
            // Bars start 60 s apart and last 30 to 329 s, so the longest one still runs when the
            // next five start.
            r.stop = r.start + int64_t(30 + int((seed >> 16) % 300)) * 1000;
            r.details = QStringLiteral("statement $duration");
            r.gradient = double((seed >> 8) % 10000);
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

void BM_GanttRows(benchmark::State& state)
{
    const std::vector<GanttRow> rows = makeRows(100000, 1000);
    for (auto _ : state) {
        // The two registrations below differ only in this last flag, on the same rows.
        GanttData d = ganttFromGanttRows(rows, 0, state.range(0) != 0);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rows.size()));
}
BENCHMARK(BM_GanttRows)->Arg(0)->ArgName("old")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GanttRows)->Arg(1)->ArgName("old")->Unit(benchmark::kMillisecond);

// Lanes and gradients alone, on bars already grouped by entity.
void BM_LanesAndGradients(benchmark::State& state)
{
    const GanttData base = ganttFromGanttRows(makeRows(100000, 1000), 0);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh copy, made off the clock, gives each iteration the same lanes and gradients to
        // start from.
        GanttData d = base;
        // The gradients are set anew from the lanes already assigned in base: lane 3 gives 30.0.
        for (auto& [e, bars] : d)
            for (GanttBar& b : bars)
                b.gradient = b.lane * 10.0;
        state.ResumeTiming();
        // Lanes are assigned per entity, while the gradients are scaled over the whole map.
        for (auto& [e, bars] : d)
            assignLanes(bars);
        scaleGradients(d, 0, 100);
        benchmark::DoNotOptimize(d);
    }
    // Must match the number of bars passed to makeRows above.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_LanesAndGradients)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
