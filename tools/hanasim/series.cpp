// SERIES_GENERATE_INTEGER(increment, min, max) and SERIES_GENERATE_TIMESTAMP(
// 'INTERVAL n UNIT', min, max) as table functions (SQLite eponymous virtual
// tables with HANA's result columns): one row per period start from min below max.
#include "sqlfunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace hanasim {

namespace {

// Serves both series functions through one SQLite virtual table module, with a flag per table
// choosing integers or timestamps. SQLite connects the table, lets seriesBestIndex turn the three
// hidden argument columns into filter values, then opens a cursor and calls seriesFilter. That
// sets the range and the first period; seriesNext moves on until the start reaches max. Both kinds
// are computed as doubles, and seriesColumn converts them for output. A cursor holds one period at
// a time, so no list of rows is built.
struct SeriesTab {
    // Has to stay the first member, since the callbacks cast between the SQLite base pointer and
    // this struct.
    sqlite3_vtab base{};
    bool timestamps = false;
};

struct SeriesCursor {
    sqlite3_vtab_cursor base{};
    bool timestamps = false;
    // integers, or wall-clock seconds for timestamps
    double min = 0, max = 0, current = 0, next = 0;
    // Integer increment or seconds; 0 when months is used instead.
    double step = 0;
    int months = 0;  // calendar steps of timestamps (MONTH, YEAR)
    // Number of the current period, counted from 1. It also serves as the rowid and as the factor
    // for calendar steps.
    long long element = 0;
    bool eof = true;
};

// The order must match the columns declared in seriesConnect, because SQLite passes columns by
// number. The three Arg entries come last, and seriesBestIndex relies on their being consecutive.
enum Col { Start, End, Element, Fraction, ArgIncrement, ArgMin, ArgMax };

// "INTERVAL 30 SECOND" -> seconds or months; false when it is no interval
bool parseInterval(const std::string& text, double& seconds, int& months)
{
    char word[16] = {}, unit[16] = {};
    double n = 0;
    // All three parts must be present. The width 15 leaves room for the terminating zero in the
    // 16-byte buffers.
    if (std::sscanf(text.c_str(), " %15s %lf %15s", word, &n, unit) != 3)
        return false;
    std::string w(word), u(unit);
    for (char& c : w)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : u)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (w != "INTERVAL" || n <= 0)
        return false;
    // Accepts plurals by cutting one S, so DAYS becomes DAY.
    if (!u.empty() && u.back() == 'S')
        u.pop_back();
    // On success exactly one of the two results is above 0. "INTERVAL 2 YEAR" gives 24 months and
    // 0 seconds, while "INTERVAL 1.5 MONTH" is refused, as calendar steps must be whole.
    seconds = 0;
    months = 0;
    if (u == "SECOND")
        seconds = n;
    else if (u == "MINUTE")
        seconds = n * 60;
    else if (u == "HOUR")
        seconds = n * 3600;
    else if (u == "DAY")
        seconds = n * 86400;
    else if (u == "WEEK")
        seconds = n * 7 * 86400;
    else if (u == "MONTH" && n == std::floor(n))
        months = int(n);
    else if (u == "YEAR" && n == std::floor(n))
        months = int(n) * 12;
    else
        return false;
    return true;
}

// t plus some months, the day clamped to the month's last (as ADD_MONTHS does)
double addMonths(double t, int months)
{
    // The fraction of a second is split off here and added back at the end, since time_t carries
    // whole seconds only.
    const double whole = std::floor(t);
    std::time_t s = std::time_t(whole);
    std::tm tm{};
    gmtime_r(&s, &tm);
    const int day = tm.tm_mday;
    // Months counted through from 1900, so that year and month fall out by division. 31 January
    // 2024 plus 1 gives 124 * 12 + 0 + 1 = 1489, which is year 124 and month 1, and the day
    // becomes 29 in that leap February.
    const int month = tm.tm_year * 12 + tm.tm_mon + months;
    tm.tm_year = month / 12;
    tm.tm_mon = month % 12;
    tm.tm_mday = 1;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = tm.tm_year + 1900;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    tm.tm_mday = std::min(day, days[tm.tm_mon] + (tm.tm_mon == 1 && leap ? 1 : 0));
    // timegm reads the fields as UTC, like gmtime_r above, so no daylight saving shift gets in.
    return double(timegm(&tm)) + (t - whole);
}

int seriesConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**)
{
    // The pointer given at registration serves only as a flag: null means integers.
    const bool ts = aux != nullptr;
    const std::string type = ts ? "timestamp" : "integer";
    // SQLite takes hidden columns as the function's arguments in this order.
    const std::string schema = "create table x(generated_period_start " + type + ", generated_period_end " + type +
                               ", element_number bigint, fraction_of_min_max_range double, increment_by hidden, "
                               "min_value hidden, max_value hidden)";
    const int rc = sqlite3_declare_vtab(db, schema.c_str());
    if (rc != SQLITE_OK)
        return rc;
    auto* t = new SeriesTab;
    t->timestamps = ts;
    *out = &t->base;
    return SQLITE_OK;
}

int seriesDisconnect(sqlite3_vtab* v)
{
    delete reinterpret_cast<SeriesTab*>(v);
    return SQLITE_OK;
}

int seriesBestIndex(sqlite3_vtab*, sqlite3_index_info* info)
{
    int found = 0;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn < ArgIncrement || c.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (!c.usable)
            return SQLITE_CONSTRAINT;
        // Values reach seriesFilter in the order increment, min, max, whatever order the
        // constraints come in.
        info->aConstraintUsage[i].argvIndex = c.iColumn - ArgIncrement + 1;
        // Stops SQLite from checking the condition again. seriesColumn returns null for the
        // argument columns, so a second check would drop every row.
        info->aConstraintUsage[i].omit = 1;
        found |= 1 << (c.iColumn - ArgIncrement);
    }
    // One bit per argument: 1 + 2 + 4 = 7.
    if (found != 7)
        return SQLITE_CONSTRAINT;  // all three arguments are needed
    info->estimatedCost = 10;
    // Rows come out by ascending start, so only that single sort order is claimed and others are
    // left to SQLite.
    info->orderByConsumed = info->nOrderBy == 1 && info->aOrderBy[0].iColumn == Start && !info->aOrderBy[0].desc;
    return SQLITE_OK;
}

int seriesOpen(sqlite3_vtab* v, sqlite3_vtab_cursor** out)
{
    auto* c = new SeriesCursor;
    c->timestamps = reinterpret_cast<SeriesTab*>(v)->timestamps;
    *out = &c->base;
    return SQLITE_OK;
}

int seriesClose(sqlite3_vtab_cursor* c)
{
    delete reinterpret_cast<SeriesCursor*>(c);
    return SQLITE_OK;
}

// Computes the end of the current period, so current and element must be set before the call. From
// 31 January 2024 in steps of one month, element 1 ends on 29 February and element 2 on 31 March.
void stepCursor(SeriesCursor* c)
{
    // calendar steps count from the start, so that a clamped day does not stay clamped
    c->next = c->months ? addMonths(c->min, c->months * int(c->element)) : c->current + c->step;
}

int fail(sqlite3_vtab_cursor* cur, const std::string& msg)
{
    // SQLite frees this message itself, so it must come from its own allocator, and an earlier one
    // is released first.
    sqlite3_free(cur->pVtab->zErrMsg);
    cur->pVtab->zErrMsg = sqlite3_mprintf("%s", msg.c_str());
    return SQLITE_ERROR;
}

int seriesFilter(sqlite3_vtab_cursor* cur, int, const char*, int argc, sqlite3_value** argv)
{
    auto* c = reinterpret_cast<SeriesCursor*>(cur);
    // Set first, so that each early return, such as the one for a null argument, leaves an empty
    // result.
    c->eof = true;
    if (argc != 3)
        return SQLITE_OK;
    for (int i = 0; i < 3; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return SQLITE_OK;
    c->months = 0;
    if (c->timestamps) {
        const char* inc = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const char* lo = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        const char* hi = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        if (!parseInterval(inc ? inc : "", c->step, c->months))
            return fail(cur, "invalid increment: " + std::string(inc ? inc : ""));
        if (!parseTimestampText(lo ? lo : "", c->min) || !parseTimestampText(hi ? hi : "", c->max))
            return fail(cur, "invalid DATE, TIME or TIMESTAMP value");
    } else {
        c->step = sqlite3_value_double(argv[0]);
        c->min = sqlite3_value_double(argv[1]);
        c->max = sqlite3_value_double(argv[2]);
        // With a step of 0 or less the start would never reach max and the scan would not end.
        if (c->step <= 0)
            return fail(cur, "invalid increment: the increment must be positive");
    }
    // max is exclusive for starts but does not cut the last end. Increment 5 from 0 to 12 gives
    // 0-5, 5-10 and 10-15, and a min at or above max gives no rows.
    c->current = c->min;
    c->element = 1;
    c->eof = !(c->current < c->max);
    stepCursor(c);
    return SQLITE_OK;
}

int seriesNext(sqlite3_vtab_cursor* cur)
{
    auto* c = reinterpret_cast<SeriesCursor*>(cur);
    c->current = c->next;
    // Raised before stepCursor, which multiplies by it for calendar steps.
    ++c->element;
    c->eof = !(c->current < c->max);
    stepCursor(c);
    return SQLITE_OK;
}

int seriesEof(sqlite3_vtab_cursor* cur) { return reinterpret_cast<SeriesCursor*>(cur)->eof; }

int seriesColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col)
{
    auto* c = reinterpret_cast<SeriesCursor*>(cur);
    auto value = [&](double v) {
        if (c->timestamps) {
            const std::string t = timestampText(v);
            sqlite3_result_text(ctx, t.c_str(), int(t.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_result_int64(ctx, (long long)v);
        }
    };
    switch (col) {
    case Start:
        value(c->current);
        break;
    case End:
        value(c->next);
        break;
    case Element:
        sqlite3_result_int64(ctx, c->element);
        break;
    case Fraction:
        // The divisor is above 0, because a row exists only while its start is below max. In the
        // example of 0 to 12 by 5 it is 5 / 12.
        sqlite3_result_double(ctx, (c->next - c->current) / (c->max - c->min));
        break;
    default:
        sqlite3_result_null(ctx);
    }
    return SQLITE_OK;
}

int seriesRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid)
{
    *rowid = reinterpret_cast<SeriesCursor*>(cur)->element;
    return SQLITE_OK;
}

sqlite3_module seriesModule()
{
    // Callbacks not set below stay null, so without xUpdate the tables are read-only.
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = nullptr;  // eponymous only
    m.xConnect = seriesConnect;
    m.xBestIndex = seriesBestIndex;
    m.xDisconnect = seriesDisconnect;
    m.xOpen = seriesOpen;
    m.xClose = seriesClose;
    m.xFilter = seriesFilter;
    m.xNext = seriesNext;
    m.xEof = seriesEof;
    m.xColumn = seriesColumn;
    m.xRowid = seriesRowid;
    return m;
}

}  // namespace

bool registerSeriesFunctions(sqlite3* db, std::string& err)
{
    // SQLite keeps the pointers to the module and the tag while the connection lives, so both are
    // static.
    static const sqlite3_module module = seriesModule();
    // Only the address counts, as a non-null flag for seriesConnect; the value is not read.
    static int timestampsTag = 1;
    if (sqlite3_create_module(db, "series_generate_integer", &module, nullptr) != SQLITE_OK ||
        sqlite3_create_module(db, "series_generate_timestamp", &module, &timestampsTag) != SQLITE_OK) {
        err = std::string("cannot register the series functions: ") + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

}  // namespace hanasim
