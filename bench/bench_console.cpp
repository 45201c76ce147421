// The SQL console against hanasim: from F8 on
//   select top 100000 * from m_load_history_service
// to the filled result grid, and where that time goes:
// - fetch: the same statement through the console driver on a connection of its
//   own, split into our client's CPU time on the fetching thread (decode) and the
//   wait for the server, with hanasim's own CPU time (from /proc) beside it;
// - split: turning the editor text into the statement (planExecution);
// - grid: filling a result grid with the fetched rows;
// - hand-over: what is left of the F8 total (worker thread, queued completion,
//   result plan, logging).
// The breakdown is printed after the benchmarks.
//
// Starts the hanasim of this build tree (or $HANASIM) on a free port.
#include "benchHanasim.h"
#include "common/settings.h"
#include "consoles/QResultSet.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"
#include "consoles/sqlSplitter.h"
#include "db/dbi.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

const QString statement = QStringLiteral("select top 100000 * from m_load_history_service");
constexpr int64_t topRows = 100000;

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

// Means per run, in seconds, for the breakdown.
struct figures {
    double f8 = 0, f8Server = 0;
    double fetch = 0, fetchClient = 0, fetchServer = 0;
    double split = 0;
    double grid = 0;
    int64_t rows = 0;
} measured;

// As a user presses the key: press and release to the editor.
void pressF8(QWidget* editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F8, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
}

dbResultSet fetchedRows;
dbDescription fetchedCols;

void BM_F8ToFilledGrid(benchmark::State& state)
{
    sqlConsole c(nullptr, config(), QStringLiteral("bench"));
    c.noBackup = true;
    c.resize(1200, 800);
    c.show();
    QEventLoop loop;
    QObject::connect(c.runner.get(), &sqlRunner::statementProcessed, &loop, &QEventLoop::quit);
    double wall = 0, server = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
    }
    const double n = double(state.iterations());
    measured.f8 = wall / n;
    measured.f8Server = server / n;
    measured.rows = rows;
    state.counters["rows"] = double(rows);
    c.close(false);
}
BENCHMARK(BM_F8ToFilledGrid)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ClientFetch(benchmark::State& state)
{
    dbDriverPtr drv = dbi("HDB").dbinterface;
    dbConnectionPtr conn = drv->console_connection(config());
    const std::string sql = statement.toStdString();
    double wall = 0, client = 0, server = 0;
    for (auto _ : state) {
        const double s0 = serverCpu(), c0 = threadCpu(), t0 = wallNow();
        dbQueryResult r = drv->execute_query_desc(conn, sql, {}, topRows);
        wall += wallNow() - t0;
        client += threadCpu() - c0;
        server += serverCpu() - s0;
        state.PauseTiming();
        if (r.cursor)
            for (dbResultSetId id : r.cursor->resultSetIds())
                drv->close_result(conn, id);
        if (r.results && !r.results->empty())
            fetchedRows = std::move(r.results->front());
        if (!r.descriptions.empty())
            fetchedCols = r.descriptions.front();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    measured.fetch = wall / n;
    measured.fetchClient = client / n;
    measured.fetchServer = server / n;
    state.counters["rows"] = double(fetchedRows.size());
    drv->close_connection(conn);
}
BENCHMARK(BM_ClientFetch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Splitter(benchmark::State& state)
{
    const int end = statement.size();
    const double t0 = wallNow();
    for (auto _ : state)
        benchmark::DoNotOptimize(planExecution(execMode::normal, statement, end, end, end));
    measured.split = (wallNow() - t0) / double(state.iterations());
}
BENCHMARK(BM_Splitter)->Unit(benchmark::kMicrosecond);

void BM_GridFill(benchmark::State& state)
{
    dbDriverPtr drv = dbi("HDB").dbinterface;
    QResultSet grid(drv, nullptr, statement);
    grid.resize(1200, 600);
    grid.show();
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dbResultSet rows = fetchedRows;
        dbDescription cols = fetchedCols;
        grid.clear();
        QApplication::processEvents();
        state.ResumeTiming();
        const double t0 = wallNow();
        grid.populate(std::move(rows), std::move(cols));
        QApplication::processEvents();
        wall += wallNow() - t0;
    }
    measured.grid = wall / double(state.iterations());
}
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void printBreakdown()
{
    const figures& m = measured;
    if (m.f8 <= 0)
        return;
    const double handOver = m.f8 - m.fetch - m.split - m.grid;
    auto line = [&](const char* what, double s) {
        std::printf("  %-44s %9.1f ms  %5.1f %%\n", what, s * 1000, 100 * s / m.f8);
    };
    std::printf("\nF8 to filled grid, %lld rows (means of the runs above):\n", (long long)m.rows);
    line("total", m.f8);
    line("fetch through the driver (wall)", m.fetch);
    line("  of it our client on the fetching thread (CPU)", m.fetchClient);
    line("  of it waiting for hanasim", m.fetch - m.fetchClient);
    line("  hanasim CPU during the fetch", m.fetchServer);
    line("splitter", m.split);
    line("grid fill (populate, layout)", m.grid);
    line("worker hand-over and the rest (total - above)", handOver);
    line("hanasim CPU during F8", m.f8Server);
}

} // namespace

int main(int argc, char** argv)
{
    return runHanasimBenchmarks(argc, argv, hanasim, printBreakdown);
}
