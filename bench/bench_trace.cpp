// Trace import: both passes over a memory-mapped nameserver history trace of
// 1 GB (20 KPI columns, a host and 10 services) written by the trace writer,
// against `wc -l` over the same file in the same run.
//
// The file is TARNWICK_TRACE_FILE when set (kept), else it is written into /tmp
// (TARNWICK_TRACE_MB megabytes, default 1024) and removed at the end.
// Counters of BM_traceImport: bytes_per_second, vs_wc_l (parse speed / wc -l
// speed, target >= 0.33), arrays_MB (the final arrays), peak_over_arrays_MB (peak
// resident size minus the resident size before the first parse minus the arrays).
#include "kpi/dpTrace.h"
#include "tracewriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct TraceFile {
    std::string path;
    bool owned = false;
    TraceFile()
    {
        if (const char* p = std::getenv("TARNWICK_TRACE_FILE")) {
            path = p;
            if (std::filesystem::exists(path))
                return;
        } else {
            path = "/tmp/tarnwick-bench-trace-" + std::to_string(getpid()) + ".trc";
            owned = true;
        }
        tracewriter::Options opt;
        const char* mb = std::getenv("TARNWICK_TRACE_MB");
        opt.maxBytes = uint64_t(mb ? std::atoll(mb) : 1024) << 20;
        opt.services = 10;
        std::fprintf(stderr, "writing %s ...\n", path.c_str());
        tracewriter::writeFile(path, opt);
    }
    ~TraceFile()
    {
        if (owned)
            std::filesystem::remove(path);
    }
    uint64_t size() const { return std::filesystem::file_size(path); }
};

TraceFile& traceFile()
{
    static TraceFile f;
    return f;
}

double g_wcBytesPerSecond = 0;

long residentKB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void BM_wcL(benchmark::State& state)
{
    const TraceFile& f = traceFile();
    const std::string cmd = "wc -l < '" + f.path + "' > /dev/null";
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("wc -l failed");
        const auto t1 = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.size()));
    g_wcBytesPerSecond = double(state.iterations()) * double(f.size()) / seconds;
}

void BM_traceImport(benchmark::State& state)
{
    const TraceFile& f = traceFile();
    const long before = residentKB();
    double seconds = 0, arrays = 0;
    size_t entries = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        dpTrace dp(QStringList{QString::fromStdString(f.path)}, std::nullopt);
        dp.parse();
        const auto t1 = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        arrays = double(dp.data().arrayBytes());
        entries = dp.data().entries.size();
        state.PauseTiming(); // freeing the arrays is not part of the parse
        dp.close();
        state.ResumeTiming();
    }
    const double bytesPerSecond = double(state.iterations()) * double(f.size()) / seconds;
    state.SetBytesProcessed(int64_t(state.iterations() * f.size()));
    state.counters["file_MB"] = double(f.size()) / (1 << 20);
    state.counters["entries"] = double(entries);
    state.counters["arrays_MB"] = arrays / (1 << 20);
    state.counters["peak_over_arrays_MB"] = (double(peakKB() - before) * 1024 - arrays) / (1 << 20);
    if (g_wcBytesPerSecond > 0)
        state.counters["vs_wc_l"] = bytesPerSecond / g_wcBytesPerSecond;
}

BENCHMARK(BM_wcL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_traceImport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    traceFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
