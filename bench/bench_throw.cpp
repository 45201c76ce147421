// Cost of a C++ throw and catch in the program, where every throw records its call
// stack for the crash handler, next to the cost of that recording alone.
#include "app/callStack.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

[[gnu::noinline]] int deep(int depth)
{
    if (depth == 0)
        throw std::runtime_error("bench");
    return deep(depth - 1) + 1;
}

[[gnu::noinline]] void recordOnly(int depth, benchmark::State& state)
{
    if (depth == 0) {
        benchmark::DoNotOptimize(captureStack(0));
        return;
    }
    recordOnly(depth - 1, state);
    benchmark::ClobberMemory();
}

void BM_ThrowCatch(benchmark::State& state)
{
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(deep(int(state.range(0))));
        } catch (const std::exception& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
    // the recorder is linked in and saw the throws
    if (lastThrowStack().empty())
        state.SkipWithError("throw sites are not recorded");
}
BENCHMARK(BM_ThrowCatch)->Arg(1)->Arg(10)->Arg(40);

void BM_StackCaptureOnly(benchmark::State& state)
{
    for (auto _ : state)
        recordOnly(int(state.range(0)), state);
}
BENCHMARK(BM_StackCaptureOnly)->Arg(1)->Arg(10)->Arg(40);

} // namespace

BENCHMARK_MAIN();
