#pragma once
// The database interface ("DBI"): one operation set that every driver offers, the
// values it returns, and the registry that holds the single driver instance of the
// process.
//
// Drivers: "HDB" (SAP HANA, dbi_hana), "SLT" (SQLite, dbi_sqlite), "S2J" (ABAP
// proxy, dbi_s2j). Each driver module defines its factory function declared at the
// end of this header (makeHanaDriver, makeSqliteDriver, makeProxyDriver); the list
// in dbi_builtin.cpp gives each its code, display name and capability record, and
// the registry takes the factories from there.
// Tests and other modules may register further factories with registerDriver.
//
// Failures of connecting and executing are reported as dbException
// (common/exceptions.h); type predicates never fail.
#include "common/exceptions.h"
#include "db/connConfig.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// ---------------------------------------------------------------------------
// Values

// A decimal number kept exactly as the database wrote it ("123.4500").
struct dbDecimal {
    std::string text;
    bool operator==(const dbDecimal& o) const { return text == o.text; }
};

// Binary data (VARBINARY and similar).
struct dbBytes {
    std::vector<uint8_t> data;
    bool operator==(const dbBytes& o) const { return data == o.data; }
};

// A wall-clock reading without time zone, as the database holds it.
struct dbTimestamp {
    enum Kind : uint8_t { DateTime = 0, Date = 1, Time = 2 };
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int nanosecond = 0; // 0..999999999
    Kind kind = DateTime;
    bool operator==(const dbTimestamp& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
               second == o.second && nanosecond == o.nanosecond && kind == o.kind;
    }
    // "YYYY-MM-DD HH:MM:SS" followed by "." and the given number of fraction digits
    // (0 for none); dates and times alone print their own part only.
    std::string toString(int fractionDigits = 0) const;
};

// A large object that is read on demand while its result set is open on the server.
class dbLob {
public:
    virtual ~dbLob() = default;
    // true for BLOBs (content is bytes), false for character LOBs (UTF-8 text).
    virtual bool isBinary() const = 0;
    // The whole content from the current position (UTF-8 text or raw bytes).
    virtual std::string read() = 0;
    // Back to the start, so that read() returns the whole content again.
    virtual void seekStart() = 0;
    // The part of the content that came with the row (UTF-8 text or raw bytes);
    // readable after the result set was closed on the server.
    virtual std::string loaded() const { return {}; }
};

// One column value. std::monostate is SQL null.
using dbValue = std::variant<std::monostate, int64_t, double, std::string, dbBytes, dbTimestamp, dbDecimal,
                             std::shared_ptr<dbLob>>;

inline bool isNull(const dbValue& v) { return std::holds_alternative<std::monostate>(v); }
// A readable form for logs and simple displays: "None" for null, numbers as
// written, texts as they are, bytes in hexadecimal, "<LOB>" for LOB handles.
std::string valueToString(const dbValue& v);

using dbRow = std::vector<dbValue>;
using dbResultSet = std::vector<dbRow>;
class rowStore; // db/rowStore.h
// Positional parameters, bound to the "?" markers in list order.
using dbParams = std::vector<dbValue>;
// "[1, 'text', None]": parameters as the logs show them, texts in single quotes.
std::string paramsText(const dbParams& params);

// ---------------------------------------------------------------------------
// Descriptions

// Driver-specific column type: HANA gives the protocol's type code, SQLite and the
// proxy the texts "int", "decimal", "varchar", "timestamp" (SQLite: -1 for the
// columns of a result without rows). Only the driver's own predicates interpret it.
using dbColType = std::variant<int, std::string>;
std::string colTypeToString(const dbColType& t);

struct dbColumn {
    std::string name;
    dbColType type = -1;
    // "SCALAR" for the columns of a procedure's output parameters; otherwise a
    // driver detail that callers ignore.
    std::string detail;
    std::optional<int64_t> displaySize;
    std::optional<int> precision;
    std::optional<int> scale;
    std::optional<bool> nullable;

    bool isScalar() const { return detail == "SCALAR"; }
};
// The columns of one result set, in order.
using dbDescription = std::vector<dbColumn>;

// ---------------------------------------------------------------------------
// Handles

// A connection handle. Each driver derives its own; callers only pass it back.
class dbConnection {
public:
    virtual ~dbConnection() = default;
    // True when the connection was opened with the large-statement limits (HANA).
    bool large_sql = false;
};
using dbConnectionPtr = std::shared_ptr<dbConnection>;

// Server-side ids (HANA: 8 bytes each, little-endian).
using dbStatementId = uint64_t;
using dbResultSetId = uint64_t;

// What execute_query_desc leaves behind for the caller (HANA only).
class dbCursor {
public:
    virtual ~dbCursor() = default;
    virtual dbConnectionPtr connection() const = 0;
    virtual std::vector<dbDescription> descriptions() const = 0;
    // Rows affected by the last data-changing statement, -1 when not known.
    virtual int64_t rowcount() const = 0;
    // The ids that close_result accepts, one per result set.
    virtual std::vector<dbResultSetId> resultSetIds() const = 0;
};
using dbCursorPtr = std::shared_ptr<dbCursor>;

// The four results of execute_query_desc.
struct dbQueryResult {
    // null (nullopt) after a data-definition statement; otherwise one entry per
    // result set. Without a connection the driver logs and returns an empty result:
    // no result sets and no descriptions.
    std::optional<std::vector<dbResultSet>> results;
    // One column list per result set, in the same order.
    std::vector<dbDescription> descriptions;
    dbCursorPtr cursor;                         // or null
    std::optional<dbStatementId> statementId;   // or null
};

// ---------------------------------------------------------------------------
// Database properties (the provider's properties map; filled when a chart
// connection opens).

struct dbProperties {
    std::optional<std::string> dbi;           // "DB", "SLT", ...
    std::optional<int64_t> timeZoneDelta;     // seconds: database UTC offset minus client's
    std::optional<int64_t> timestampShift;    // seconds added to every returned timestamp
    std::optional<std::string> sid;
    std::optional<std::string> version;
    std::optional<std::string> usage;
    // absent (nullopt), null (inner nullopt) or the tenant name
    std::optional<std::optional<std::string>> tenant;
};

// What a driver that reads its own host list (SQLite) returns from initHosts; the
// KPI layer turns it into host entries, KPI lists and styles.
struct dbHostRow {
    std::string host;
    std::string port;                  // "" for a host-level row
    std::optional<dbTimestamp> from;   // first and last time with data, when known
    std::optional<dbTimestamp> to;
};
struct dbHostScan {
    std::optional<std::string> db;     // database name of the rows (SQLite: file path)
    std::vector<dbHostRow> rows;
    // Existing KPI columns as (view, column): view is "m_load_history_host" or
    // "m_load_history_service".
    std::vector<std::pair<std::string, std::string>> kpiColumns;
};

// ---------------------------------------------------------------------------
// The driver contract

// Rows the program reads at most from its own queries (properties, catalogue
// lists, hosts).
constexpr size_t internalQueryRows = 100000;

// How a driver shows the plan of a statement (the console's explain).
enum class dbPlanStyle {
    none,      // no plan to show
    planTable, // "explain plan ... for", read from and cleaned out of explain_plan_table (HANA)
    queryPlan, // "explain query plan <statement>" answers with the plan's rows (SQLite)
};

// What a driver can do: one record per driver code, known without an instance
// (driverCapabilities), so that the connection dialog, the connection store, the
// chart and the consoles ask it instead of comparing driver codes.
struct dbCapabilities {
    // The connection names a database file (the dialog's host field is a path
    // with a browse button), not host:port.
    bool usesFile = false;
    // User and password: the dialog enables them, the connection store keeps them.
    bool credentials = false;
    bool tls = false;       // can encrypt the connection (the dialog's TLS box)
    bool readOnly = false;  // can open the database read-only (the dialog's read-only box)
    bool keepalive = false; // provider and console may start keep-alive timers
    bool largeSQL = false;  // reopens a console connection for statements of 131072 characters or more
    bool stop = false;      // cancel_statement can stop a running statement
    // Has the statistics server's tables, which the ESS switch reads instead of
    // the load-history views.
    bool statisticsServer = false;
    dbPlanStyle plan = dbPlanStyle::none;
};

// A failed batch execution: the driver's message and the 0-based parameter row
// that failed (-1 when the driver could not tell).
class dbBatchError : public dbException {
public:
    dbBatchError(const std::string& message, int64_t row) : dbException(message), row(row) {}
    int64_t row;
};

// Receives the rows of a query page by page (dbDriver::execute_query_pages).
class dbPageSink {
public:
    virtual ~dbPageSink() = default;
    // The next rows, in order; false stops the query.
    virtual bool rows(dbResultSet& page) = 0;
    // The rows handed over so far are void: all of them come again from the first.
    virtual void restart() = 0;
};

class dbDriver {
public:
    virtual ~dbDriver() = default;

    // Driver code ("HDB", "SLT", "S2J").
    std::string name;
    // What the driver of this code can do (driverCapabilities(name)).
    const dbCapabilities& capabilities() const;
    // Set by a console before its next console_connection must accept statements of
    // 131072 characters or more; console_connection consumes and clears it.
    std::atomic<bool> largeSql{false};

    // Chart / CSV import connection; fills props (when given) with the database
    // properties. Throws dbException.
    virtual dbConnectionPtr create_connection(const connConfig& server, dbProperties* props = nullptr) = 0;
    // SQL console connection. Throws dbException.
    virtual dbConnectionPtr console_connection(const connConfig& server) = 0;
    virtual void close_connection(const dbConnectionPtr& conn) = 0;
    // Limits each wait for the server on this connection to timeoutMs
    // milliseconds from now on (0: no limit). A wait that runs out counts as a lost
    // connection ("Lost connection to HANA server: read timed out"). Connections
    // start without a limit once open (the start-up statements are bounded by the
    // login timeout); the chart sets its limits before each use, consoles set none.
    // Drivers without a network connection ignore it.
    virtual void set_timeout(const dbConnectionPtr& conn, int timeoutMs) {}

    // One result set (all rows). Throws dbException.
    virtual dbResultSet execute_query(const dbConnectionPtr& conn, const std::string& sql,
                                      const dbParams& params = {}) = 0;
    // The rows that execute_query returns, handed over in pages of about pageRows
    // rows, so that a caller that turns them into arrays of its own never holds
    // them all. The default hands over all rows as one page. Throws dbException.
    virtual void execute_query_pages(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                     dbPageSink& sink, size_t pageRows = 4096)
    {
        dbResultSet rows = execute_query(conn, sql, params);
        sink.rows(rows);
    }
    // At most maxRows rows of the first result set: for the program's own queries,
    // so that no server can make them grow without bound.
    virtual dbResultSet execute_query_limited(const dbConnectionPtr& conn, const std::string& sql,
                                              const dbParams& params, size_t maxRows)
    {
        dbResultSet rows = execute_query(conn, sql, params);
        if (rows.size() > maxRows)
            rows.resize(maxRows);
        return rows;
    }
    // resultSize: rows fetched per result set, nullopt for all rows.
    virtual dbQueryResult execute_query_desc(const dbConnectionPtr& conn, const std::string& sql,
                                             const dbParams& params, std::optional<int64_t> resultSize,
                                             bool noLogging = false) = 0;

    // execute_query_desc whose rows go into stores, one per result set, while they
    // are fetched (results then holds empty sets): all rows are never held twice.
    virtual dbQueryResult execute_query_stored(const dbConnectionPtr& conn, const std::string& sql,
                                               std::optional<int64_t> resultSize, std::vector<rowStore>& stores);

    // Runs one statement once per parameter row, in as few round trips as the
    // driver can (HANA: many rows in one EXECUTE; SQLite: one prepared statement),
    // inside the connection's transaction: nothing is committed here, the caller
    // commits, or closes the connection to drop it all. Returns the rows affected.
    // A failure throws dbBatchError with the 0-based row that failed.
    virtual int64_t execute_batch(const dbConnectionPtr& conn, const std::string& sql,
                                  const std::vector<dbParams>& rows);

    // Stops the statement that runs on conn; called from a thread other than the
    // one that runs it. HANA cancels the session (connectionId) from a side
    // connection opened with server, SQLite interrupts. Throws dbException with
    // the reason when the statement cannot be stopped.
    virtual void cancel_statement(const dbConnectionPtr& conn, const connConfig& server,
                                  std::optional<int64_t> connectionId)
    {
        throw dbException("Stopping is not supported for this connection");
    }
    // The connection holds changes that are neither committed nor rolled back.
    virtual bool in_transaction(const dbConnectionPtr& conn) { return false; }
    virtual void commit(const dbConnectionPtr& conn) {}
    virtual void rollback(const dbConnectionPtr& conn) {}

    virtual void drop_statement(const dbConnectionPtr& conn, std::optional<dbStatementId> id) = 0;
    // Releases a server-side result set (HANA); others do nothing.
    virtual void close_result(const dbConnectionPtr& conn, dbResultSetId id) {}
    // The server's id of the connection, or null.
    virtual std::optional<int64_t> get_connection_id(const dbConnectionPtr& conn) = 0;

    // Autocomplete statement and its parameters; only when hasAutoComplete().
    virtual bool hasAutoComplete() const { return false; }
    virtual std::pair<std::string, dbParams> getAutoComplete(const std::string& schema, const std::string& term)
    {
        return {};
    }

    virtual bool checkTable(const dbConnectionPtr& conn, const std::string& table) = 0;
    virtual void destroy() = 0;

    // Type predicates: an unrecognised type gives false.
    virtual bool ifNumericType(const dbColType& t) const = 0;
    virtual bool ifRAWType(const dbColType& t) const = 0;
    virtual bool ifTSType(const dbColType& t) const = 0;
    virtual bool ifVarcharType(const dbColType& t) const = 0;
    virtual bool ifDecimalType(const dbColType& t) const = 0;
    virtual bool ifLOBType(const dbColType& t) const = 0;
    virtual bool ifBLOBType(const dbColType& t) const = 0;

    // Optional: drivers that list their own hosts (SQLite). The database provider
    // delegates to it when hasInitHosts().
    virtual bool hasInitHosts() const { return false; }
    virtual dbHostScan initHosts(const dbConnectionPtr& conn, int dpi, dbProperties& props) { return {}; }
};
using dbDriverPtr = std::shared_ptr<dbDriver>;

// ---------------------------------------------------------------------------
// The built-in drivers, their codes and display names

// One line of the list of built-in drivers (dbi_builtin.cpp).
struct dbDriverInfo {
    std::string code;        // kept in settings, layouts and connection files
    std::string displayName; // the connection dialog's text
    // The setting that must be true for the dialog to offer the driver; "" when
    // it is always offered.
    std::string offeredBy;
    dbCapabilities capabilities;
    std::function<std::unique_ptr<dbDriver>()> make;
};
// The built-in drivers in the order the connection dialog offers them.
const std::vector<dbDriverInfo>& builtinDrivers();
// The record of a built-in driver; all false (no file, no credentials, no plan)
// for a code that is not built in.
const dbCapabilities& driverCapabilities(const std::string& code);
// A driver that is offered only by a setting is offered now.
bool optionalDriverOffered();

// Display name -> code, in the order the connection dialog offers them:
// "HANA DB" -> "HDB", "ABAP Proxy" -> "S2J" (only when the setting S2J is true),
// "SQLite DB" -> "SLT".
std::vector<std::pair<std::string, std::string>> dbidict();
// Code -> display name (all three codes, whatever S2J says).
std::vector<std::pair<std::string, std::string>> dbidictRev();
// Lookups on the two tables; "" when not found.
std::string dbiCode(const std::string& displayName);
std::string dbiDisplayName(const std::string& code);

// ---------------------------------------------------------------------------
// Registry

using dbDriverFactory = std::function<std::unique_ptr<dbDriver>()>;
// Registers (or replaces) the factory of a code. A replaced factory does not touch
// an instance that already exists.
void registerDriver(const std::string& code, dbDriverFactory factory);
// Removes the factory of a code (tests).
void unregisterDriver(const std::string& code);
// A factory is registered for the code.
bool driverRegistered(const std::string& code);

// Constructing dbi with a code makes dbinterface the process's one driver instance
// for that code: the existing one when it has the same name, else a new one (the
// old one is destroy()ed and dropped first). An unknown code throws
// std::runtime_error "Unknown DB driver name: <display name> - <code>".
class dbi {
public:
    explicit dbi(const std::string& code);
    dbDriverPtr dbinterface;
};

// The instance the registry holds now, or null.
dbDriverPtr currentDriver();
// Drops the registry's instance without destroying it (tests).
void resetDriverRegistry();

// Factories of the built-in drivers, each defined by its own module.
std::unique_ptr<dbDriver> makeHanaDriver();   // dbi_hana.cpp, "HDB"
std::unique_ptr<dbDriver> makeSqliteDriver(); // dbi_sqlite.cpp, "SLT"
std::unique_ptr<dbDriver> makeProxyDriver();  // dbi_s2j.cpp, "S2J"
