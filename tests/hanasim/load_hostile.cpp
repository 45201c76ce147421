// hanasim under well-behaved and hostile load at once, measured from outside:
//
//   40 clients running statements (our own client), 10 connect/disconnect loops,
//   5 clients sending garbage, 10 clients announcing 60 MB messages and stalling
//   (half before login, half logged in with 1 MB sent), 500 idle sockets.
//
// It checks that the good clients keep getting answers without errors and that
// the server ends every hostile connection, and reports the server's peak
// resident memory and threads. ctest runs it briefly; the full measurement:
//
//   build/tests/hanasim/hanasim_load_hostile --seconds 60 --max-rss-mb 150
//
// Options: --seconds N (default 60), --timeout S (the server's login and message
// timeout, default min(30, N / 3)), --max-rss-mb M (fail when the server's peak
// resident memory exceeds M; without it the figure is only reported: ctest does
// not judge memory), --verbose (the server's log on standard error).
#include "hanasim_process.h"

#include "hdb/cursor.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Set once, by main, when the load is over. Every client loop and the monitor test it, so anything
// that blocks in them must do so for a bounded time, or the joins in main hang.
std::atomic<bool> gStop{false};

// Shared by all client threads. The atomics are updated without a lock; the two strings need errMu
// while threads run. main reads them without it, but only after joining every thread.
struct Counters {
    std::atomic<long> goodAnswered{0}, goodErrors{0};
    std::atomic<long> goodMaxLatencyMs{0};
    std::atomic<long> kindMaxMs[4] = {};  // per statement of the good clients' round
    std::atomic<long> loopSessions{0}, loopRefused{0}, loopErrors{0};
    std::atomic<long> garbageConnections{0}, garbageEnded{0}, garbageLeftOpen{0};  // left open: past the limit
    std::atomic<long> stallers{0}, stallersEnded{0}, stallersLeftOpen{0}, stallerMaxEndMs{0};
    std::atomic<long> idleEnded{0}, idleLeftOpen{0};  // left open: still open past the limit
    std::atomic<long> maxRssKb{0}, maxThreads{0};
    std::mutex errMu;
    std::string firstGoodError, firstLoopError;
};
Counters gC;

// A failed exchange loads the current value into cur, and the condition is tested again. With 40
// stored and v = 50, if another thread stores 60 first, cur becomes 60 and the loop ends without
// lowering it.
void raiseMax(std::atomic<long>& a, long v)
{
    long cur = a.load();
    while (v > cur && !a.compare_exchange_weak(cur, v)) {
    }
}

// Used by the good clients and the connect loops. The 30,000 ms timeouts are generous so that a
// server slowed by the load shows up as latency before it shows up as errors.
hdb::ConnectParams params(int port)
{
    hdb::ConnectParams p;
    p.port = port;
    p.user = HanasimProcess::user();
    p.password = HanasimProcess::password();
    p.dataFormatVersion = 8;
    p.connectTimeoutMs = 30000;
    p.ioTimeoutMs = 30000;
    return p;
}

// Waits until the server ends the connection or the run stops. Counts it as
// ended, or as overdue when it is still open `limit` after it started.
void awaitServerEnd(RawClient& c, Clock::time_point started, std::chrono::seconds limit, std::atomic<long>& ended,
                    std::atomic<long>& overdue, std::atomic<long>* maxEndMs = nullptr)
{
    // Waits in slices of 200 so that the end of the run is noticed soon. A server that leaves the
    // connection open holds the calling thread here until then.
    while (!gStop)
        if (c.closedByPeer(200)) {
            ++ended;
            if (maxEndMs)
                raiseMax(*maxEndMs, long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
                                             .count()));
            return;
        }
    // Reached only when the run stops first. With a limit of 23 s, a connection opened 10 s before
    // the stop counts neither as ended nor as overdue, since the server still had time left for
    // it.
    if (Clock::now() - started > limit)
        ++overdue;
}

// ---------------------------------------------------------------- the clients

void goodClient(int port, int n, std::atomic<int>& ready)
{
    std::unique_ptr<hdb::Connection> conn;
    std::unique_ptr<hdb::Cursor> cur;
    // Counts every failure but keeps the text of the first only, over all good clients; later ones
    // are often mere consequences of it.
    auto fail = [&](const std::string& what) {
        ++gC.goodErrors;
        std::lock_guard<std::mutex> lock(gC.errMu);
        if (gC.firstGoodError.empty())
            gC.firstGoodError = "client " + std::to_string(n) + ": " + what;
    };
    // One table per client, so the 40 creates do not collide and each client counts only its own
    // rows.
    const std::string table = "load_good_" + std::to_string(n);
    try {
        conn = std::make_unique<hdb::Connection>(params(port));
        cur = conn->cursor();
        cur->execute("create column table " + table + " (id int, v decimal(18,4))");
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // Counted even when the setup failed: main waits for all 40 and would otherwise wait for ever.
    // The failure itself is already in goodErrors, which fails the run.
    ++ready;
    const char* hosts[] = {"hana01", "hana02"};
    // Seeded with the client's number, so each client asks for the same sequence of hosts in every
    // run.
    std::mt19937 rng{unsigned(n)};
    // Without a cursor, because connecting failed, the loop is skipped and the thread ends.
    for (int64_t i = 0; !gStop && cur; ++i) {
        const auto t0 = Clock::now();
        try {
            // The case number is also the index into kindMaxMs below and fixes the order in which
            // main prints the times; change them together.
            switch (i % 4) {
            case 0:
                cur->execute("select * from dummy");
                cur->fetchall();
                break;
            case 1:
                cur->execute("select time, cpu from m_load_history_host where host = ? and time > "
                             "add_seconds(now(), -600) order by time",
                             {std::string(hosts[rng() % 2])});
                cur->fetchall();
                break;
            case 2:
                // Here i is 2, 6, 10 and so on, giving rows such as (2, 2.1234) that fill the four
                // decimals of the column.
                cur->execute("insert into " + table + " values (?, ?)",
                             {i, hdb::Decimal::parse(std::to_string(i) + ".1234")});
                break;
            default:
                // The table gains one row per round, so this statement covers more rows as the run
                // goes on.
                cur->execute("select count(*), max(v) from " + table);
                cur->fetchall();
                break;
            }
            ++gC.goodAnswered;
        } catch (const std::exception& e) {
            fail(e.what());
            // The table outlives the old connection, so the new one carries on with it. If the
            // server cannot be reached either, the pause keeps the loop from spinning.
            try {  // a new connection, as an application would
                conn = std::make_unique<hdb::Connection>(params(port));
                cur = conn->cursor();
            } catch (const std::exception&) {
                std::this_thread::sleep_for(200ms);
            }
        }
        // Failed statements are timed too, including the reconnect, so a hang that ends in an
        // error still shows in the maximum.
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        raiseMax(gC.goodMaxLatencyMs, ms);
        raiseMax(gC.kindMaxMs[i % 4], ms);
    }
}

// Takes every failure of the loops other than a full server. The count and first text are printed
// in the summary but are not among the conditions that fail the run.
void loopError(const std::string& what)
{
    ++gC.loopErrors;
    std::lock_guard<std::mutex> lock(gC.errMu);
    if (gC.firstLoopError.empty())
        gC.firstLoopError = what;
}

void connectLoop(int port)
{
    while (!gStop) {
        try {
            // A complete session on each pass: connect, log in, one statement, close. It is
            // counted only after close() returns, so an exception at any step makes it an error or
            // a refusal instead.
            hdb::Connection c(params(port));
            auto cur = c.cursor();
            cur->execute("select * from dummy");
            cur->fetchall();
            c.close();
            ++gC.loopSessions;
        } catch (const hdb::Error& e) {
            // The code for too many connections. The 500 idle sockets and the stallers compete for
            // the same places, so this is kept apart from real errors, and a short pause precedes
            // the next attempt.
            if (e.code == 1038) {
                ++gC.loopRefused;  // the server is full: expected while hostile sockets hold places
                std::this_thread::sleep_for(20ms);
            } else {
                loopError(e.what());
            }
        } catch (const std::exception& e) {
            loopError(e.what());
        }
    }
}

void garbageClient(int port, unsigned seed, std::chrono::seconds limit)
{
    // main passes seeds 1000 to 1004: the five clients send different garbage, and each repeats
    // its own sequence from run to run.
    std::mt19937 rng(seed);
    while (!gStop) {
        const int kind = int(rng() % 3);
        RawClient c(port, kind != 0);  // kind 0: garbage instead of the initialization
        if (!c.ok())
            continue;
        ++gC.garbageConnections;
        const auto t0 = Clock::now();
        // 1 to 300 bytes, so never an empty send. The loop below fills them with arbitrary values,
        // zero bytes included.
        std::string junk(1 + rng() % 300, '\0');
        for (char& ch : junk)
            ch = char(rng());
        // Announces 0 to 1999 bytes whatever the length of the junk. With 1500 announced and 200
        // sent, the server waits for bytes that never come and only its message timeout ends the
        // connection; with fewer announced, it has to judge the junk itself.
        if (kind == 2)  // a plausible header with nonsense in it
            junk = announcingHeader(c, rng() % 2000) + junk;
        c.send(junk);
        awaitServerEnd(c, t0, limit, gC.garbageEnded, gC.garbageLeftOpen);
    }
}

void staller(int port, int n, std::chrono::seconds limit)
{
    for (int round = 0; !gStop; ++round) {
        // Alternates for each client between stalling before login and after it. Clients with an
        // odd number begin with a login, so the ten start out evenly split.
        const bool login = (n + round) % 2 == 1;
        RawClient c(port);
        if (!c.ok())
            continue;
        ++gC.stallers;
        const auto t0 = Clock::now();
        // The login is tried only in rounds that want one. Its failures are awaited without the
        // last argument, so quick refusals stay out of the slowest-end figure, which is about real
        // stalls.
        if (login && !c.login(HanasimProcess::user(), HanasimProcess::password())) {
            // refused: the server is full
            awaitServerEnd(c, t0, limit, gC.stallersEnded, gC.stallersLeftOpen);
            std::this_thread::sleep_for(100ms);
            continue;
        }
        // Both kinds announce 62,914,560 bytes. Before login nothing follows the header; after
        // login 1,048,576 bytes do, so the server has begun to store a message that will never be
        // complete.
        c.send(announcingHeader(c, 60u << 20) + (login ? std::string(1 << 20, 'x') : std::string()));
        awaitServerEnd(c, t0, limit, gC.stallersEnded, gC.stallersLeftOpen, &gC.stallerMaxEndMs);
    }
}

// Opens the sockets and watches them (all at once) until the run ends.
void idleSockets(int port, int count, std::chrono::seconds limit)
{
    // One thread watches all 500 sockets. idle, opened, ended and fds share the same index, and no
    // client is removed before the function returns, so the descriptors stay valid and the indices
    // keep matching.
    std::vector<std::unique_ptr<RawClient>> idle;
    std::vector<Clock::time_point> opened;
    for (int i = 0; i < count && !gStop; ++i) {
        idle.push_back(std::make_unique<RawClient>(port, false));
        opened.push_back(Clock::now());
    }
    std::vector<bool> ended(idle.size(), false);
    std::vector<pollfd> fds;
    char sink[4096];
    while (!gStop) {
        fds.clear();
        for (const auto& c : idle)
            fds.push_back({c->fd(), POLLIN, 0});
        // The 200 ms timeout lets the loop notice the end of the run. After a timeout or an error
        // there are no events to look at.
        if (poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        for (size_t i = 0; i < idle.size(); ++i)
            if (!ended[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n;
                // Readable does not mean closed: the server may send an error reply first. Reading
                // on to the end tells the two apart, and MSG_DONTWAIT keeps one open socket from
                // blocking the watch over the others.
                while ((n = recv(fds[i].fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
                }
                // 0 is an orderly close. EAGAIN or EWOULDBLOCK means that the socket is merely
                // drained and still open; any other error, such as a reset, counts as ended. errno
                // is looked at only when recv failed.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    ended[i] = true;
            }
    }
    // Sorted out once, after the stop. A socket still open but younger than the limit is counted
    // in neither figure.
    for (size_t i = 0; i < idle.size(); ++i) {
        if (ended[i])
            ++gC.idleEnded;
        else if (Clock::now() - opened[i] > limit)
            ++gC.idleLeftOpen;
    }
}

// Samples ten times a second, so a short peak in memory can fall between two samples; main
// therefore judges memory by the kernel's own high-water mark, VmHWM. For threads the samples are
// the only source.
void monitor(pid_t pid)
{
    while (!gStop) {
        raiseMax(gC.maxRssKb, procStatus(pid, "VmRSS"));
        raiseMax(gC.maxThreads, procStatus(pid, "Threads"));
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace

// Exits with 0 when every check passed, 1 when one failed and 2 when no working directory could be
// made.
int main(int argc, char** argv)
{
    // A timeout of -1 means not given, and is worked out below once the seconds are known. A
    // memory limit of 0 means that memory is only reported.
    int seconds = 60, timeout = -1, maxRssMb = 0;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {  // the server's log on standard error
            verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        // Options other than --verbose are taken in pairs, so an unknown one is skipped along with
        // its value. atoi yields 0 for text that is no number, which the lower bounds turn into 5
        // seconds or a timeout of 1.
        const int v = std::atoi(argv[i + 1]);
        if (a == "--seconds")
            seconds = std::max(5, v);
        else if (a == "--timeout")
            timeout = std::max(1, v);
        else if (a == "--max-rss-mb")
            maxRssMb = v;
        ++i;
    }
    // 60 s of load gives min(30, 20) = 20 s, 15 s gives 5 s, and the shortest run of 5 s gives 1,
    // raised to 2. The run thus lasts longer than the timeout it has to observe.
    if (timeout < 0)
        timeout = std::max(2, std::min(30, seconds / 3));
    // This process alone holds some 565 client sockets at once. The soft limit is raised to the
    // hard one before the server starts, because child processes inherit it and the server needs a
    // descriptor for each connection too.
    rlimit fds{};
    getrlimit(RLIMIT_NOFILE, &fds);
    fds.rlim_cur = fds.rlim_max;
    setrlimit(RLIMIT_NOFILE, &fds);

    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char dirTemplate[] = "/tmp/hanasim-load-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = dirTemplate;
    // Declared outside the block, as is the directory: the server object has to be gone before its
    // database is removed.
    int status = 1;
    {
        // One value for both timeouts, so that a single limit fits every kind of hostile client,
        // whether it stalls before login or after.
        const std::string t = std::to_string(timeout);
        std::vector<std::string> options = {"--static", "--login-timeout", t, "--message-timeout", t};
        if (verbose)
            options.push_back("--verbose");
        HanasimProcess server(dir + "/load.sqlite", options);
        const int port = server.port();
        std::printf("hanasim pid %d on port %d: --login-timeout %s --message-timeout %s, %d s of load\n",
                    int(server.pid()), port, t.c_str(), t.c_str(), seconds);
        std::fflush(stdout);

        std::vector<std::thread> threads;
        // Started first, so that the setup of the good clients is sampled as well.
        threads.emplace_back(monitor, server.pid());
        std::atomic<int> ready{0};
        for (int i = 0; i < 40; ++i)
            threads.emplace_back(goodClient, port, i, std::ref(ready));
        // The good clients must have their connections before the hostile ones compete for places;
        // otherwise a refusal at the start would count as an error of theirs.
        while (ready < 40)
            std::this_thread::sleep_for(20ms);
        const auto start = Clock::now();
        for (int i = 0; i < 10; ++i)
            threads.emplace_back(connectLoop, port);
        // hostile connections have to be ended by then (the server's timeout and some slack)
        const std::chrono::seconds limit(timeout + 3);
        for (int i = 0; i < 5; ++i)
            threads.emplace_back(garbageClient, port, unsigned(1000 + i), limit);
        for (int i = 0; i < 10; ++i)
            threads.emplace_back(staller, port, i, limit);
        threads.emplace_back(idleSockets, port, 500, limit);

        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        // A server that answered early and then froze would still have a large total. At least one
        // more statement, from any of the 40 clients, has to be answered in this last second.
        const long answeredBefore = gC.goodAnswered;
        std::this_thread::sleep_for(1s);  // still answering at the end?
        const bool stillAnswering = gC.goodAnswered > answeredBefore;
        // Order matters: stop, join, then read. The joins come while the server is still up, so
        // the clients finish against a live server, and afterwards the counters and strings no
        // longer change.
        gStop = true;
        for (auto& th : threads)
            th.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const bool alive = server.running();
        // Read while the process still exists; its status is gone once the server has ended.
        const long hwm = procStatus(server.pid(), "VmHWM");

        std::printf("good clients: %ld statements answered (%.0f/s), %ld errors, slowest %ld ms%s%s\n",
                    gC.goodAnswered.load(), double(gC.goodAnswered) / elapsed, gC.goodErrors.load(),
                    gC.goodMaxLatencyMs.load(), gC.firstGoodError.empty() ? "" : "; first error: ",
                    gC.firstGoodError.c_str());
        std::printf("  slowest by statement: dummy %ld ms, load history %ld ms, insert %ld ms, count %ld ms\n",
                    gC.kindMaxMs[0].load(), gC.kindMaxMs[1].load(), gC.kindMaxMs[2].load(), gC.kindMaxMs[3].load());
        std::printf("connect/disconnect loops: %ld sessions, %ld refused (server full), %ld other errors%s%s\n",
                    gC.loopSessions.load(), gC.loopRefused.load(), gC.loopErrors.load(),
                    gC.firstLoopError.empty() ? "" : "; first: ", gC.firstLoopError.c_str());
        std::printf("garbage: %ld connections, %ld ended by the server, %ld overdue\n",
                    gC.garbageConnections.load(), gC.garbageEnded.load(), gC.garbageLeftOpen.load());
        std::printf("60 MB stallers: %ld connections, %ld ended by the server (slowest after %ld ms), %ld overdue\n",
                    gC.stallers.load(), gC.stallersEnded.load(), gC.stallerMaxEndMs.load(),
                    gC.stallersLeftOpen.load());
        std::printf("idle sockets: %ld ended by the server, %ld overdue\n", gC.idleEnded.load(),
                    gC.idleLeftOpen.load());
        std::printf("server: peak resident %.1f MB (VmHWM), highest sampled VmRSS %.1f MB, at most %ld threads, %s\n",
                    double(hwm) / 1024, double(gC.maxRssKb) / 1024, gC.maxThreads.load(),
                    alive ? "running" : "NOT RUNNING");

        std::vector<std::string> failures;
        if (!alive)
            failures.push_back("the server stopped");
        if (gC.goodErrors > 0 || gC.goodAnswered == 0 || !stillAnswering)
            failures.push_back("good clients were not answered throughout without errors");
        // VmHWM is in kB: a limit of 150 MB is 153,600. When a limit was asked for, a negative
        // figure, meaning none could be read, fails as well.
        if (maxRssMb > 0 && (hwm < 0 || hwm > long(maxRssMb) * 1024))
            failures.push_back("peak resident memory over " + std::to_string(maxRssMb) + " MB");
        // Nothing overdue would prove little if no end had been seen at all, so at least one idle
        // socket must have been ended by the server.
        if (gC.idleLeftOpen > 0 || gC.stallersLeftOpen > 0 || gC.garbageLeftOpen > 0 || gC.idleEnded == 0)
            failures.push_back("hostile connections were left open");
        for (const std::string& f : failures)
            std::printf("FAILED: %s\n", f.c_str());
        status = failures.empty() ? 0 : 1;
        std::printf("%s\n", status == 0 ? "PASSED" : "FAILED");
    }
    // Runs after the block above has destroyed the server object. The path comes from the fixed
    // template, so it holds no quote that could break the command.
    std::system(("rm -rf '" + dir + "'").c_str());
    return status;
}
