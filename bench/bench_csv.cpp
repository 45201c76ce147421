// CSV parsing throughput and type alignment of fetched rows.
//
// BM_parseCSV reads a 100 MB file of 10 columns (integers, time stamps, texts,
// some quoted with delimiters and doubled quotes) that is generated once into
// /tmp; BM_alignTypes aligns 1,000,000 rows of 10 columns as the SQLite driver
// fetches them (integers, floating values, texts, time stamp texts, one column that
// turns from integers to text half way).
#include "common/csv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// The path stays the same between runs, so csvText finds the file of an earlier run and calls
// generateCsv only when it is missing or shorter than kCsvBytes.
const char* const kCsvPath = "/tmp/tarnwick-bench-csv-100mb.csv";
const size_t kCsvBytes = 100u * 1024 * 1024;

void generateCsv(const std::string& path)
{
    // The fixed seed lets the same build generate the same file again. The rnd() calls below are
    // arguments of one snprintf call, so the compiler chooses their order.
    std::mt19937_64 rnd(42);
    // The rows go to a .part file that is renamed at the end, so an interrupted run leaves nothing
    // under the final path that csvText could take for a complete file.
    std::ofstream f(path + ".part", std::ios::binary);
    f << "id;host;port;time;cpu;memory_used;statement;state;duration;comment\n";
    static const char* const states[] = {"RUNNING", "IDLE", "WAITING", "BLOCKED"};
    char buf[512];
    size_t written = 0;
    // The loop ends with the first row that reaches kCsvBytes. The header is not counted in
    // written, so the finished file always passes the size check in csvText.
    for (int64_t row = 1; written < kCsvBytes; ++row) {
        // Second of the day: row 90061 gives t = 3661 and day 1 + 1, thus 2024-05-02 01:01:01. The
        // day stays within 1 to 28.
        const int64_t t = row % 86400;
        // Every seventh row has a quoted statement that parses to: select a; b from "T". Every
        // fifth row has a line break inside its quoted comment, so the file has more lines than
        // rows.
        const int n = std::snprintf(
            buf, sizeof buf, "%lld;hana%02d;3%04d;2024-05-%02d %02lld:%02lld:%02lld.%03d;%d;%lld;%s;%s;%lld;%s\n",
            static_cast<long long>(row), static_cast<int>(rnd() % 16), static_cast<int>(rnd() % 100),
            static_cast<int>(1 + row / 86400 % 28), static_cast<long long>(t / 3600),
            static_cast<long long>(t / 60 % 60), static_cast<long long>(t % 60), static_cast<int>(rnd() % 1000),
            static_cast<int>(rnd() % 100), static_cast<long long>(rnd() % 1000000000000ll),
            row % 7 ? "select * from m_load_history_service" : "\"select a; b from \"\"T\"\"\"",
            states[rnd() % 4], static_cast<long long>(rnd() % 100000),
            row % 5 ? "ok" : "\"two\nlines\"");
        f.write(buf, n);
        written += static_cast<size_t>(n);
    }
    f.close();
    std::filesystem::rename(path + ".part", path);
}

const std::string& csvText()
{
    // Read once, on the first call; the lambda runs before the timed loop, so neither generating
    // nor reading the file is measured.
    static const std::string text = [] {
        std::error_code ec;
        // The size is asked only for an existing file. With ec, a failing file_size does not throw
        // but returns the largest value, which counts as long enough.
        if (!std::filesystem::exists(kCsvPath) || std::filesystem::file_size(kCsvPath, ec) < kCsvBytes)
            generateCsv(kCsvPath);
        std::ifstream f(kCsvPath, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    return text;
}

void BM_parseCSV(benchmark::State& state)
{
    const std::string& text = csvText();
    size_t rows = 0;
    for (auto _ : state) {
        // The parsed data lives for one iteration, so freeing it is part of the measured time.
        csvData d = parseCSV(text, ';');
        rows = d.rows.size();
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["MB"] = static_cast<double>(text.size()) / 1048576.0;
}
// Elapsed time, as the user waits for it.
BENCHMARK(BM_parseCSV)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::vector<csvRow> fetchedRows(size_t n)
{
    std::vector<csvRow> rows(n);
    char ts[40];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(ts, sizeof ts, "2024-05-01 %02zu:%02zu:%02zu.%06zu", i / 3600 % 24, i / 60 % 60, i % 60,
                      i % 1000000);
        csvRow& r = rows[i];
        r.reserve(10);
        r.emplace_back(static_cast<int64_t>(i));
        r.emplace_back(std::string(ts));
        r.emplace_back(std::string("hana01"));
        r.emplace_back(static_cast<int64_t>(30003));
        r.emplace_back(static_cast<double>(i) * 0.5);
        r.emplace_back(static_cast<int64_t>(i * 1024));
        r.emplace_back(i % 3 ? std::string("idle") : std::string("running"));
        // With n = 1,000,000 the rows 0 to 499,999 hold integers here and row 500,000 is the first
        // with a text. The next column is an empty value in every tenth row.
        r.emplace_back(i < n / 2 ? csvValue(static_cast<int64_t>(i)) : csvValue(std::string("n/a")));
        r.emplace_back(i % 10 ? csvValue(static_cast<int64_t>(i % 100)) : csvValue());
        r.emplace_back(std::string(ts));
    }
    return rows;
}

void BM_alignTypes(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<csvRow> source = fetchedRows(n);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration works on its own copy, so nothing a run changes in the rows reaches the
        // next one. The copying is not timed.
        std::vector<csvRow> rows = source;
        state.ResumeTiming();
        auto types = alignTypes(rows);
        benchmark::DoNotOptimize(types);
        state.PauseTiming();
        // Freed while the clock is stopped; otherwise the destructor of rows would run after
        // ResumeTiming and add a million rows of clean-up to the result.
        rows.clear();
        rows.shrink_to_fit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
// The rows are checked by two threads: elapsed time.
BENCHMARK(BM_alignTypes)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
