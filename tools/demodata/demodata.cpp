// Generation of the demo load history.
#include "demodata.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>

namespace demodata {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kPi = 3.14159265358979323846;

// SQLITE_ROW and SQLITE_DONE are the normal results of sqlite3_step, so they pass like SQLITE_OK.
// The message is that of the latest call on the connection, so check() has to follow the failing
// call directly.
void check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The text belongs to SQLite and must be copied before it is freed; the exception carries
        // the copy.
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + sql);
    }
}

std::string lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// State of one host or service while the samples are generated in time order.
struct Sampler {
    // Source of all draws for this host or service. Every draw moves the sequence on, so an added,
    // dropped or reordered draw changes all later values for the same seed.
    std::mt19937 rng;
    // Kept as a member, since a normal distribution may hold a spare value between two draws.
    std::normal_distribution<double> gauss{0.0, 1.0};
    std::uniform_real_distribution<double> uni{0.0, 1.0};
    double load = 1.0;       // work share of a service; 1 for hosts
    double walk = 0.0;       // slow random walk (memory drift)
    double spike = 0.0;      // decaying CPU spike
    double ping = 0.0;       // decaying ping-time spike
    // Decaying number of waiting sessions, set and lowered by PENDING_SESSION_COUNT.
    double pendingWave = 0.0;

    explicit Sampler(std::uint32_t seed, double l) : rng(seed), load(l) {}
    double n() { return gauss(rng); }
    double u() { return uni(rng); }
};

// The daily pattern: 0 at 04:00, 1 at 16:00, with a small dip at lunch time.
double daily(double hourOfDay)
{
    // A cosine with its low point moved to 04:00: at 10:00 a quarter of the period has passed, the
    // cosine is 0 and the result 0.5.
    double d = 0.5 - 0.5 * std::cos(2 * kPi * (hourOfDay - 4.0) / 24.0);
    // Both ends are exclusive, so 12:00 still gives 0.75. At 12:30 the curve gives about 0.80,
    // lowered to about 0.68.
    if (hourOfDay > 12.0 && hourOfDay < 13.0)
        d *= 0.85;
    return d;
}

// For percentages: noise and spikes may push the sum beyond the range, so it is cut first and then
// rounded.
std::int64_t clampi(double v, double lo, double hi)
{
    return static_cast<std::int64_t>(std::llround(std::clamp(v, lo, hi)));
}

// Rounds amounts and counts, and turns negative results into 0, as normally distributed noise has
// no lower bound: -0.3 gives 0, 2.5 gives 3.
std::int64_t pos(double v) { return v < 0 ? 0 : static_cast<std::int64_t>(std::llround(v)); }

// Values of one sample. `hour` is the local hour of day with fraction, `step` the
// sample interval in seconds, `progress` 0..1 along the whole history.
using Generator = std::function<std::int64_t(Sampler&, double hour, double d, int step, double progress)>;

// The functions hold no state between samples; what must last from one sample to the next is in
// the Sampler. They run in the order of hostColumns(), not in the order of this map.
std::map<std::string, Generator> hostGenerators()
{
    std::map<std::string, Generator> g;
    // A spike starts with a chance of 0.2 % per sample, at 35 to 65 points, and halves in about
    // ten samples. Both count samples, not seconds, so a smaller step gives more and shorter
    // spikes per day.
    g["CPU"] = [](Sampler& s, double, double d, int, double) {
        if (s.u() < 0.002)
            s.spike = 35 + 30 * s.u();
        s.spike *= 0.93;
        return clampi(6 + 52 * d + 4 * s.n() + s.spike, 0, 100);
    };
    g["MEMORY_SIZE"] = [](Sampler&, double, double, int, double) { return pos(512 * kGiB); };
    g["MEMORY_ALLOCATION_LIMIT"] = [](Sampler&, double, double, int, double) { return pos(460 * kGiB); };
    // The walk is a drift in GiB, held within 8 either way so that long histories do not wander
    // off. Only this function moves it; the two resident columns read it and so follow the same
    // drift.
    g["MEMORY_USED"] = [](Sampler& s, double, double d, int, double) {
        s.walk = std::clamp(s.walk + 0.02 * s.n(), -8.0, 8.0);
        return pos((170 + 70 * d + s.walk) * kGiB + 200 * kMiB * s.n());
    };
    g["MEMORY_RESIDENT"] = [](Sampler& s, double, double d, int, double) {
        return pos((190 + 72 * d + s.walk) * kGiB + 100 * kMiB * s.n());
    };
    g["MEMORY_TOTAL_RESIDENT"] = [](Sampler& s, double, double d, int, double) {
        return pos((201 + 72 * d + s.walk) * kGiB + 100 * kMiB * s.n());
    };
    g["DISK_SIZE"] = [](Sampler&, double, double, int, double) { return pos(2048 * kGiB); };
    // Grows from 930 GiB at the start of the history to 944 GiB at its end. Appended samples have
    // a progress above 1 and so go on beyond that.
    g["DISK_USED"] = [](Sampler& s, double, double, int, double p) {
        return pos((930 + 14 * p) * kGiB + 20 * kMiB * s.n());
    };
    // An amount per sample, hence the factor step: at 04:00 with a step of 10 seconds the mean is
    // 10 * 3 = 30 MiB.
    g["NETWORK_IN"] = [](Sampler& s, double, double d, int step, double) {
        return pos(step * (3 + 45 * d) * kMiB * (1 + 0.25 * s.n()));
    };
    g["NETWORK_OUT"] = [](Sampler& s, double, double d, int step, double) {
        return pos(step * (5 + 70 * d) * kMiB * (1 + 0.25 * s.n()));
    };
    // Mostly 0. The amount is drawn only when the first draw hits, so the number of draws differs
    // from sample to sample.
    g["SWAP_IN"] = [](Sampler& s, double, double, int, double) {
        return s.u() < 0.004 ? pos(4096 * (1 + 200 * s.u())) : 0;
    };
    g["SWAP_OUT"] = [](Sampler& s, double, double, int, double) {
        return s.u() < 0.003 ? pos(4096 * (1 + 100 * s.u())) : 0;
    };
    return g;
}

// Service counterpart of hostGenerators(), with most values scaled by the load of the service. The
// helper lambdas are captured by copy because the functions outlive this call.
std::map<std::string, Generator> serviceGenerators()
{
    std::map<std::string, Generator> g;
    auto conns = [](Sampler& s, double d) { return s.load * (40 + 260 * d); };
    // Draws new noise on each call. Columns built on it share the mean but not the noise, so
    // CS_READ_COUNT is near 70 % of STATEMENT_COUNT, not exactly that.
    auto stmts = [](Sampler& s, double d, int step) { return s.load * step * (150 + 2600 * d) * (1 + 0.15 * s.n()); };
    g["CPU"] = [](Sampler& s, double, double d, int, double) {
        if (s.u() < 0.002)
            s.spike = 30 + 40 * s.u();
        s.spike *= 0.92;
        return clampi(1 + s.load * 55 * d + 3 * s.load * s.n() + s.load * s.spike, 0, 100);
    };
    g["SYSTEM_CPU"] = [](Sampler& s, double, double d, int, double) {
        return clampi(s.load * 8 * d + s.n(), 0, 100);
    };
    // Here the drift is scaled by the load as well. With load 1 at the peak the mean is 1.5 + 110
    // + 45 = 156.5 GiB, give or take a drift of up to 4, well under the limit of 440.
    g["MEMORY_USED"] = [](Sampler& s, double, double d, int, double) {
        s.walk = std::clamp(s.walk + 0.01 * s.n(), -4.0, 4.0);
        return pos((1.5 + s.load * (110 + 45 * d + s.walk)) * kGiB + 50 * kMiB * s.n());
    };
    g["MEMORY_ALLOCATION_LIMIT"] = [](Sampler&, double, double, int, double) { return pos(440 * kGiB); };
    g["HANDLE_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(3000 + s.load * (18000 + 9000 * d) + 50 * s.n());
    };
    // The decay already applies to the sample that starts the spike, so a drawn 150 to 550 shows
    // up as 90 to 330.
    g["PING_TIME"] = [](Sampler& s, double, double d, int, double) {
        if (s.u() < 0.001)
            s.ping = 150 + 400 * s.u();
        s.ping *= 0.6;
        return pos(1 + 3 * d + std::fabs(s.n()) + s.ping);
    };
    g["SWAP_IN"] = [](Sampler& s, double, double, int, double) {
        return s.u() < 0.002 ? pos(4096 * (1 + 50 * s.u())) : 0;
    };
    g["CONNECTION_COUNT"] = [conns](Sampler& s, double, double d, int, double) {
        return pos(conns(s, d) + 3 * s.n());
    };
    g["INTERNAL_CONNECTION_COUNT"] = [](Sampler& s, double, double, int, double) {
        return pos(s.load * 22 + 4 + 0.5 * s.n());
    };
    // Takes off the load-dependent part of the internal connections. As each column has its own
    // noise and rounding, internal and external need not add up to CONNECTION_COUNT.
    g["EXTERNAL_CONNECTION_COUNT"] = [conns](Sampler& s, double, double d, int, double) {
        return pos(conns(s, d) - s.load * 22 + 2 * s.n());
    };
    g["IDLE_CONNECTION_COUNT"] = [conns](Sampler& s, double, double d, int, double) {
        return pos(conns(s, d) * 0.65 + 2 * s.n());
    };
    g["TRANSACTION_COUNT"] = [conns](Sampler& s, double, double d, int, double) {
        return pos(conns(s, d) * 0.9 + 3 * s.n());
    };
    g["INTERNAL_TRANSACTION_COUNT"] = [](Sampler& s, double, double, int, double) {
        return pos(s.load * 30 + 2 + s.n());
    };
    g["EXTERNAL_TRANSACTION_COUNT"] = [conns](Sampler& s, double, double d, int, double) {
        return pos(conns(s, d) * 0.8 + 2 * s.n());
    };
    g["USER_TRANSACTION_COUNT"] = [conns](Sampler& s, double, double d, int, double) {
        return pos(conns(s, d) * 0.1 * d + s.n());
    };
    g["BLOCKED_TRANSACTION_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return s.u() < 0.01 * d ? pos(1 + 6 * s.u()) : 0;
    };
    g["STATEMENT_COUNT"] = [stmts](Sampler& s, double, double d, int step, double) {
        return pos(stmts(s, d, step));
    };
    g["COMMIT_ID_RANGE"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * (20 + 600 * d) * (1 + 0.5 * std::fabs(s.n())));
    };
    // The squared daily value sharpens the peak: with load 1 the mean is 705000 at d = 0.5 and
    // 2580000 at d = 1.
    g["MVCC_VERSION_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * (80000 + 2500000 * d * d) * (1 + 0.1 * s.n()));
    };
    // The chance of a new wave grows with the time of day and is 0 at 04:00. A running wave loses
    // a fifth per sample.
    g["PENDING_SESSION_COUNT"] = [](Sampler& s, double, double d, int, double) {
        if (s.u() < 0.003 * d)
            s.pendingWave = 5 + 20 * s.u();
        s.pendingWave *= 0.8;
        return pos(s.load * s.pendingWave);
    };
    g["RECORD_LOCK_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * (5 + 240 * d) * (1 + 0.3 * s.n()));
    };
    g["CS_READ_COUNT"] = [stmts](Sampler& s, double, double d, int step, double) {
        return pos(0.7 * stmts(s, d, step));
    };
    g["CS_WRITE_COUNT"] = [stmts](Sampler& s, double, double d, int step, double) {
        return pos(0.12 * stmts(s, d, step));
    };
    g["CS_MERGE_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return s.u() < 0.05 * s.load * (0.2 + d) ? pos(1 + 3 * s.u()) : 0;
    };
    g["CS_UNLOAD_COUNT"] = [](Sampler& s, double, double, int, double) {
        return s.u() < 0.001 ? pos(1 + 20 * s.u()) : 0;
    };
    g["ACTIVE_THREAD_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * (6 + 70 * d) + 2 * std::fabs(s.n()));
    };
    g["WAITING_THREAD_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * 8 * d * std::fabs(s.n()));
    };
    g["TOTAL_THREAD_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(120 + s.load * (420 + 60 * d) + s.n());
    };
    g["ACTIVE_SQL_EXECUTOR_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * (3 + 40 * d) + std::fabs(s.n()));
    };
    g["WAITING_SQL_EXECUTOR_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * 3 * d * std::fabs(s.n()));
    };
    g["TOTAL_SQL_EXECUTOR_COUNT"] = [](Sampler& s, double, double, int, double) {
        return pos(50 + s.load * 200);
    };
    // Savepoints every five minutes write most of the data volume traffic.
    g["DATA_WRITE_SIZE"] = [](Sampler& s, double hour, double d, int step, double) {
        // Minutes since the last five-minute mark, 2 at 10:07. With a step of five minutes or more
        // every sample counts as a savepoint.
        double minute = std::fmod(hour * 60.0, 5.0);
        bool savepoint = minute < step / 60.0 + 1e-9;
        double v = s.load * step * (0.2 + 2 * d) * kMiB * (1 + 0.3 * s.n());
        // Added as a whole, without the factor step: at the peak with load 1 it is 1200 MiB,
        // against a mean of 22 MiB of steady writing in 10 seconds.
        if (savepoint)
            v += s.load * (300 + 900 * d) * kMiB;
        return pos(v);
    };
    // The *_TIME columns are derived from their sizes in fill().
    g["DATA_WRITE_TIME"] = [](Sampler&, double, double, int, double) { return std::int64_t(0); };
    // The same share of statements as CS_WRITE_COUNT, at 2300 bytes each; the factor step is
    // already in stmts.
    g["LOG_WRITE_SIZE"] = [stmts](Sampler& s, double, double d, int step, double) {
        return pos(0.12 * stmts(s, d, step) * 2300);
    };
    // Holds the column's place until generate() puts in the derived time. The entry must exist
    // because each column is looked up, and it draws nothing.
    g["LOG_WRITE_TIME"] = [](Sampler&, double, double, int, double) { return std::int64_t(0); };
    g["DATA_READ_SIZE"] = [](Sampler& s, double hour, double d, int step, double) {
        double morning = (hour > 7 && hour < 9) ? 4.0 : 1.0;
        return pos(s.load * step * morning * (0.5 + 3 * d) * kMiB * std::fabs(1 + 0.4 * s.n()));
    };
    g["DATA_READ_TIME"] = [](Sampler&, double, double, int, double) { return std::int64_t(0); };
    g["LOG_READ_SIZE"] = [](Sampler& s, double, double, int, double) {
        return s.u() < 0.01 ? pos(s.load * 64 * kMiB * s.u()) : 0;
    };
    g["LOG_READ_TIME"] = [](Sampler&, double, double, int, double) { return std::int64_t(0); };
    // A nightly data backup from 02:00 to 02:40, log backups every 15 minutes.
    g["DATA_BACKUP_WRITE_SIZE"] = [](Sampler& s, double hour, double, int step, double) {
        // Local time, so the window follows the clock of the machine's time zone.
        bool backup = hour >= 2.0 && hour < 2.0 + 40.0 / 60.0;
        return backup ? pos(s.load * step * 180 * kMiB * (1 + 0.1 * s.n())) : 0;
    };
    g["DATA_BACKUP_WRITE_TIME"] = [](Sampler&, double, double, int, double) { return std::int64_t(0); };
    g["LOG_BACKUP_WRITE_SIZE"] = [](Sampler& s, double hour, double d, int step, double) {
        double minute = std::fmod(hour * 60.0, 15.0);
        bool backup = minute < step / 60.0 + 1e-9;
        return backup ? pos(s.load * (20 + 400 * d) * kMiB) : 0;
    };
    g["LOG_BACKUP_WRITE_TIME"] = [](Sampler&, double, double, int, double) { return std::int64_t(0); };
    g["MUTEX_COLLISION_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * 60 * d * d * std::fabs(1 + s.n()));
    };
    g["READ_WRITE_LOCK_COLLISION_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return pos(s.load * 250 * d * d * std::fabs(1 + 0.5 * s.n()));
    };
    // Starts when d passes 0.9, roughly from 13:30 to 18:30. (d - 0.9) * 10 then runs from 0 to 1,
    // so the mean does not jump at the threshold.
    g["ADMISSION_CONTROL_ADMIT_COUNT"] = [](Sampler& s, double, double d, int step, double) {
        return d > 0.9 ? pos(s.load * step * 30 * (d - 0.9) * 10 * std::fabs(1 + s.n())) : 0;
    };
    g["ADMISSION_CONTROL_REJECT_COUNT"] = [](Sampler& s, double, double d, int, double) {
        return (d > 0.95 && s.u() < 0.05) ? pos(1 + 10 * s.u()) : 0;
    };
    g["ADMISSION_CONTROL_QUEUE_SIZE"] = [](Sampler& s, double, double d, int, double) {
        return d > 0.92 ? pos(s.load * 20 * (d - 0.92) * 12 * std::fabs(s.n())) : 0;
    };
    g["ADMISSION_CONTROL_WAIT_TIME"] = [](Sampler& s, double, double d, int, double) {
        return d > 0.92 ? pos(s.load * 2e5 * (d - 0.92) * 12 * std::fabs(s.n())) : 0;
    };
    return g;
}

// Times that follow from sizes: microseconds at a throughput in MiB/s.
std::int64_t timeFor(std::int64_t bytes, double mibPerSec, Sampler& s)
{
    if (bytes <= 0)
        return 0;
    return pos(bytes / (mibPerSec * kMiB) * 1e6 * (1 + 0.2 * std::fabs(s.n())));
}

// Gives each host and service a repeatable sequence of its own. Unsigned arithmetic wraps, which
// is intended here. The port is added last, so different ports on one host always differ in their
// seeds; hosts themselves use port 0.
std::uint32_t seedFor(std::uint32_t base, const std::string& host, int port)
{
    std::uint32_t h = base;
    for (char c : host)
        h = h * 131u + static_cast<unsigned char>(c);
    return h * 2654435761u + static_cast<std::uint32_t>(port);
}

// Hour in the time zone of the process: 13:30 gives 13.5. The daily pattern thus follows local
// time through clock changes.
double localHour(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour + tm.tm_min / 60.0 + tm.tm_sec / 3600.0;
}

// Finalizes the statement on every way out, exceptions included; a null statement is allowed. A
// copy would finalize it twice.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

}  // namespace

// Writes the form that parseLocalTime() reads back. With the largest unit first and fixed widths,
// text order is order by local time, which min(time) and max(time) in appendSamples() rely on.
std::string localTimeText(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {

struct InsertTexts {
    std::string hostDdl, hostIns, svcDdl, svcIns;
};

// Builds table and insert texts in the same loops so that each column gets exactly one
// placeholder. For hosts that is time, host and twelve values, 14 in all.
InsertTexts insertTexts()
{
    InsertTexts x;
    x.hostDdl = "create table m_load_history_host (time timestamp not null, host varchar(64) not null";
    x.hostIns = "insert into m_load_history_host values (?, ?";
    for (const Column& c : hostColumns()) {
        x.hostDdl += ", " + lower(c.name) + " bigint";
        x.hostIns += ", ?";
    }
    x.svcDdl = "create table m_load_history_service (time timestamp not null, host varchar(64) not null, "
               "port integer not null";
    x.svcIns = "insert into m_load_history_service values (?, ?, ?";
    for (const Column& c : serviceColumns()) {
        x.svcDdl += ", " + lower(c.name) + " bigint";
        x.svcIns += ", ?";
    }
    x.hostDdl += ")";
    x.hostIns += ")";
    x.svcDdl += ")";
    x.svcIns += ")";
    return x;
}

// Inserts `samples` samples from `start` on; `origin` and `span` place them on
// the slowly growing trends (disk usage).
void insertSamples(sqlite3* db, std::time_t start, long samples, std::time_t origin, double span, const Options& opt)
{
    const InsertTexts x = insertTexts();
    Stmt hi, si;
    check(db, sqlite3_prepare_v2(db, x.hostIns.c_str(), -1, &hi.st, nullptr), "prepare host insert");
    check(db, sqlite3_prepare_v2(db, x.svcIns.c_str(), -1, &si.st, nullptr), "prepare service insert");
    // Has to outlive the loop, as the host names are bound without a copy.
    Landscape land{hosts(), services()};
    generate(start, samples, origin, span, opt, land, [&](std::time_t t, const SampleValues& hv, const SampleValues& sv) {
        const std::string ts = localTimeText(t);
        for (size_t h = 0; h < hv.size(); ++h) {
            // A statement that has been stepped must be reset before SQLite accepts new bindings.
            sqlite3_reset(hi.st);
            // SQLite copies this text, since ts ends with the callback; the host name below stays
            // in land.
            sqlite3_bind_text(hi.st, 1, ts.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(hi.st, 2, land.hosts[h].c_str(), -1, SQLITE_STATIC);
            // Parameters count from 1 and time and host take the first two, so value 0 goes to
            // parameter 3. Services have the port as well and start at 4.
            for (size_t c = 0; c < hv[h].size(); ++c)
                sqlite3_bind_int64(hi.st, int(c) + 3, hv[h][c]);
            check(db, sqlite3_step(hi.st), "insert host sample");
        }
        for (size_t k = 0; k < sv.size(); ++k) {
            sqlite3_reset(si.st);
            sqlite3_bind_text(si.st, 1, ts.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(si.st, 2, land.services[k].host.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(si.st, 3, land.services[k].port);
            for (size_t c = 0; c < sv[k].size(); ++c)
                sqlite3_bind_int64(si.st, int(c) + 4, sv[k][c]);
            check(db, sqlite3_step(si.st), "insert service sample");
        }
        return true;
    });
}

}  // namespace

// Runs all generators step by step in time order and hands each sample to the sink. The order
// cannot be changed or run in parallel per sample, because the samplers carry drift and spikes
// forward.
void generate(std::time_t start, long samples, std::time_t origin, double span, const Options& opt,
              const Landscape& land, const SampleSink& sink)
{
    auto hostGen = hostGenerators();
    auto svcGen = serviceGenerators();
    // Looked up once instead of per sample. The pointers stay valid because the maps live to the
    // end of this function and are not changed.
    std::vector<const Generator*> hg, sg;
    for (const Column& c : hostColumns())
        hg.push_back(&hostGen.at(c.name));
    for (const Column& c : serviceColumns())
        sg.push_back(&svcGen.at(c.name));
    auto colIndex = [](const char* name) {
        const auto& cols = serviceColumns();
        for (size_t i = 0; i < cols.size(); ++i)
            if (std::string(cols[i].name) == name)
                return i;
        throw std::runtime_error(std::string("no column ") + name);
    };
    // Pairs each time column with its size column and a throughput in MiB/s.
    const struct { size_t time, size; double speed; } derived[] = {
        {colIndex("DATA_WRITE_TIME"), colIndex("DATA_WRITE_SIZE"), 600},
        {colIndex("LOG_WRITE_TIME"), colIndex("LOG_WRITE_SIZE"), 250},
        {colIndex("DATA_READ_TIME"), colIndex("DATA_READ_SIZE"), 400},
        {colIndex("LOG_READ_TIME"), colIndex("LOG_READ_SIZE"), 300},
        {colIndex("DATA_BACKUP_WRITE_TIME"), colIndex("DATA_BACKUP_WRITE_SIZE"), 350},
        {colIndex("LOG_BACKUP_WRITE_TIME"), colIndex("LOG_BACKUP_WRITE_SIZE"), 350},
    };

    // One sampler per host and service, kept for the whole run. Their sequences are independent,
    // so adding a service leaves the values of the others as they were.
    std::vector<Sampler> hostS, svcS;
    for (const std::string& h : land.hosts)
        hostS.emplace_back(seedFor(opt.seed, h, 0), 1.0);
    for (const Service& s : land.services)
        svcS.emplace_back(seedFor(opt.seed, s.host, s.port), s.load);

    // Reused for every sample: a sink that wants to keep values must copy them.
    SampleValues hv(land.hosts.size(), std::vector<std::int64_t>(hg.size()));
    SampleValues sv(land.services.size(), std::vector<std::int64_t>(sg.size()));
    for (long i = 0; i < samples; ++i) {
        const std::time_t t = start + i * opt.step;
        const double hour = localHour(t);
        const double d = daily(hour);
        // 0 at origin and 1 at origin + span. A history of a single sample has span 0 and counts
        // as complete.
        const double progress = span > 0 ? double(t - origin) / span : 1.0;
        for (size_t h = 0; h < hostS.size(); ++h)
            for (size_t c = 0; c < hg.size(); ++c)
                hv[h][c] = (*hg[c])(hostS[h], hour, d, opt.step, progress);
        for (size_t k = 0; k < svcS.size(); ++k) {
            Sampler& s = svcS[k];
            for (size_t c = 0; c < sg.size(); ++c)
                sv[k][c] = (*sg[c])(s, hour, d, opt.step, progress);
            // Runs after all columns of the service, when the sizes are final, and replaces the
            // zeros in the time columns.
            for (const auto& dv : derived)
                sv[k][dv.time] = timeFor(sv[k][dv.size], dv.speed, s);
        }
        if (!sink(t, hv, sv))
            return;
    }
}

// Replaces both load-history tables within one transaction, so a failure leaves the old ones in
// place.
void fill(sqlite3* db, const Options& opt)
{
    if (opt.step <= 0 || opt.hours <= 0)
        throw std::runtime_error("step and hours must be positive");
    std::time_t end = opt.end ? opt.end : std::time(nullptr);
    // Rounds down to a multiple of step, the same grid that appendSamples() uses for its end.
    end -= end % opt.step;
    const long samples = static_cast<long>(opt.hours) * 3600 / opt.step;
    // The last sample falls on end itself: 24 hours at 10 seconds are 8640 samples, the first one
    // 86390 seconds before end.
    const std::time_t start = end - (samples - 1) * opt.step;
    const InsertTexts x = insertTexts();

    // Outside the try block: if the caller already has a transaction open, this fails and must not
    // roll that one back.
    exec(db, "begin");
    try {
        exec(db, "drop table if exists m_load_history_host");
        exec(db, "drop table if exists m_load_history_service");
        exec(db, x.hostDdl);
        exec(db, x.svcDdl);
        insertSamples(db, start, samples, start, double(end - start), opt);
        // Built after the inserts, once for all rows, instead of being kept up to date row by row.
        exec(db, "create index m_load_history_host_i on m_load_history_host (host, time)");
        exec(db, "create index m_load_history_service_i on m_load_history_service (host, port, time)");
        exec(db, "commit");
    } catch (...) {
        // Called directly, not through exec(), so that a failed rollback cannot replace the
        // exception being passed on.
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

// Continues an existing history up to until, or up to now for 0, and returns the number of time
// steps added. Without readable samples it adds nothing and returns 0.
long appendSamples(sqlite3* db, std::time_t until, const Options& opt)
{
    if (opt.step <= 0)
        throw std::runtime_error("step must be positive");
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, "select min(time), max(time) from m_load_history_host", -1, &st, nullptr),
          "read the load history");
    std::string first, last;
    // min and max over an empty table still give a row, but with nulls. The texts then stay empty
    // and fail to parse below.
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 1) == SQLITE_TEXT) {
        first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        last = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    std::time_t origin = 0, lastT = 0;
    if (!parseLocalTime(first, origin) || !parseLocalTime(last, lastT))
        return 0;
    if (!until)
        until = std::time(nullptr);
    until -= until % opt.step;
    const long samples = static_cast<long>((until - lastT) / opt.step);
    if (samples <= 0)
        return 0;
    Options o = opt;
    // New samplers start here, so the old seed would repeat the random draws of the first run.
    // Mixing in the last time gives each continuation its own, still repeatable, sequence.
    o.seed = opt.seed ^ static_cast<std::uint32_t>(lastT);
    exec(db, "begin");
    try {
        // Starts one step after the last sample. With the old history as span, progress runs on
        // from 1: an hour after a day's history it is about 1.04.
        insertSamples(db, lastT + opt.step, samples, origin, double(lastT - origin), o);
        exec(db, "commit");
    } catch (...) {
        sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    return samples;
}

bool parseLocalTime(const std::string& text, std::time_t& out)
{
    std::tm tm{};
    // Text after the seconds, such as fractions, is ignored.
    if (text.size() < 19 || !strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm))
        return false;
    // Lets mktime find out whether summer time applies; a 0 would shift summer times by an hour.
    tm.tm_isdst = -1;
    out = std::mktime(&tm);
    return out != -1;
}

// Makes the job table anew with runs from the two days before now. The rows are the same on each
// call with the same now, as the random numbers start from a fixed seed.
void fillJobs(sqlite3* db, std::time_t now)
{
    if (now == 0)
        now = std::time(nullptr);
    // inside the caller's transaction, or in one of its own
    const bool own = sqlite3_get_autocommit(db) != 0;
    // SQLite has no nested begin, so a transaction is opened, committed or rolled back here only
    // if the caller has none.
    if (own)
        exec(db, "begin");
    sqlite3_stmt* st = nullptr;
    try {
        exec(db, "drop table if exists hanasim_demo_jobs");
        exec(db, "create table hanasim_demo_jobs (host nvarchar(64), port integer, job nvarchar(64), "
                 "start_time timestamp, stop_time timestamp, details nvarchar(256), title nvarchar(64), "
                 "rows_processed double)");
        if (sqlite3_prepare_v2(db, "insert into hanasim_demo_jobs values (?, 30003, ?, ?, ?, ?, ?, ?)", -1, &st,
                               nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // per host three job kinds, some runs of a kind overlapping
        const char* kinds[] = {"BACKUP", "DELTA MERGE", "STATISTICS"};
        unsigned seed = 7;
        // Each kind starts every 45 minutes, the kinds 10 minutes apart. That makes 64 runs per
        // kind and host.
        for (const std::string& h : hosts())
            for (int k = 0; k < 3; ++k)
                for (std::time_t t = now - 2 * 86400 + k * 600; t < now; t += 2700) {
                    seed = seed * 1103515245u + 12345u;
                    // 5 to 74 minutes; a run of more than 45 overlaps the next of its kind. The
                    // shift drops the low bits, which repeat quickly in this kind of generator.
                    const int minutes = 5 + int((seed >> 16) % 70);
                    const int rows = 1000 + int((seed >> 8) % 99000);
                    const std::string texts[] = {h,
                                                 kinds[k],
                                                 localTimeText(t),
                                                 localTimeText(t + minutes * 60),
                                                 std::string(kinds[k]) + " took $duration, " + std::to_string(rows) +
                                                     " rows",
                                                 std::to_string(rows / 1000) + "k"};
                    sqlite3_reset(st);
                    for (int i = 0; i < 6; ++i)
                        sqlite3_bind_text(st, i + 1, texts[i].c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_double(st, 7, rows);
                    if (sqlite3_step(st) != SQLITE_DONE)
                        throw std::runtime_error(sqlite3_errmsg(db));
                }
        sqlite3_finalize(st);
        if (own)
            exec(db, "commit");
    } catch (...) {
        sqlite3_finalize(st);
        if (own)
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

// Opens or creates the file and replaces the demo tables in it; other tables stay. The two steps
// commit separately, so a failure in fillJobs() leaves the new load history in place.
void writeFile(const std::string& path, const Options& opt)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // Even a failed open usually returns a handle, which holds the message and must be closed.
        // It is null only when memory ran out.
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path + ": " + msg);
    }
    try {
        fill(db, opt);
        fillJobs(db, opt.end);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

}  // namespace demodata
