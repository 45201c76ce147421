// System views and demo data of the hanasim database.
#include "catalog.h"

#include "demodata.h"
#include "sqlfunctions.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace hanasim {

// Runs one or more statements and turns a failure into an exception. It does not roll back, so a
// caller inside a transaction has to end it; the callers here do so by closing the connection.
void execSql(sqlite3* db, const std::string& sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before SQLite's buffer is freed. Only the first 200 characters of
        // the SQL are added, as some statements built here are very long.
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + sql.substr(0, 200));
    }
}

namespace {

void exec(sqlite3* db, const std::string& sql) { execSql(db, sql); }

// Names in sqlite_master are compared exactly, so name must be spelt as in the create statement. A
// view of that name does not count.
bool hasTable(sqlite3* db, const char* name)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

std::string q(const std::string& s) { return sqlQuote(s); }

}  // namespace

// Returns a complete SQL text literal with its quotes. An apostrophe inside is doubled, so O'Neil
// becomes 'O''Neil'; other characters need no escape in SQLite.
std::string sqlQuote(const std::string& s)
{
    std::string r = "'";
    for (char c : s) {
        r += c;
        if (c == '\'')
            r += '\'';
    }
    return r + "'";
}

// Lower-case names of the objects shown as HANA's own. setup() stores them in
// _hanasim_system_objects, and the catalog views use that to leave them out of the user's tables.
// A new system table or view has to be added here, or it is listed as a user object.
const std::vector<std::string>& systemObjectNames()
{
    static const std::vector<std::string> names = {
        "dummy", "m_load_history_host", "m_load_history_service", "m_load_history_info",
        "_sys_statistics_host_load_history_host", "_sys_statistics_host_load_history_service", "m_services",
        "sys_databases_m_services", "m_host_information", "m_database", "m_connections", "tables", "schemas",
        "objects", "explain_plan_table", "procedures", "views", "table_columns", "m_sql_plan_cache",
        "m_active_statements", "m_session_context", "m_expensive_statements", "m_service_memory",
        "m_service_statistics", "m_host_resource_utilization", "m_cs_tables", "m_tables", "m_system_overview",
        "m_heap_memory", "m_disks", "m_disk_usage", "m_blocked_transactions"};
    return names;
}

// Prepares the file over a connection of its own, which is closed again before the constructor
// ends. A failure at any step closes it too and passes the exception on, so no Catalog exists
// without a complete database.
Catalog::Catalog(std::string dbPath) : path_(std::move(dbPath))
{
    sqlite3* db = openConnection();
    // Declared outside the try block so that it outlives the connection it is registered with.
    SessionIdentity setupIdentity{"SYSTEM", "SYSTEM", 0};
    try {
        std::string err;
        if (!registerFunctions(db, &setupIdentity, err))
            throw std::runtime_error(err);
        // The journal mode cannot be switched to WAL inside a transaction, so this has to come
        // before the begin below.
        exec(db, "pragma journal_mode = wal");
        // An existing history is kept across restarts. When either table is missing both are built
        // anew, since fill() replaces the two together.
        if (!hasTable(db, "m_load_history_host") || !hasTable(db, "m_load_history_service"))
            demodata::fill(db);
        // setup() drops and recreates many tables. In one transaction other connections see either
        // the old set or the new one, and the many inserts share a single commit.
        exec(db, "begin");
        setup(db);
        exec(db, "commit");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select count(*) from m_load_history_host where host not in ('hana01', 'hana02')", -1,
                           &st, nullptr);
        // True only when no row belongs to a host other than the two demo hosts, which also holds
        // for an empty table. If the query fails the flag stays false.
        demoHistory_ = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0;
        sqlite3_finalize(st);
    } catch (...) {
        // Closing the connection also rolls back a transaction that is still open.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// Brings the demo data up to the present and returns how many sample times were added. This
// connection gets no registered functions, unlike the one in the constructor, so SQL run over it
// can use only what SQLite offers itself.
long Catalog::extendDemoHistory()
{
    sqlite3* db = openConnection();
    long n = 0;
    try {
        n = demodata::appendSamples(db);
        // The history has been appended by now. If the refresh fails, only the refresh is rolled
        // back.
        execSql(db, "begin");
        refreshRecentRows(db, std::time(nullptr));
        execSql(db, "commit");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return n;
}

// Each call opens a new connection, which the caller owns and must close. The hanasim functions
// are not registered on it.
sqlite3* Catalog::openConnection() const
{
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the handle, so a connection must not be used by
    // two threads at the same time.
    const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the message has to be
        // read from it before it is closed. It is null only when memory ran out, and closing null
        // does nothing.
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open database " + path_ + ": " + msg);
    }
    // A locked database is retried for up to 10 seconds before a statement fails as busy.
    sqlite3_busy_timeout(db, 10000);
    // WAL without a sync at every commit: a test server's writers should not queue on the disk
    sqlite3_exec(db, "pragma synchronous = normal", nullptr, nullptr, nullptr);
    return db;
}

void Catalog::setup(sqlite3* db)
{
    // Most of what follows is dropped and built again at each start, so changes made to these
    // tables do not last. Those created with "if not exists" at the end are the exception.
    exec(db, "drop table if exists dummy");
    exec(db, "create table dummy (dummy varchar(1))");
    exec(db, "insert into dummy values ('X')");

    // Load-history descriptions
    exec(db, "drop table if exists m_load_history_info");
    exec(db, "create table m_load_history_info (display_hierarchy nvarchar(32), view_name nvarchar(256), "
             "column_name nvarchar(256), display_y_scale integer, display_name nvarchar(256), "
             "description nvarchar(1024), sample_unit nvarchar(32), display_unit nvarchar(32), "
             "display_line_color integer, display_line_style integer)");
    std::string ins = "insert into m_load_history_info values ";
    // These two rows open the VALUES list without a leading comma, which lets each later row start
    // with one.
    ins += "('1', '', '', 0, 'Host', 'Host', '', '', 0, 0), ('2', '', '', 0, 'Service', 'Service', '', '', 0, 0)";
    // Appends to ins by reference. All descriptions go in with one statement, and the order of the
    // values must match the create table above.
    auto addRows = [&](const char* view, const std::vector<demodata::Column>& cols) {
        for (const demodata::Column& c : cols)
            ins += ", (" + q(c.hierarchy) + ", " + q(view) + ", " + q(c.name) + ", " + std::to_string(c.group) +
                   ", " + q(c.label) + ", " + q(c.description) + ", " + q(c.sampleUnit) + ", " + q(c.displayUnit) +
                   ", " + std::to_string(c.color) + ", " + std::to_string(c.lineStyle) + ")";
    };
    addRows("M_LOAD_HISTORY_HOST", demodata::hostColumns());
    addRows("M_LOAD_HISTORY_SERVICE", demodata::serviceColumns());
    // Header rows have empty view and column names, which sets them apart from the rows describing
    // a real column. Their label serves as the description too.
    for (const demodata::Header& h : demodata::serviceHeaders())
        ins += ", (" + q(h.hierarchy) + ", '', '', 0, " + q(h.label) + ", " + q(h.label) + ", '', '', 0, 0)";
    exec(db, ins);

    // The embedded statistics server's copies
    exec(db, "drop view if exists _sys_statistics_host_load_history_host");
    exec(db, "drop view if exists _sys_statistics_host_load_history_service");
    // Being views, these hold no data of their own, and samples appended later show up in them at
    // once.
    exec(db, "create view _sys_statistics_host_load_history_host as select * from m_load_history_host");
    exec(db, "create view _sys_statistics_host_load_history_service as select * from m_load_history_service");

    // Services
    for (const char* t : {"m_services", "sys_databases_m_services"}) {
        // Both tables get the same columns, so that one row text can be inserted into either.
        exec(db, std::string("drop table if exists ") + t);
        exec(db, std::string("create table ") + t +
                     " (host nvarchar(64), port integer, database_name nvarchar(256), service_name nvarchar(32), "
                     "process_id integer, active_status nvarchar(16), sql_port integer, coordinator_type nvarchar(16))");
    }
    // Made-up process ids, counted upwards so that each service has its own.
    int pid = 4200;
    for (const demodata::Service& s : demodata::services()) {
        // The SQL port is derived from the service's port: an indexserver on 30003 gets 30004 and
        // a nameserver on 30001 gets 30013. Other services get 0.
        const int sqlPort = s.serviceName == "indexserver" ? s.port + 1 : s.serviceName == "nameserver" ? s.port + 12 : 0;
        // Only the nameserver on hana01 is MASTER; every other service has NONE. The process id is
        // advanced here once per service, so both tables agree on it.
        const std::string row = "(" + q(s.host) + ", " + std::to_string(s.port) + ", " + q(s.databaseName) + ", " +
                                q(s.serviceName) + ", " + std::to_string(pid++) + ", 'YES', " +
                                std::to_string(sqlPort) + ", " +
                                q(s.serviceName == "nameserver" && s.host == "hana01" ? "MASTER" : "NONE") + ")";
        // every service of the load history, so that each (host, port) there has its name
        exec(db, "insert into sys_databases_m_services values " + row);
        exec(db, "insert into m_services values " + row);
    }

    // Host information
    exec(db, "drop table if exists m_host_information");
    exec(db, "create table m_host_information (host nvarchar(64), key nvarchar(256), value nvarchar(5000))");
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // tm_gmtoff and tm_zone are extensions of the C library's tm structure. The offset is in
    // seconds, 7200 for UTC+2, and is the one in force when setup() runs.
    localtime_r(&now, &tm);
    for (const std::string& h : demodata::hosts()) {
        // The values are all texts because the value column holds names and numbers alike. The
        // memory size is 512 * 2^30 = 549755813888 bytes.
        const std::pair<std::string, std::string> kv[] = {
            {"timezone_offset", std::to_string(tm.tm_gmtoff)},
            {"timezone_name", tm.tm_zone ? tm.tm_zone : "UTC"},
            {"sid", systemId()},
            {"build_version", version()},
            {"net_hostname", h + ".example.internal"},
            {"os_name", "SUSE Linux Enterprise Server 15 SP5"},
            {"mem_phys", std::to_string(512LL << 30)},
            {"cpu_cores", "64"},
        };
        for (const auto& [k, v] : kv)
            exec(db, "insert into m_host_information values (" + q(h) + ", " + q(k) + ", " + q(v) + ")");
    }

    exec(db, "drop table if exists m_database");
    exec(db, "create table m_database (system_id nvarchar(3), database_name nvarchar(256), host nvarchar(64), "
             "start_time timestamp, version nvarchar(32), usage nvarchar(32))");
    // The start time is set three days (259200 seconds) before now, so the database always appears
    // to have been running for a while.
    exec(db, "insert into m_database values (" + q(systemId()) + ", " + q(databaseName()) + ", 'hana01', " +
                 q(demodata::localTimeText(now - 86400 * 3)) + ", " + q(version()) + ", 'TEST')");

    // A small SQL plan cache: statement hashes to look up from the console
    exec(db, "drop table if exists m_sql_plan_cache");
    exec(db, "create table m_sql_plan_cache (host nvarchar(64), port integer, plan_id integer, "
             "statement_hash nvarchar(32), statement_string nvarchar(5000), user_name nvarchar(256), "
             "execution_count integer, total_execution_time integer, avg_execution_time integer, "
             "total_preparation_time integer, total_result_record_count integer, last_execution_timestamp timestamp)");
    // The hashes are written out here, not computed from the texts. count must not be 0, since the
    // average divides by it.
    const struct {
        const char* hash;
        const char* text;
        int count;
        long long total;
    } plans[] = {
        {"5c3e1f0a9b7d4e2c8a6f1b3d5e7c9a0b", "select * from m_load_history_host where host = ?", 8640, 2592000},
        {"a1b2c3d4e5f60718293a4b5c6d7e8f90", "select service_name, port from m_services where service_name = 'indexserver'",
         120, 48000},
        {"0f9e8d7c6b5a49382716f5e4d3c2b1a0", "select count(*) from m_connections", 3, 900},
    };
    int planId = 1001;
    // The remaining figures follow from count and total. The first plan has an average of 2592000
    // / 8640 = 300, a preparation time of 2592000 / 50 = 51840 and 8640 * 3 = 25920 result
    // records.
    for (const auto& p : plans)
        exec(db, "insert into m_sql_plan_cache values ('hana01', 30003, " + std::to_string(planId++) + ", " +
                     q(p.hash) + ", " + q(p.text) + ", 'SYSTEM', " + std::to_string(p.count) + ", " +
                     std::to_string(p.total) + ", " + std::to_string(p.total / p.count) + ", " +
                     std::to_string(p.total / 50) + ", " + std::to_string(p.count * 3) + ", " +
                     q(demodata::localTimeText(now - 60)) + ")");

    // Demo background jobs for the example Gantt KPI (sql/Jobs/jobs_gantt.yaml),
    // the same as in the demo SQLite file.
    demodata::fillJobs(db, now);

    // Gets the same now as the rows above, so all times written by one setup share a reference
    // point.
    createMonitoringViews(db, now);

    // Catalog views over SQLite's own catalogue
    exec(db, "drop table if exists _hanasim_system_objects");
    // The name is the primary key, so a duplicate in systemObjectNames() would make the insert
    // fail and with it the whole setup.
    exec(db, "create table _hanasim_system_objects (name nvarchar(256) primary key, type nvarchar(32))");
    for (const std::string& n : systemObjectNames())
        exec(db, "insert into _hanasim_system_objects values (" + q(n) + ", 'VIEW')");
    // The procedures are stored here by name only, with a type that keeps them out of the synonyms
    // below.
    exec(db, "insert or replace into _hanasim_system_objects values ('hanasim_proc_with_output', 'PROCEDURE'), "
             "('hanasim_drop_connection', 'PROCEDURE'), ('hanasim_sleep', 'PROCEDURE'), "
             "('hanasim_two_results', 'PROCEDURE')");
    // A subquery built into three views below. It reads sqlite_master at query time, so tables
    // created later appear without another setup. Names are compared in lower case because the
    // stored system names are, and then reported in upper case as HANA does.
    const char* userObjects =
        "select upper(name) name, case type when 'table' then 'TABLE' when 'view' then 'VIEW' else upper(type) end type "
        "from sqlite_master where type in ('table', 'view') and name not like 'sqlite_%' and name not like '_hanasim_%' "
        "and lower(name) not in (select name from _hanasim_system_objects)";
    for (const char* v : {"tables", "schemas", "objects", "views"})
        exec(db, std::string("drop view if exists ") + v);
    // current_schema() is not a function of SQLite, so a connection must have it registered to
    // read these views. It is evaluated for the connection that runs the query.
    exec(db, std::string("create view tables as select current_schema() schema_name, name table_name, "
                         "'COLUMN' table_type, 'FALSE' is_system_table from (") + userObjects + ") where type = 'TABLE'");
    exec(db, std::string("create view views as select current_schema() schema_name, name view_name, "
                         "'ROW' view_type from (") + userObjects + ") where type = 'VIEW'");
    // Joins three lists: the user's objects, the system objects under SYS, and PUBLIC synonyms.
    // For SYS the prefixes are cut off, so sys_databases_m_services is listed as M_SERVICES. Names
    // with those prefixes and the procedures get no synonym.
    exec(db, std::string("create view objects as select current_schema() schema_name, name object_name, "
                         "type object_type from (") + userObjects + ") union all select 'SYS', "
                         "upper(replace(replace(name, '_sys_statistics_', ''), 'sys_databases_', '')), type "
                         "from _hanasim_system_objects union all select 'PUBLIC', upper(name), 'SYNONYM' "
                         "from _hanasim_system_objects where type = 'VIEW' and substr(name, 1, 5) <> '_sys_' "
                         "and substr(name, 1, 14) <> 'sys_databases_'");
    exec(db, "create view schemas as select 'SYS' schema_name, 'SYSTEM' schema_owner union all select "
             "'_SYS_STATISTICS', 'SYSTEM' union all select 'SYS_DATABASES', 'SYSTEM' union all select "
             "current_schema(), current_schema()");

    // hanasim's own: identity sequences and created procedures, kept with the tables
    exec(db, "create table if not exists _hanasim_identity_columns (table_name text, column_name text, "
             "always integer, next_value integer, increment integer, primary key (table_name, column_name))");
    // Created only when missing, so that the procedures survive a restart along with the user's
    // tables.
    exec(db, "create table if not exists _hanasim_procedures (name text primary key, definition text)");
    exec(db, "create table if not exists _hanasim_functions (name text primary key, definition text)");
    exec(db, "create table if not exists explain_plan_table (statement_name nvarchar(256), operator_id integer, "
             "parent_operator_id integer, level integer, position integer, operator_name nvarchar(256), "
             "operator_details nvarchar(5000), table_name nvarchar(256), schema_name nvarchar(256), "
             "execution_engine nvarchar(32), output_size double, subtree_cost double)");
}

int Catalog::addConnection(ConnectionEntry e)
{
    std::lock_guard<std::mutex> lock(mu_);
    // An id set by the caller is overwritten. Ids only count upwards, so the id of a closed
    // connection is not handed out again.
    e.id = nextId_++;
    // Kept aside because e is moved from on the next line.
    const int id = e.id;
    conns_[id] = std::move(e);
    return id;
}

void Catalog::removeConnection(int id)
{
    std::lock_guard<std::mutex> lock(mu_);
    // An unknown id is ignored, so removing a connection twice does no harm.
    conns_.erase(id);
}

void Catalog::setApplication(int id, const std::string& app)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    // The connection may have been removed in the meantime, in which case the update is dropped
    // silently.
    if (it != conns_.end())
        it->second.application = app;
}

bool Catalog::createUser(const std::string& name, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mu_);
    // An existing user keeps the old password, and the call returns false.
    return users_.emplace(name, password).second;
}

bool Catalog::dropUser(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mu_);
    return users_.erase(name) > 0;
}

// Returns a copy taken under the lock. No value means an unknown user, which differs from a user
// with an empty password.
std::optional<std::string> Catalog::userPassword(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = users_.find(name);
    if (it == users_.end())
        return std::nullopt;
    return it->second;
}

void Catalog::setVariables(int id, const std::map<std::string, std::string>& variables)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    // Replaces the whole set, so variables missing from the new map are gone.
    if (it != conns_.end())
        it->second.variables = variables;
}

void Catalog::setStatement(int id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    if (it == conns_.end())
        return;
    // An empty text marks the connection as idle. The start time and the count then keep the
    // values of the last statement.
    it->second.statement = text;
    if (!text.empty()) {
        it->second.statementStart = timestampText(localNow());
        ++it->second.statementCount;
    }
}

// Returns copies, so the caller can go through them without holding the lock. They are a snapshot
// and do not follow later changes.
std::vector<ConnectionEntry> Catalog::connections() const
{
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ConnectionEntry> r;
    for (const auto& [id, e] : conns_)
        r.push_back(e);
    return r;
}

void Catalog::setCancel(int id, std::function<bool()> cancel)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    // An empty function removes the current one, and cancelConnection() then has nothing to call.
    if (it != conns_.end())
        it->second.cancel = std::move(cancel);
}

bool Catalog::cancelConnection(int id)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    if (it == conns_.end())
        return false;
    // The callback runs with mu_ held, so the entry cannot be removed while it runs. It must not
    // call back into a method that locks mu_, because a std::mutex cannot be locked twice by the
    // same thread. Its result is ignored: true only says that the connection exists.
    if (it->second.cancel)
        it->second.cancel();
    return true;
}

bool Catalog::dropConnection(int id)
{
    // Copied out under the lock and called after its release. Closing a connection may lead to
    // removeConnection(), which needs the same mutex. The entry may be gone by the time of the
    // call, so the function must not depend on it.
    std::function<void()> drop;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = conns_.find(id);
        if (it == conns_.end())
            return false;
        drop = it->second.drop;
    }
    if (drop)
        drop();
    return true;
}

}  // namespace hanasim

namespace hanasim {

bool Catalog::createSchema(const std::string& name, const std::string& owner)
{
    std::lock_guard<std::mutex> lock(mu_);
    // An existing schema keeps its owner and leaves the version unchanged.
    if (!schemas_.emplace(name, owner).second)
        return false;
    // The version rises with each schema created or dropped, so comparing it with a remembered
    // value tells whether the set has changed.
    ++schemaVersion_;
    return true;
}

bool Catalog::dropSchema(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mu_);
    if (!schemas_.erase(name))
        return false;
    ++schemaVersion_;
    // The sequences of the schema go with it. erase() returns the next entry, since the iterator
    // of an erased one can no longer be advanced.
    for (auto it = sequences_.begin(); it != sequences_.end();)
        it = it->second.schema == name ? sequences_.erase(it) : std::next(it);
    // The result is not checked, as the file need not exist. schemaFile() takes no lock, which is
    // why it can be called while mu_ is held.
    std::remove(schemaFile(name).c_str());
    return true;
}

std::map<std::string, std::string> Catalog::schemas() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return schemas_;
}

bool Catalog::hasSchema(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mu_);
    return schemas_.count(name) > 0;
}

long Catalog::schemaVersion() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return schemaVersion_;
}

std::string Catalog::schemaFile(const std::string& name) const
{
    // Letters are lowered and every other byte that is no letter or digit becomes "_". "A-B" and
    // "a_b" both give a_b, and the part of the hash taken from the unchanged name tells them
    // apart.
    std::string file;
    for (char c : name)
        file += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(static_cast<unsigned char>(c))) : '_';
    // names that differ only in other characters get different files
    return path_ + ".schema." + file + "." + statementHash(name).substr(0, 8);
}

bool Catalog::createSequence(const Sequence& s)
{
    std::lock_guard<std::mutex> lock(mu_);
    // The key is schema and name joined by a dot. The other sequence methods expect their key in
    // this same form.
    return sequences_.emplace(s.schema + "." + s.name, s).second;
}

bool Catalog::dropSequence(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mu_);
    return sequences_.erase(key) > 0;
}

bool Catalog::restartSequence(const std::string& key, long long value)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sequences_.find(key);
    if (it == sequences_.end())
        return false;
    // The new value is not checked here. nextValue() compares it with the limits when it is next
    // used.
    it->second.next = value;
    return true;
}

// Hands out the next number under the lock, so two connections cannot receive the same one. An
// unknown sequence gives no value, while an exhausted one throws; the lock is released in both
// cases.
std::optional<long long> Catalog::nextValue(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = sequences_.find(key);
    if (it == sequences_.end())
        return std::nullopt;
    Sequence& s = it->second;
    // next may stand one step past the limit after the last value was given. With limits 1 to 3
    // and increment 1 the calls give 1, 2 and 3. The fourth finds 4 and throws, or starts again at
    // 1 when the sequence cycles.
    if (s.next > s.maxValue || s.next < s.minValue) {
        if (!s.cycle)
            throw std::range_error("reached the " + std::string(s.increment > 0 ? "maximum" : "minimum") +
                                   " value of sequence " + s.name);
        // A descending sequence starts again from its maximum.
        s.next = s.increment > 0 ? s.minValue : s.maxValue;
    }
    const long long v = s.next;
    s.next += s.increment;
    return v;
}

// Copies taken under the lock. Reading them does not advance any sequence.
std::vector<Catalog::Sequence> Catalog::sequences() const
{
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Sequence> r;
    for (const auto& [key, s] : sequences_)
        r.push_back(s);
    return r;
}

}  // namespace hanasim
