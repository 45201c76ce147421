// Implementation of the HANA functions on SQLite.
#include "sqlfunctions.h"

#include "checks.h"
#include "sqlsession.h"
#include "sqltranslate.h"

#include "hdb/types.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace hanasim {

// Gives SQLite the HANA functions it lacks (date arithmetic, formatting, text, session values,
// sequences) as callbacks, plus a collation that orders decimal texts by value. Times travel as a
// double of seconds: a callback reads its argument through argTimestamp, does plain arithmetic on
// it and turns the sum back into text with timestampText. Session answers come from the
// SessionIdentity handed over as user data and are read at the moment of the call.
// registerFunctions puts everything on one connection and has to run before SQL using these names
// is prepared there.
double localNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const double utc = duration_cast<microseconds>(now.time_since_epoch()).count() / 1e6;
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff is the zone's offset at this moment, daylight saving included, so at UTC+1 the
    // result is utc + 3600. The sum is a wall clock in epoch form, which is why timestampText
    // reads it with gmtime_r; localtime_r there would add the offset twice.
    return utc + tm.tm_gmtoff;
}

std::string timestampText(double epoch)
{
    // Rounding down keeps the fraction positive before 1970 too: -0.5 splits into second -1 and
    // fraction 5000000, printed as 1969-12-31 23:59:59.5000000.
    double whole = std::floor(epoch);
    long frac = std::lround((epoch - whole) * 1e7);
    // Rounding to seven digits can reach a full second: a fraction of 0.99999996 gives 10000000,
    // which has eight digits and must carry into the seconds.
    if (frac >= 10000000) {
        whole += 1;
        frac = 0;
    }
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::string s = buf;
    if (frac) {
        char f[24];
        std::snprintf(f, sizeof f, ".%07ld", frac);
        s += f;
    }
    return s;
}

bool parseTimestampText(const std::string& text, double& epoch)
{
    if (text.size() < 10)
        return false;
    try {
        // Ten characters are a bare date, taken as midnight. An exception from the parsing becomes
        // false, and epoch then keeps its old value.
        hdb::Timestamp ts = text.size() == 10 ? hdb::Timestamp{hdb::parseDate(text), {}} : hdb::parseTimestamp(text);
        epoch = ts.toEpoch();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

const SessionIdentity* identity(sqlite3_context* ctx)
{
    return static_cast<const SessionIdentity*>(sqlite3_user_data(ctx));
}

void resultText(sqlite3_context* ctx, const std::string& s)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy; callers pass temporaries that are gone when
    // the callback returns.
    sqlite3_result_text(ctx, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
}

std::string argText(sqlite3_value* v)
{
    // The text has to be fetched before the byte count, because the fetch may convert the value
    // and so change its length. SQL NULL comes back as an empty string, so callers that must tell
    // the two apart test the type first.
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_value_bytes(v))) : std::string();
}

// A timestamp argument: text, or a number of seconds since the epoch.
bool argTimestamp(sqlite3_context* ctx, sqlite3_value* v, double& epoch)
{
    // A false return means that the result, NULL or an error, is already set on ctx; the caller
    // must return without setting another one.
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return false;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        epoch = sqlite3_value_double(v);
        return true;
    default:
        if (parseTimestampText(argText(v), epoch))
            return true;
        sqlite3_result_error(ctx, ("invalid DATE, TIME or TIMESTAMP value: " + argText(v)).c_str(), -1);
        return false;
    }
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, timestampText(localNow())); }

void fnUtcNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    using namespace std::chrono;
    resultText(ctx, timestampText(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6));
}

void fnCurrentDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    // Rounds the wall clock down to a multiple of 86400, the local midnight: 90000 becomes 86400,
    // which gives 1970-01-02.
    resultText(ctx, timestampText(std::floor(localNow() / 86400) * 86400).substr(0, 10));
}

void fnAddSeconds(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double t;
    if (!argTimestamp(ctx, a[0], t))
        return;
    if (sqlite3_value_type(a[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    resultText(ctx, timestampText(t + sqlite3_value_double(a[1])));
}

void fnAddDays(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double t;
    if (!argTimestamp(ctx, a[0], t))
        return;
    if (sqlite3_value_type(a[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // The day count is read as an integer, so 1.9 moves by one day, and a negative count moves
    // back.
    const std::string moved = timestampText(t + 86400.0 * sqlite3_value_int64(a[1]));
    // a date stays a date
    resultText(ctx, sqlite3_value_type(a[0]) == SQLITE_TEXT && sqlite3_value_bytes(a[0]) == 10 ? moved.substr(0, 10) : moved);
}

void fnSecondsBetween(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double t1, t2;
    if (!argTimestamp(ctx, a[0], t1) || !argTimestamp(ctx, a[1], t2))
        return;
    // Each side drops its fraction before the subtraction, so 10.9 to 11.1 counts as one second.
    // The result is negative when the second argument is the earlier one.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::floor(t2) - std::floor(t1)));
}

void fnDaysBetween(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double t1, t2;
    if (!argTimestamp(ctx, a[0], t1) || !argTimestamp(ctx, a[1], t2))
        return;
    // Counts the midnights between the two, not spans of 24 hours: 86399 and 86400 are one second
    // apart and give 1.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::floor(t2 / 86400) - std::floor(t1 / 86400)));
}

// HANA datetime format: YYYY MM DD HH24 HH MI SS FF1..FF7, everything else literal.
std::string formatTimestamp(double epoch, const std::string& fmt)
{
    const std::string full = timestampText(epoch);
    const double whole = std::floor(epoch);
    // Must round as timestampText does. When the fraction rounds up to 10000000, that function has
    // already moved full to the next second, and the modulo yields the matching 0000000.
    const long frac = std::lround((epoch - whole) * 1e7) % 10000000;
    char fracs[16];
    std::snprintf(fracs, sizeof fracs, "%07ld", frac);
    std::string out;
    // Tokens are matched in this upper-case copy, while literals are taken from fmt in their own
    // case. The copy is changed byte by byte, so index i means the same place in both.
    const std::string f = [&] {
        std::string u = fmt;
        for (char& c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    for (size_t i = 0; i < f.size();) {
        auto is = [&](const char* tok) { return f.compare(i, std::strlen(tok), tok) == 0; };
        // Longer tokens must be tried before their prefixes: with HH ahead of HH24, the "24" would
        // be left over as literal text. For epoch 0.25, "SS.FF2" gives "00", then the literal
        // point, then "25".
        if (is("YYYY")) { out += full.substr(0, 4); i += 4; }
        else if (is("MM")) { out += full.substr(5, 2); i += 2; }
        else if (is("DD")) { out += full.substr(8, 2); i += 2; }
        else if (is("HH24")) { out += full.substr(11, 2); i += 4; }
        else if (is("HH")) { out += full.substr(11, 2); i += 2; }
        else if (is("MI")) { out += full.substr(14, 2); i += 2; }
        else if (is("SS")) { out += full.substr(17, 2); i += 2; }
        else if (is("FF") && i + 2 < f.size() && f[i + 2] >= '1' && f[i + 2] <= '7') {
            // The digit after FF says how many leading digits to take, cut and not rounded: FF3 of
            // 1234567 is 123.
            out.append(fracs, size_t(f[i + 2] - '0'));
            i += 3;
        } else {
            out += fmt[i];
            ++i;
        }
    }
    return out;
}

void fnToText(sqlite3_context* ctx, int argc, sqlite3_value** a)
{
    if (sqlite3_value_type(a[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // A NULL format, or a first argument that is no timestamp text, falls through to the plain
    // conversion below instead of raising an error.
    if (argc > 1 && sqlite3_value_type(a[1]) != SQLITE_NULL) {
        double t;
        if (parseTimestampText(argText(a[0]), t))
            return resultText(ctx, formatTimestamp(t, argText(a[1])));
    }
    if (sqlite3_value_type(a[0]) == SQLITE_FLOAT) { // a whole double without SQLite's ".0"
        const double d = sqlite3_value_double(a[0]);
        // 3.0 becomes "3", while 2.5 goes on to SQLite's own text. The bound keeps the value well
        // inside the range of long long, where the cast is exact.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return resultText(ctx, std::to_string((long long)d));
    }
    resultText(ctx, argText(a[0]));
}

void fnToTimestamp(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double t;
    if (!argTimestamp(ctx, a[0], t))
        return;
    resultText(ctx, timestampText(t));
}

void fnToDate(sqlite3_context* ctx, int, sqlite3_value** a)
{
    double t;
    if (!argTimestamp(ctx, a[0], t))
        return;
    resultText(ctx, timestampText(t).substr(0, 10));
}

void fnLocate(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const std::string h = argText(a[0]), n = argText(a[1]);
    // An empty search text is found at offset 0 and so gives position 1.
    const size_t p = h.find(n);
    if (p == std::string::npos)
        return sqlite3_result_int(ctx, 0);
    // character position (1-based) of a UTF-8 byte offset
    int chars = 0;
    // Counts the bytes before the match that start a character. For "äb" and "b" the offset is 2,
    // the second byte of "ä" is skipped, and the answer is 2.
    for (size_t i = 0; i < p; ++i)
        if ((static_cast<unsigned char>(h[i]) & 0xC0) != 0x80)
            ++chars;
    sqlite3_result_int(ctx, chars + 1);
}

// hanasim_sequence('name', next): NEXTVAL (1) or CURRVAL (0) of a sequence
void fnSequence(sqlite3_context* ctx, int, sqlite3_value** a)
{
    const SessionIdentity* id = identity(ctx);
    if (!id->sequence)
        return sqlite3_result_error(ctx, "#313 invalid sequence", -1);
    try {
        // The SqlError must be caught within this function, since a C++ exception may not unwind
        // through SQLite's C code. Its number goes in front of the message.
        sqlite3_result_int64(ctx, id->sequence(argText(a[0]), sqlite3_value_int(a[1]) != 0));
    } catch (const SqlError& e) {
        sqlite3_result_error(ctx, ("#" + std::to_string(e.code) + " " + e.what()).c_str(), -1);
    }
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, identity(ctx)->user); }
void fnSchema(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, identity(ctx)->schema); }
void fnConnection(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, identity(ctx)->connectionId); }

// SESSION_CONTEXT('KEY'): the value SET for the key in this session, else NULL
void fnSessionContext(sqlite3_context* ctx, int, sqlite3_value** v)
{
    const unsigned char* k = sqlite3_value_text(v[0]);
    if (!k)
        return sqlite3_result_null(ctx);
    std::string key(reinterpret_cast<const char*>(k));
    for (char& c : key)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // The keys of this map are in upper case, hence the conversion above. The lookup reads the
    // session's live map, so a value set after registration is found as well.
    const auto& vars = identity(ctx)->variables;
    const auto it = vars.find(key);
    if (it == vars.end())
        return sqlite3_result_null(ctx);
    resultText(ctx, it->second);
}

// Characters (code points) of UTF-8 text.
std::vector<std::string> characters(const std::string& s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        // Takes the continuation bytes (10xxxxxx) along with the byte at i. The length starts at
        // 1, so the loop moves on even when the text begins with a stray continuation byte.
        while (i + n < s.size() && (uint8_t(s[i + n]) & 0xC0) == 0x80)
            ++n;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// LPAD / RPAD(text, n [, pad]): padded (or cut) to n characters; the pad defaults to a blank
void pad(sqlite3_context* ctx, int argc, sqlite3_value** v, bool left)
{
    if (sqlite3_value_type(v[0]) == SQLITE_NULL || sqlite3_value_type(v[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const std::vector<std::string> text = characters(reinterpret_cast<const char*>(sqlite3_value_text(v[0])));
    // The clamp turns a negative length into 0, hence an empty result, and bounds the memory a
    // huge length could ask for.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(sqlite3_value_int64(v[1]), 5000));
    const std::vector<std::string> fill =
        characters(argc > 2 && sqlite3_value_text(v[2]) ? reinterpret_cast<const char*>(sqlite3_value_text(v[2])) : " ");
    std::string out, padding;
    // The pad repeats from its start: lpad('7', 4, 'ab') needs three characters and gives "aba7".
    // An empty pad adds nothing, and the check also prevents a modulo by zero.
    for (int64_t i = 0; i < n - int64_t(text.size()) && !fill.empty(); ++i)
        padding += fill[size_t(i) % fill.size()];
    if (left)
        out = padding;
    // Text that is too long loses its end on either side of padding: lpad('abcd', 2) is "ab" too.
    for (size_t i = 0; i < text.size() && int64_t(i) < n; ++i)
        out += text[i];
    if (!left)
        out += padding;
    resultText(ctx, out);
}
void fnLpad(sqlite3_context* ctx, int argc, sqlite3_value** v) { pad(ctx, argc, v, true); }
void fnRpad(sqlite3_context* ctx, int argc, sqlite3_value** v) { pad(ctx, argc, v, false); }

}  // namespace

namespace {

// A decimal text as sign, significant digits (no leading or trailing zeros) and
// the power of ten of the digit after the last one: 12.50 -> +, "125", -1.
struct DecimalText {
    bool negative = false;
    std::string digits;  // empty for zero
    // The value is digits times ten to this power, so 1200 is "12" with 2. For zero it carries no
    // meaning, and the comparison does not read it.
    long exponent = 0;
};

bool parseDecimalText(std::string_view s, DecimalText& d)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        d.negative = s[i++] == '-';
    bool point = false, any = false;
    long frac = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (point)
                ++frac;
            // Leading zeros are dropped, yet those behind the point still count in frac: 0.05
            // gives "5" with frac 2, hence exponent -2.
            if (c != '0' || !d.digits.empty())
                d.digits += c;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    long e = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            neg = s[i++] == '-';
        size_t n = 0;
        // The exponent stops growing once it has reached 100000, so a long run of digits cannot
        // overflow it; the rest is still consumed.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
            if (e < 100000)
                e = e * 10 + (s[i] - '0');
        if (n == 0)
            return false;
        e = neg ? -e : e;
    }
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i != s.size())
        return false;
    d.exponent = e - frac;
    // Stripping trailing zeros gives equal values one form: 12.50 starts as "1250" with -2 and
    // ends as "125" with -1, the same as 12.5.
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    return true;
}

int compareDecimalTexts(const DecimalText& a, const DecimalText& b)
{
    auto sign = [](const DecimalText& d) { return d.digits.empty() ? 0 : d.negative ? -1 : 1; };
    const int sa = sign(a), sb = sign(b);
    // Different signs settle the order at once, and zero has sign 0 whatever was written, so -0
    // equals 0.00.
    if (sa != sb || sa == 0)
        return sa < sb ? -1 : sa > sb ? 1 : 0;
    // same sign: compare magnitudes, the place of the leading digit first
    const long ma = long(a.digits.size()) + a.exponent, mb = long(b.digits.size()) + b.exponent;
    // The place decides first: 12.5 has 3 - 1 = 2 and 9 has 1 + 0 = 1, so 12.5 is larger. With
    // equal places the digits compare as text, since neither has leading zeros: "125" is below
    // "13", as 12.5 is below 13.
    int c = ma < mb ? -1 : ma > mb ? 1 : a.digits.compare(b.digits);
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    return sa < 0 ? -c : c;
}

// Numbers in numeric order before other texts, which keep byte order.
int collateDecimal(void*, int n1, const void* p1, int n2, const void* p2)
{
    const std::string_view a(static_cast<const char*>(p1), size_t(n1)), b(static_cast<const char*>(p2), size_t(n2));
    DecimalText da, db;
    // SQLite needs a consistent total order for sorting and indexes. Deciding by number or not
    // before comparing within each group provides it; comparing mixed pairs as bytes could produce
    // cycles.
    const bool na = parseDecimalText(a, da), nb = parseDecimalText(b, db);
    if (na && nb)
        return compareDecimalTexts(da, db);
    if (na != nb)
        return na ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

bool registerSqlFunctions(sqlite3* db, const SqlFunction* fns, size_t count, void* data, std::string& err)
{
    for (size_t i = 0; i < count; ++i) {
        const SqlFunction& f = fns[i];
        // No destructor is given, so data stays with the caller and must live as long as the
        // connection. A failure stops the loop, with the earlier entries left registered.
        if (sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8 | f.flags, data, f.f, nullptr, nullptr,
                                       nullptr) != SQLITE_OK) {
            err = std::string("cannot register ") + f.name + ": " + sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

bool registerFunctions(sqlite3* db, const SessionIdentity* id, std::string& err)
{
    // The flag lets SQLite reuse a result for equal arguments. Functions that read the clock, the
    // session or a sequence must therefore go without it.
    constexpr int pure = SQLITE_DETERMINISTIC;
    static const SqlFunction fns[] = {
        {"now", 0, fnNow, 0},
        {"current_utctimestamp", 0, fnUtcNow, 0},
        {"current_date_local", 0, fnCurrentDate, 0},
        {"add_seconds", 2, fnAddSeconds, pure},
        {"add_days", 2, fnAddDays, pure},
        {"seconds_between", 2, fnSecondsBetween, pure},
        {"days_between", 2, fnDaysBetween, pure},
        {"to_nvarchar", 1, fnToText, pure},
        {"to_nvarchar", 2, fnToText, pure},
        {"to_varchar", 1, fnToText, pure},
        {"to_varchar", 2, fnToText, pure},
        {"to_timestamp", 1, fnToTimestamp, pure},
        {"to_timestamp", 2, fnToTimestamp, pure},
        {"to_seconddate", 1, fnToTimestamp, pure},
        {"to_date", 1, fnToDate, pure},
        {"to_date", 2, fnToDate, pure},
        {"locate", 2, fnLocate, pure},
        {"current_schema", 0, fnSchema, 0},
        {"session_user", 0, fnUser, 0},
        {"current_user", 0, fnUser, 0},
        {"current_connection", 0, fnConnection, 0},
        {"session_context", 1, fnSessionContext, 0},
        {"hanasim_sequence", 2, fnSequence, 0},
        {"lpad", 2, fnLpad, pure},
        {"lpad", 3, fnLpad, pure},
        {"rpad", 2, fnRpad, pure},
        {"rpad", 3, fnRpad, pure},
    };
    // SQLite takes user data as a plain void pointer, hence the cast; identity() turns it back
    // into a pointer to const.
    if (!registerSqlFunctions(db, fns, const_cast<SessionIdentity*>(id), err))
        return false;
    if (!registerCheckFunctions(db, err))
        return false;
    if (!registerSeriesFunctions(db, err) || !registerBuiltinFunctions(db, err))
        return false;
    if (sqlite3_create_collation_v2(db, kDecimalCollation, SQLITE_UTF8, nullptr, collateDecimal, nullptr) != SQLITE_OK) {
        err = std::string("cannot register the collation ") + kDecimalCollation + ": " + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

}  // namespace hanasim
