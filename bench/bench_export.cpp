// Result export and sorting:
// - sorting the developer's test result (200,000 rows) by an integer, a decimal
//   and a text column through the grid's model, against QSortFilterProxyModel
//   sorting the same model by its cell texts, in the same run (target: under 150 ms);
// - exporting 1,000,000 rows x 11 columns (a time stamp and 10 bigints) from
//   hanasim to CSV, reading the rows from the server in steps while writing, against
//   our client's raw fetch of all rows in the same run: vs_raw_fetch is the export's
//   speed as a share of the fetch's (target: at least 0.5). The export holds one step
//   of rows at a time.
#include "benchHanasim.h"

#include "common/settings.h"
#include "consoles/resultExport.h"
#include "consoles/resultFetch.h"
#include "consoles/resultModel.h"
#include "db/dbi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kSortRows = 200000;
constexpr int64_t kExportRows = 1000000;
// Serves both as the step given to the export's query and as the row count of each later fetch.
// The export loop takes a batch smaller than this as the last one, so the two uses must keep the
// same value.
constexpr int64_t kStep = 20000;

// Built on the first call and kept until the process ends, so both sort benchmarks work on the
// same rows. With blocks of 1000, rows 0-999 are reversed, 1000-1999 stay, 2000-2999 are reversed,
// and so on.
resultModel& sortModel()
{
    static resultModel* m = [] {
        auto* model = new resultModel(nullptr, nullptr);
        dbResultSet rows;
        dbDescription cols;
        generateTestResult(kSortRows, rows, cols);
        // the server's order is not the sorted one: reverse every other block
        for (size_t i = 0; i + 1000 <= rows.size(); i += 2000)
            std::reverse(rows.begin() + long(i), rows.begin() + long(i + 1000));
        model->reset(std::move(rows), std::move(cols));
        return model;
    }();
    return *m;
}

void BM_SortModel(benchmark::State& state)
{
    resultModel& m = sortModel();
    const int col = int(state.range(0));
    for (auto _ : state) {
        m.sortBy(col, true);
        m.sortBy(col, false);
        benchmark::DoNotOptimize(m.sourceRow(0));
    }
    // The model is shared, so the sort is taken off again before another benchmark uses it.
    m.sortBy(-1, std::nullopt);
    state.SetLabel(m.header(col).toStdString() + ", ascending + descending");
    // Each iteration sorts twice, hence the factor 2. Rate plus invert turns sorts per second into
    // seconds per sort: 10 iterations in 2 s are 20 sorts, 0.1 s each.
    state.counters["seconds_per_sort"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SortProxyPeer(benchmark::State& state)
{
    resultModel& m = sortModel();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&m);
    const int col = int(state.range(0));
    for (auto _ : state) {
        // Changing the direction on every call matters: the proxy may return at once when asked
        // for the column and order it already has.
        proxy.sort(col, Qt::DescendingOrder);
        proxy.sort(col, Qt::AscendingOrder);
        benchmark::DoNotOptimize(proxy.mapToSource(proxy.index(0, 0)).row());
    }
    proxy.sort(-1);
    state.SetLabel("QSortFilterProxyModel on " + m.header(col).toStdString());
    state.counters["seconds_per_sort"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One server, connection and filled table for both the fetch and the export. If the server does
// not start, the constructor returns early with the connection unset, so callers check ok before
// they touch it.
struct exportServer {
    QTemporaryDir dir; // goes after the server has stopped
    BenchHanasim sim;
    dbDriverPtr dbi;
    dbConnectionPtr conn;
    bool ok = false;
    // Wall time of the latest raw fetch, left here for the export benchmark to compare with; 0
    // means none has run.
    double rawSeconds = 0;

    exportServer()
    {
        if (!sim.start(dir.filePath("bench.sqlite")))
            return;
        // The leading :: is needed because the member of the same name hides the global function
        // here.
        dbi = ::dbi("HDB").dbinterface;
        conn = dbi->console_connection(sim.config());
        dbi->execute_query_desc(conn,
                                "create table x11 (t timestamp, a bigint, b bigint, c bigint, d bigint, e bigint, "
                                "f bigint, g bigint, h bigint, i bigint, j bigint)",
                                {}, std::nullopt);
        // The recursion counts n from 1 up to kExportRows: the last row to pass the test is n =
        // 999,999, which adds 1,000,000. Row n = 3 holds 3, 6, 9 up to 30.
        dbi->execute_query_desc(conn,
                                "insert into x11 with recursive k(n) as (select 1 union all select n + 1 from k where n < " +
                                    std::to_string(kExportRows) +
                                    ") select '2024-01-01 00:00:00', n, n * 2, n * 3, n * 4, n * 5, n * 6, n * 7, "
                                    "n * 8, n * 9, n * 10 from k",
                                {}, std::nullopt);
        ok = true;
    }
    // The table is filled on the first call, which both benchmarks make before their timed loop. A
    // failed start is not tried again.
    static exportServer& get()
    {
        static exportServer s;
        return s;
    }
};

void BM_RawFetch(benchmark::State& state)
{
    exportServer& s = exportServer::get();
    if (!s.ok) {
        state.SkipWithError("hanasim did not start");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Without a step size the call brings all rows, so the timer covers the whole fetch.
        dbQueryResult r = s.dbi->execute_query_desc(s.conn, "select * from x11", {}, std::nullopt);
        benchmark::DoNotOptimize(r.results->front().size());
        s.rawSeconds = double(t.nsecsElapsed()) / 1e9;
        s.dbi->drop_statement(s.conn, r.statementId);
    }
    state.counters["rows_per_second"] =
        benchmark::Counter(double(kExportRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportCsvFromServer(benchmark::State& state)
{
    exportServer& s = exportServer::get();
    if (!s.ok) {
        state.SkipWithError("hanasim did not start");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        dbQueryResult r = s.dbi->execute_query_desc(s.conn, "select * from x11", {}, kStep);
        exportColumns cols;
        for (size_t c = 0; c < r.descriptions.front().size(); ++c) {
            cols.names.push_back(r.descriptions.front()[c].name);
            cols.kinds.push_back(c ? colKind::integer : colKind::timestamp);
            cols.source.push_back(int(c));
        }
        auto ex = resultExporter::create(s.dir.filePath("x11.csv").toStdString(), exportOptions{}, cols);
        // The first batch is moved out of r, but r has to outlive the loop because its cursor
        // supplies the remaining batches.
        rowStore rows(std::move(r.results->front()));
        int64_t total = 0;
        // With full batches, 1,000,000 rows take 50 rounds of 20,000; the last one is still full,
        // so one more fetch comes back empty and ends the loop.
        while (!rows.empty()) {
            for (size_t i = 0; i < rows.size(); ++i)
                ex->writeRow(rows.row(i));
            total += int64_t(rows.size());
            if (int64_t(rows.size()) < kStep)
                break;
            rows = fetchCursorRows(*r.cursor, 0, kStep);
        }
        // Finishing comes before the clock is read, so its cost counts as part of the export.
        ex->finish();
        seconds = double(t.nsecsElapsed()) / 1e9;
        if (total != kExportRows)
            state.SkipWithError("not all rows were exported");
        s.dbi->drop_statement(s.conn, r.statementId);
    }
    state.counters["rows_per_second"] =
        benchmark::Counter(double(kExportRows) * double(state.iterations()), benchmark::Counter::kIsRate);
    // Both times are wall times of the last iteration: a fetch of 2 s against an export of 4 s
    // gives 0.5. The counter is left out when the raw fetch was filtered out of the run.
    if (s.rawSeconds > 0 && seconds > 0)
        state.counters["vs_raw_fetch"] = s.rawSeconds / seconds;
}

} // namespace

// The argument is the index of the column to sort.
BENCHMARK(BM_SortModel)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortProxyPeer)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
// Benchmarks run in the order they are registered, so the raw fetch must stay ahead of the export,
// which needs its time.
BENCHMARK(BM_RawFetch)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvFromServer)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, since that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
