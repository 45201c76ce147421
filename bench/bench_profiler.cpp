// Cost of a timed function: the same small function plain and marked with
// PROFILE_FUNCTION, with the dummy (the mark must cost nothing measurable) and
// with the timing profiler; and the start-up calibration in both modes.
#include "common/profiler.h"

#include <benchmark/benchmark.h>

namespace {

__attribute__((noinline)) long work(const long* v, int n)
{
    long s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i] * (i | 1);
    return s;
}

__attribute__((noinline)) long timedWork(const long* v, int n)
{
    PROFILE_FUNCTION("bench.timedWork");
    long s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i] * (i | 1);
    return s;
}

long g_values[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

void BM_Plain(benchmark::State& state)
{
    profiler::setMode(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(work(g_values, 16));
    profiler::setMode(false);
}

void BM_Timed(benchmark::State& state)
{
    profiler::setMode(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(timedWork(g_values, 16));
    profiler::setMode(false);
    profiler::clear();
}

void BM_Calibrate(benchmark::State& state)
{
    profiler::setMode(state.range(0) != 0);
    for (auto _ : state)
        profiler::calibrate(1000000);
    profiler::setMode(false);
    profiler::clear();
}

} // namespace

// Argument: 0 = dummy, 1 = timing profiler.
BENCHMARK(BM_Plain)->Arg(0)->Arg(1);
BENCHMARK(BM_Timed)->Arg(0)->Arg(1);
BENCHMARK(BM_Calibrate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
