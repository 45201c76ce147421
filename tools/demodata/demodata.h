#pragma once
// Demo load history: two hosts and their services, sampled every few seconds,
// written into SQLite tables shaped like HANA's load-history views.
//
// The same generator fills the demo data source of the desktop program and the
// database behind the hanasim test server.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace demodata {

// One load-history column with the description HANA gives it in
// m_load_history_info (hierarchy, group, label, units, colour, line style).
struct Column {
    const char* name;        // upper-case column name, e.g. "MEMORY_USED"
    const char* hierarchy;   // e.g. "2.02"
    int group;               // scaling group, 0 = none
    const char* label;       // display name
    const char* description;
    const char* sampleUnit;  // "" when the column has no unit
    const char* displayUnit;
    int color;               // 0xRRGGBB
    int lineStyle;           // 1 solid, 2 dashed, 3 dotted, 4 dot-line
};

const std::vector<Column>& hostColumns();     // M_LOAD_HISTORY_HOST, without TIME/HOST
const std::vector<Column>& serviceColumns();  // M_LOAD_HISTORY_SERVICE, without TIME/HOST/PORT

// Header rows of the description table: hierarchy, display name (empty view name).
struct Header {
    const char* hierarchy;
    const char* label;
};
const std::vector<Header>& serviceHeaders();

struct Service {
    std::string host;
    int port;
    std::string serviceName;   // nameserver, indexserver, xsengine, ...
    std::string databaseName;  // SYSTEMDB or the tenant
    double load;               // share of the host's work this service does
};
const std::vector<std::string>& hosts();
const std::vector<Service>& services();

struct Options {
    std::time_t end = 0;   // last sample (0 = now); rounded down to the step
    int hours = 24;        // length of the history
    int step = 10;         // seconds between samples
    std::uint32_t seed = 20240601;
};

// The hosts and services whose samples generate() produces.
struct Landscape {
    std::vector<std::string> hosts;
    std::vector<Service> services;
};
// Values of one sample time: per host (or service) one value per column, in the
// order of hostColumns() (serviceColumns()).
using SampleValues = std::vector<std::vector<std::int64_t>>;
// Receives each sample time in order; returning false stops the generation.
using SampleSink = std::function<bool(std::time_t t, const SampleValues& hosts, const SampleValues& services)>;

// The generator behind fill(): `samples` sample times from `start` on, `step`
// apart; `origin` and `span` place them on the slowly growing trends (disk usage).
void generate(std::time_t start, long samples, std::time_t origin, double span, const Options& opt,
              const Landscape& land, const SampleSink& sink);

// Creates (replacing) m_load_history_host and m_load_history_service in an open
// database and fills them. Throws std::runtime_error with SQLite's message.
void fill(sqlite3* db, const Options& opt = Options());

// Adds the samples after the newest one in the tables, up to `until` (0 = now),
// so that the history keeps up with the clock. Returns the number of sample
// times added. Throws std::runtime_error.
long appendSamples(sqlite3* db, std::time_t until = 0, const Options& opt = Options());

// Creates (replacing) the table hanasim_demo_jobs with background job runs of
// the demo hosts over the two days before `now` (0 = now): host, port, job,
// start_time, stop_time, details, title, rows_processed. The example Gantt KPI
// reads it. Throws std::runtime_error.
void fillJobs(sqlite3* db, std::time_t now = 0);

// Opens or creates the file, fills the load history and the jobs, closes it.
// Throws std::runtime_error.
void writeFile(const std::string& path, const Options& opt = Options());

// "YYYY-MM-DD HH:MM:SS" in local time, the format the tables store.
std::string localTimeText(std::time_t t);
// The reverse; false when the text is not of that form.
bool parseLocalTime(const std::string& text, std::time_t& out);

}  // namespace demodata
