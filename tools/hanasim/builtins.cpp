// More of HANA's scalar functions on SQLite: date parts and arithmetic, texts
// parsed with a format, MAP, SUBSTR_AFTER / SUBSTR_BEFORE, HEXTOBIN / BINTOHEX,
// NEWUID, GREATEST / LEAST, LEFT / RIGHT, UCASE / LCASE, CONCAT, bit functions
// and the conversions to binary and LOB types.
#include "sqlfunctions.h"

#include "hdb/types.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace hanasim {

namespace {

// A NULL comes back as an empty text, so callers that must tell the two apart test for NULL first.
// The text pointer is fetched before the byte count because fetching it may convert the value, and
// the count then belongs to the converted text. Taking the count also keeps zero bytes inside the
// text.
std::string text(sqlite3_value* v)
{
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_value_bytes(v))) : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. That is needed because s
// is often a temporary or a local of the calling function.
void result(sqlite3_context* ctx, const std::string& s)
{
    sqlite3_result_text(ctx, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
}

bool anyNull(int argc, sqlite3_value** a)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(a[i]) == SQLITE_NULL)
            return true;
    return false;
}

// A date, time or timestamp argument as a timestamp (a time alone on 0001-01-01).
bool timestampArg(sqlite3_context* ctx, sqlite3_value* v, hdb::Timestamp& ts)
{
    // The form is told from length and colons. "23:59:59.999" has 12 characters and a colon, so it
    // is a time; "2024-05-01" has 10 and no colon, so it is a date. The colon test has to come
    // first, since "10:20:30.5" is also 10 characters long.
    const std::string s = text(v);
    try {
        if (s.size() <= 12 && s.find(':') != std::string::npos)
            ts = {{1, 1, 1}, hdb::parseTime(s)};
        else if (s.size() == 10)
            ts = {hdb::parseDate(s), {}};
        else
            ts = hdb::parseTimestamp(s);
        return true;
    } catch (...) {
        // The error is already set on the context here, so a caller that gets false only has to
        // return.
        sqlite3_result_error(ctx, ("invalid DATE, TIME or TIMESTAMP value: " + s).c_str(), -1);
        return false;
    }
}

// Sets no error, which lets parsed() try it as a fallback and report a message of its own. It has
// no branch for a time alone.
bool timestampArgQuiet(sqlite3_value* v, hdb::Timestamp& ts)
{
    const std::string s = text(v);
    try {
        ts = s.size() == 10 ? hdb::Timestamp{hdb::parseDate(s), {}} : hdb::parseTimestamp(s);
        return true;
    } catch (...) {
        return false;
    }
}

// Tells whether the argument was written as a plain date, so that a result can keep the shape of
// its input.
bool dateOnly(sqlite3_value* v) { return text(v).size() == 10; }

std::string timestampString(const hdb::Timestamp& ts, bool date)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", ts.date.year, ts.date.month, ts.date.day);
    std::string s = buf;
    if (date)
        return s;
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", ts.time.hour, ts.time.minute, ts.time.second);
    s += buf;
    // The fraction is written only when it is not zero, in steps of 100 ns with seven digits:
    // 5000000 ns gives 50000 and prints as ".0050000".
    if (ts.time.nanosecond) {
        std::snprintf(buf, sizeof buf, ".%07d", ts.time.nanosecond / 100);
        s += buf;
    }
    return s;
}

// The month must be 1 to 12, as it indexes the table directly. By the century rule 2000 is a leap
// year and 1900 is not.
int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// ADD_MONTHS / ADD_YEARS: the day is kept, or the month's last day when it has fewer
void addMonths(sqlite3_context* ctx, sqlite3_value** a, int factor)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    hdb::Timestamp ts;
    if (!timestampArg(ctx, a[0], ts))
        return;
    // The date becomes one running month number, so a carry over the year needs no special case.
    // 2024-01-31 plus one month is 2024 * 12 + 0 + 1 = 24289, which divides back into year 2024,
    // remainder 1, hence February.
    long months = long(ts.date.year) * 12 + (ts.date.month - 1) + long(sqlite3_value_int64(a[1])) * factor;
    ts.date.year = int(months / 12);
    ts.date.month = int(months % 12) + 1;
    // Must follow the new year and month, because the limit depends on both. In the example above
    // day 31 becomes 29.
    ts.date.day = std::min(ts.date.day, daysInMonth(ts.date.year, ts.date.month));
    // A date yields a date and a timestamp yields a timestamp, judged by the original argument
    // rather than by ts.
    result(ctx, timestampString(ts, dateOnly(a[0])));
}
void fnAddMonths(sqlite3_context* ctx, int, sqlite3_value** a) { addMonths(ctx, a, 1); }
// A year counts as twelve months, so the day is limited in the same way: 2024-02-29 plus one year
// gives 2025-02-28.
void fnAddYears(sqlite3_context* ctx, int, sqlite3_value** a) { addMonths(ctx, a, 12); }

// Only the day is replaced. The result is a plain date even when the argument carries a time of
// day.
void fnLastDay(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    hdb::Timestamp ts;
    if (!timestampArg(ctx, a[0], ts))
        return;
    ts.date.day = daysInMonth(ts.date.year, ts.date.month);
    result(ctx, timestampString(ts, true));
}

// Indexed by weekdayOf(), so Monday has to stay first.
const char* const kDayNames[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
// Indexed by month - 1. parseWithFormat() matches against the same names and takes their first
// three letters for MON, so they must stay in upper case.
const char* const kMonthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                   "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// 0 = Monday (1970-01-01 was a Thursday)
int weekdayOf(const hdb::Date& d)
{
    // Rounding down rather than towards zero keeps dates before 1970 on the right day.
    const long days = long(std::floor(hdb::Timestamp{d, {}}.toEpoch() / 86400));
    // Day 0 gives 3, a Thursday. The second modulo handles negative days, whose remainder is
    // negative in C++: day -4 gives -1, then 6, a Sunday.
    return int(((days + 3) % 7 + 7) % 7);
}

// YEAR, MONTH, ... as one function of the part's name
void datePart(sqlite3_context* ctx, const std::string& part, sqlite3_value* v)
{
    // Shared by the single-part functions and by EXTRACT. The part must already be in upper case,
    // and NULL is answered before the part is looked at.
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    hdb::Timestamp ts;
    if (!timestampArg(ctx, v, ts))
        return;
    if (part == "YEAR")
        return sqlite3_result_int(ctx, ts.date.year);
    if (part == "MONTH")
        return sqlite3_result_int(ctx, ts.date.month);
    if (part == "DAY" || part == "DAYOFMONTH")
        return sqlite3_result_int(ctx, ts.date.day);
    if (part == "HOUR")
        return sqlite3_result_int(ctx, ts.time.hour);
    if (part == "MINUTE")
        return sqlite3_result_int(ctx, ts.time.minute);
    if (part == "SECOND")
        return sqlite3_result_int(ctx, ts.time.second);
    if (part == "WEEKDAY")
        return sqlite3_result_int(ctx, weekdayOf(ts.date));
    if (part == "DAYNAME")
        return result(ctx, kDayNames[weekdayOf(ts.date)]);
    if (part == "MONTHNAME")
        return result(ctx, kMonthNames[ts.date.month - 1]);
    // The difference of the two day numbers is 0 on 1 January, hence the 1 added: 2024-03-01 gives
    // 31 + 29 + 1 = 61.
    if (part == "DAYOFYEAR")
        return sqlite3_result_int(ctx, hdb::dayDateFromDate(ts.date) - hdb::dayDateFromDate({ts.date.year, 1, 1}) + 1);
    // The result is a text with the year, not a number. May 2024 gives (5 + 2) / 3 = 2 and so
    // "2024-Q2".
    if (part == "QUARTER")
        return result(ctx, std::to_string(ts.date.year) + "-Q" + std::to_string((ts.date.month + 2) / 3));
    // Reached only for a part that none of the comparisons above knows, which can come from
    // EXTRACT.
    sqlite3_result_error(ctx, ("sql syntax error: incorrect syntax near \"" + part + "\"").c_str(), -1);
}

// Makes a separate plain function for each part, since the function table holds one function per
// SQL name and the callback does not learn which name it was called by.
template <const char* Part>
void fnPart(sqlite3_context* ctx, int, sqlite3_value** a)
{
    datePart(ctx, Part, a[0]);
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kYear[] = "YEAR", kMonth[] = "MONTH", kDay[] = "DAYOFMONTH", kHour[] = "HOUR", kMinute[] = "MINUTE",
               kSecond[] = "SECOND", kWeekday[] = "WEEKDAY", kDayName[] = "DAYNAME", kMonthName[] = "MONTHNAME",
               kDayOfYear[] = "DAYOFYEAR", kQuarter[] = "QUARTER";

// EXTRACT(part FROM value), written as hanasim_extract('PART', value) by the translation
void fnExtract(sqlite3_context* ctx, int, sqlite3_value** a)
{
    // datePart() compares the part exactly, so it is put in upper case first. A NULL part turns
    // into an empty text and ends in the error there, unless the value is NULL too.
    std::string part = text(a[0]);
    for (char& c : part)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    datePart(ctx, part, a[1]);
}

// A text read with a HANA date/time format (YYYY, YY, MM, MON, DD, HH24, HH12, HH, MI, SS, FF1..FF7, AM/PM);
// other characters of the format match any one character.
bool parseWithFormat(const std::string& s, const std::string& fmtIn, hdb::Timestamp& ts)
{
    std::string fmt = fmtIn;
    for (char& c : fmt)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Fields that the format does not mention keep these defaults: 0001-01-01 at midnight.
    ts = {{1, 1, 1}, {}};
    // i walks through the text and f through the format. i never passes the end of s, which the
    // substr calls below rely on to not throw.
    size_t i = 0, f = 0;
    // The hour is corrected only after the loop, because the AM/PM marker may stand before or
    // after the hour in the format.
    bool pm = false, twelve = false;
    // Reads at most maxLen digits and stops at the first other character. "7" is therefore enough
    // for DD, while "20240501" still splits correctly under YYYYMMDD. It fails only when there is
    // no digit at all.
    auto digits = [&](size_t maxLen, int& out) {
        size_t n = 0;
        int v = 0;
        while (n < maxLen && i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        out = v;
        return n > 0;
    };
    while (f < fmt.size()) {
        // Tests for a token at the current format position. Where one token begins another, the
        // longer one has to be tried first: YYYY before YY.
        auto is = [&](const char* tok) { return fmt.compare(f, std::strlen(tok), tok) == 0; };
        int v = 0;
        if (is("YYYY")) {
            if (!digits(4, ts.date.year))
                return false;
            f += 4;
        } else if (is("YY")) {
            if (!digits(2, v))
                return false;
            // Two-digit years all fall in this century: 99 is read as 2099.
            ts.date.year = 2000 + v;
            f += 2;
        } else if (is("MONTH") || is("MON")) {
            bool found = false;
            for (int m = 0; m < 12 && !found; ++m) {
                const std::string name = kMonthNames[m];
                // MONTH needs the full name, whose length differs by month, and MON needs three
                // letters. The text advances by this length, while the format advances by 5 or 3.
                const size_t len = is("MONTH") ? name.size() : 3;
                // Near the end of the text this is shorter than len and so cannot match.
                std::string got = s.substr(i, len);
                for (char& c : got)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                if (got == name.substr(0, len)) {
                    ts.date.month = m + 1;
                    i += len;
                    found = true;
                }
            }
            if (!found)
                return false;
            f += is("MONTH") ? 5 : 3;
        } else if (is("MM")) {
            if (!digits(2, ts.date.month))
                return false;
            f += 2;
        } else if (is("DD")) {
            if (!digits(2, ts.date.day))
                return false;
            f += 2;
        } else if (is("HH24") || is("HH12") || is("HH")) {
            if (!digits(2, ts.time.hour))
                return false;
            // A bare HH counts as a twelve-hour value, the same as HH12.
            twelve = !is("HH24");
            // HH is also the start of HH24 and HH12, so only the bare form advances by two.
            f += is("HH") && !is("HH24") && !is("HH12") ? 2 : 4;
        } else if (is("MI")) {
            if (!digits(2, ts.time.minute))
                return false;
            f += 2;
        } else if (is("SS")) {
            if (!digits(2, ts.time.second))
                return false;
            f += 2;
        } else if (is("FF")) {
            // FF without a digit reads up to seven digits, and FF1 to FF9 read up to the number
            // given.
            size_t n = 7;
            f += 2;
            if (f < fmt.size() && fmt[f] >= '1' && fmt[f] <= '9')
                n = size_t(fmt[f++] - '0');
            // The start is remembered to learn how many digits were really read, as the text may
            // hold fewer than the format allows.
            const size_t start = i;
            if (!digits(n, v))
                return false;
            // Scales the fraction to nanoseconds by filling up to nine digits: "25" is 25 after
            // two digits and becomes 250000000. Nine digits still fit an int.
            for (size_t k = i - start; k < 9; ++k)
                v *= 10;
            ts.time.nanosecond = v;
        } else if (is("AM") || is("PM")) {
            // The format may say either AM or PM. Which one applies is taken from the text.
            std::string got = s.substr(i, 2);
            for (char& c : got)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            if (got != "AM" && got != "PM")
                return false;
            pm = got == "PM";
            i += 2;
            f += 2;
        } else {
            // Each separator uses up one character of the text whatever it is, so a format with
            // "-" also reads "2024/05/01".
            if (i >= s.size())
                return false;
            ++i;
            ++f;
        }
    }
    // Text left over after the format has ended is a mismatch.
    if (i != s.size())
        return false;
    // 3 PM becomes 15 and 12 PM stays 12. The next test turns 12 AM into 0.
    if (twelve && pm && ts.time.hour < 12)
        ts.time.hour += 12;
    if (twelve && !pm && ts.time.hour == 12)
        ts.time.hour = 0;
    // The month is checked first because daysInMonth() indexes a table with it. The && chain stops
    // before that call when the month is out of range.
    return ts.date.month >= 1 && ts.date.month <= 12 && ts.date.day >= 1 &&
           ts.date.day <= daysInMonth(ts.date.year, ts.date.month) && ts.time.hour < 24 && ts.time.minute < 60 &&
           ts.time.second < 60;
}

// TO_DATE / TO_TIMESTAMP / TO_SECONDDATE / TO_TIME (value, format)
void parsed(sqlite3_context* ctx, sqlite3_value** a, char kind)
{
    // kind selects the output: 'd' a date, 't' a time, 's' a timestamp without fraction, and 'l'
    // the full timestamp.
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    // A format parse that fails may leave this half filled. The fallback assigns it as a whole, so
    // nothing of the failed attempt remains.
    hdb::Timestamp ts;
    const std::string s = text(a[0]);
    // a text in the standard form is taken whatever the format says
    if (!parseWithFormat(s, text(a[1]), ts) && !timestampArgQuiet(a[0], ts))
        return sqlite3_result_error(ctx, ("invalid DATE, TIME or TIMESTAMP value: Error while parsing " + s +
                                          " with the format " + text(a[1]))
                                             .c_str(),
                                    -1);
    if (kind == 't') {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ts.time.hour, ts.time.minute, ts.time.second);
        return result(ctx, buf);
    }
    // With no nanoseconds, timestampString() leaves the fraction out.
    if (kind == 's')
        ts.time.nanosecond = 0;
    result(ctx, timestampString(ts, kind == 'd'));
}
void fnToDateFormat(sqlite3_context* ctx, int, sqlite3_value** a) { parsed(ctx, a, 'd'); }
// 'l' matches none of the tests in parsed(), so the fraction is kept.
void fnToTimestampFormat(sqlite3_context* ctx, int, sqlite3_value** a) { parsed(ctx, a, 'l'); }
void fnToSecondDateFormat(sqlite3_context* ctx, int, sqlite3_value** a) { parsed(ctx, a, 's'); }
void fnToTimeFormat(sqlite3_context* ctx, int argc, sqlite3_value** a)
{
    if (argc == 2)
        return parsed(ctx, a, 't');
    // Without a format the value must have one of the forms timestampArg() reads. A date alone
    // gives 00:00:00.
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    hdb::Timestamp ts;
    if (!timestampArg(ctx, a[0], ts))
        return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ts.time.hour, ts.time.minute, ts.time.second);
    result(ctx, buf);
}

// The local time of day
void fnCurrentTime(sqlite3_context* ctx, int, sqlite3_value**)
{
    // In "YYYY-MM-DD HH:MM:SS" the time starts at offset 11 and is 8 characters long.
    result(ctx, timestampText(std::floor(localNow())).substr(11, 8));
}

// Numbers compare as numbers, everything else as text.
int compareValues(sqlite3_value* x, sqlite3_value* y)
{
    // A text that looks like a number also counts as one here, so '10' is greater than 9, although
    // it would sort before it as text.
    const int tx = sqlite3_value_numeric_type(x), ty = sqlite3_value_numeric_type(y);
    if ((tx == SQLITE_INTEGER || tx == SQLITE_FLOAT) && (ty == SQLITE_INTEGER || ty == SQLITE_FLOAT)) {
        const double a = sqlite3_value_double(x), b = sqlite3_value_double(y);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const std::string a = text(x), b = text(y);
    // Texts compare byte by byte, without regard to language or case rules.
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

// MAP(expression, search1, result1 [, search2, result2 ...] [, default])
void fnMap(sqlite3_context* ctx, int argc, sqlite3_value** a)
{
    if (argc < 3)
        return sqlite3_result_error(ctx, "wrong number of arguments to function MAP()", -1);
    // Steps through search/result pairs. With six arguments i takes 1 and 3 and stops at 5, the
    // default; with five it also stops at 5, but nothing is left there and the result is NULL.
    int i = 1;
    // A NULL matches nothing, not even a NULL search value, so a NULL expression ends at the
    // default. The chosen result keeps its own SQL type.
    for (; i + 1 < argc; i += 2)
        if (sqlite3_value_type(a[0]) != SQLITE_NULL && sqlite3_value_type(a[i]) != SQLITE_NULL &&
            compareValues(a[0], a[i]) == 0)
            return sqlite3_result_value(ctx, a[i + 1]);
    if (i < argc)
        return sqlite3_result_value(ctx, a[i]);
    sqlite3_result_null(ctx);
}

// GREATEST / LEAST: NULL when any argument is
void extreme(sqlite3_context* ctx, int argc, sqlite3_value** a, int sign)
{
    if (anyNull(argc, a))
        return sqlite3_result_null(ctx);
    int best = 0;
    // sign -1 turns the comparison round for LEAST. Being strict, the test keeps the first of
    // several equal arguments.
    for (int i = 1; i < argc; ++i)
        if (compareValues(a[i], a[best]) * sign > 0)
            best = i;
    sqlite3_result_value(ctx, a[best]);
}
void fnGreatest(sqlite3_context* ctx, int argc, sqlite3_value** a) { extreme(ctx, argc, a, 1); }
void fnLeast(sqlite3_context* ctx, int argc, sqlite3_value** a) { extreme(ctx, argc, a, -1); }

// SUBSTR_AFTER / SUBSTR_BEFORE(text, pattern): empty when the pattern is not found
void fnSubstrAfter(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    const std::string s = text(a[0]), p = text(a[1]);
    // The first occurrence counts: 'a.b.c' with '.' gives 'b.c'. An empty pattern is found at 0
    // and returns the whole text.
    const size_t at = s.find(p);
    result(ctx, at == std::string::npos ? std::string() : s.substr(at + p.size()));
}
void fnSubstrBefore(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    const std::string s = text(a[0]), p = text(a[1]);
    const size_t at = s.find(p);
    result(ctx, at == std::string::npos || p.empty() ? std::string() : s.substr(0, at));
}

// The byte offset of character n (0-based) of UTF-8 text, or its size.
size_t charOffset(const std::string& s, int64_t n)
{
    // Each round takes one lead byte and the continuation bytes (10xxxxxx) after it. In "aéb",
    // stored as 61 C3 A9 62, character 2 starts at byte 3.
    size_t i = 0;
    for (int64_t c = 0; c < n && i < s.size(); ++c) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}
int64_t charCount(const std::string& s)
{
    // Counts the bytes that are not continuation bytes, which is one per character: "aéb" has four
    // bytes and counts 3.
    int64_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    const std::string s = text(a[0]);
    // The length is in characters, not bytes. A negative one counts as 0 and gives an empty text;
    // one beyond the end gives the whole text.
    result(ctx, s.substr(0, charOffset(s, std::max<int64_t>(0, sqlite3_value_int64(a[1])))));
}
void fnRight(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    const std::string s = text(a[0]);
    const int64_t n = std::max<int64_t>(0, sqlite3_value_int64(a[1]));
    // The start is counted from the front: RIGHT('aéb', 2) skips 3 - 2 = 1 character. Asking for
    // more than there is makes the difference negative, which is raised to 0 and returns
    // everything.
    result(ctx, s.substr(charOffset(s, std::max<int64_t>(0, charCount(s) - n))));
}

void fnConcat(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    result(ctx, text(a[0]) + text(a[1]));
}

void fnHexToBin(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    const std::string h = text(a[0]);
    // Gives 0 to 15 for either letter case, and -1 for anything else.
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    // An odd length is rounded up so that the last single digit is still visited. There lo becomes
    // -1 and the call ends in the error: with 3 digits i takes 0 and 2, and the second round
    // fails.
    for (size_t i = 0; i + 1 < h.size() + (h.size() % 2); i += 2) {
        const int hi = nibble(h[i]), lo = i + 1 < h.size() ? nibble(h[i + 1]) : -1;
        if (hi < 0 || lo < 0)
            return sqlite3_result_error(ctx, ("invalid number: not a hexadecimal value: " + h).c_str(), -1);
        // The first digit is the high half: "4A" gives 4 * 16 + 10 = 74.
        out += char(hi << 4 | lo);
    }
    sqlite3_result_blob(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

void fnBinToHex(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    // The byte count is read after the pointer, since fetching the blob may convert the value. For
    // an empty blob the pointer can be null, but the loop then does not run. A text is shown by
    // its bytes: 'AB' gives "4142".
    const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(a[0]));
    const int n = sqlite3_value_bytes(a[0]);
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    result(ctx, out);
}

// 16 random bytes with the version and variant bits of a random UUID
void fnNewUid(sqlite3_context* ctx, int, sqlite3_value**)
{
    // One generator per thread, seeded on first use. The engine must not be used by several
    // threads at once, and this avoids a lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    unsigned char b[16];
    for (int i = 0; i < 16; i += 8) {
        const uint64_t r = rng();
        std::memcpy(b + i, &r, 8);
    }
    // The upper half of byte 6 becomes 4, so 0xA7 turns into 0x47. The top two bits of byte 8
    // become 10, so 0xFF turns into 0xBF.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    sqlite3_result_blob(ctx, b, 16, SQLITE_TRANSIENT);
}

// The bytes of a value: blobs as they are, anything else as its text
void fnToBinary(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    if (sqlite3_value_type(a[0]) == SQLITE_BLOB)
        return sqlite3_result_blob(ctx, sqlite3_value_blob(a[0]), sqlite3_value_bytes(a[0]), SQLITE_TRANSIENT);
    // The number 12 becomes the two bytes 31 32 of its text, not a binary integer.
    const std::string s = text(a[0]);
    sqlite3_result_blob(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

void fnToText(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    result(ctx, text(a[0]));
}

// UCASE / LCASE of ASCII and Latin-1 letters
std::string changeCase(const std::string& s, bool up)
{
    // Letters are replaced in place, as both cases take the same number of bytes in the ranges
    // handled. Other bytes are copied unchanged.
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char& c = reinterpret_cast<unsigned char&>(out[i]);
        if (c < 0x80) {
            c = static_cast<unsigned char>(up ? std::toupper(c) : std::tolower(c));
        } else if (c == 0xC3 && i + 1 < out.size()) {  // U+00C0..U+00FF
            // In UTF-8 the lower-case letters here are 0x20 above the upper-case ones in their
            // second byte: é is C3 A9 and É is C3 89. The signs ÷ (B7) and × (97) lie inside the
            // ranges and are left out; ß and ÿ lie outside and stay as they are.
            unsigned char& d = reinterpret_cast<unsigned char&>(out[i + 1]);
            if (up && d >= 0xA0 && d <= 0xBE && d != 0xB7)
                d = static_cast<unsigned char>(d - 0x20);
            else if (!up && d >= 0x80 && d <= 0x9E && d != 0x97)
                d = static_cast<unsigned char>(d + 0x20);
            // Steps over the second byte, which has just been handled.
            ++i;
        }
    }
    return out;
}
void fnUpper(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    result(ctx, changeCase(text(a[0]), true));
}
void fnLower(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    result(ctx, changeCase(text(a[0]), false));
}

// Op is 0 for AND, 1 for OR and any other value for XOR. With 6 and 3 they give 2, 7 and 5.
template <int Op>
void fnBit(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(2, a))
        return sqlite3_result_null(ctx);
    const int64_t x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]);
    sqlite3_result_int64(ctx, Op == 0 ? (x & y) : Op == 1 ? (x | y) : (x ^ y));
}

// MOD keeps integers integral (SQLite's own mod answers a REAL); MOD(n, 0) is n.
void fnMod(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (sqlite3_value_numeric_type(a[0]) == SQLITE_INTEGER && sqlite3_value_numeric_type(a[1]) == SQLITE_INTEGER) {
        const sqlite3_int64 n = sqlite3_value_int64(a[0]), d = sqlite3_value_int64(a[1]);
        // A divisor of -1 is answered directly, because the smallest 64-bit integer % -1
        // overflows. Otherwise the sign follows the dividend: -7 and 3 give -1.
        return sqlite3_result_int64(ctx, d == 0 ? n : d == -1 ? 0 : n % d);
    }
    const double n = sqlite3_value_double(a[0]), d = sqlite3_value_double(a[1]);
    sqlite3_result_double(ctx, d == 0 ? n : std::fmod(n, d));
}

// FLOOR and CEIL: an integral value, an integer when it fits one.
template <bool Up>
void fnRound(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (sqlite3_value_type(a[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // Integers skip the detour through double, which would lose digits above 2^53.
    if (sqlite3_value_numeric_type(a[0]) == SQLITE_INTEGER)
        return sqlite3_result_int64(ctx, sqlite3_value_int64(a[0]));
    const double v = Up ? std::ceil(sqlite3_value_double(a[0])) : std::floor(sqlite3_value_double(a[0]));
    // The limit lies just below 2^63, about 9.22e18, so the cast cannot overflow. Larger values
    // stay REAL.
    if (std::fabs(v) < 9.2e18)
        return sqlite3_result_int64(ctx, sqlite3_int64(v));
    sqlite3_result_double(ctx, v);
}

void fnAscii(sqlite3_context* ctx, int, sqlite3_value** a)
{
    if (anyNull(1, a))
        return sqlite3_result_null(ctx);
    const std::string s = text(a[0]);
    // This is the first byte, not the code point, and the cast keeps it in 0 to 255. An empty text
    // gives 0.
    sqlite3_result_int(ctx, s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

}  // namespace

bool registerBuiltinFunctions(sqlite3* db, std::string& err)
{
    // SQLite may reuse the result of a deterministic call within a statement. Functions that
    // change from call to call, such as newuid and hanasim_current_time, must therefore keep 0 as
    // their flag.
    constexpr int pure = SQLITE_DETERMINISTIC;
    // Each row is SQL name, argument count, function and flags, where -1 accepts any number of
    // arguments. LEFT and RIGHT are join keywords in SQLite, and their functions are listed as
    // hanasim_left and hanasim_right. Several names may share one function.
    static const SqlFunction fns[] = {
        {"add_months", 2, fnAddMonths, pure},
        {"add_years", 2, fnAddYears, pure},
        {"last_day", 1, fnLastDay, pure},
        {"year", 1, fnPart<kYear>, pure},
        {"month", 1, fnPart<kMonth>, pure},
        {"dayofmonth", 1, fnPart<kDay>, pure},
        {"hour", 1, fnPart<kHour>, pure},
        {"minute", 1, fnPart<kMinute>, pure},
        {"second", 1, fnPart<kSecond>, pure},
        {"weekday", 1, fnPart<kWeekday>, pure},
        {"dayname", 1, fnPart<kDayName>, pure},
        {"monthname", 1, fnPart<kMonthName>, pure},
        {"dayofyear", 1, fnPart<kDayOfYear>, pure},
        {"quarter", 1, fnPart<kQuarter>, pure},
        {"hanasim_extract", 2, fnExtract, pure},
        {"to_date", 2, fnToDateFormat, pure},
        {"to_timestamp", 2, fnToTimestampFormat, pure},
        {"to_seconddate", 2, fnToSecondDateFormat, pure},
        {"to_time", 2, fnToTimeFormat, pure},
        {"hanasim_current_time", 0, fnCurrentTime, 0},
        {"map", -1, fnMap, pure},
        {"greatest", -1, fnGreatest, pure},
        {"least", -1, fnLeast, pure},
        {"substr_after", 2, fnSubstrAfter, pure},
        {"substr_before", 2, fnSubstrBefore, pure},
        {"hanasim_left", 2, fnLeft, pure},
        {"hanasim_right", 2, fnRight, pure},
        {"concat", 2, fnConcat, pure},
        {"hextobin", 1, fnHexToBin, pure},
        {"bintohex", 1, fnBinToHex, pure},
        {"newuid", 0, fnNewUid, 0},
        {"sysuuid", 0, fnNewUid, 0},
        {"to_binary", 1, fnToBinary, pure},
        {"to_varbinary", 1, fnToBinary, pure},
        {"to_blob", 1, fnToBinary, pure},
        {"to_clob", 1, fnToText, pure},
        {"to_nclob", 1, fnToText, pure},
        {"to_alphanum", 1, fnToText, pure},
        {"ucase", 1, fnUpper, pure},
        {"upper", 1, fnUpper, pure},
        {"lcase", 1, fnLower, pure},
        {"lower", 1, fnLower, pure},
        {"bitand", 2, fnBit<0>, pure},
        {"bitor", 2, fnBit<1>, pure},
        {"bitxor", 2, fnBit<2>, pure},
        {"ascii", 1, fnAscii, pure},
        {"mod", 2, fnMod, pure},
        {"floor", 1, fnRound<false>, pure},
        {"ceil", 1, fnRound<true>, pure},
        {"ceiling", 1, fnRound<true>, pure},
    };
    return registerSqlFunctions(db, fns, nullptr, err);
}

}  // namespace hanasim
