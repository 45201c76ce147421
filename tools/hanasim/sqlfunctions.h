#pragma once
// HANA functions that SQLite lacks, registered on every session's connection:
// now, add_seconds, add_days, seconds_between, days_between, to_nvarchar,
// to_varchar, to_timestamp, to_date, to_bigint, to_integer, to_decimal, to_double,
// locate, current_schema, session_user, current_user, current_connection, ...
#include <functional>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace hanasim {

// What the session functions answer; owned by the session, must outlive the connection.
struct SessionIdentity {
    std::string user;    // as logged in
    std::string schema;  // upper case
    int connectionId = 0;
    std::map<std::string, std::string> variables;  // SET 'KEY' = 'value' (key upper case)
    // NEXTVAL (next) or CURRVAL of a sequence named as written; throws SqlError
    std::function<long long(const std::string& name, bool next)> sequence;
};

// A function of a registration table; flags are SQLite's (SQLITE_DETERMINISTIC, ...) besides UTF-8.
struct SqlFunction {
    const char* name;
    int argc;
    void (*f)(sqlite3_context*, int, sqlite3_value**);
    int flags;
};
// Registers the functions with `data` as their user data; false (SQLite's message in err) when one fails.
bool registerSqlFunctions(sqlite3* db, const SqlFunction* fns, size_t count, void* data, std::string& err);
template <size_t N>
bool registerSqlFunctions(sqlite3* db, const SqlFunction (&fns)[N], void* data, std::string& err)
{
    return registerSqlFunctions(db, fns, N, data, err);
}

// Returns false (with SQLite's message in err) when a registration fails.
bool registerFunctions(sqlite3* db, const SessionIdentity* identity, std::string& err);
// Date parts, formats, MAP, SUBSTR_AFTER and the other functions of builtins.cpp.
bool registerBuiltinFunctions(sqlite3* db, std::string& err);
// SERIES_GENERATE_INTEGER and SERIES_GENERATE_TIMESTAMP as table functions (series.cpp).
bool registerSeriesFunctions(sqlite3* db, std::string& err);

// Local wall-clock time as "YYYY-MM-DD HH:MM:SS[.fffffff]" (fraction only when not zero).
std::string timestampText(double epochLocalSeconds);
// Parses the usual timestamp texts into seconds of the wall clock; false when not a timestamp.
bool parseTimestampText(const std::string& text, double& epochSeconds);
double localNow();

}  // namespace hanasim
