// The SQL console against hanasim, on a table of 1,000,000 rows x 11 columns (a
// time stamp and ten bigints): from F8 on
//   select top <n> * from x11
// to the filled result grid, for 100,000 and 1,000,000 rows, and where that time
// goes:
// - fetch: the same statement through the console driver on a connection of its
//   own, split into our client's CPU time on the fetching thread (decode) and the
//   wait for the server, with hanasim's own CPU time (from /proc) beside it;
// - split: turning the editor text into the statement (planExecution);
// - grid: filling a result grid with the fetched rows;
// - hand-over: what is left of the F8 total (worker thread, queued completion,
//   result plan, logging).
// The breakdown is printed after the benchmarks, with the peak memory each path
// adds as a multiple of the rows' raw size (8 bytes a value): F8, the driver's raw
// fetch, and "Fetch all" from the grid's more-rows bar after a first 1,000 rows.
//
// Starts the hanasim of this build tree (or $HANASIM) on a free port.
#include "benchHanasim.h"
#include "common/settings.h"
#include "consoles/QResultSet.h"
#include "consoles/resultFetch.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"
#include "consoles/sqlSplitter.h"
#include "db/dbi.h"
#include "hdb/connection.h"
#include "hdb/cursor.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int64_t tableRows = 1000000, tableColumns = 11;

QString statement(int64_t rows)
{
    return QStringLiteral("select top %1 * from x11").arg(rows);
}

BenchHanasim* hanasim = nullptr;

connConfig config()
{
    return hanasim->config();
}

double wallNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// User plus system CPU seconds of hanasim (resolution: one clock tick).
double serverCpu()
{
    std::ifstream f("/proc/" + std::to_string(hanasim->process.processId()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    const size_t close = all.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The table, made once.
bool tableMade()
{
    static const bool made = [] {
        try {
            dbDriverPtr drv = dbi("HDB").dbinterface;
            dbConnectionPtr conn = drv->console_connection(config());
            drv->execute_query_desc(conn,
                                    "create table x11 (t timestamp, a bigint, b bigint, c bigint, d bigint, e bigint, "
                                    "f bigint, g bigint, h bigint, i bigint, j bigint)",
                                    {}, std::nullopt);
            drv->execute_query_desc(
                conn,
                "insert into x11 with recursive k(n) as (select 1 union all select n + 1 from k where n < " +
                    std::to_string(tableRows) +
                    ") select add_seconds('2024-01-01 00:00:00', n), n, n * 2, n * 3, n * 4, n * 5, n * 6, n * 7, "
                    "n * 8, n * 9, n * 10 from k",
                {}, std::nullopt);
            drv->commit(conn);
            drv->close_connection(conn);
            return true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "table x11: %s\n", e.what());
            return false;
        }
    }();
    return made;
}

// Kilobytes of a field of /proc/self/status (VmRSS, VmHWM).
long statusKb(const char* field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Starts a peak-memory measure: the peak is set back to the current RSS.
long startPeak()
{
    malloc_trim(0); // what earlier runs freed goes back to the system
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKb("VmRSS");
}

// Peak memory growth since startPeak, as a multiple of the raw size of rows.
double peakRatio(long startKb, int64_t rows)
{
    const double raw = double(rows) * tableColumns * 8;
    return raw > 0 ? double(statusKb("VmHWM") - startKb) * 1024 / raw : 0;
}

// Means per run, in seconds, for the breakdown; one entry per row count.
struct figures {
    double f8 = 0, f8Server = 0;
    double fetch = 0, fetchClient = 0, fetchServer = 0;
    double split = 0;
    double grid = 0;
    double f8Memory = 0, fetchMemory = 0;
    double hdbFetch = 0; // our client alone, decoding page after page
    double storeFetch = 0; // the console's fetch: the driver into the row store
    int64_t rows = 0;
};
std::map<int64_t, figures> measured;
double fetchAllSeconds = 0, fetchAllMemory = 0;

// As a user presses the key: press and release to the editor.
void pressF8(QWidget* editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
}

// A shown console and the loop that a processed statement quits.
struct benchConsole {
    sqlConsole console{nullptr, config(), QStringLiteral("bench")};
    QEventLoop loop;
    benchConsole()
    {
        console.noBackup = true;
        console.resize(1200, 800);
        console.show();
        QObject::connect(console.runner.get(), &sqlRunner::statementProcessed, &loop, &QEventLoop::quit);
    }
};

std::map<int64_t, rowStore> fetchedRows; // by the rows asked for
dbDescription fetchedCols;

void BM_F8ToFilledGrid(benchmark::State& state)
{
    if (!tableMade()) {
        state.SkipWithError("no table");
        return;
    }
    const QString statement = ::statement(state.range(0));
    benchConsole b;
    sqlConsole& c = b.console;
    QEventLoop& loop = b.loop;
    double wall = 0, server = 0, memory = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.clearResults();
        QApplication::processEvents();
        const long base = startPeak();
        c.cons->setPlainText(statement);
        QTextCursor cur = c.cons->textCursor();
        cur.setPosition(statement.size());
        c.cons->setTextCursor(cur);
        QApplication::processEvents();
        state.ResumeTiming();
        const double s0 = serverCpu(), t0 = wallNow();
        pressF8(c.cons->edit());
        loop.exec();
        QApplication::processEvents(); // the grid's layout and paint
        wall += wallNow() - t0;
        server += serverCpu() - s0;
        rows = c.results.empty() ? 0 : c.results[0]->model()->rowCount();
        memory = std::max(memory, peakRatio(base, rows));
    }
    const double n = double(state.iterations());
    figures& m = measured[state.range(0)];
    m.f8 = wall / n;
    m.f8Server = server / n;
    m.rows = rows;
    m.f8Memory = memory;
    state.counters["rows"] = double(rows);
    state.counters["peak_vs_raw"] = memory;
    c.close(false);
}
BENCHMARK(BM_F8ToFilledGrid)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A console connection of the driver to the filled table (none, with the error
// set on the benchmark, when the table is not there).
struct driverSession {
    dbDriverPtr drv = dbi("HDB").dbinterface;
    dbConnectionPtr conn;
    const std::string sql; // select top <the benchmark's argument> * from x11
    explicit driverSession(benchmark::State& state) : sql(statement(state.range(0)).toStdString())
    {
        if (tableMade())
            conn = drv->console_connection(config());
        else
            state.SkipWithError("no table");
    }
};

void BM_ClientFetch(benchmark::State& state)
{
    driverSession d(state);
    if (!d.conn)
        return;
    const dbDriverPtr& drv = d.drv;
    const dbConnectionPtr& conn = d.conn;
    double wall = 0, client = 0, server = 0, memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fetchedRows.erase(state.range(0));
        const long base = startPeak();
        state.ResumeTiming();
        const double s0 = serverCpu(), c0 = threadCpu(), t0 = wallNow();
        dbQueryResult r = drv->execute_query_desc(conn, d.sql, {}, state.range(0));
        wall += wallNow() - t0;
        client += threadCpu() - c0;
        server += serverCpu() - s0;
        state.PauseTiming();
        memory = std::max(memory, peakRatio(base, r.results && !r.results->empty() ? int64_t(r.results->front().size()) : 0));
        if (r.cursor)
            for (dbResultSetId id : r.cursor->resultSetIds())
                drv->close_result(conn, id);
        if (r.results && !r.results->empty())
            fetchedRows[state.range(0)] = rowStore(std::move(r.results->front()));
        if (!r.descriptions.empty())
            fetchedCols = r.descriptions.front();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    figures& m = measured[state.range(0)];
    m.fetch = wall / n;
    m.fetchClient = client / n;
    m.fetchServer = server / n;
    m.fetchMemory = memory;
    state.counters["rows"] = double(fetchedRows[state.range(0)].size());
    state.counters["peak_vs_raw"] = memory;
    drv->close_connection(conn);
}
BENCHMARK(BM_ClientFetch)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the console's worker does: the driver fetching into the row store.
void BM_StoreFetch(benchmark::State& state)
{
    driverSession d(state);
    if (!d.conn)
        return;
    const dbDriverPtr& drv = d.drv;
    const dbConnectionPtr& conn = d.conn;
    double wall = 0;
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<rowStore> stores;
        const double t0 = wallNow();
        dbQueryResult r = drv->execute_query_stored(conn, d.sql, state.range(0), stores);
        wall += wallNow() - t0;
        rows = stores.empty() ? 0 : stores.front().size();
        state.PauseTiming();
        drv->drop_statement(conn, r.statementId);
        state.ResumeTiming();
    }
    measured[state.range(0)].storeFetch = wall / double(state.iterations());
    state.counters["rows"] = double(rows);
    drv->close_connection(conn);
}
BENCHMARK(BM_StoreFetch)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: our HANA client alone on the same rows, each page decoded into values
// and dropped (no driver, no console).
void BM_HdbFetch(benchmark::State& state)
{
    if (!tableMade()) {
        state.SkipWithError("no table");
        return;
    }
    hdb::ConnectParams p;
    p.port = hanasim->port;
    p.user = "BENCH";
    p.password = "Bench-1";
    p.dataFormatVersion = 4; // as the console's connection
    hdb::Connection conn(p);
    std::vector<hdb::Value> flat;
    double wall = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        const double t0 = wallNow();
        auto cur = conn.cursor();
        cur->execute(statement(state.range(0)).toStdString());
        hdb::ResultSet& rs = cur->resultSet(0);
        rows = 0;
        for (size_t got = 1; got > 0; rows += int64_t(got)) {
            flat.clear();
            got = rs.fetch(flat, 4096);
        }
        wall += wallNow() - t0;
    }
    measured[state.range(0)].hdbFetch = wall / double(state.iterations());
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_HdbFetch)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Splitter(benchmark::State& state)
{
    const QString statement = ::statement(tableRows);
    const int end = statement.size();
    const double t0 = wallNow();
    for (auto _ : state)
        benchmark::DoNotOptimize(planExecution(execMode::normal, statement, end, end, end));
    for (auto& [rows, m] : measured)
        m.split = (wallNow() - t0) / double(state.iterations());
}
BENCHMARK(BM_Splitter)->Unit(benchmark::kMicrosecond);

void BM_GridFill(benchmark::State& state)
{
    dbDriverPtr drv = dbi("HDB").dbinterface;
    QResultSet grid(drv, nullptr, statement(state.range(0)));
    grid.resize(1200, 600);
    grid.show();
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rowStore rows = fetchedRows[state.range(0)];
        dbDescription cols = fetchedCols;
        grid.clear();
        QApplication::processEvents();
        state.ResumeTiming();
        const double t0 = wallNow();
        grid.populate(std::move(rows), std::move(cols));
        QApplication::processEvents();
        wall += wallNow() - t0;
    }
    measured[state.range(0)].grid = wall / double(state.iterations());
}
BENCHMARK(BM_GridFill)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// "Fetch all" from the more-rows bar, after F8 on all rows stopped at the first
// 1,000 (resultSize).
void BM_FetchAll(benchmark::State& state)
{
    if (!tableMade()) {
        state.SkipWithError("no table");
        return;
    }
    fetchedRows.clear();
    benchConsole b;
    sqlConsole& c = b.console;
    QEventLoop& loop = b.loop;
    const QString all = QStringLiteral("select * from x11");
    double wall = 0, memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.clearResults();
        c.cons->setPlainText(all);
        QTextCursor cur = c.cons->textCursor();
        cur.setPosition(all.size());
        c.cons->setTextCursor(cur);
        QApplication::processEvents();
        pressF8(c.cons->edit());
        loop.exec();
        QApplication::processEvents();
        QPushButton* button = nullptr;
        for (QPushButton* b : c.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Fetch all"))
                button = b;
        if (!button || c.results.empty()) {
            state.SkipWithError("no Fetch all");
            return;
        }
        const long base = startPeak();
        state.ResumeTiming();
        const double t0 = wallNow();
        button->click();
        QEventLoop done;
        QObject::connect(button->parentWidget(), &QObject::destroyed, &done, &QEventLoop::quit);
        const QMetaObject::Connection ended = QObject::connect(
            static_cast<resultMoreBar*>(button->parentWidget()), &resultMoreBar::ended, &done, &QEventLoop::quit);
        done.exec();
        QObject::disconnect(ended);
        QApplication::processEvents();
        wall += wallNow() - t0;
        memory = std::max(memory, peakRatio(base, c.results[0]->model()->totalRows()));
        state.counters["rows"] = double(c.results[0]->model()->totalRows());
    }
    fetchAllSeconds = wall / double(state.iterations());
    fetchAllMemory = memory;
    state.counters["peak_vs_raw"] = memory;
    c.close(false);
}
BENCHMARK(BM_FetchAll)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void printBreakdown()
{
    for (const auto& [asked, m] : measured) {
        if (m.f8 <= 0)
            continue;
        const double handOver = m.f8 - m.storeFetch - m.split - m.grid;
        auto line = [&](const char* what, double s) {
            std::printf("  %-44s %9.1f ms  %5.1f %%\n", what, s * 1000, 100 * s / m.f8);
        };
        std::printf("\nF8 to filled grid, %lld rows (means of the runs above):\n", (long long)m.rows);
        line("total", m.f8);
        line("fetch through the driver into result sets (wall)", m.fetch);
        line("  of it our client on the fetching thread (CPU)", m.fetchClient);
        line("  of it waiting for hanasim", m.fetch - m.fetchClient);
        line("  hanasim CPU during the fetch", m.fetchServer);
        line("fetch through the driver into the row store", m.storeFetch);
        line("our client's fetch alone (values dropped)", m.hdbFetch);
        line("splitter", m.split);
        line("grid fill (populate, layout)", m.grid);
        line("worker hand-over and the rest (total - store fetch, splitter, grid)", handOver);
        line("hanasim CPU during F8", m.f8Server);
        if (m.fetch > 0 && m.hdbFetch > 0)
            std::printf("  F8 / driver fetch: %.2f; F8 / our client's fetch alone: %.2f\n"
                        "  peak memory growth vs the rows' raw size: F8 %.2f, driver fetch %.2f\n",
                        m.f8 / m.fetch, m.f8 / m.hdbFetch, m.f8Memory, m.fetchMemory);
    }
    if (fetchAllSeconds > 0)
        std::printf("\nFetch all of %lld rows: %.1f ms, peak memory growth %.2f x the rows' raw size\n",
                    (long long)tableRows, fetchAllSeconds * 1000, fetchAllMemory);
}

} // namespace

int main(int argc, char** argv)
{
    return runHanasimBenchmarks(argc, argv, hanasim, printBreakdown);
}
