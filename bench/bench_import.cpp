// Import of 100,000 rows x 10 columns into hanasim and into SQLite: one batch
// call (many rows per EXECUTE, one prepared statement) against one execution
// per row, both inside one transaction committed at the end, as the CSV import
// does it.
#include "benchHanasim.h"
#include "common/settings.h"
#include "db/dbi_hana.h"
#include "db/dbi_sqlite.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Measures the same insert of the same generated rows through two database drivers, either as one
// batch or row by row. main creates the simulator and the temporary folder and publishes them
// through these two pointers, which must be set before the benchmarks run. Both benchmarks hand
// their driver to runImport, which recreates the table with the clock paused and then times
// connecting, inserting, committing and closing.
BenchHanasim* hanasim = nullptr;
QTemporaryDir* tmp = nullptr;
constexpr int kRows = 100000;

const std::vector<dbParams>& rows()
{
    // Built on the first call and shared by all runs. The ten values follow the column order of
    // kCreate. Row 3725 gets the time 01:02:05, and the hour wraps to 0 again from row 86400.
    // Memory values reach about 10^11, hence the bigint column.
    static std::vector<dbParams> r = [] {
        std::vector<dbParams> out;
        out.reserve(kRows);
        for (int64_t i = 0; i < kRows; ++i)
            out.push_back({dbValue(i), dbValue(std::string("host") + std::to_string(i % 8)), dbValue(int64_t(30000 + i % 40)),
                           dbValue(dbTimestamp{2024, 2, 15, int(i / 3600 % 24), int(i / 60 % 60), int(i % 60), 0}),
                           dbValue(int64_t(i * 7 % 100)), dbValue(int64_t(i * 1048576)),
                           dbValue(std::string("select * from t where id = ") + std::to_string(i)),
                           dbValue(std::string(i % 3 ? "RUNNING" : "IDLE")), dbValue(int64_t(i % 5000)),
                           dbValue(std::string("comment; with \"quotes\""))});
        return out;
    }();
    return r;
}

const char* kCreate = "create table imp (id bigint, host varchar(20), port int, time timestamp, cpu int, "
                      "memory_used bigint, statement varchar(100), state varchar(10), duration int, comment varchar(40))";
const char* kInsert = "insert into imp values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

void prepareTable(dbDriver& drv, const connConfig& conf)
{
    // Uses a connection of its own and commits before closing it, so the timed connection starts
    // with an empty, committed table.
    auto c = drv.create_connection(conf);
    try {
        drv.execute_query_desc(c, "drop table imp", {}, 0);
    } catch (const dbException&) {
    }
    drv.execute_query_desc(c, kCreate, {}, 0);
    drv.execute_query_desc(c, "commit", {}, 0);
    drv.close_connection(c);
}

void runImport(benchmark::State& state, dbDriver& drv, const connConfig& conf, bool batched)
{
    const auto& data = rows();
    for (auto _ : state) {
        state.PauseTiming();
        prepareTable(drv, conf);
        state.ResumeTiming();
        auto c = drv.create_connection(conf);
        if (batched) {
            drv.execute_batch(c, kInsert, data);
        } else {
            // The parameter 0 makes the condition 1 = 0, so this query returns no row and is run
            // only for its effect on the transaction. Its cost counts towards the single-row time.
            if (drv.name == "HDB") // one transaction for the single rows too
                drv.execute_batch(c, "select 1 from dummy where 1 = ?", {{dbValue(int64_t(0))}});
            for (const dbParams& row : data)
                drv.execute_query_desc(c, kInsert, row, 0, true);
        }
        drv.execute_query_desc(c, "commit", {}, 0);
        drv.close_connection(c);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(data.size()));
}

void BM_importHanasim(benchmark::State& state)
{
    hdbi drv;
    runImport(state, drv, hanasim->config(), state.range(0) == 1);
}
BENCHMARK(BM_importHanasim)->Arg(1)->Arg(0)->ArgName("batched")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_importSqlite(benchmark::State& state)
{
    sqliteDriver drv;
    drv.name = "SLT";
    connConfig conf;
    conf.dbi = "SLT";
    conf.host = tmp->filePath("import.db").toStdString();
    runImport(state, drv, conf, state.range(0) == 1);
}
BENCHMARK(BM_importSqlite)->Arg(1)->Arg(0)->ArgName("batched")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the simulator and therefore destroyed after it, so the folder holding sim.db
    // outlives the simulator object.
    QTemporaryDir dir;
    tmp = &dir;
    setProgramFolder(dir.path().toStdString());
    BenchHanasim sim;
    hanasim = &sim;
    // A failed start ends the program with status 1 before any benchmark can use the pointer.
    if (!sim.start(dir.filePath("sim.db")))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
