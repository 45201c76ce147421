// Start-up truncation of a 1 GB tarnwick.log: time and peak memory.
//
// The 1 GB log is generated once in a temporary folder; every iteration hard-links
// it as tarnwick.log (the truncation writes a new file and renames it over the
// link, so the generated file stays intact) and runs turboClean with the default
// limits. Peak memory is the growth of the process's resident high-water mark
// during the truncation, measured after resetting it where the kernel allows.
#include "common/log.h"
#include "common/settings.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
long long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + std::string(key).size());
    return -1;
}

bool resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return bool(f.flush());
}

class BigLog {
public:
    explicit BigLog(long long size)
    {
        dir_ = fs::temp_directory_path() / ("tarnwick-bench-log-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        source_ = (dir_ / "source.log").string();
        std::ofstream out(source_, std::ios::binary);
        std::string block;
        long long written = 0;
        for (int i = 0; written < size; ++i) {
            std::string line = "2024-01-01 00:00:00 [HDB] statement " + std::to_string(i) +
                               " executed in 12 ms, äöü € " + std::string(size_t(i % 150), 'x') + "\n";
            if (written + (long long)line.size() > size)
                line = std::string(size_t(size - written - 1), 'z') + "\n";
            block += line;
            written += (long long)line.size();
            if (block.size() > (1 << 20)) {
                out << block;
                block.clear();
            }
        }
        out << block;
    }
    ~BigLog()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }
    const std::string& source() const { return source_; }

private:
    fs::path dir_;
    std::string source_;
};

void BM_TruncateOneGigabyteLog(benchmark::State& state)
{
    static BigLog big(1LL << 30);
    const fs::path old = fs::current_path();
    fs::current_path(big.dir());
    cfgReplace({});
    long long peakGrowthKb = 0, keptBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove("tarnwick.log");
        if (::link(big.source().c_str(), "tarnwick.log") != 0) {
            state.SkipWithError("cannot link the generated log");
            break;
        }
        const bool reset = resetPeak();
        const long long before = reset ? statusKb("VmRSS:") : statusKb("VmHWM:");
        state.ResumeTiming();

        turboClean();

        state.PauseTiming();
        peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - before);
        keptBytes = (long long)fs::file_size("tarnwick.log");
        state.ResumeTiming();
    }
    std::remove("tarnwick.log");
    fs::current_path(old);
    state.counters["log_bytes"] = double(1LL << 30);
    state.counters["kept_bytes"] = double(keptBytes);
    state.counters["peak_rss_growth_kb"] = double(peakGrowthKb);
}
BENCHMARK(BM_TruncateOneGigabyteLog)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
