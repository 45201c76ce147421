// Type checks, division by zero and conversions with HANA's errors.
#include "checks.h"
#include "sqlfunctions.h"

#include "hdb/types.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hanasim {

namespace {

// Adds SQL functions to a SQLite connection that check and convert values and fail with HANA's
// error texts. registerCheckFunctions installs them; SQLite then calls the fn... callbacks, which
// read their arguments, work on text, double or hdb types, and set either a result or an error. An
// error leaves SQLite only as a message, so checkErrorCode recovers HANA's number from the way the
// message begins. These four constants are therefore shared by both sides: each error text must
// start with one of them. No state is kept between calls.
constexpr const char* kTooLarge = "inserted value too large for column";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kInvalidDate = "invalid DATE, TIME or TIMESTAMP value";
constexpr const char* kDivisionByZero = "division by zero undefined";

// The text must be fetched before the byte count, because fetching may convert the value and
// change its size. Taking the length from SQLite keeps embedded zero bytes; NULL gives an empty
// string.
std::string text(sqlite3_value* v)
{
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_value_bytes(v))) : std::string();
}

void fail(sqlite3_context* ctx, const std::string& msg) { sqlite3_result_error(ctx, msg.c_str(), int(msg.size())); }

void resultText(sqlite3_context* ctx, const std::string& s)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers pass strings that
    // die when they return.
    sqlite3_result_text(ctx, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
}

// Counts the bytes that start a character and skips continuation bytes (binary 10xxxxxx), so "é",
// two bytes long, counts as 1.
size_t utf8Chars(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A number written as text: [+-]digits[.digits][e[+-]digits], blanks around.
bool numberText(const std::string& s, double& out)
{
    const std::string t = trimmed(s);
    // strtod alone would also accept "inf", "nan" and hex such as "0x10"; the character filter
    // keeps them out.
    if (t.empty() || t.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    // The end check rejects leftovers as in "1-2", and isfinite rejects overflow as in "1e999".
    // out may already be overwritten when this returns false.
    return end && *end == '\0' && std::isfinite(out);
}

// NULL and blobs are not numbers here and leave out untouched.
bool isNumberValue(sqlite3_value* v, double& out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        out = sqlite3_value_double(v);
        return true;
    case SQLITE_TEXT:
        return numberText(text(v), out);
    default:
        return false;
    }
}

// m must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : d[m - 1];
}

// Parses a DATE, TIME or TIMESTAMP text (a timestamp also where a date is wanted).
bool dateTimeText(const std::string& s, const std::string& kind, hdb::Timestamp& ts)
{
    try {
        const std::string t = trimmed(s);
        if (kind == "time") {
            // Text longer than 10 characters is read as a full timestamp, of which only the time
            // is kept. The date part of ts is not set for this kind.
            ts.time = t.size() > 10 ? hdb::parseTimestamp(t).time : hdb::parseTime(t);
            return true;
        }
        // Exactly 10 characters means a date alone, which gets the time 00:00:00.
        ts = t.size() == 10 ? hdb::Timestamp{hdb::parseDate(t), {}} : hdb::parseTimestamp(t);
        // Refuses days the month does not have: "2023-02-29" fails as 29 > 28. Year 0 is refused
        // too.
        return ts.date.year >= 1 && ts.date.day <= daysInMonth(ts.date.year, ts.date.month);
    } catch (const hdb::Error&) {
        return false;
    }
}

std::string dateTimeOut(const hdb::Timestamp& ts, const std::string& kind)
{
    char buf[48];
    if (kind == "date")
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", ts.date.year, ts.date.month, ts.date.day);
    else if (kind == "time")
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ts.time.hour, ts.time.minute, ts.time.second);
    else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", ts.date.year, ts.date.month, ts.date.day,
                      ts.time.hour, ts.time.minute, ts.time.second);
        if (ts.time.nanosecond) {
            // The first part is copied out before buf is reused for the fraction. Seven digits are
            // written, so 123456789 ns becomes ".1234567".
            std::string s = buf;
            std::snprintf(buf, sizeof buf, ".%07d", ts.time.nanosecond / 100);
            return s + buf;
        }
    }
    return buf;
}

std::string badDate(const std::string& v, const std::string& kind)
{
    std::string up = kind;
    for (char& c : up)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return std::string(kInvalidDate) + ": Error while parsing " + v + " as " + up;
}

std::string badNumber(const std::string& v) { return std::string(kInvalidNumber) + ": not a valid number string '" + v + "'"; }

// hanasim_fits(value, kind, length): 1, or HANA's error for the value.
void fnFits(sqlite3_context* ctx, int, sqlite3_value** a)
{
    sqlite3_value* v = a[0];
    const int type = sqlite3_value_type(v);
    // NULL fits every type; whether a column may be NULL is not decided here.
    if (type == SQLITE_NULL)
        return sqlite3_result_int(ctx, 1);
    const std::string kind = text(a[1]);
    const int length = sqlite3_value_int(a[2]);
    double d = 0;
    if (kind == "int" || kind == "num") {
        if (type == SQLITE_TEXT && !numberText(text(v), d))
            return fail(ctx, badNumber(text(v)));
    } else if (kind == "chars" || kind == "bytes") {
        // "chars" counts characters, while "bytes" and blobs count bytes: "é" has length 1 as
        // chars and 2 as bytes. A length of 0 or less means no limit.
        const size_t n = kind == "chars" && type != SQLITE_BLOB ? utf8Chars(text(v)) : size_t(sqlite3_value_bytes(v));
        if (length > 0 && n > size_t(length))
            return fail(ctx, std::string(kTooLarge) + ": " + text(v));
    } else if (type == SQLITE_TEXT) {  // date, time, timestamp
        hdb::Timestamp ts;
        if (!dateTimeText(text(v), kind, ts))
            return fail(ctx, badDate(text(v), kind));
    }
    sqlite3_result_int(ctx, 1);
}

// hanasim_divisor(value): the value, or the error when it is zero.
void fnDivisor(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double d = 0;
    // Text counts as well, so '0.0' raises the error. NULL and text that is no number pass through
    // unchanged.
    if (isNumberValue(a[0], d) && d == 0)
        return fail(ctx, kDivisionByZero);
    sqlite3_result_value(ctx, a[0]);
}

// Sets either the result or the error on ctx; the return value tells which. Callers must handle
// NULL first, since it would be reported as an invalid number.
bool toInteger(sqlite3_context* ctx, sqlite3_value* v)
{
    double d = 0;
    // Integers skip the detour through double, which holds only 53 bits exactly and would alter
    // large BIGINT values.
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        sqlite3_result_value(ctx, v);
        return true;
    }
    if (!isNumberValue(v, d)) {
        fail(ctx, badNumber(text(v)));
        return false;
    }
    // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2.
    sqlite3_result_int64(ctx, sqlite3_int64(std::trunc(d)));
    return true;
}

// DECIMAL(p, s): the value rounded to s decimals, as exact text.
void toDecimal(sqlite3_context* ctx, sqlite3_value* v, int scale)
{
    double d = 0;
    if (!isNumberValue(v, d))
        return fail(ctx, badNumber(text(v)));
    try {
        // The double only served as a check; the decimal is parsed from the text so that no digits
        // are lost to binary rounding.
        const hdb::Decimal dec = hdb::Decimal::parse(trimmed(text(v)));
        resultText(ctx, dec.toString(scale));
    } catch (const hdb::Error&) {
        fail(ctx, badNumber(text(v)));
    }
}

void castTo(sqlite3_context* ctx, sqlite3_value* v, const std::string& typeUpper, int p, int s)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // checkKindOf compares lower-case names, whereas the decimal test below needs the upper-case
    // one.
    const std::string kind = checkKindOf([&] {
        std::string l = typeUpper;
        for (char& c : l)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return l;
    }());
    double d = 0;
    if (kind == "int") {
        toInteger(ctx, v);
    } else if (kind == "num") {
        // "DEC" matches DEC, DECIMAL and SMALLDECIMAL. REAL, DOUBLE and FLOAT remain and give a
        // double.
        const bool isDecimal = typeUpper.find("DEC") != std::string::npos || typeUpper == "NUMERIC";
        // The scale counts only when a precision is given: (10, 2) passes 2, no precision passes
        // -1. A negative scale becomes 0.
        if (isDecimal)
            return toDecimal(ctx, v, p > 0 ? std::max(s, 0) : -1);
        if (!isNumberValue(v, d))
            return fail(ctx, badNumber(text(v)));
        sqlite3_result_double(ctx, d);
    } else if (kind == "date" || kind == "time" || kind == "timestamp") {
        hdb::Timestamp ts;
        if (!dateTimeText(text(v), kind, ts))
            return fail(ctx, badDate(text(v), kind));
        resultText(ctx, dateTimeOut(ts, kind));
    } else if (kind == "chars") {
        std::string t = text(v);
        // Cuts silently, where hanasim_fits raises an error. Only bytes starting a character
        // advance n, so none is split: "aéb" with p = 2 stops at byte 3 and leaves "aé".
        if (p > 0 && utf8Chars(t) > size_t(p)) {  // cut at the p-th character
            size_t n = 0, i = 0;
            for (; i < t.size(); ++i)
                if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80 && n++ == size_t(p))
                    break;
            t.resize(i);
        }
        resultText(ctx, t);
    } else {
        // Binary types and names checkKindOf does not know return the value as it is.
        sqlite3_result_value(ctx, v);
    }
}

// hanasim_cast(value, type, precision, scale)
void fnCast(sqlite3_context* ctx, int, sqlite3_value** a)
{
    castTo(ctx, a[0], text(a[1]), sqlite3_value_int(a[2]), sqlite3_value_int(a[3]));
}

void fnToInteger(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (sqlite3_value_type(a[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    toInteger(ctx, a[0]);
}

void fnToDouble(sqlite3_context* ctx, int, sqlite3_value** a) { castTo(ctx, a[0], "DOUBLE", 0, 0); }

void fnToDecimal(sqlite3_context* ctx, int argc, sqlite3_value** a)
{
    if (sqlite3_value_type(a[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // The three-argument form takes its scale from the last argument; the short form passes -1, as
    // castTo does without a precision.
    toDecimal(ctx, a[0], argc >= 3 ? sqlite3_value_int(a[2]) : -1);
}

void fnToTime(sqlite3_context* ctx, int, sqlite3_value** a) { castTo(ctx, a[0], "TIME", 0, 0); }

}  // namespace

// Expects lower case and returns the kind words that hanasim_fits and castTo compare against, or
// an empty string for other types.
std::string checkKindOf(const std::string& w)
{
    if (w == "tinyint" || w == "smallint" || w == "integer" || w == "int" || w == "bigint")
        return "int";
    if (w == "decimal" || w == "dec" || w == "numeric" || w == "smalldecimal" || w == "real" || w == "double" ||
        w == "float")
        return "num";
    if (w == "varchar" || w == "nvarchar" || w == "char" || w == "nchar" || w == "alphanum" || w == "shorttext")
        return "chars";
    if (w == "varbinary" || w == "binary")
        return "bytes";
    if (w == "date" || w == "daydate")
        return "date";
    if (w == "time" || w == "secondtime")
        return "time";
    if (w == "timestamp" || w == "seconddate" || w == "longdate")
        return "timestamp";
    return {};
}

// Returns 0 for a message of no known form. With "#", atoi stops at the blank, so "#123 text"
// gives 123.
int checkErrorCode(const std::string& m)
{
    // rfind with position 0 can match only at the start, so the same words later in a message do
    // not count.
    auto starts = [&](const char* p) { return m.rfind(p, 0) == 0; };
    // "#<code> <text>": an error of hanasim's own functions with HANA's code
    if (m.size() > 2 && m[0] == '#' && std::isdigit(static_cast<unsigned char>(m[1])))
        return std::atoi(m.c_str() + 1);
    if (starts(kTooLarge))
        return 274;
    if (starts(kInvalidNumber))
        return 339;
    if (starts(kInvalidDate))
        return 303;
    if (starts(kDivisionByZero))
        return 304;
    return 0;
}

bool registerCheckFunctions(sqlite3* db, std::string& err)
{
    // innocuous: usable in the CHECK constraints of the schema
    constexpr int flags = SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // The argument counts matter: the callbacks index their arguments without checking, and SQLite
    // refuses calls with another count. to_decimal is listed twice because it accepts one or
    // three.
    static const SqlFunction fns[] = {
        {"hanasim_fits", 3, fnFits, flags}, {"hanasim_divisor", 1, fnDivisor, flags}, {"hanasim_cast", 4, fnCast, flags},
        {"to_bigint", 1, fnToInteger, flags}, {"to_integer", 1, fnToInteger, flags}, {"to_int", 1, fnToInteger, flags},
        {"to_smallint", 1, fnToInteger, flags}, {"to_tinyint", 1, fnToInteger, flags}, {"to_decimal", 1, fnToDecimal, flags},
        {"to_decimal", 3, fnToDecimal, flags}, {"to_double", 1, fnToDouble, flags}, {"to_real", 1, fnToDouble, flags},
        {"to_time", 1, fnToTime, flags},
    };
    return registerSqlFunctions(db, fns, nullptr, err);
}

}  // namespace hanasim
