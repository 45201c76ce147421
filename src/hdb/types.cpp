/*
 * Converts between the driver's in-memory values and the bytes of the database's wire protocol, in
 * both directions, and between those values and text. Outgoing values pass through the asXxx
 * conversions, which turn whatever kind the caller supplied into the kind a column or parameter
 * needs, and then through the encoders that write to a Writer. Incoming bytes take the reverse
 * path from a Reader to a Value, with the column type choosing the layout. The decimal, calendar
 * and CESU-8 helpers in the first half carry the arithmetic for both directions. Encoders,
 * decoders and the skip routine must agree byte for byte, because a cell is found only by
 * consuming the ones before it.
 */
#include "hdb/types.h"

#include "hdb/lob.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hdb {

using u128 = unsigned __int128;

// ---------------------------------------------------------------- Decimal

static std::string u128ToString(u128 v)
{
    if (v == 0) return "0";
    char buf[48];
    int i = 47;
    buf[i] = 0;
    while (v) {
        buf[--i] = char('0' + int(v % 10));
        v /= 10;
    }
    return std::string(buf + i);
}

// Exact only for n up to 38; 10^39 no longer fits in 128 bits and the product would wrap. Callers
// have to keep within that bound.
static u128 pow10u(int n)
{
    u128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// Prints coefficient * 10^exponent without ever going to scientific notation. A negative scale
// leaves the digits as they are; otherwise the number is first brought to that many decimals.
// Rounding works on the magnitude, so halves move away from zero. For example 12345 * 10^-3 at
// scale 2 drops one digit: 1234 remainder 5 becomes 1235 and prints as 12.35.
std::string Decimal::toString(int scale) const
{
    u128 c = coefficient;
    int e = exponent;
    if (scale >= 0) {
        int want = -scale;
        if (e < want) {  // round half up to the scale
            int drop = want - e;
            // The coefficient is below 3.5 * 10^38, which is less than half of 10^39, so dropping
            // 39 or more digits always rounds to zero. This also keeps pow10u within its range.
            if (drop > 38) {
                c = 0;
            } else {
                u128 p = pow10u(drop);
                u128 q = c / p, rem = c % p;
                if (rem * 2 >= p) ++q;
                c = q;
            }
            e = want;
        } else {
            // Appends zeros to reach the scale, so 5 at scale 2 becomes 500 with exponent -2 and
            // prints as 5.00. The 2^120 limit stops the multiplication before it can overflow; a
            // coefficient that reaches it prints with fewer decimals than asked for.
            while (e > want && c < (u128(1) << 120)) {
                c *= 10;
                --e;
            }
        }
    }
    std::string digits = u128ToString(c);
    std::string out;
    // Tested after rounding, so -0.001 at scale 2 prints as 0.00 and not as -0.00.
    if (negative && c != 0) out = "-";
    if (e >= 0) {
        out += digits;
        if (c != 0) out.append(size_t(e), '0');
        return out;
    }
    size_t frac = size_t(-e);
    // Guarantees at least one digit before the point: coefficient 5 with two decimals is padded to
    // 005 and splits into 0 and 05.
    if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
    out += digits.substr(0, digits.size() - frac);
    out += '.';
    out += digits.substr(digits.size() - frac);
    return out;
}

double Decimal::toDouble() const
{
    // Going through text leaves the rounding to the nearest double to strtod, instead of
    // accumulating errors by multiplying powers of ten.
    return std::strtod((toString()).c_str(), nullptr);
}

// Accepts optional spaces around a sign, digits with at most one point, and an exponent. Every
// digit goes into the coefficient and the point is only remembered as a count, so 12.50e3 gives
// coefficient 1250 and exponent -2 + 3 = 1. Trailing zeros are kept, which preserves the written
// scale.
Decimal Decimal::parse(std::string_view s)
{
    Decimal d;
    size_t i = 0;
    auto bad = [&]() { return InterfaceError("invalid decimal number '" + std::string(s) + "'"); };
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    int digits = 0, fracDigits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        char ch = s[i];
        if (ch >= '0' && ch <= '9') {
            // Leading zeros do not use up the digit limit, but those after the point still shift
            // the exponent: 0.05 becomes 5 with exponent -2. They also count as digits, so a plain
            // 0 is valid.
            if (d.coefficient == 0 && ch == '0') {
                if (point) ++fracDigits;
                ++digits;
                continue;
            }
            // A coefficient of 10^37 or more already has 38 digits, so a further one is refused
            // before it could overflow 128 bits.
            if (d.coefficient >= pow10u(37)) throw bad();
            d.coefficient = d.coefficient * 10 + u128(ch - '0');
            ++digits;
            if (point) ++fracDigits;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Rejects input such as an empty string, a lone sign or a lone point.
    if (digits == 0) throw bad();
    d.exponent = -fracDigits;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        int ex = 0, n = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n) {
            ex = ex * 10 + (s[i] - '0');
            // Checked after each digit so that a long exponent fails before the int can overflow.
            if (ex > 10000) throw bad();
        }
        if (n == 0) throw bad();
        d.exponent += neg ? -ex : ex;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) throw bad();
    return d;  // up to 38 digits: FIXED16 carries them, DECIMAL checks when encoding
}

Decimal Decimal::fromInt(int64_t v)
{
    Decimal d;
    d.negative = v < 0;
    // Negating INT64_MIN directly would overflow. Adding one first gives 2^63 - 1 after negation,
    // and the missing one is added back in 128 bits.
    d.coefficient = v < 0 ? u128(-(v + 1)) + 1 : u128(v);
    return d;
}

// Compares by value and not by representation: 1.5 is 15 with exponent -1 and 1.50 is 150 with
// exponent -2, so the first is scaled to 150 and they match. Zeros are equal whatever their sign
// or exponent.
bool Decimal::operator==(const Decimal& o) const
{
    if (coefficient == 0 && o.coefficient == 0) return true;
    if (negative != o.negative) return false;
    u128 a = coefficient, b = o.coefficient;
    int ea = exponent, eb = o.exponent;
    // The number with the larger exponent is scaled, since multiplying by ten loses nothing while
    // dividing could. The limit keeps the product inside 128 bits.
    while (ea > eb && a < (u128(1) << 120)) { a *= 10; --ea; }
    while (eb > ea && b < (u128(1) << 120)) { b *= 10; --eb; }
    return ea == eb && a == b;
}

// Writes 16 little-endian bytes: a 113-bit coefficient, a 14-bit exponent biased by 6176, and the
// sign in the top bit. For 1.5 the coefficient is 15 and the biased exponent 6175, giving 0F,
// thirteen zero bytes, then 3E 30.
void encodeDecimal128(Writer& w, const Decimal& d)
{
    u128 c = d.coefficient;
    int e = d.exponent;
    // An oversized coefficient may lose only zeros, otherwise the value is refused. An exponent
    // below -6176 is raised by cutting low digits whatever they are, which truncates towards zero.
    while (c >= (u128(1) << 113) || e < -6176) {  // too many digits: drop trailing zeros
        // Zero can be divided forever without changing, so its exponent is set directly to the
        // lowest one.
        if (c == 0) { e = -6176; break; }
        if (c % 10 != 0 && c >= (u128(1) << 113))
            throw InterfaceError("decimal value " + d.toString() + " has more digits than DECIMAL carries (34)");
        c /= 10;
        ++e;
    }
    // A large exponent is lowered by moving zeros into the coefficient, which leaves the value
    // unchanged. If the coefficient has no room left, the check below throws.
    while (e > 6111 && c < (u128(1) << 110)) { c *= 10; --e; }
    if (e > 6111) throw InterfaceError("decimal exponent out of range");
    uint32_t biased = uint32_t(e + 6176);
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) b[i] = uint8_t(c >> (8 * i));
    // Byte 14 is shared: its lowest bit is the top bit of the coefficient, the other seven are the
    // low bits of the exponent. The upper seven exponent bits go into byte 15 below the sign.
    b[14] = uint8_t((b[14] & 0x01) | ((biased << 1) & 0xFE));
    b[15] = uint8_t((biased >> 7) & 0x7F);
    if (d.negative && c != 0) b[15] |= 0x80;
    w.bytes(std::string_view(reinterpret_cast<char*>(b), 16));
}

// Returns false for NULL and leaves out untouched, so callers must test the result before using
// it.
bool decodeDecimal128(Reader& r, Decimal& out)
{
    std::string_view raw = r.bytes(16, "DECIMAL");
    const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data());
    // NULL has to be tested before the next line, because its pattern also satisfies the 0x60
    // test. Numbers written by encodeDecimal128 cannot match either one: the largest biased
    // exponent, 12287, puts 0x5F into this byte.
    if ((b[15] & 0x70) == 0x70) return false;
    if ((b[15] & 0x60) == 0x60) throw ProtocolError("DECIMAL infinity or NaN is not supported");
    u128 c = 0;
    for (int i = 13; i >= 0; --i) c = (c << 8) | b[i];
    c |= u128(b[14] & 0x01) << 112;
    // The shift drops the coefficient bit held in byte 14, and the 14-bit mask removes the sign
    // bit.
    int biased = ((int(b[15]) << 8 | b[14]) >> 1) & 0x3FFF;
    out.negative = b[15] & 0x80;
    out.coefficient = c;
    out.exponent = biased - 6176;
    return true;
}

// ---------------------------------------------------------------- calendar

static int64_t jdnFromDate(int y, int m, int d)
{
    int64_t a = (14 - m) / 12;
    int64_t yy = y + 4800 - a;
    int64_t mm = m + 12 * a - 3;
    bool gregorian = y > 1582 || (y == 1582 && (m > 10 || (m == 10 && d >= 15)));
    int64_t base = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4;
    return gregorian ? base - yy / 100 + yy / 400 - 32045 : base - 32083;
}

// Inverse of jdnFromDate. Day 2299161 is 15 October 1582; one day less is 4 October 1582, as the
// two calendars join there without a gap in the numbering.
static Date dateFromJdn(int64_t j)
{
    int64_t b, c;
    if (j >= 2299161) {
        // Only the Gregorian branch removes whole centuries first, because its century years are
        // not all leap years. From there both branches share the same four-year arithmetic.
        int64_t a = j + 32044;
        b = (4 * a + 3) / 146097;
        c = a - 146097 * b / 4;
    } else {
        b = 0;
        c = j + 32082;
    }
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    Date out;
    out.day = int(e - (153 * m + 2) / 5 + 1);
    out.month = int(m + 3 - 12 * (m / 10));
    // The computed month counts from March, so 10 and 11 are January and February of the following
    // year; m / 10 adds that year and turns the month back to 1 or 2.
    out.year = int(100 * b + d - 4800 + m / 10);
    return out;
}

// The offset makes 0001-01-01 day 1. Valid dates from there on are positive, which is why the
// decoder can treat zero and below as NULL.
int32_t dayDateFromDate(const Date& d) { return int32_t(jdnFromDate(d.year, d.month, d.day) - 1721423); }
Date dateFromDayDate(int32_t v) { return dateFromJdn(int64_t(v) + 1721423); }

// Counts 100-nanosecond steps since 0001-01-01 00:00:00 and adds one, so that instant itself is 1.
// Digits finer than 100 nanoseconds are cut off. 0001-01-02 00:00:01 is 86401 seconds and gives
// 864010000001.
int64_t longDateFromTimestamp(const Timestamp& ts)
{
    int64_t days = dayDateFromDate(ts.date) - 1;
    int64_t secs = days * 86400 + ts.time.hour * 3600 + ts.time.minute * 60 + ts.time.second;
    return secs * 10000000 + ts.time.nanosecond / 100 + 1;
}

// Needs v of at least 1: C++ division truncates towards zero, so a lower value would give negative
// time fields. decodeResultValue filters those out as NULL before calling.
Timestamp timestampFromLongDate(int64_t v)
{
    v -= 1;
    int64_t secs = v / 10000000;
    int64_t frac = v % 10000000;
    Timestamp ts;
    ts.date = dateFromDayDate(int32_t(secs / 86400 + 1));
    int64_t s = secs % 86400;
    ts.time = {int(s / 3600), int(s / 60 % 60), int(s % 60), int(frac * 100)};
    return ts;
}

// Same scheme as the long date but in whole seconds; the nanoseconds are dropped without rounding.
int64_t secondDateFromTimestamp(const Timestamp& ts)
{
    int64_t days = dayDateFromDate(ts.date) - 1;
    return days * 86400 + ts.time.hour * 3600 + ts.time.minute * 60 + ts.time.second + 1;
}

Timestamp timestampFromSecondDate(int64_t v)
{
    v -= 1;
    Timestamp ts;
    ts.date = dateFromDayDate(int32_t(v / 86400 + 1));
    int64_t s = v % 86400;
    ts.time = {int(s / 3600), int(s / 60 % 60), int(s % 60), 0};
    return ts;
}

// Midnight is 1, so that 0 stays free. The last second of the day, 23:59:59, is 86400.
int32_t secondTimeFromTime(const Time& t) { return t.hour * 3600 + t.minute * 60 + t.second + 1; }
Time timeFromSecondTime(int32_t v)
{
    v -= 1;
    return {v / 3600, v / 60 % 60, v % 60, 0};
}

double Timestamp::toEpoch() const
{
    // 719165 is the day number of 1970-01-01 in dayDateFromDate's counting. It depends on that
    // function's Julian dates before 1582, so the common proleptic Gregorian day count cannot be
    // mixed in here. No time zone is applied.
    int64_t days = dayDateFromDate(date) - 719165;
    return double(days * 86400 + time.hour * 3600 + time.minute * 60 + time.second) + time.nanosecond / 1e9;
}

Timestamp Timestamp::fromEpoch(double seconds)
{
    double whole = std::floor(seconds);
    int64_t s = int64_t(whole);
    // Rounds the day down for negative times too, so the rest is never negative: -1 second gives
    // day -1 and rest 86399, which is 1969-12-31 23:59:59.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t rest = s - days * 86400;
    Timestamp ts;
    ts.date = dateFromDayDate(int32_t(days + 719165));
    // The fraction is rounded to 100-nanosecond steps, the finest step the long date format holds.
    ts.time = {int(rest / 3600), int(rest / 60 % 60), int(rest % 60), int(std::llround((seconds - whole) * 1e7)) * 100};
    // A fraction such as 0.99999999 rounds up to a full second. It is held at the last step
    // instead of being carried through seconds, minutes and the date.
    if (ts.time.nanosecond >= 1000000000) ts.time.nanosecond = 999999900;
    return ts;
}

// Reads between one and maxDigits digits and moves i past them. Further digits are left for the
// caller, whose next expect or end check then fails. Callers ask for at most four digits, so the
// int cannot overflow; all is the full text, used only in the error message.
static int parseNum(std::string_view s, size_t& i, int maxDigits, const char* what, std::string_view all)
{
    int v = 0, n = 0;
    while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        ++n;
    }
    if (n == 0) throw InterfaceError(std::string("invalid ") + what + " '" + std::string(all) + "'");
    return v;
}

static void expect(std::string_view s, size_t& i, char ch, const char* what, std::string_view all)
{
    if (i >= s.size() || s[i] != ch) throw InterfaceError(std::string("invalid ") + what + " '" + std::string(all) + "'");
    ++i;
}

// Leaves i on the first character after the date, so parseDate can insist on the end while
// parseTimestamp goes on with the time. Shorter fields such as 2024-5-3 are accepted.
static Date parseDateAt(std::string_view s, size_t& i, std::string_view all)
{
    Date d;
    d.year = parseNum(s, i, 4, "date", all);
    expect(s, i, '-', "date", all);
    d.month = parseNum(s, i, 2, "date", all);
    expect(s, i, '-', "date", all);
    d.day = parseNum(s, i, 2, "date", all);
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
        throw InterfaceError("invalid date '" + std::string(all) + "'");
    return d;
}

// Seconds and fraction are optional, and i is left after the last character used. What follows is
// for the caller to judge.
static Time parseTimeAt(std::string_view s, size_t& i, std::string_view all)
{
    Time t;
    t.hour = parseNum(s, i, 2, "time", all);
    expect(s, i, ':', "time", all);
    t.minute = parseNum(s, i, 2, "time", all);
    if (i < s.size() && s[i] == ':') {
        ++i;
        t.second = parseNum(s, i, 2, "time", all);
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        // The digits are scaled to nanoseconds: .25 reads as 25 after two digits and is multiplied
        // by ten seven times to 250000000. Digits after the ninth are consumed but ignored, so
        // longer fractions are truncated and not refused.
        int ns = 0, n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (n < 9) { ns = ns * 10 + (s[i] - '0'); ++n; }
            ++i;
        }
        while (n++ < 9) ns *= 10;
        t.nanosecond = ns;
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) throw InterfaceError("invalid time '" + std::string(all) + "'");
    return t;
}

Date parseDate(std::string_view s)
{
    size_t i = 0;
    Date d = parseDateAt(s, i, s);
    if (i != s.size()) throw InterfaceError("invalid date '" + std::string(s) + "'");
    return d;
}

Time parseTime(std::string_view s)
{
    size_t i = 0;
    Time t = parseTimeAt(s, i, s);
    if (i != s.size()) throw InterfaceError("invalid time '" + std::string(s) + "'");
    return t;
}

// The time may be missing, in which case the Timestamp keeps its default time. A space or a T may
// separate the two halves.
Timestamp parseTimestamp(std::string_view s)
{
    size_t i = 0;
    Timestamp ts;
    ts.date = parseDateAt(s, i, s);
    if (i < s.size()) {
        if (s[i] != ' ' && s[i] != 'T') throw InterfaceError("invalid timestamp '" + std::string(s) + "'");
        ++i;
        ts.time = parseTimeAt(s, i, s);
    }
    if (i != s.size()) throw InterfaceError("invalid timestamp '" + std::string(s) + "'");
    return ts;
}

// ---------------------------------------------------------------- CESU-8

std::string utf8ToCesu8(std::string_view in)
{
    // CESU-8 differs from UTF-8 only for characters above U+FFFF, which it writes as two UTF-16
    // surrogates of three bytes each. U+1F600, in UTF-8 F0 9F 98 80, becomes D83D DE00 and so ED
    // A0 BD ED B8 80. Other bytes are copied unchanged, so the output can be up to half as long
    // again as the input.
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        uint8_t c = uint8_t(in[i]);
        if (c >= 0xF0 && c <= 0xF4) {
            // A four-byte sequence cut off by the end of the input is copied as it stands, which
            // keeps the reads below inside the string.
            if (i + 4 > in.size()) { out.append(in.substr(i)); break; }
            uint32_t cp = (uint32_t(c & 0x07) << 18) | (uint32_t(in[i + 1] & 0x3F) << 12) |
                          (uint32_t(in[i + 2] & 0x3F) << 6) | uint32_t(in[i + 3] & 0x3F);
            cp -= 0x10000;
            uint32_t hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
            for (uint32_t s : {hi, lo}) {
                out.push_back(char(0xE0 | (s >> 12)));
                out.push_back(char(0x80 | ((s >> 6) & 0x3F)));
                out.push_back(char(0x80 | (s & 0x3F)));
            }
            i += 4;
        } else {
            out.push_back(char(c));
            ++i;
        }
    }
    return out;
}

// Joins surrogate pairs back into four-byte characters and appends to out, so callers can collect
// several texts. A pair split across two calls is not joined; its halves are copied as they are.
void appendCesu8AsUtf8(std::string& out, std::string_view in)
{
    size_t i = 0, n = in.size();
    while (i < n) {
        // copy plain runs in one go
        size_t j = i;
        while (j < n && uint8_t(in[j]) != 0xED) ++j;
        out.append(in.data() + i, j - i);
        i = j;
        if (i >= n) break;
        // A high surrogate has a second byte of A0 to AF and a low one B0 to BF. Both must be
        // present with all six bytes before they are combined.
        if (i + 5 < n && (uint8_t(in[i + 1]) & 0xF0) == 0xA0 && uint8_t(in[i + 3]) == 0xED &&
            (uint8_t(in[i + 4]) & 0xF0) == 0xB0) {
            uint32_t hi = 0xD000 | ((uint32_t(in[i + 1]) & 0x3F) << 6) | (uint32_t(in[i + 2]) & 0x3F);
            uint32_t lo = 0xD000 | ((uint32_t(in[i + 4]) & 0x3F) << 6) | (uint32_t(in[i + 5]) & 0x3F);
            uint32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
            i += 6;
        } else {
            // Here 0xED begins an ordinary character below U+D800 or a surrogate without its
            // partner. Copying one byte is enough, since the bytes that follow go out with the
            // next plain run.
            out.push_back(in[i]);
            ++i;
        }
    }
}

std::string cesu8ToUtf8(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    appendCesu8AsUtf8(out, in);
    return out;
}

// Gives the same count for UTF-8 and CESU-8: a four-byte character counts as two units, and its
// CESU-8 form has two lead bytes counting one each. Continuation bytes count nothing.
int64_t utf16Length(std::string_view s)
{
    int64_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// Finds how many bytes hold the first given number of UTF-16 units. It expects s to begin at a
// character start. A four-byte character is never split: if only one unit is left, it is still
// included whole.
size_t cesu8PrefixBytes(std::string_view s, int64_t units)
{
    size_t i = 0;
    while (i < s.size() && units > 0) {
        unsigned char c = uint8_t(s[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units -= len == 4 ? 2 : 1;
        i += len;
    }
    // A last character that is cut short would otherwise push the result past the end.
    return std::min(i, s.size());
}

// ---------------------------------------------------------------- text form

static std::string hex(std::string_view b)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (unsigned char c : b) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

static std::string fmtDate(const Date& d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

static std::string fmtTime(const Time& t)
{
    char buf[48];
    // The fraction is shown only when there is one, with seven digits, matching the 100-nanosecond
    // step of the long date format.
    if (t.nanosecond)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%07d", t.hour, t.minute, t.second, t.nanosecond / 100);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

// NULL and an empty LOB pointer print as a question mark, binary data as hexadecimal, and text
// unchanged. The result is meant for display: asText handles binary values differently.
std::string toString(const Value& v)
{
    return std::visit([](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "?";
        else if constexpr (std::is_same_v<T, bool>) return x ? "TRUE" : "FALSE";
        else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(x);
        else if constexpr (std::is_same_v<T, double>) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", x);
            // shortest text that reads back the same
            for (int p = 1; p <= 17; ++p) {
                char b2[40];
                std::snprintf(b2, sizeof b2, "%.*g", p, x);
                if (std::strtod(b2, nullptr) == x) return b2;
            }
            return buf;
        }
        else if constexpr (std::is_same_v<T, Decimal>) return x.toString();
        else if constexpr (std::is_same_v<T, std::string>) return x;
        else if constexpr (std::is_same_v<T, Binary>) return hex(x.bytes);
        else if constexpr (std::is_same_v<T, Date>) return fmtDate(x);
        else if constexpr (std::is_same_v<T, Time>) return fmtTime(x);
        else if constexpr (std::is_same_v<T, Timestamp>) return fmtDate(x.date) + " " + fmtTime(x.time);
        else if constexpr (std::is_same_v<T, std::shared_ptr<Lob>>) {
            if (!x) return "?";
            return x->type() == TypeCode::Blob || x->type() == TypeCode::BinText ? hex(x->loaded()) : x->loaded();
        }
    }, v);
}

// ---------------------------------------------------------------- metadata

namespace {
// Name table shared by the metadata parts: equal names are stored once.
struct NameTable {
    // Each entry is one length byte followed by the name, with no terminator.
    std::string data;
    // Remembers full names with their offsets, so two long names that become equal only after
    // being cut still get separate entries.
    std::vector<std::pair<std::string, uint32_t>> seen;
    // Returns the offset of the name from the start of the table. Adding ID gives 0, adding NAME
    // gives 3 because ID took three bytes, and adding ID again gives 0. An empty name is not
    // stored and gets the all-ones offset, which nameAt turns back into an empty string.
    uint32_t add(const std::string& name)
    {
        if (name.empty()) return 0xFFFFFFFFu;
        for (auto& [n, off] : seen)
            if (n == name) return off;
        uint32_t off = uint32_t(data.size());
        // The length must fit in a single byte. The cut counts bytes and not characters.
        std::string_view s(name.data(), std::min<size_t>(name.size(), 245));
        data.push_back(char(s.size()));
        data.append(s);
        seen.emplace_back(name, off);
        return off;
    }
};

// Inverse of NameTable::add. Both the length byte and the text behind it are checked against the
// table, since the offset comes from received data.
std::string nameAt(std::string_view table, uint32_t off)
{
    if (off == 0xFFFFFFFFu) return {};
    if (off >= table.size()) throw ProtocolError("metadata name offset " + std::to_string(off) + " outside the name table");
    size_t len = uint8_t(table[off]);
    if (off + 1 + len > table.size()) throw ProtocolError("metadata name runs past the name table");
    return cesu8ToUtf8(table.substr(off + 1, len));
}
}  // namespace

// Writes 24 bytes per column and then the shared name table. The table must come last and be
// written after the loop, because adding names fills it while the offsets are already going out.
std::string encodeResultSetMetadata(const std::vector<ColumnInfo>& cols)
{
    std::string out;
    Writer w(out);
    NameTable names;
    for (const ColumnInfo& c : cols) {
        w.u8(c.options);
        w.u8(uint8_t(c.type));
        w.i16(c.fraction);
        w.i16(c.length);
        w.i16(0);
        w.u32(names.add(utf8ToCesu8(c.tableName)));
        w.u32(names.add(utf8ToCesu8(c.schemaName)));
        w.u32(names.add(utf8ToCesu8(c.columnName)));
        w.u32(names.add(utf8ToCesu8(c.label)));
    }
    w.bytes(names.data);
    return out;
}

std::vector<ColumnInfo> decodeResultSetMetadata(const Part& part)
{
    size_t n = size_t(part.argumentCount);
    if (n * 24 > part.data.size())
        throw ProtocolError("RESULTSETMETADATA of " + std::to_string(n) + " columns has only " +
                            std::to_string(part.data.size()) + " bytes");
    // Offsets count from the end of the fixed entries, so the table is cut out before any name is
    // looked up. The size check above keeps this position inside the data.
    std::string_view table = part.data.substr(n * 24);
    Reader r(part.data);
    std::vector<ColumnInfo> out(n);
    for (ColumnInfo& c : out) {
        c.options = r.u8();
        c.type = TypeCode(r.u8());
        c.fraction = r.i16();
        c.length = r.i16();
        r.skip(2);
        c.tableName = nameAt(table, r.u32());
        c.schemaName = nameAt(table, r.u32());
        c.columnName = nameAt(table, r.u32());
        c.label = nameAt(table, r.u32());
    }
    return out;
}

// Same scheme as the column metadata with 16 bytes per entry. Here the length comes before the
// fraction, the reverse of the column layout.
std::string encodeParameterMetadata(const std::vector<ParameterInfo>& params)
{
    std::string out;
    Writer w(out);
    NameTable names;
    for (const ParameterInfo& p : params) {
        w.u8(p.options);
        w.u8(uint8_t(p.type));
        w.u8(p.direction);
        w.u8(0);
        w.u32(names.add(utf8ToCesu8(p.name)));
        w.i16(p.length);
        w.i16(p.fraction);
        w.u32(0);
    }
    w.bytes(names.data);
    return out;
}

// Reads the 16-byte entries in the order encodeParameterMetadata writes them; a field moved in one
// must be moved in the other.
std::vector<ParameterInfo> decodeParameterMetadata(const Part& part)
{
    size_t n = size_t(part.argumentCount);
    if (n * 16 > part.data.size())
        throw ProtocolError("PARAMETERMETADATA of " + std::to_string(n) + " parameters has only " +
                            std::to_string(part.data.size()) + " bytes");
    std::string_view table = part.data.substr(n * 16);
    Reader r(part.data);
    std::vector<ParameterInfo> out(n);
    for (ParameterInfo& p : out) {
        p.options = r.u8();
        p.type = TypeCode(r.u8());
        p.direction = r.u8();
        r.skip(1);
        p.name = nameAt(table, r.u32());
        p.length = r.i16();
        p.fraction = r.i16();
        r.skip(4);
    }
    return out;
}

// ---------------------------------------------------------------- LOB descriptors

void encodeLobDescriptor(Writer& w, const LobDescriptor& d)
{
    // A NULL LOB consists of this byte and the options byte alone. Any other has 32 fixed bytes
    // followed by the chunk.
    uint8_t source = d.type == TypeCode::Blob || d.type == TypeCode::BinText ? 1
                     : d.type == TypeCode::Clob                              ? 2
                                                                             : 3;
    w.u8(source);
    if (d.isNull()) {
        w.u8(LobOption::Null);
        return;
    }
    w.u8(d.options);
    w.i16(0);
    w.i64(d.charLength);
    w.i64(d.byteLength);
    std::string loc = d.locator;
    // The locator field is always eight bytes wide; a shorter one is filled with zeros and a
    // longer one is cut.
    loc.resize(8, '\0');
    w.bytes(loc);
    w.i32(int32_t(d.chunk.size()));
    w.bytes(d.chunk);
}

// Leaves the reader just behind the descriptor in every case, so the next column can be read. A
// NULL descriptor ends after two bytes and returns with its lengths and chunk unset.
LobDescriptor decodeLobDescriptor(Reader& r, TypeCode columnType)
{
    LobDescriptor d;
    d.type = columnType;
    r.u8();  // source type; the column type is authoritative
    d.options = r.u8();
    if (d.options & LobOption::Null) return d;
    r.skip(2, "LOB descriptor");
    d.charLength = r.i64();
    d.byteLength = r.i64();
    d.locator = std::string(r.bytes(8, "LOB locator"));
    int32_t n = r.i32();
    // Must come before the conversion to size_t, where a negative length would turn into a huge
    // one.
    if (n < 0) throw ProtocolError("negative LOB chunk length " + std::to_string(n));
    if (d.charLength < 0 || d.byteLength < 0) throw ProtocolError("negative LOB length");
    // Bytes that are present without the DataIncluded option still have to be skipped, or the
    // following column would start in the wrong place.
    if (d.options & LobOption::DataIncluded) d.chunk = std::string(r.bytes(size_t(n), "LOB chunk"));
    else if (n) r.skip(size_t(n), "LOB chunk");
    return d;
}

// ---------------------------------------------------------------- result values

static void writeInt(Writer& w, TypeCode t, int64_t v)
{
    switch (t) {
    case TypeCode::TinyInt: w.u8(uint8_t(v)); break;
    case TypeCode::SmallInt: w.i16(int16_t(v)); break;
    case TypeCode::Int: w.i32(int32_t(v)); break;
    default: w.i64(v); break;
    }
}

// Declared early because the encoders below use them. They accept any kind of value that has a
// sensible reading as the target and throw InterfaceError for the rest, with what naming the
// target in the message. asText has no such argument because it accepts every kind.
static int64_t asInt(const Value& v, const char* what);
static double asDouble(const Value& v, const char* what);
static Decimal asDecimal(const Value& v, const char* what);
static std::string asText(const Value& v);
static std::string asBytes(const Value& v, const char* what);
static Timestamp asTimestamp(const Value& v, const char* what);
static Date asDate(const Value& v, const char* what);
static Time asTime(const Value& v, const char* what);

// The scale is not written, so the reader must know the same fraction. -1.5 with fraction 2
// becomes 150, negated to ...FF6A, and goes out as 6A followed by FF bytes, lowest byte first.
static void writeFixed(Writer& w, const Decimal& d, int fraction, int bytes)
{
    // value * 10^fraction as a two's complement integer
    u128 c = d.coefficient;
    int e = d.exponent + fraction;
    while (e > 0) { c *= 10; --e; }
    // Surplus decimals are cut and not rounded: 1.239 with fraction 2 is written as 123.
    while (e < 0) { c /= 10; ++e; }
    u128 v = d.negative ? ~c + 1 : c;
    for (int i = 0; i < bytes; ++i) w.u8(i < 16 ? uint8_t(v >> (8 * i)) : (d.negative ? 0xFF : 0));
}

// Each type has its own way to say NULL: a leading zero byte for integers and fixed decimals, a
// reserved bit pattern or number for most others, and a special length for strings and binaries.
// decodeResultValue and skipResultValue must be changed together with this layout.
void encodeResultValue(Writer& w, TypeCode t, const Value& v, int fraction)
{
    bool null = isNull(v);
    switch (t) {
    case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int: case TypeCode::BigInt:
        if (null) { w.u8(0); return; }
        w.u8(1);
        writeInt(w, t, asInt(v, "integer column"));
        return;
    case TypeCode::Fixed8: case TypeCode::Fixed12: case TypeCode::Fixed16:
        if (null) { w.u8(0); return; }
        w.u8(1);
        writeFixed(w, asDecimal(v, "fixed column"), fraction, t == TypeCode::Fixed8 ? 8 : t == TypeCode::Fixed12 ? 12 : 16);
        return;
    case TypeCode::Decimal: case TypeCode::SmallDecimal:
        // The NULL pattern sits in the last byte because that is where decodeDecimal128 looks for
        // it.
        if (null) { w.zeros(15); w.u8(0x70); return; }
        encodeDecimal128(w, asDecimal(v, "decimal column"));
        return;
    case TypeCode::Real:
        if (null) { w.u32(0xFFFFFFFFu); return; }
        w.f32(float(asDouble(v, "real column")));
        return;
    case TypeCode::Double:
        if (null) { w.u64(~uint64_t(0)); return; }
        w.f64(asDouble(v, "double column"));
        return;
    case TypeCode::Boolean:
        if (null) { w.u8(1); return; }
        // The three states are 0 for false, 1 for NULL and 2 for true.
        w.u8(asInt(v, "boolean column") ? 2 : 0);
        return;
    case TypeCode::Date: {
        if (null) { w.zeros(4); return; }
        Date d = asDate(v, "date column");
        // The top bit marks the date as present, which sets it apart from the all-zero NULL.
        // Months are counted from zero on the wire.
        w.u16(uint16_t(d.year | 0x8000));
        w.u8(uint8_t(d.month - 1));
        w.u8(uint8_t(d.day));
        return;
    }
    case TypeCode::Time: {
        if (null) { w.zeros(4); return; }
        Time t2 = asTime(v, "time column");
        // The top bit of the hour marks the time as present, so midnight differs from NULL.
        // Seconds and milliseconds share one 16-bit field, at most 59999; anything finer than a
        // millisecond is lost.
        w.u8(uint8_t(t2.hour | 0x80));
        w.u8(uint8_t(t2.minute));
        w.u16(uint16_t(t2.second * 1000 + t2.nanosecond / 1000000));
        return;
    }
    case TypeCode::Timestamp: {
        if (null) { w.zeros(8); return; }
        Timestamp ts = asTimestamp(v, "timestamp column");
        w.u16(uint16_t(ts.date.year | 0x8000));
        w.u8(uint8_t(ts.date.month - 1));
        w.u8(uint8_t(ts.date.day));
        w.u8(uint8_t(ts.time.hour | 0x80));
        w.u8(uint8_t(ts.time.minute));
        w.u16(uint16_t(ts.time.second * 1000 + ts.time.nanosecond / 1000000));
        return;
    }
    case TypeCode::LongDate:
        w.i64(null ? kLongDateNull : longDateFromTimestamp(asTimestamp(v, "timestamp column")));
        return;
    case TypeCode::SecondDate:
        w.i64(null ? kSecondDateNull : secondDateFromTimestamp(asTimestamp(v, "timestamp column")));
        return;
    case TypeCode::DayDate:
        w.i32(null ? kDayDateNull : dayDateFromDate(asDate(v, "date column")));
        return;
    case TypeCode::SecondTime:
        w.i32(null ? kSecondTimeNull : secondTimeFromTime(asTime(v, "time column")));
        return;
    default:
        break;
    }
    if (isStringType(t)) {
        if (null) { writeLINull(w); return; }
        if (t == TypeCode::AlphaNum) {
            std::string s = asText(v);
            // This type carries an extra byte in front of the text. Zero means that the reader
            // should not pad the value with leading zeros.
            writeLI(w, std::string(1, char(0)) + utf8ToCesu8(s));
            return;
        }
        writeLI(w, utf8ToCesu8(asText(v)));
        return;
    }
    if (isBinaryType(t)) {
        if (null) { writeLINull(w); return; }
        writeLI(w, asBytes(v, "binary column"));
        return;
    }
    throw InterfaceError(std::string("cannot write values of type ") + typeName(t));
}

// All four bytes are read before NULL is tested, so the reader ends up in the right place either
// way.
static Value readDate14(Reader& r)
{
    uint16_t y = r.u16();
    uint8_t m = r.u8(), d = r.u8();
    if (!(y & 0x8000)) return {};
    return Date{int(y & 0x3FFF), m + 1, d};
}

static Value readTime15(Reader& r)
{
    uint8_t h = r.u8(), mi = r.u8();
    uint16_t ms = r.u16();
    if (!(h & 0x80)) return {};
    return Time{h & 0x7F, mi, ms / 1000, (ms % 1000) * 1000000};
}

// Inverse of writeFixed. The fraction comes from the caller and is put into the exponent
// unchanged: a stored 150 with fraction 2 becomes 150 * 10^-2.
static Decimal readFixed(Reader& r, int bytes, int fraction)
{
    std::string_view raw = r.bytes(size_t(bytes), "FIXED");
    u128 v = 0;
    for (int i = std::min(bytes, 16) - 1; i >= 0; --i) v = (v << 8) | uint8_t(raw[size_t(i)]);
    bool neg = uint8_t(raw[size_t(bytes - 1)]) & 0x80;
    // Extends the sign to the full 128 bits, without which the negation below would give a wrong
    // magnitude for the 8 and 12 byte forms.
    if (neg && bytes < 16) v |= ~u128(0) << (8 * bytes);
    Decimal d;
    d.negative = neg;
    d.coefficient = neg ? ~v + 1 : v;
    d.exponent = -fraction;
    return d;
}

// Consumes exactly one cell, including the bytes of a NULL, and returns an empty Value for NULL.
// The fraction matters only for the fixed types.
Value decodeResultValue(Reader& r, TypeCode t, int fraction)
{
    switch (t) {
    case TypeCode::TinyInt: if (!r.u8()) return {}; return int64_t(r.u8());
    case TypeCode::SmallInt: if (!r.u8()) return {}; return int64_t(r.i16());
    case TypeCode::Int: if (!r.u8()) return {}; return int64_t(r.i32());
    case TypeCode::BigInt: if (!r.u8()) return {}; return r.i64();
    case TypeCode::Fixed8: if (!r.u8()) return {}; return readFixed(r, 8, fraction);
    case TypeCode::Fixed12: if (!r.u8()) return {}; return readFixed(r, 12, fraction);
    case TypeCode::Fixed16: if (!r.u8()) return {}; return readFixed(r, 16, fraction);
    case TypeCode::Decimal: case TypeCode::SmallDecimal: {
        Decimal d;
        if (!decodeDecimal128(r, d)) return {};
        return d;
    }
    case TypeCode::Real: {
        uint32_t b = r.u32();
        // The bits are compared as an integer because the NULL pattern is a NaN, and a NaN never
        // compares equal as a float.
        if (b == 0xFFFFFFFFu) return {};
        float f;
        std::memcpy(&f, &b, 4);
        return double(f);
    }
    case TypeCode::Double: {
        uint64_t b = r.u64();
        if (b == ~uint64_t(0)) return {};
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    case TypeCode::Boolean: {
        uint8_t b = r.u8();
        if (b == 1) return {};
        return b != 0;
    }
    case TypeCode::Date: return readDate14(r);
    case TypeCode::Time: return readTime15(r);
    case TypeCode::Timestamp: {
        Value d = readDate14(r);
        // Read before the date is tested for NULL, because both halves are always present in the
        // data. A valid date with a missing time keeps the default time.
        Value tm = readTime15(r);
        if (isNull(d)) return {};
        Timestamp ts;
        ts.date = std::get<Date>(d);
        if (!isNull(tm)) ts.time = std::get<Time>(tm);
        return ts;
    }
    case TypeCode::LongDate: {
        int64_t v = r.i64();
        // Day and time numbers start at 1, so zero, negative numbers and anything past the NULL
        // marker have no date and are returned as NULL as well.
        if (v == kLongDateNull || v <= 0 || v > kLongDateNull) return {};
        return timestampFromLongDate(v);
    }
    case TypeCode::SecondDate: {
        int64_t v = r.i64();
        if (v == kSecondDateNull || v <= 0 || v > kSecondDateNull) return {};
        return timestampFromSecondDate(v);
    }
    case TypeCode::DayDate: {
        int32_t v = r.i32();
        if (v == kDayDateNull || v <= 0 || v > kDayDateNull) return {};
        return dateFromDayDate(v);
    }
    case TypeCode::SecondTime: {
        int32_t v = r.i32();
        if (v == kSecondTimeNull || v <= 0 || v > kSecondTimeNull) return {};
        return timeFromSecondTime(v);
    }
    default:
        break;
    }
    if (isStringType(t)) {
        auto s = readLI(r);
        if (!s) return {};
        std::string_view sv = *s;
        if (t == TypeCode::AlphaNum && !sv.empty()) {
            uint8_t flag = uint8_t(sv[0]);
            sv.remove_prefix(1);
            // The top bit says that the value is numeric and the other seven give its full width.
            // 42 with width 5 is returned as 00042; a value that already fills the width is
            // handled as ordinary text.
            if (flag & 0x80) {
                size_t width = flag & 0x7F;
                if (sv.size() < width) return std::string(width - sv.size(), '0') + std::string(sv);
            }
        }
        std::string out;
        out.reserve(sv.size());
        appendCesu8AsUtf8(out, sv);
        return out;
    }
    if (isBinaryType(t)) {
        auto s = readLI(r);
        if (!s) return {};
        return Binary{std::string(*s)};
    }
    // LOB columns have to be read with decodeLobDescriptor, since their content may arrive in
    // several pieces.
    if (isLobType(t)) throw InterfaceError("LOB values are read as descriptors");
    throw ProtocolError(std::string("unsupported type code ") + std::to_string(int(t)) + " (" + typeName(t) + ")");
}

// Moves past one cell without building a value. It must consume the same number of bytes as
// decodeResultValue, or as decodeLobDescriptor for LOBs, or all following columns are misread.
void skipResultValue(Reader& r, TypeCode t)
{
    switch (t) {
    case TypeCode::TinyInt: if (r.u8()) r.skip(1); return;
    case TypeCode::SmallInt: if (r.u8()) r.skip(2); return;
    case TypeCode::Int: if (r.u8()) r.skip(4); return;
    case TypeCode::BigInt: if (r.u8()) r.skip(8); return;
    case TypeCode::Fixed8: if (r.u8()) r.skip(8); return;
    case TypeCode::Fixed12: if (r.u8()) r.skip(12); return;
    case TypeCode::Fixed16: if (r.u8()) r.skip(16); return;
    case TypeCode::Decimal: case TypeCode::SmallDecimal: r.skip(16); return;
    case TypeCode::Real: case TypeCode::Date: case TypeCode::Time: case TypeCode::DayDate:
    case TypeCode::SecondTime: r.skip(4); return;
    case TypeCode::Double: case TypeCode::Timestamp: case TypeCode::LongDate: case TypeCode::SecondDate:
        r.skip(8); return;
    case TypeCode::Boolean: r.skip(1); return;
    default: break;
    }
    if (isStringType(t) || isBinaryType(t)) { readLI(r); return; }
    if (isLobType(t)) { decodeLobDescriptor(r, t); return; }
    throw ProtocolError(std::string("unsupported type code ") + std::to_string(int(t)));
}

// ---------------------------------------------------------------- conversions

static std::string kindName(const Value& v)
{
    // Indexed by the position of the alternative inside Value, so the order here must follow the
    // order of the variant.
    static const char* names[] = {"NULL", "boolean", "integer", "double", "decimal", "text",
                                  "binary", "date", "time", "timestamp", "LOB"};
    return names[v.index()];
}

static InterfaceError cannot(const Value& v, const char* what)
{
    return InterfaceError(std::string("cannot use a ") + kindName(v) + " value for a " + what);
}

static int64_t asInt(const Value& v, const char* what)
{
    if (auto p = std::get_if<int64_t>(&v)) return *p;
    if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
    if (auto p = std::get_if<double>(&v)) {
        // Only whole numbers are taken, and the limit stays below 2^63 because converting a larger
        // double to int64_t is undefined.
        if (std::isfinite(*p) && *p == std::floor(*p) && std::fabs(*p) < 9.2e18) return int64_t(*p);
        throw InterfaceError(std::string("value ") + toString(v) + " does not fit a " + what);
    }
    if (auto p = std::get_if<Decimal>(&v)) {
        if (p->exponent >= 0 || true) {
            // toString(0) rounds to a whole number, so the decimal 2.5 becomes 3, whereas the
            // double 2.5 is refused above.
            std::string s = p->toString(0);
            char* end = nullptr;
            // strtoll sets errno on overflow but never clears it, so an older error would
            // otherwise be taken for this one.
            errno = 0;
            long long x = std::strtoll(s.c_str(), &end, 10);
            if (errno == 0 && *end == 0) return x;
        }
        throw InterfaceError("value " + p->toString() + " does not fit a " + what);
    }
    if (auto p = std::get_if<std::string>(&v)) {
        char* end = nullptr;
        errno = 0;
        long long x = std::strtoll(p->c_str(), &end, 10);
        // The whole text has to be used up: 12x and 12.0 are both refused.
        if (p->empty() || errno || *end) throw InterfaceError("'" + *p + "' is not an integer for a " + what);
        return x;
    }
    throw cannot(v, what);
}

static double asDouble(const Value& v, const char* what)
{
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<int64_t>(&v)) return double(*p);
    if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
    if (auto p = std::get_if<Decimal>(&v)) return p->toDouble();
    if (auto p = std::get_if<std::string>(&v)) {
        char* end = nullptr;
        double d = std::strtod(p->c_str(), &end);
        // An end pointer short of the terminator means trailing characters, which are refused and
        // not ignored.
        if (p->empty() || *end) throw InterfaceError("'" + *p + "' is not a number for a " + what);
        return d;
    }
    throw cannot(v, what);
}

static Decimal asDecimal(const Value& v, const char* what)
{
    if (auto p = std::get_if<Decimal>(&v)) return *p;
    if (auto p = std::get_if<int64_t>(&v)) return Decimal::fromInt(*p);
    if (auto p = std::get_if<bool>(&v)) return Decimal::fromInt(*p ? 1 : 0);
    if (auto p = std::get_if<double>(&v)) {
        if (!std::isfinite(*p)) throw InterfaceError(std::string("non-finite number for a ") + what);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", *p);
        // Uses the shortest text that reads back as the same double, so 0.1 becomes exactly 1 *
        // 10^-1 and not the long binary approximation, which could exceed the digits a DECIMAL can
        // carry.
        for (int prec = 1; prec <= 17; ++prec) {
            char b2[40];
            std::snprintf(b2, sizeof b2, "%.*g", prec, *p);
            if (std::strtod(b2, nullptr) == *p) return Decimal::parse(b2);
        }
        return Decimal::parse(buf);
    }
    if (auto p = std::get_if<std::string>(&v)) return Decimal::parse(*p);
    throw cannot(v, what);
}

static std::string asText(const Value& v)
{
    if (auto p = std::get_if<std::string>(&v)) return *p;
    // Passes the raw bytes on, where toString would give hexadecimal.
    if (auto p = std::get_if<Binary>(&v)) return p->bytes;
    return toString(v);
}

static std::string asBytes(const Value& v, const char* what)
{
    if (auto p = std::get_if<Binary>(&v)) return p->bytes;
    if (auto p = std::get_if<std::string>(&v)) return *p;
    throw cannot(v, what);
}

static Timestamp asTimestamp(const Value& v, const char* what)
{
    if (auto p = std::get_if<Timestamp>(&v)) return *p;
    // A plain date is taken as the start of that day. Numbers further down are read as seconds
    // since 1970.
    if (auto p = std::get_if<Date>(&v)) return Timestamp{*p, {}};
    if (auto p = std::get_if<std::string>(&v)) return parseTimestamp(*p);
    if (auto p = std::get_if<double>(&v)) return Timestamp::fromEpoch(*p);
    if (auto p = std::get_if<int64_t>(&v)) return Timestamp::fromEpoch(double(*p));
    throw cannot(v, what);
}

static Date asDate(const Value& v, const char* what)
{
    if (auto p = std::get_if<Date>(&v)) return *p;
    if (auto p = std::get_if<Timestamp>(&v)) return p->date;
    if (auto p = std::get_if<std::string>(&v)) {
        // YYYY-MM-DD has ten characters, so longer text must contain a time, which is parsed and
        // then dropped.
        if (p->size() > 10) return parseTimestamp(*p).date;
        return parseDate(*p);
    }
    throw cannot(v, what);
}

static Time asTime(const Value& v, const char* what)
{
    if (auto p = std::get_if<Time>(&v)) return *p;
    if (auto p = std::get_if<Timestamp>(&v)) return p->time;
    if (auto p = std::get_if<std::string>(&v)) return parseTime(*p);
    throw cannot(v, what);
}

// ---------------------------------------------------------------- parameters

static TypeCode normalizedParamType(TypeCode t)
{
    switch (t) {
    case TypeCode::NChar: case TypeCode::NVarChar: case TypeCode::NString: case TypeCode::ShortText:
        return TypeCode::NString;
    case TypeCode::Char: case TypeCode::VarChar: case TypeCode::String: case TypeCode::VarChar2:
    case TypeCode::AlphaNum:
        return TypeCode::String;
    case TypeCode::Binary: case TypeCode::VarBinary: case TypeCode::BString:
        return TypeCode::Binary;
    case TypeCode::Text: return TypeCode::NClob;
    case TypeCode::BinText: return TypeCode::Blob;
    case TypeCode::Null: return TypeCode::String;
    default: return t;
    }
}

// Returns how many bytes of the data fit in the budget without cutting a character's byte
// sequence. The result can be 0 when the first character does not fit. The two halves of a
// surrogate pair are separate sequences, so a piece may end between them.
size_t lobPieceSize(std::string_view data, size_t budget, bool characters)
{
    size_t n = std::min(budget, data.size());
    // Returning here when everything fits also guarantees that data[n] below is a valid position.
    if (!characters || n == data.size()) return n;
    // back to the start of a CESU-8 sequence (continuation bytes are 10xxxxxx)
    while (n > 0 && (uint8_t(data[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Writes each value as a type byte and its data, then the contents of the row's LOBs behind all
// fields. partStart is the buffer position where the part's data begins, as LOB positions are
// counted from there. If a conversion throws, part of the row may already be in the buffer, so the
// caller cannot go on using it as it is.
void encodeParameterRow(Writer& w, size_t partStart, const std::vector<ParameterInfo>& inputs,
                        const std::vector<Value>& row, LobRest* rest)
{
    if (row.size() != inputs.size())
        throw InterfaceError("statement has " + std::to_string(inputs.size()) + " input parameters but " +
                             std::to_string(row.size()) + " values were given");
    // Keeps the converted LOB data until all fields are written, with the place of the nine bytes
    // to fill in later: options, length and position.
    struct PendingLob {
        size_t optionsAt;
        std::string data;
        bool characters;
    };
    std::vector<PendingLob> lobs;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Value& v = row[i];
        TypeCode t = normalizedParamType(inputs[i].type);
        std::string what = std::string("parameter ") + std::to_string(i + 1) + " (" + typeName(inputs[i].type) + ")";
        if (isNull(v)) {
            // A NULL is the type byte with its flag bit set, and no data follows it.
            w.u8(uint8_t(t) | kNullTypeFlag);
            continue;
        }
        try {
            if (isLobType(t)) {
                std::string data;
                if (t == TypeCode::Blob) data = asBytes(v, what.c_str());
                else data = utf8ToCesu8(asText(v));
                // The length and position fields are signed 32-bit numbers, so larger data could
                // not be described.
                if (data.size() > 0x7FFFFFF0u) throw InterfaceError("LOB too large");
                w.u8(uint8_t(t));
                // w.size() is taken after the type byte and before the options byte, so it points
                // exactly at the options.
                lobs.push_back({w.size(), std::move(data), t != TypeCode::Blob});
                w.u8(LobOption::DataIncluded | LobOption::LastData);
                w.i32(0);  // length and position: set below
                w.i32(0);
                continue;
            }
            switch (t) {
            case TypeCode::TinyInt: case TypeCode::SmallInt: case TypeCode::Int: case TypeCode::BigInt: {
                int64_t x = asInt(v, what.c_str());
                // TINYINT is unsigned here, with a range of 0 to 255, while the other integer
                // types are signed. The check comes first because writeInt would silently cut the
                // value.
                bool fits = t == TypeCode::TinyInt ? (x >= 0 && x <= 255)
                            : t == TypeCode::SmallInt ? (x >= -32768 && x <= 32767)
                            : t == TypeCode::Int ? (x >= INT32_MIN && x <= INT32_MAX) : true;
                if (!fits) throw InterfaceError("value " + std::to_string(x) + " out of range for " + what);
                w.u8(uint8_t(t));
                writeInt(w, t, x);
                break;
            }
            case TypeCode::Decimal: case TypeCode::SmallDecimal:
                w.u8(uint8_t(TypeCode::Decimal));
                encodeDecimal128(w, asDecimal(v, what.c_str()));
                break;
            case TypeCode::Fixed8: case TypeCode::Fixed12: case TypeCode::Fixed16:
                w.u8(uint8_t(t));
                writeFixed(w, asDecimal(v, what.c_str()), inputs[i].fraction,
                           t == TypeCode::Fixed8 ? 8 : t == TypeCode::Fixed12 ? 12 : 16);
                break;
            case TypeCode::Real:
                w.u8(uint8_t(t));
                w.f32(float(asDouble(v, what.c_str())));
                break;
            case TypeCode::Double:
                w.u8(uint8_t(t));
                w.f64(asDouble(v, what.c_str()));
                break;
            case TypeCode::Boolean:
                w.u8(uint8_t(t));
                w.u8(asInt(v, what.c_str()) ? 2 : 0);
                break;
            case TypeCode::String: case TypeCode::NString:
                w.u8(uint8_t(t));
                writeLI(w, utf8ToCesu8(asText(v)));
                break;
            case TypeCode::Binary:
                w.u8(uint8_t(t));
                writeLI(w, asBytes(v, what.c_str()));
                break;
            case TypeCode::StGeometry: case TypeCode::StPoint:
                w.u8(uint8_t(t));
                writeLI(w, asBytes(v, what.c_str()));
                break;
            case TypeCode::Date: case TypeCode::Time: case TypeCode::Timestamp: case TypeCode::LongDate:
            case TypeCode::SecondDate: case TypeCode::DayDate: case TypeCode::SecondTime:
                w.u8(uint8_t(t));
                // Dates and times have the same layout as in results. NULL was dealt with above,
                // so the NULL markers are not written here.
                encodeResultValue(w, t, v);
                break;
            default:
                throw InterfaceError(std::string("parameters of type ") + typeName(t) + " are not supported");
            }
        } catch (const InterfaceError& e) {
            std::string m = e.what();
            // Errors from the asXxx helpers already name the parameter; those from parsers and
            // decimal encoding do not and get it added.
            if (m.find("parameter ") == std::string::npos) m += " (" + what + ")";
            throw InterfaceError(m);
        }
    }
    // LOB data after the row's fields; what exceeds the caller's budget follows in WRITELOB requests
    size_t budget = rest ? rest->budget : SIZE_MAX;
    for (PendingLob& l : lobs) {
        const size_t n = rest ? lobPieceSize(l.data, budget, l.characters) : l.data.size();
        budget -= n;
        if (n < l.data.size()) {
            // Removes the LastData option, since more data will follow. The test can only succeed
            // when rest is set, because otherwise n is the full size.
            w.buffer()[l.optionsAt] = char(LobOption::DataIncluded);
            rest->items.push_back({l.data.substr(n), l.characters});
        }
        w.patchU32(l.optionsAt + 1, uint32_t(n));
        // Positions count from 1 at the start of the part, and must be taken before the data is
        // appended. They depend on the bytes of the LOBs written before this one.
        w.patchU32(l.optionsAt + 5, uint32_t(w.size() - partStart + 1));
        w.bytes(std::string_view(l.data).substr(0, n));
    }
}

// Reads back what encodeParameterRow writes, for all rows of a part. The types come from the type
// byte of each value, so no metadata is needed, only the number of values per row.
std::vector<std::vector<Value>> decodeParameters(const Part& part, size_t perRow)
{
    std::vector<std::vector<Value>> rows;
    Reader r = part.reader();
    std::string_view all = part.data;
    // End of the furthest LOB data seen so far, as an offset into the part. The fields of the next
    // row begin there.
    size_t maxLobEnd = 0;
    for (int32_t k = 0; k < part.argumentCount; ++k) {
        // a row's LOB data follows its fields; continue after it
        if (maxLobEnd > size_t(r.pos() - reinterpret_cast<const uint8_t*>(all.data())))
            r = Reader(all.data() + maxLobEnd, all.size() - maxLobEnd);
        std::vector<Value> row;
        row.reserve(perRow);
        for (size_t i = 0; i < perRow; ++i) {
            uint8_t tb = r.u8();
            if (tb & kNullTypeFlag) {
                row.emplace_back();
                continue;
            }
            TypeCode t = TypeCode(tb);
            switch (t) {
            case TypeCode::TinyInt: row.emplace_back(int64_t(r.u8())); break;
            case TypeCode::SmallInt: row.emplace_back(int64_t(r.i16())); break;
            case TypeCode::Int: row.emplace_back(int64_t(r.i32())); break;
            case TypeCode::BigInt: row.emplace_back(r.i64()); break;
            // The type byte carries no scale, so the fixed types come back as unscaled integers;
            // the caller has to apply the fraction.
            case TypeCode::Fixed8: row.emplace_back(readFixed(r, 8, 0)); break;
            case TypeCode::Fixed12: row.emplace_back(readFixed(r, 12, 0)); break;
            case TypeCode::Fixed16: row.emplace_back(readFixed(r, 16, 0)); break;
            case TypeCode::Boolean: {
                uint8_t b = r.u8();
                if (b == 1) row.emplace_back();
                else row.emplace_back(b != 0);
                break;
            }
            case TypeCode::Clob: case TypeCode::NClob: case TypeCode::Blob: case TypeCode::Text:
            case TypeCode::BinText: {
                r.u8();  // options
                int32_t len = r.i32();
                int32_t pos = r.i32();
                // The position is 1-based, so it is checked to be at least 1 before one is
                // subtracted. The sum is formed as size_t so that it cannot overflow 32 bits.
                if (len < 0 || pos < 1 || size_t(pos) - 1 + size_t(len) > all.size())
                    throw ProtocolError("LOB parameter data outside the PARAMETERS part");
                std::string data(all.substr(size_t(pos) - 1, size_t(len)));
                maxLobEnd = std::max(maxLobEnd, size_t(pos) - 1 + size_t(len));
                if (t == TypeCode::Blob || t == TypeCode::BinText) row.emplace_back(Binary{std::move(data)});
                else row.emplace_back(cesu8ToUtf8(data));
                break;
            }
            default:
                if (isBinaryType(t)) {
                    auto s = readLI(r);
                    if (!s) row.emplace_back();
                    else row.emplace_back(Binary{std::string(*s)});
                } else {
                    // Strings, dates, floating point numbers and DECIMAL share the result layout,
                    // including its own NULL markers.
                    row.push_back(decodeResultValue(r, t));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace hdb
