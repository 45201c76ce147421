// Fetch throughput of the hdb client: 1,000,000 rows of (timestamp, 10 bigint
// columns) from hanasim, reported as rows_per_second.
//
// Uses the server named by HANASIM_PORT / HANASIM_USER / HANASIM_PASSWORD and
// the filled table HANASIM_BENCH_TABLE when they are set (bench/fetch_compare.sh
// runs the npm client against the same server); otherwise starts the hanasim of
// this build tree (or HANASIM_PATH) on a free port and fills the table itself.
#include "hdb/cursor.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Times complete reads of a million-row table through the client, from execute to the empty fetch
// that ends the result. The first benchmark run obtains the shared Server, which either points at
// a running server or forks one, learns its port from a pipe and fills the table. Each run then
// opens its own connection with the message size and data format under test. The size limits are
// global to the client, so they are set before connecting and put back afterwards.
constexpr int64_t kRows = 1000000;

// Owns the child process and its temporary directory. With an outside server pid stays -1 and dir
// stays empty, so the destructor leaves both alone.
struct Server {
    hdb::ConnectParams params;
    std::string table = "bench_fetch";
    pid_t pid = -1;
    std::string dir;

    ~Server()
    {
        // The guard matters because kill(-1) would signal every process the user may signal.
        // Waiting for the child before removing the directory ensures it no longer has its
        // database open there.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    void start()
    {
        std::string path;
        if (const char* p = std::getenv("HANASIM_PATH")) path = p;
        else path = (std::filesystem::canonical("/proc/self/exe").parent_path() / "../tools/hanasim/hanasim").string();
        char tmpl[] = "/tmp/bench-hdb-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        params.user = "BENCH";
        params.password = "bench-" + std::to_string(getpid());
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::string db = dir + "/bench.sqlite";
        // Built before the fork and kept in a local, since putenv stores the pointer itself rather
        // than a copy. The environment also keeps the password off the command line.
        std::string pwEnv = "HANASIM_PASSWORD=" + params.password;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            putenv(pwEnv.data());
            // Port 0 lets the system pick a free port, so the real number must be read back from
            // the child's output.
            execl(path.c_str(), path.c_str(), "--port", "0", "--user", "BENCH", "--db", db.c_str(), (char*)nullptr);
            _exit(127);
        }
        // The parent must drop its write end, otherwise read would never report end of file when
        // the child exits early, for example with 127 after a failed exec.
        close(out[1]);
        std::string text;
        // Collects output up to the first newline, since one read may return only part of the
        // line. A timeout of 120 seconds, an error or end of file leaves the loop, and the search
        // below then decides whether the start succeeded.
        while (text.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 120000) <= 0) break;
            char buf[128];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        close(out[0]);
        auto at = text.find("listening on 127.0.0.1:");
        if (at == std::string::npos) throw std::runtime_error("hanasim did not start (" + path + "): " + text);
        // 23 is the length of the searched text, so atoi starts at the first digit of the port and
        // stops at the line end.
        params.port = std::atoi(text.c_str() + at + 23);
    }

    void fill()
    {
        hdb::Connection c(params);
        auto cur = c.cursor();
        // The drop fails when the table does not exist yet, which is fine here.
        try {
            cur->execute("drop table " + table);
        } catch (const hdb::DatabaseError&) {
        }
        std::string cols, vals;
        for (int k = 1; k <= 10; ++k) {
            cols += ", c" + std::to_string(k) + " bigint";
            // Column k holds i * k + k - 1, so row 3 has c1 = 3 and c2 = 7, with a timestamp 30
            // seconds after the start of 2024.
            vals += ", i * " + std::to_string(k) + " + " + std::to_string(k - 1);
        }
        cur->execute("create column table " + table + " (ts timestamp" + cols + ")");
        cur->execute("insert into " + table + " with recursive s(i) as (select 1 union all select i + 1 from s where i < " +
                     std::to_string(kRows) + ") select add_seconds('2024-01-01 00:00:00', i * 10)" + vals + " from s");
    }
};

Server& server()
{
    // Runs once, on first use, and the static lives until the process exits, which is when a
    // forked server is stopped. If starting or filling throws, the unique_ptr still cleans up.
    static std::unique_ptr<Server> s = [] {
        auto srv = std::make_unique<Server>();
        if (const char* port = std::getenv("HANASIM_PORT")) {
            srv->params.port = std::atoi(port);
            srv->params.user = std::getenv("HANASIM_USER") ? std::getenv("HANASIM_USER") : "SYSTEM";
            srv->params.password = std::getenv("HANASIM_PASSWORD") ? std::getenv("HANASIM_PASSWORD") : "";
            if (const char* t = std::getenv("HANASIM_BENCH_TABLE")) srv->table = t;
            else srv->fill();
        } else {
            srv->start();
            srv->fill();
        }
        return srv;
    }();
    return *s;
}

// Arguments: fetch size, maximum message size (the reply size the client
// announces), data format version (1: TIMESTAMP, 8: LONGDATE).
void BM_HdbFetchRows(benchmark::State& state)
{
    const size_t fetchSize = size_t(state.range(0));
    const size_t oldMax = hdb::maxMessageSize(), oldSeg = hdb::maxSegmentSize();
    hdb::setMaxMessageSize(size_t(state.range(1)));
    // The segment limit stays 32 bytes below the message limit, for example 131040 for 131072.
    hdb::setMaxSegmentSize(size_t(state.range(1)) - 32);
    Server& s = server();
    hdb::ConnectParams p = s.params;
    p.dataFormatVersion = int(state.range(2));
    hdb::Connection c(p);
    std::vector<hdb::Value> flat;
    int64_t total = 0;
    for (auto _ : state) {
        auto cur = c.cursor();
        cur->fetchSize = fetchSize;
        cur->execute("select * from " + s.table);
        hdb::ResultSet& rs = cur->resultSet(0);
        int64_t n = 0, check = 0;
        for (;;) {
            // Clearing keeps the vector's capacity, so later batches reuse the memory. A million
            // rows at 32767 per fetch need at least 31 filled batches.
            flat.clear();
            size_t got = rs.fetch(flat, fetchSize);
            if (got == 0) break;
            n += int64_t(got);
            // Element 1 is c1 of the batch's first row, after the timestamp. Reading it uses the
            // decoded data and throws if the column is not a bigint.
            check += std::get<int64_t>(flat[1]);
        }
        if (n != kRows) state.SkipWithError(("fetched " + std::to_string(n) + " rows").c_str());
        benchmark::DoNotOptimize(check);
        total += n;
    }
    state.counters["rows_per_second"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(total);
    hdb::setMaxMessageSize(oldMax);
    hdb::setMaxSegmentSize(oldSeg);
}
// The first line is the default set-up (128 KiB messages, like npm hdb); the
// second lets the server fill larger replies.
BENCHMARK(BM_HdbFetchRows)
    ->Args({32767, 131072, 1})
    ->Args({32767, 131072, 8})
    ->Args({32767, 4 << 20, 8})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
