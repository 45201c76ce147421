/*
 * Runs SQL on a local SQLite file and turns the results into the driver's own value types. A
 * connection object is shared by reference counting, and the methods that run SQL on it hold its
 * statement mutex while they do. Queries go through run, which prepares, binds, opens a
 * transaction if the statement writes, and collects the rows; for whole results the type alignment
 * follows once the lock is released. Batches take a path of their own that reuses one prepared
 * statement. Writes stay pending in the open transaction until commit or rollback.
 */
#include "db/dbi_sqlite.h"

#include "common/log.h"
#include "common/profiler.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

namespace {

// One open database file.
class sqliteConnection : public dbConnection {
public:
    // The last owner to let go closes the file, so a connection that nobody closed still gives up
    // its handle. A second close finds db null and does nothing.
    ~sqliteConnection() override { close(); }
    void close()
    {
        // Waits until the running statement has finished, since runs hold this mutex. The order is
        // mutex first, then handleMutex; interrupt takes the second one alone, so the two cannot
        // wait for each other in a circle.
        std::lock_guard<std::mutex> lock(mutex);
        std::lock_guard<std::mutex> h(handleMutex);
        if (db)
            sqlite3_close_v2(db); // an open transaction is rolled back
        // A null db marks the connection as closed; run, interrupt and in_transaction test for it.
        db = nullptr;
    }
    // From any thread, also while a statement runs.
    void interrupt()
    {
        // Takes only handleMutex. The running statement holds the other mutex until it ends, so
        // waiting for that one would make the interrupt come too late.
        std::lock_guard<std::mutex> h(handleMutex);
        if (db)
            sqlite3_interrupt(db);
    }
    sqlite3* db = nullptr;
    std::string path;
    std::mutex mutex; // one statement at a time, whichever thread runs it
    std::mutex handleMutex; // db stays open while it is interrupted
};

std::shared_ptr<sqliteConnection> asSqlite(const dbConnectionPtr& conn)
{
    // The cast gives null both for an empty conn and for a connection of another driver, so one
    // test covers the two.
    auto c = std::dynamic_pointer_cast<sqliteConnection>(conn);
    if (!c)
        throw dbException("No valid SQLite connection");
    return c;
}

struct Stmt {
    // Finalizes on the way out of a function, also when an exception leaves it. run and
    // execute_batch create it while the connection's mutex is held, so it is gone before the mutex
    // is released.
    ~Stmt()
    {
        if (s)
            sqlite3_finalize(s);
    }
    sqlite3_stmt* s = nullptr;
};

// Text form of a value that is not text (a column turned into text, logs).
std::string valueText(const dbValue& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return doubleToShortText(*d);
    if (const auto* b = std::get_if<dbBytes>(&v))
        return bytesToHex(b->data);
    return valueToString(v);
}

dbValue toTimestamp(const csvDateTime& dt)
{
    dbTimestamp t;
    t.year = dt.year;
    t.month = dt.month;
    t.day = dt.day;
    t.hour = dt.hour;
    t.minute = dt.minute;
    t.second = dt.second;
    // Microseconds become nanoseconds: 250000 turns into 250000000.
    t.nanosecond = dt.microsecond * 1000;
    return t;
}

// idx counts from 1, as SQLite numbers its parameters. SQLITE_TRANSIENT makes SQLite copy texts
// and blobs at once; that is needed because s and data below are locals that are gone before the
// statement is stepped.
void bind(sqlite3_stmt* st, int idx, const dbValue& v)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(st, idx);
    } else if (const auto* i = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(st, idx, *i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(st, idx, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text64(st, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<dbBytes>(&v)) {
        rc = sqlite3_bind_blob64(st, idx, b->data.data(), b->data.size(), SQLITE_TRANSIENT);
    } else if (const auto* t = std::get_if<dbTimestamp>(&v)) {
        // SQLite has no date type, so a time stamp is bound as text. A nanosecond part of zero
        // asks toString for 0, another value for 6.
        const std::string s = t->toString(t->nanosecond ? 6 : 0);
        rc = sqlite3_bind_text64(st, idx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* dec = std::get_if<dbDecimal>(&v)) {
        // Bound as text so that the digits are handed over as they are; a double could round them.
        rc = sqlite3_bind_text64(st, idx, dec->text.data(), dec->text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* lob = std::get_if<std::shared_ptr<dbLob>>(&v)) {
        // An empty pointer is a null. Otherwise the whole content is read into memory, from the
        // start, because an earlier read may have moved the position.
        if (!*lob) {
            rc = sqlite3_bind_null(st, idx);
        } else {
            (*lob)->seekStart();
            const std::string data = (*lob)->read();
            rc = (*lob)->isBinary()
                ? sqlite3_bind_blob64(st, idx, data.data(), data.size(), SQLITE_TRANSIENT)
                : sqlite3_bind_text64(st, idx, data.data(), data.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
    if (rc != SQLITE_OK)
        throw std::runtime_error(sqlite3_errstr(rc));
}

dbValue columnValue(sqlite3_stmt* st, int i)
{
    // The type is asked per value and not per column, because SQLite lets one column hold
    // different types in different rows.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, i);
    case SQLITE_TEXT: {
        // The text is fetched before its length: sqlite3_column_text may convert the value, and
        // the byte count has to be that of the converted form. Passing the length keeps zero bytes
        // inside the text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
        // For a blob of length 0 SQLite returns a null pointer; p and p + 0 still form an empty
        // range.
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, i));
        const int n = sqlite3_column_bytes(st, i);
        return dbBytes{std::vector<uint8_t>(p, p + n)};
    }
    default:
        return std::monostate{};
    }
}

// The first keyword of a statement, upper-cased, comments and blanks skipped.
std::string firstKeyword(const char* sql)
{
    const char* p = sql;
    // Loops because blanks and comments can alternate. A dashed comment line followed by a block
    // comment and "insert into t" takes three rounds and ends with INSERT.
    for (;;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* e = std::strstr(p + 2, "*/");
            // An unclosed block comment runs to the end of the text, which leaves an empty
            // keyword.
            p = e ? e + 2 : p + std::strlen(p);
        } else {
            break;
        }
    }
    std::string w;
    while (*p && std::isalpha(static_cast<unsigned char>(*p)))
        w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p++))));
    return w;
}

// Statements that manage transactions themselves or cannot run inside one.
bool outsideTransaction(const std::string& keyword)
{
    // Compared with the upper-cased result of firstKeyword, so new entries have to be in capitals.
    // VACUUM, for one, fails inside a transaction, and a BEGIN from the caller would fail after an
    // implicit one.
    static const char* const words[] = {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE",
                                        "VACUUM", "ATTACH", "DETACH", "PRAGMA"};
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return keyword == w; });
}

// columns is filled even when no row comes back, which lets execute_query_desc name the columns of
// an empty table.
struct Fetched {
    std::vector<std::string> columns;
    dbResultSet rows;
};

// Prepares, binds and runs one statement; fetches up to limit rows (all for
// nullopt). Throws std::runtime_error with SQLite's text.
// With page, the rows go to it in pages of pageRows rows (false stops) and none
// are returned.
using PageFn = std::function<bool(dbResultSet&)>;
// The caller holds c.mutex for the whole call. The order is fixed: prepare, look for a second
// statement, bind, open a transaction if needed, then step. An exception on the way finalizes st
// but does not itself end a transaction opened here.
Fetched run(sqliteConnection& c, const std::string& sql, const dbParams& params, std::optional<int64_t> limit,
            const PageFn* page = nullptr, size_t pageRows = 1)
{
    if (!c.db)
        throw std::runtime_error("the connection is closed");
    Stmt st;
    const char* tail = nullptr;
    // The length includes the closing zero byte, which spares SQLite a copy of the text. tail then
    // points behind the first statement.
    if (sqlite3_prepare_v2(c.db, sql.c_str(), static_cast<int>(sql.size()) + 1, &st.s, &tail) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(c.db));
    if (tail && *tail) {
        // The text after the first statement is prepared too, but not run. A null rest.s without
        // an error means that it held only blanks or comments, so a trailing semicolon with a
        // comment passes, while "select 1; select 2" is refused.
        Stmt rest;
        const char* tail2 = nullptr;
        if (sqlite3_prepare_v2(c.db, tail, -1, &rest.s, &tail2) != SQLITE_OK || rest.s)
            throw std::runtime_error("You can only execute one statement at a time.");
    }
    Fetched out;
    if (!st.s)
        return out; // only blanks or comments

    const int expected = sqlite3_bind_parameter_count(st.s);
    // Checked before binding, because SQLite takes a parameter without a value as null and would
    // run on.
    if (expected != static_cast<int>(params.size()))
        throw std::runtime_error("Incorrect number of bindings supplied. The current statement uses "
                                 + std::to_string(expected) + ", and there are " + std::to_string(params.size())
                                 + " supplied.");
    for (size_t i = 0; i < params.size(); ++i)
        bind(st.s, static_cast<int>(i) + 1, params[i]);

    // Data-changing statements wait for an explicit commit.
    if (!sqlite3_stmt_readonly(st.s) && sqlite3_get_autocommit(c.db) && !outsideTransaction(firstKeyword(sql.c_str()))) {
        // Reached when three things hold: the statement writes, autocommit is on (no transaction
        // is open) and the keyword is not an excluded one. The first of two inserts opens the
        // transaction, the second joins it.
        char* err = nullptr;
        if (sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, &err) != SQLITE_OK) {
            // Copied before the buffer is freed.
            std::string msg = err ? err : sqlite3_errmsg(c.db);
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
    }

    // 0 for a statement without a result, such as a plain insert; the loop below then just steps
    // it to SQLITE_DONE.
    const int ncols = sqlite3_column_count(st.s);
    out.columns.reserve(ncols);
    {
        PROFILE_SCOPE("SQLite column convertion");
        for (int i = 0; i < ncols; ++i) {
            const char* n = sqlite3_column_name(st.s, i);
            out.columns.emplace_back(n ? n : "");
        }
    }
    PROFILE_SCOPE("SQLite rows convertion");
    for (;;) {
        const int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw std::runtime_error(sqlite3_errmsg(c.db));
        // Tested after the step, so one row beyond the limit may be stepped but is not kept: with
        // limit 2 the third row ends the loop. A statement with no more rows than the limit runs
        // through to SQLITE_DONE.
        if (limit && static_cast<int64_t>(out.rows.size()) >= *limit)
            break;
        dbRow row;
        row.reserve(ncols);
        for (int i = 0; i < ncols; ++i)
            row.push_back(columnValue(st.s, i));
        out.rows.push_back(std::move(row));
        // page gets the vector itself and may change it; the clear afterwards makes it empty for
        // the next page.
        if (page && out.rows.size() >= pageRows) {
            if (!(*page)(out.rows))
                return {};
            out.rows.clear();
        }
    }
    // The last, shorter page: with 10 rows and pageRows 4 the loop hands over 4 and 4, and this
    // the remaining 2. The return value does not matter, as nothing follows.
    if (page && !out.rows.empty()) {
        (*page)(out.rows);
        out.rows.clear();
    }
    return out;
}

// Runs a statement under the connection's lock; failures are logged and
// reported as dbException.
Fetched runLogged(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                  const PageFn* page = nullptr, size_t pageRows = 1)
{
    try {
        auto c = asSqlite(conn);
        // Held for the whole run, page callbacks included. The mutex is not recursive, so a
        // callback must not run a statement on the same connection.
        std::lock_guard<std::mutex> lock(c->mutex);
        return run(*c, sql, params, std::nullopt, page, pageRows);
    } catch (const std::exception& e) {
        log("SQL Executionex ception in: " + sql + ": " + e.what(), 2);
        throw dbException("Cannot execute: " + sql + ":: " + e.what());
    }
}

std::optional<std::vector<std::string>> align(dbResultSet& rows)
{
    return alignTypesWith(rows, valueText, toTimestamp);
}

// Whether rows aligned page by page come out as aligning all of them at once
// would give: every column holds only time stamp texts, or no texts at all.
class PageTypes {
public:
    // Aligns the page; false when its types break that.
    bool add(dbResultSet& page)
    {
        // The page is changed in place, and seen_ carries the kinds found in earlier pages over to
        // this one. A column with time stamps on page 1 and integers on page 2 ends up with both
        // flags set, which ends the paging.
        const auto types = align(page);
        // Without types there is nothing to compare, so the page counts as matching.
        if (!types)
            return true;
        seen_.resize(types->size());
        for (size_t c = 0; c < types->size(); ++c) {
            Seen& s = seen_[c];
            if ((*types)[c] == "timestamp")
                s.stamps = true;
            else if ((*types)[c] == "varchar" || holdsText(page, c))
                return false;
            else
                s.other = true;
            if (s.stamps && s.other)
                return false;
        }
        return true;
    }

private:
    static bool holdsText(const dbResultSet& rows, size_t c)
    {
        // Looks at the values as align left them, since a column whose type is reported as neither
        // "timestamp" nor "varchar" may still contain texts. Rows too short for the column are
        // passed over.
        return std::any_of(rows.begin(), rows.end(),
                           [c](const dbRow& r) { return c < r.size() && std::holds_alternative<std::string>(r[c]); });
    }
    struct Seen {
        bool stamps = false;
        bool other = false;
    };
    std::vector<Seen> seen_;
};

dbColumn column(const std::string& name, dbColType type)
{
    dbColumn c;
    c.name = name;
    c.type = std::move(type);
    return c;
}

bool isTypeText(const dbColType& t, const char* name)
{
    // A type need not be a text, like the -1 given for an empty result; such a type matches no
    // name.
    const auto* s = std::get_if<std::string>(&t);
    return s && *s == name;
}

std::string lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string textOf(const dbValue& v)
{
    // Null becomes an empty text, so a missing host or port reads the same as an empty one.
    if (std::holds_alternative<std::monostate>(v))
        return std::string();
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return valueText(v);
}

// Gives a value only if the alignment made a time stamp of it; a null or any other text yields
// nullopt, not an error.
std::optional<dbTimestamp> timestampOf(const dbValue& v)
{
    if (const auto* t = std::get_if<dbTimestamp>(&v))
        return *t;
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------

std::string sqliteUri(const std::string& path, bool readonly)
{
    // Throws when the path cannot be made absolute; create_connection catches that.
    std::string abs = std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
    std::string uri = "file:";
    if (abs.empty() || abs[0] != '/')
        uri += "/"; // drive letters
    // Unescaped, a '%' in a file name would start an escape, '?' the options and '#' a fragment.
    // C:\data\a#1.db becomes file:/C:/data/a%231.db.
    for (char ch : abs) {
        switch (ch) {
        case '%':
            uri += "%25";
            break;
        case '?':
            uri += "%3f";
            break;
        case '#':
            uri += "%23";
            break;
        case '\\':
            uri += "/";
            break;
        default:
            uri += ch;
        }
    }
    // Added after the loop, so that this question mark is not escaped.
    if (readonly)
        uri += "?mode=ro";
    return uri;
}

dbValue toDbValue(const csvValue& v)
{
    // The numbers are the positions of the alternatives in csvValue, so a change of their order
    // has to be followed here; with a wrong pair std::get throws.
    switch (v.index()) {
    case 1:
        return std::get<int64_t>(v);
    case 2:
        return std::get<double>(v);
    case 3:
        return std::get<std::string>(v);
    case 4:
        return toTimestamp(std::get<csvDateTime>(v));
    case 5:
        return dbBytes{std::get<csvBytes>(v)};
    default:
        return std::monostate{};
    }
}

dbParams toDbParams(const csvRow& row)
{
    dbParams p;
    p.reserve(row.size());
    // One parameter per cell in the same order, nulls included, because binding goes by position
    // and run compares the counts.
    for (const auto& v : row)
        p.push_back(toDbValue(v));
    return p;
}

sqliteDriver::sqliteDriver()
{
    name = "SLT";
}

dbConnectionPtr sqliteDriver::create_connection(const connConfig& server, dbProperties* props)
{
    const std::string& path = server.host;
    log("Open connection: " + path);
    const bool readonly = server.readonly.value_or(false);
    auto c = std::make_shared<sqliteConnection>();
    c->path = path;
    // Failures of the path, the open and the schema check are collected here, so that they share
    // the one place below that closes the handle, logs and throws.
    std::string error;
    std::string uri;
    try {
        uri = sqliteUri(path, readonly);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) {
        // SQLITE_OPEN_URI makes SQLite read the escapes and the mode in the URI. A read-only open
        // leaves out SQLITE_OPEN_CREATE, so a missing file is an error there, while a writable
        // open creates it.
        const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX
            | (readonly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        const int rc = sqlite3_open_v2(uri.c_str(), &c->db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still leaves a handle, which has the fuller message; without
            // one the code's general text has to do.
            error = c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc);
        } else {
            // Waits up to 5000 ms for a lock held by another connection before a statement fails
            // as busy.
            sqlite3_busy_timeout(c->db, 5000);
            // SQLite reads the file lazily; read its schema now so that a file that is not
            // a database fails here and not at the first chart request.
            char* err = nullptr;
            if (sqlite3_exec(c->db, "select count(*) from sqlite_master", nullptr, nullptr, &err) != SQLITE_OK) {
                error = err ? err : sqlite3_errmsg(c->db);
                sqlite3_free(err);
            }
        }
    }
    if (!error.empty()) {
        // error is a copy, so it outlives the handle that produced the text.
        c->close();
        log("[!] SQLite connection error: " + error, 2);
        throw dbException("Cannot open SQLite source: " + error);
    }
    // Null for console connections, which have no properties to fill.
    if (props) {
        props->dbi = "SLT";
        props->tenant = std::optional<std::string>(path);
    }
    return c;
}

dbConnectionPtr sqliteDriver::console_connection(const connConfig& server)
{
    return create_connection(server, nullptr);
}

void sqliteDriver::close_connection(const dbConnectionPtr& conn)
{
    // A null or foreign connection is ignored here, unlike in asSqlite. Others who still hold the
    // pointer get "the connection is closed" from run.
    if (auto c = std::dynamic_pointer_cast<sqliteConnection>(conn))
        c->close();
}

dbResultSet sqliteDriver::execute_query(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params)
{
    log("[SQL]: " + sql + (params.empty() ? std::string() : " " + paramsText(params)), 4);
    Fetched f = runLogged(conn, sql, params);
    align(f.rows);
    return std::move(f.rows);
}

void sqliteDriver::execute_query_pages(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                       dbPageSink& sink, size_t pageRows)
{
    log("[SQL]: " + sql + (params.empty() ? std::string() : " " + paramsText(params)), 4);
    PageTypes types;
    bool sameTypes = true;
    // Keeps the sink's exception aside. If it passed through run, runLogged would log it as a
    // failed statement and replace it with a dbException.
    std::exception_ptr sinkError;
    const PageFn page = [&](dbResultSet& rows) {
        sameTypes = types.add(rows);
        if (!sameTypes)
            return false;
        try {
            return sink.rows(rows);
        } catch (...) {
            sinkError = std::current_exception();
            return false;
        }
    };
    runLogged(conn, sql, params, &page, std::max<size_t>(pageRows, 1));
    if (sinkError)
        std::rethrow_exception(sinkError);
    // Also the way out when the sink stopped the run by returning false, which is no failure.
    if (sameTypes)
        return;
    // the types of a column differ between pages: all rows at once, aligned together
    sink.restart();
    // The first run has given up the lock, so execute_query can take it again. The statement is
    // executed a second time here.
    dbResultSet rows = execute_query(conn, sql, params);
    sink.rows(rows);
}

dbQueryResult sqliteDriver::execute_query_desc(const dbConnectionPtr& conn, const std::string& sql,
                                               const dbParams& params, std::optional<int64_t> resultSize,
                                               bool noLogging)
{
    if (!noLogging)
        log("[SQL]: " + sql + (params.empty() ? std::string() : " " + paramsText(params)), 4);
    Fetched f;
    try {
        auto c = asSqlite(conn);
        std::lock_guard<std::mutex> lock(c->mutex);
        f = run(*c, sql, params, resultSize);
    } catch (const std::exception& e) {
        log("SQL Execution exception in: " + sql + ": " + e.what(), 2);
        throw dbException("Cannot execute: " + sql + ":: " + e.what());
    }

    dbDescription desc;
    if (!f.rows.empty()) {
        auto types = align(f.rows);
        const size_t ntypes = types ? types->size() : 0;
        // Names and types are paired by position below, so the two counts must agree.
        if (ntypes != f.columns.size())
            throw dbException("The number of column descriptions and the number of aligned types differ: "
                              + std::to_string(f.columns.size()) + " != " + std::to_string(ntypes));
        for (size_t i = 0; i < f.columns.size(); ++i)
            desc.push_back(column(f.columns[i], (*types)[i]));
    } else {
        // Types are derived from the values, so without rows there is none to give and -1 takes
        // its place.
        for (const auto& name : f.columns)
            desc.push_back(column(name, -1));
    }

    dbQueryResult r;
    // One result set even without rows, so that results and descriptions have the same length.
    r.results = std::vector<dbResultSet>{std::move(f.rows)};
    r.descriptions.push_back(std::move(desc));
    return r;
}

std::pair<std::string, dbParams> sqliteDriver::getAutoComplete(const std::string& schema, const std::string& term)
{
    // term is bound unchanged as the LIKE pattern, so wildcards have to be in it already: host%
    // finds the names that begin with host.
    return {"select distinct name, type from sqlite_master where type in ('table', 'view') and lower(name) like (?)",
            dbParams{term}};
}

bool sqliteDriver::checkTable(const dbConnectionPtr& conn, const std::string& table)
{
    // The name is lowered on both sides, so Orders and orders are the same table.
    const auto rows = execute_query(
        conn, "select count(*) from sqlite_master where type in ('table', 'view') and lower(name) = ?",
        dbParams{lower(table)});
    if (rows.empty() || rows[0].empty())
        return false;
    const auto* n = std::get_if<int64_t>(&rows[0][0]);
    return n && *n > 0;
}

void sqliteDriver::destroy()
{
    log("DBI Destroy call...");
}

bool sqliteDriver::ifNumericType(const dbColType& t) const
{
    // "decimal" answers to both this test and ifDecimalType.
    return isTypeText(t, "int") || isTypeText(t, "decimal");
}
bool sqliteDriver::ifTSType(const dbColType& t) const { return isTypeText(t, "timestamp"); }
bool sqliteDriver::ifVarcharType(const dbColType& t) const { return isTypeText(t, "varchar"); }
bool sqliteDriver::ifDecimalType(const dbColType& t) const { return isTypeText(t, "decimal"); }

dbHostScan sqliteDriver::initHosts(const dbConnectionPtr& conn, int dpi, dbProperties& props)
{
    static const std::string hostTable = "m_load_history_host";
    static const std::string srvcTable = "m_load_history_service";
    // Looked up first, because a query on a missing table would throw; a file with just one of the
    // tables still gives its part.
    const bool haveHost = checkTable(conn, hostTable);
    const bool haveSrvc = checkTable(conn, srvcTable);

    dbHostScan scan;
    // tenant is an optional inside an optional, so both levels are tested before the double
    // dereference.
    if (props.tenant && *props.tenant)
        scan.db = **props.tenant;
    else if (auto c = std::dynamic_pointer_cast<sqliteConnection>(conn))
        scan.db = c->path;

    // Reads the columns by position: host, port, first time, last time. The host query selects an
    // empty text as port to fit this.
    auto addRows = [&](const std::string& sql) {
        for (const auto& row : execute_query(conn, sql)) {
            if (row.size() < 4)
                continue;
            dbHostRow h;
            h.host = textOf(row[0]);
            h.port = textOf(row[1]);
            h.from = timestampOf(row[2]);
            h.to = timestampOf(row[3]);
            scan.rows.push_back(std::move(h));
        }
    };
    if (haveHost)
        addRows("select host, '', min(time), max(time) from m_load_history_host group by host order by 1");
    // Service rows follow the host rows: host h1 with a service on port 30003 gives (h1, empty)
    // and then (h1, 30003).
    if (haveSrvc)
        addRows("select host, port, min(time), max(time) from m_load_history_service group by host, port order by 1, 2");
    if (scan.rows.empty())
        scan.rows.push_back(dbHostRow{});

    auto addColumns = [&](const std::string& table, std::initializer_list<const char*> skip) {
        // One row is enough, as only the column names are used; they come back for an empty table
        // as well.
        const auto r = execute_query_desc(conn, "select * from " + table + " limit 1", {}, 1);
        if (r.descriptions.empty())
            return;
        for (const auto& col : r.descriptions[0]) {
            // Lower-cased just for the comparison with skip; the list gets the name as the table
            // spells it.
            const std::string name = lower(col.name);
            if (std::none_of(skip.begin(), skip.end(), [&](const char* s) { return name == s; }))
                scan.kpiColumns.emplace_back(table, col.name);
        }
    };
    if (haveHost)
        addColumns(hostTable, {"time", "host"});
    if (haveSrvc)
        addColumns(srvcTable, {"time", "host", "port"});
    return scan;
}

std::unique_ptr<dbDriver> makeSqliteDriver()
{
    return std::make_unique<sqliteDriver>();
}

// One prepared statement for all rows, inside the connection's transaction
// (opened here when none is open; the caller commits).
int64_t sqliteDriver::execute_batch(const dbConnectionPtr& conn, const std::string& sql,
                                    const std::vector<dbParams>& rows)
{
    log("[SQL]: " + sql + " (" + std::to_string(rows.size()) + " rows)", 4);
    auto c = asSqlite(conn);
    std::lock_guard<std::mutex> lock(c->mutex);
    Stmt st;
    // The number in dbBatchError is the index of the failing row, or -1 when no single row is to
    // blame. A failed prepare counts against row 0 if there are rows.
    if (sqlite3_prepare_v2(c->db, sql.c_str(), static_cast<int>(sql.size()) + 1, &st.s, nullptr) != SQLITE_OK ||
        !st.s)
        throw dbBatchError("Cannot execute: " + sql + ":: " + sqlite3_errmsg(c->db), rows.empty() ? -1 : 0);
    // In autocommit mode each row would be a transaction of its own, which is slow and could not
    // be undone as a whole.
    if (sqlite3_get_autocommit(c->db) && sqlite3_exec(c->db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw dbBatchError(std::string("Cannot begin a transaction: ") + sqlite3_errmsg(c->db), -1);
    const int expected = sqlite3_bind_parameter_count(st.s);
    int64_t done = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const dbParams& row = rows[i];
        // When a row is refused, the rows before it stay in the open transaction; the caller's
        // commit or rollback decides about them.
        if (expected != static_cast<int>(row.size()))
            throw dbBatchError("Incorrect number of bindings supplied. The current statement uses " +
                                   std::to_string(expected) + ", and there are " + std::to_string(row.size()) +
                                   " supplied.",
                               int64_t(i));
        for (size_t k = 0; k < row.size(); ++k)
            bind(st.s, static_cast<int>(k) + 1, row[k]);
        int rc;
        // Passes over result rows, such as those of a RETURNING clause, so that the statement runs
        // to its end.
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            const std::string msg = sqlite3_errmsg(c->db);
            log("SQL Execution exception in: " + sql + ": " + msg, 2);
            throw dbBatchError("Cannot execute: " + sql + ":: " + msg, int64_t(i));
        }
        // Adds the rows changed by this execution, so three inserts of one row each give 3.
        done += sqlite3_changes(c->db);
        // A stepped statement has to be reset before new values can be bound; without this the
        // next bind would fail.
        sqlite3_reset(st.s);
        sqlite3_clear_bindings(st.s);
    }
    return done;
}

void sqliteDriver::cancel_statement(const dbConnectionPtr& conn, const connConfig&, std::optional<int64_t>)
{
    // Does not wait for the statement mutex. The statement being stepped then ends with an error
    // and is reported like another failure.
    asSqlite(conn)->interrupt();
}

bool sqliteDriver::in_transaction(const dbConnectionPtr& conn)
{
    auto c = std::dynamic_pointer_cast<sqliteConnection>(conn);
    if (!c)
        return false;
    // Waits for a running statement, so this can block as long as that one takes.
    std::lock_guard<std::mutex> lock(c->mutex);
    return c->db && sqlite3_get_autocommit(c->db) == 0;
}

void sqliteDriver::commit(const dbConnectionPtr& conn) { endTransaction(conn, "commit"); }
void sqliteDriver::rollback(const dbConnectionPtr& conn) { endTransaction(conn, "rollback"); }

void sqliteDriver::endTransaction(const dbConnectionPtr& conn, const char* sql)
{
    auto c = asSqlite(conn);
    std::lock_guard<std::mutex> lock(c->mutex);
    // Without an open transaction SQLite would reject both commands; here the call simply has no
    // effect, also on a closed connection.
    if (!c->db || sqlite3_get_autocommit(c->db) != 0)
        return;
    char* err = nullptr;
    if (sqlite3_exec(c->db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string text = err ? err : sqlite3_errmsg(c->db);
        sqlite3_free(err);
        throw dbException(std::string(sql) + " failed: " + text);
    }
}
