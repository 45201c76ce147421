#include "common/csv.h"

#include "common/log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Time stamps

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a decimal digit, or more than 9 for any other character.
unsigned digitValue(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned('0'); }

// Reads between minDigits and maxDigits decimal digits at p[i]; advances i.
bool readNumber(const char* p, size_t n, size_t& i, int minDigits, int maxDigits, int& value, int* count = nullptr)
{
    // At most maxDigits are consumed, so a surplus digit stays at p[i] and makes the caller's
    // separator test fail. On failure i may already have moved, but value and count are untouched.
    int v = 0;
    int k = 0;
    while (i < n && k < maxDigits && isDigit(p[i])) {
        v = v * 10 + (p[i] - '0');
        ++i;
        ++k;
    }
    if (k < minDigits)
        return false;
    value = v;
    if (count)
        *count = k;
    return true;
}

// 1900 is no leap year, 2000 is one.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table directly; validDateTime tests the month before it
// calls this.
int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool validDateTime(const csvDateTime& dt)
{
    // The month range has to be tested before daysInMonth, which uses it as an index. Hour, minute
    // and second need no lower bound, as the parsers build them from digits alone.
    return dt.year >= 1 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 && dt.day <= daysInMonth(dt.year, dt.month)
        && dt.hour <= 23 && dt.minute <= 59 && dt.second <= 59;
}

// A fraction of nine digits (nanoseconds).
void setFraction(csvDateTime& dt, int nanoseconds)
{
    dt.microsecond = nanoseconds / 1000;
    dt.nanosecond = nanoseconds % 1000;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CSV_READS_WORDS 1
// Eight bytes of text as one number, the first byte lowest.
inline uint64_t load8(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

constexpr uint64_t kBytes30 = 0x3030303030303030ull;

// Whether the bytes of x where digits has 0xFF are decimal digits, and those where
// marks has 0xFF equal the bytes of want.
inline bool wordMatches(uint64_t x, uint64_t digits, uint64_t marks, uint64_t want)
{
    const uint64_t high = digits & 0xF0F0F0F0F0F0F0F0ull;
    // The upper half of a digit byte is 3; adding 6 keeps it so for 0 to 9 only.
    return (x & (high | marks)) == ((digits & kBytes30) | want)
        && ((x + (digits & 0x0606060606060606ull)) & high) == (digits & kBytes30);
}

// The two-digit numbers of the digits of x that digits marks: byte k of the result is
// ten times the digit in byte k plus the one in byte k + 1.
inline uint64_t digitPairs(uint64_t x, uint64_t digits)
{
    const uint64_t v = (x & digits) - (digits & kBytes30);
    return v * 10 + (v >> 8);
}

inline int byteAt(uint64_t x, int k) { return static_cast<int>((x >> (8 * k)) & 0xFF); }
#endif

// "YYYY-MM-DD HH:MM:SS" with an optional fraction: 1 when it is a valid time stamp,
// 0 when it is not one, -1 when the text has another layout.
inline int parseFullTimestamp(const char* p, size_t n, csvDateTime& out)
{
    if (n < 19)
        return -1;
    csvDateTime dt;
#ifdef CSV_READS_WORDS
    // "YYYY-MM-" and "DD HH:MM" eight bytes at a time.
    constexpr uint64_t digitsA = 0x00FFFF00FFFFFFFFull, marksA = 0xFF0000FF00000000ull, wantA = 0x2D00002D00000000ull;
    constexpr uint64_t digitsB = 0xFFFF00FFFF00FFFFull, marksB = 0x0000FF0000FF0000ull, wantB = 0x00003A0000200000ull;
    const uint64_t a = load8(p);
    const uint64_t b = load8(p + 8);
    const unsigned s0 = digitValue(p[17]), s1 = digitValue(p[18]);
    if (!wordMatches(a, digitsA, marksA, wantA) || !wordMatches(b, digitsB, marksB, wantB) || p[16] != ':'
        || s0 > 9 || s1 > 9)
        return -1;
    const uint64_t pa = digitPairs(a, digitsA);
    const uint64_t pb = digitPairs(b, digitsB);
    dt.year = byteAt(pa, 0) * 100 + byteAt(pa, 2);
    dt.month = byteAt(pa, 5);
    dt.day = byteAt(pb, 0);
    dt.hour = byteAt(pb, 3);
    dt.minute = byteAt(pb, 6);
    dt.second = static_cast<int>(s0 * 10 + s1);
#else
    if (p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return -1;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!isDigit(p[i]))
            return -1;
    auto two = [p](int i) { return (p[i] - '0') * 10 + (p[i + 1] - '0'); };
    dt.year = two(0) * 100 + two(2);
    dt.month = two(5);
    dt.day = two(8);
    dt.hour = two(11);
    dt.minute = two(14);
    dt.second = two(17);
#endif
    if (n > 19) {
        // "." and one to nine digits
        if (p[19] != '.' || n < 21 || n > 29)
            return 0;
        static const unsigned scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        unsigned frac = 0;
        for (size_t i = 20; i < n; ++i) {
            const unsigned d = digitValue(p[i]);
            if (d > 9)
                return 0;
            frac = frac * 10 + d;
        }
        setFraction(dt, static_cast<int>(frac * scale[29 - n]));
    }
    if (!validDateTime(dt))
        return 0;
    out = dt;
    return 1;
}

// parseTimestamp of text[0, n).
inline bool readTimestamp(const char* p, size_t n, csvDateTime& out)
{
    // The shortest form is "YYYY-M-D H:M:S"; the year has always four digits.
    if (n < 14 || p[4] != '-')
        return false;
    const int full = parseFullTimestamp(p, n, out);
    if (full >= 0)
        return full == 1;
    size_t i = 0;
    csvDateTime dt;
    if (!readNumber(p, n, i, 4, 4, dt.year) || i >= n || p[i++] != '-')
        return false;
    if (!readNumber(p, n, i, 1, 2, dt.month) || i >= n || p[i++] != '-')
        return false;
    if (!readNumber(p, n, i, 1, 2, dt.day) || i >= n || p[i++] != ' ')
        return false;
    if (!readNumber(p, n, i, 1, 2, dt.hour) || i >= n || p[i++] != ':')
        return false;
    if (!readNumber(p, n, i, 1, 2, dt.minute) || i >= n || p[i++] != ':')
        return false;
    if (!readNumber(p, n, i, 1, 2, dt.second))
        return false;
    if (i < n) {
        if (p[i++] != '.')
            return false;
        int digits = 0;
        int frac = 0;
        if (!readNumber(p, n, i, 1, 9, frac, &digits))
            return false;
        for (int k = digits; k < 9; ++k)
            frac *= 10;
        setFraction(dt, frac);
        if (i != n)
            return false;
    }
    if (!validDateTime(dt))
        return false;
    out = dt;
    return true;
}

// ---------------------------------------------------------------------------
// Integers

// Optional "-" and one or more digits that fit into 64 bits.
bool parseInt(std::string_view s, int64_t& out)
{
    const char* p = s.data();
    const size_t n = s.size();
    const bool negative = n && *p == '-';
    size_t i = negative;
    if (i >= n)
        return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        const unsigned d = digitValue(p[i]);
        if (d > 9 || __builtin_mul_overflow(v, uint64_t(10), &v) || __builtin_add_overflow(v, uint64_t(d), &v))
            return false;
    }
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (v > limit)
        return false;
    out = negative ? static_cast<int64_t>(uint64_t(0) - v) : static_cast<int64_t>(v);
    return true;
}

// "08123" or "-007": an integer text with a zero before its first significant digit,
// which a number would lose (a code rather than a count).
bool leadingZero(std::string_view s)
{
    const size_t i = !s.empty() && s[0] == '-';
    return s.size() > i + 1 && s[i] == '0';
}

// A value of an integer column: parseInt without a leading zero. magnitude is the
// absolute value.
inline bool readInt(const char* p, size_t n, int64_t& out, uint64_t& magnitude)
{
    const size_t i = n && *p == '-';
    const size_t digits = n - i;
    if (digits > 18) { // (eighteen digits never overflow)
        const std::string_view s(p, n);
        if (!parseInt(s, out) || leadingZero(s))
            return false;
        magnitude = out < 0 ? uint64_t(0) - uint64_t(out) : uint64_t(out);
        return true;
    }
    if (digits == 0 || (digits > 1 && p[i] == '0'))
        return false;
    uint64_t v = 0;
    for (size_t k = i; k < n; ++k) {
        const unsigned d = digitValue(p[k]);
        if (d > 9)
            return false;
        v = v * 10 + d;
    }
    magnitude = v;
    out = i ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// ---------------------------------------------------------------------------
// Tokenizer: one pass over the text, fields kept as offsets into it.

struct Field {
    size_t off;
    uint32_t len;
    uint32_t escaped; // quoted field that holds doubled quotes
};

std::string fieldText(std::string_view text, const Field& f)
{
    const char* p = text.data() + f.off;
    if (!f.escaped)
        return std::string(p, f.len);
    // Every quote inside is the first of a doubled pair. (A short value is put together
    // on the stack, so that the text is made once, at its size.)
    char buf[256];
    std::string s;
    char* out = f.len <= sizeof buf ? buf : (s.resize(f.len), &s[0]);
    char* const begin = out;
    for (uint32_t i = 0; i < f.len; ++i) {
        *out++ = p[i];
        if (p[i] == '"')
            ++i;
    }
    const size_t size = static_cast<size_t>(out - begin);
    if (begin == buf)
        return std::string(buf, size);
    s.resize(size);
    return s;
}

// Characters, not bytes, of UTF-8 text.
uint64_t utf8Length(const char* p, size_t n)
{
    // Bytes of the form 10xxxxxx continue a character and are skipped: the two bytes C3 A9 count
    // as one.
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return count;
}

// Gives the length fieldText would have in characters without building the string: a""b is 4
// characters raw, less one for the pair, so 3.
uint64_t fieldLength(std::string_view text, const Field& f)
{
    uint64_t len = utf8Length(text.data() + f.off, f.len);
    if (f.escaped) {
        const char* p = text.data() + f.off;
        for (uint32_t i = 0; i < f.len; ++i)
            if (p[i] == '"') {
                --len;
                ++i;
            }
    }
    return len;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Whether text[i] ends a line: '\n', or '\r' not followed by '\n' ("\r\n" is one line end).
bool lineEndAt(std::string_view text, size_t i)
{
    return text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
}

// Line of the text at offset pos, counted as the reader counts records and the line
// breaks inside quoted values (only an error message needs it).
size_t lineAt(std::string_view text, size_t pos)
{
    size_t line = 1;
    for (size_t i = 0; i < pos; ++i)
        line += lineEndAt(text, i);
    return line;
}

// Bits of the bytes of a block of up to 64 that stop an unquoted value: the
// delimiter, '\n' and '\r'.
uint64_t stopBits(const char* p, size_t len, char delim)
{
    uint64_t bits = 0;
#ifdef __SSE2__
    if (len == 64) {
        const __m128i d = _mm_set1_epi8(delim);
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i stop =
                _mm_or_si128(_mm_cmpeq_epi8(x, d), _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
            bits |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(stop))) << (16 * k);
        }
        return bits;
    }
#endif
    for (size_t i = 0; i < len; ++i) {
        const char c = p[i];
        bits |= uint64_t(c == delim || c == '\n' || c == '\r') << i;
    }
    return bits;
}

class Tokenizer {
public:
    static constexpr size_t kEnd = ~size_t(0);

    Tokenizer(std::string_view text, char delim) : t_(text), d_(delim) {}

    // Reads the next record, its first cap fields into out. Returns the number of its
    // fields (0 for an empty line), kEnd at the end of the text.
    size_t next(Field* out, size_t cap)
    {
        const char* const p = t_.data();
        const size_t n = t_.size();
        const char d = d_;
        size_t pos = pos_;
        if (pos >= n)
            return kEnd;
        ++record_;
        // A record that is an empty line has no values.
        if (p[pos] == '\n' || p[pos] == '\r') {
            pos_ = lineEnd(pos);
            return 0;
        }
        size_t count = 0;
        for (;;) {
            size_t end; // of the field: the delimiter, the line end or the end of the text
            if (p[pos] != '"') {
                end = stopAt(pos);
                if (end - pos > std::numeric_limits<uint32_t>::max())
                    tooLong(pos);
                if (count < cap)
                    out[count] = Field{pos, static_cast<uint32_t>(end - pos), 0};
            } else {
                Field f;
                end = readQuoted(pos, f);
                if (count < cap)
                    out[count] = f;
            }
            ++count;
            if (end >= n) {
                pos = n;
                break;
            }
            const char c = p[end];
            pos = end + 1;
            if (c == d) {
                if (pos < n)
                    continue;
                // a delimiter at the end of the text still opens an empty field
                if (count < cap)
                    out[count] = Field{n, 0, 0};
                ++count;
                break;
            }
            if (c == '\r' && pos < n && p[pos] == '\n')
                ++pos;
            break;
        }
        pos_ = pos;
        return count;
    }

    // The same into fields, all of the record's; false at the end of the text.
    bool next(std::vector<Field>& fields)
    {
        const size_t from = pos_;
        const size_t record = record_;
        fields.resize(std::max<size_t>(fields.capacity(), 16));
        for (;;) {
            const size_t count = next(fields.data(), fields.size());
            if (count == kEnd) {
                fields.clear();
                return false;
            }
            const bool all = count <= fields.size();
            fields.resize(count);
            if (all)
                return true;
            pos_ = from; // again with room for all
            record_ = record;
        }
    }

    // Offset of the next record.
    size_t pos() const { return pos_; }
    // Reads again from a record start found before.
    void restart(size_t pos) { pos_ = pos; }

private:
    // The first delimiter, '\n' or '\r' at or after pos; the text size when there is none.
    size_t stopAt(size_t pos)
    {
        const size_t rel = pos - base_;
        if (rel < 64) {
            const uint64_t m = stops_ >> rel;
            if (m)
                return pos + static_cast<size_t>(__builtin_ctzll(m));
        }
        return stopAfter(pos);
    }
    // stopAt beyond the block kept.
    __attribute__((noinline)) size_t stopAfter(size_t pos)
    {
        const size_t n = t_.size();
        if (pos - base_ < 64)
            pos = base_ + 64;
        for (; pos < n; pos = base_ + 64) {
            base_ = pos & ~size_t(63);
            stops_ = stopBits(t_.data() + base_, std::min<size_t>(64, n - base_), d_);
            const uint64_t m = stops_ >> (pos - base_);
            if (m)
                return pos + static_cast<size_t>(__builtin_ctzll(m));
        }
        return n;
    }
    // The quoted value that opens at pos into f; returns the offset after its closing quote.
    __attribute__((noinline)) size_t readQuoted(size_t pos, Field& f)
    {
        const char* p = t_.data();
        const size_t n = t_.size();
        const size_t start = pos + 1;
        uint32_t escaped = 0;
        size_t q;
        for (size_t i = start;;) {
            const void* hit = i < n ? std::memchr(p + i, '"', n - i) : nullptr;
            if (!hit)
                throw csvException("Unterminated quoted field starting in line " + std::to_string(lineAt(t_, pos))
                                   + " (record #" + std::to_string(record_) + ")");
            q = static_cast<size_t>(static_cast<const char*>(hit) - p);
            if (q + 1 < n && p[q + 1] == '"') {
                escaped = 1;
                i = q + 2;
                continue;
            }
            break;
        }
        if (q - start > std::numeric_limits<uint32_t>::max())
            tooLong(q);
        f = Field{start, static_cast<uint32_t>(q - start), escaped};
        const size_t after = q + 1;
        if (after < n && p[after] != d_ && p[after] != '\n' && p[after] != '\r')
            throw csvException("Unexpected character after a closing quote in line " + std::to_string(lineAt(t_, q))
                               + ": '" + std::string(1, p[after]) + "' (expected the delimiter or a line end)");
        return after;
    }
    // at: where the reader is in the text (for the line number).
    [[noreturn]] __attribute__((noinline)) void tooLong(size_t at) const
    {
        throw csvException("A value in line " + std::to_string(lineAt(t_, at)) + " is too long");
    }
    // After the line end at pos ("\r\n" is one).
    size_t lineEnd(size_t pos) const
    {
        return t_[pos] == '\r' && pos + 1 < t_.size() && t_[pos + 1] == '\n' ? pos + 2 : pos + 1;
    }

    std::string_view t_;
    char d_;
    size_t pos_ = 0;
    size_t record_ = 0;            // record, the header being the first
    size_t base_ = size_t(0) - 64; // the block whose stop bits are kept (none yet)
    uint64_t stops_ = 0;
};

std::string joinRecord(std::string_view text, const Field* f, size_t count)
{
    std::string s = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += ", ";
        s += "'" + fieldText(text, f[i]) + "'";
    }
    return s + "]";
}

} // namespace

// ---------------------------------------------------------------------------

std::string csvDateTime::toString() const
{
    char buf[48];
    if (nanosecond)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d%03d", year, month, day, hour, minute,
                      second, microsecond, nanosecond);
    else if (microsecond)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", year, month, day, hour, minute, second,
                      microsecond);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

bool parseTimestamp(std::string_view text, csvDateTime& out) noexcept
{
    return readTimestamp(text.data(), text.size(), out);
}

// Accepts exactly what parseTimestamp does, so a date alone or a 'T' between date and time throws.
csvDateTime extended_fromisoformat(std::string_view text)
{
    csvDateTime dt;
    if (!parseTimestamp(text, dt))
        throw std::invalid_argument("Invalid isoformat string: '" + std::string(text) + "'");
    return dt;
}

std::string doubleToShortText(double d)
{
    char buf[64];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc() ? ptr : buf);
    // 3 is written as "3" and becomes "3.0". An exponent, "inf" and "nan" contain one of the
    // searched letters and stay as they are.
    if (s.find_first_of(".eni") == std::string::npos)
        s += ".0"; // keep it recognisable as a floating value
    return s;
}

std::string bytesToHex(const std::vector<uint8_t>& data)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(data.size() * 2);
    for (uint8_t c : data) {
        // High half first: the byte 10 gives "0a".
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

std::string csvValueToText(const csvValue& v)
{
    // The case numbers are positions in the csvValue variant and have to follow its order of
    // alternatives; after a mismatch std::get would throw. Index 0 yields an empty text.
    switch (v.index()) {
    case 1:
        return std::to_string(std::get<int64_t>(v));
    case 2:
        return doubleToShortText(std::get<double>(v));
    case 3:
        return std::get<std::string>(v);
    case 4:
        return std::get<csvDateTime>(v).toString();
    case 5:
        return bytesToHex(std::get<csvBytes>(v));
    default:
        return std::string();
    }
}

namespace {

// Every kMarkRows-th record's text offset is kept, to find a row's text again.
constexpr size_t kMarkRows = 64;

// The records read so far, converted. Every column takes the type of its first value,
// int, else timestamp, else varchar (an escaped field holds a quote and is neither),
// and becomes varchar at the first later value that does not fit.
// notInt / notStamp: the first row that is not one, where kind says there is one.
struct Records {
    std::vector<csvRow> rows;
    // A part of a text read in pieces puts its rows into the slots [offset, offset + limit)
    // of another's rows instead.
    std::vector<csvRow>* into = nullptr;
    size_t offset = 0;
    size_t limit = 0;
    size_t count = 0;                             // rows read
    std::vector<std::pair<size_t, size_t>> marks; // (row, text offset of its record), rows ascending
    std::vector<char> kind;
    std::vector<size_t> notInt;
    std::vector<size_t> notStamp;
    std::vector<uint64_t> lengths; // int: largest magnitude; varchar: characters

    explicit Records(size_t ncols) : kind(ncols, 'i'), notInt(ncols, 0), notStamp(ncols, 0), lengths(ncols, 0) {}
    csvRow& row(size_t r) { return into ? (*into)[offset + r] : rows[r]; }
};

// A piece read more rows than its slots hold (the text was split inside a quoted value).
struct PieceOverflow {};

// Reads row r of records again into fields.
void readRowAgain(std::string_view text, char delim, const Records& records, size_t r, std::vector<Field>& fields)
{
    const auto mark = std::upper_bound(records.marks.begin(), records.marks.end(), r,
                                       [](size_t row, const std::pair<size_t, size_t>& m) { return row < m.first; })
        - 1;
    Tokenizer again(text, delim);
    again.restart(mark->second);
    for (size_t q = mark->first; q <= r; ++q)
        again.next(fields);
}

class RecordReader {
public:
    // atStart: the first record read is the first one after the header.
    RecordReader(std::string_view text, char delim, Records& records, bool atStart = true)
        : text_(text), delim_(delim), records_(records), atStart_(atStart)
    {
    }

    // Reads the records that start before end (up to the end of the text).
    void read(Tokenizer& tok, size_t end = std::string_view::npos)
    {
        const size_t ncols = records_.kind.size();
        char* const kind = records_.kind.data();
        uint64_t* const lengths = records_.lengths.data();
        std::vector<Field> fields(ncols);
        for (;;) {
            const size_t start = tok.pos();
            if (start >= end)
                break;
            const size_t count = tok.next(fields.data(), ncols);
            if (count == Tokenizer::kEnd)
                break;
            const size_t r = records_.count;
            if (count != ncols)
                throw csvException("Unexpected number of values in row #" + std::to_string(r + 1) + ": "
                                   + std::to_string(count) + " != " + std::to_string(ncols));
            if (r % kMarkRows == 0)
                records_.marks.emplace_back(r, start);
            csvRow* row;
            if (records_.into) {
                if (r >= records_.limit)
                    throw PieceOverflow();
                row = &(*records_.into)[records_.offset + r];
            } else {
                row = &records_.rows.emplace_back();
            }
            ++records_.count;
            row->reserve(ncols);
            for (size_t c = 0; c < ncols; ++c)
                add(*row, r, c, fields[c], kind, lengths);
        }
    }

    // Rows [0, end) of column c take their values as text.
    void toText(size_t c, size_t end)
    {
        records_.kind[c] = 'v';
        records_.lengths[c] = 0;
        if (!end)
            return;
        Tokenizer again(text_, delim_);
        again.restart(records_.marks.front().second);
        std::vector<Field> rec;
        for (size_t q = 0; q < end; ++q) {
            again.next(rec);
            countLength(c, rec[c]);
            records_.row(q)[c] = fieldText(text_, rec[c]);
        }
    }

private:
    // kinds and lengths: those of records_, for every column.
    void add(csvRow& row, size_t r, size_t c, const Field& f, char* kinds, uint64_t* lengths)
    {
        char& kind = kinds[c];
        const char* const v = text_.data() + f.off;
        if (kind == 'i') {
            int64_t i = 0;
            uint64_t mag = 0;
            if (!f.escaped && readInt(v, f.len, i, mag)) {
                if (mag > lengths[c])
                    lengths[c] = mag;
                row.emplace_back(std::in_place_type<int64_t>, i);
                return;
            }
            records_.notInt[c] = r;
            if (r == 0 && atStart_) {
                kind = 't';
            } else {
                records_.notStamp[c] = 0; // an integer is no time stamp
                toText(c, r);
            }
        }
        if (kind == 't') {
            csvDateTime dt;
            if (!f.escaped && readTimestamp(v, f.len, dt)) {
                row.emplace_back(std::in_place_type<csvDateTime>, dt);
                return;
            }
            records_.notStamp[c] = r;
            toText(c, r);
        }
        countLength(c, f);
        if (f.escaped)
            row.emplace_back(std::in_place_type<std::string>, fieldText(text_, f));
        else
            row.emplace_back(std::in_place_type<std::string>, v, f.len);
    }
    void countLength(size_t c, const Field& f)
    {
        // Characters never outnumber bytes: only a longer value is counted.
        if (f.len > records_.lengths[c]) {
            const uint64_t len = fieldLength(text_, f);
            if (len > records_.lengths[c])
                records_.lengths[c] = len;
        }
    }

    std::string_view text_;
    char delim_;
    Records& records_;
    bool atStart_;
};

// ---------------------------------------------------------------------------
// Large texts are read in pieces by several threads at once. Each thread first
// counts the quotes and line ends of its part of the text; from these the pieces
// start at line ends outside quotes, each knowing how many records it holds, so
// that it puts its rows straight into their places. The pieces are checked to
// meet record by record, each with as many records as counted (a quote inside an
// unquoted value misleads the count: then one pass reads the text), and their
// columns' types merged as one pass would have set them.

constexpr size_t kPieceBytes = size_t(4) << 20;

// Quotes and record ends of a part of the text.
struct PartCount {
    bool oddQuotes = false;
    size_t ends[2] = {0, 0}; // line ends outside quotes when the part starts outside ([0]) or inside ([1]) them
};

uint64_t prefixXor(uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

size_t bitCount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<size_t>((x * 0x0101010101010101ull) >> 56);
}

PartCount countPart(std::string_view text, size_t from, size_t to)
{
    const char* p = text.data();
    const size_t n = text.size();
    PartCount part;
    uint64_t inside = 0; // all ones inside quotes, from the bytes before
    size_t i = from;
#ifdef __SSE2__
    const __m128i qv = _mm_set1_epi8('"');
    const __m128i lfv = _mm_set1_epi8('\n');
    const __m128i crv = _mm_set1_epi8('\r');
    for (; i + 64 <= to; i += 64) {
        uint64_t q = 0, lf = 0, cr = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            q |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, qv)))) << (16 * k);
            lf |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lfv)))) << (16 * k);
            cr |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, crv)))) << (16 * k);
        }
        const uint64_t lfAfter = i + 64 < n && p[i + 64] == '\n';
        const uint64_t ends = lf | (cr & ~((lf >> 1) | (lfAfter << 63)));
        // Bit k: an odd number of quotes up to byte k (a line end is never a quote).
        const uint64_t in = prefixXor(q) ^ inside;
        inside = uint64_t(0) - (in >> 63);
        part.ends[0] += bitCount(ends & ~in);
        part.ends[1] += bitCount(ends & in);
    }
#endif
    bool open = inside != 0;
    for (; i < to; ++i) {
        if (p[i] == '"')
            open = !open;
        else if (lineEndAt(text, i))
            ++part.ends[open];
    }
    part.oddQuotes = open;
    return part;
}

// glibc grows the heap of a thread's arena by one page per mprotect call for the
// small blocks that make the rows, under a lock that the other threads' page faults
// wait for as well: reading a text in several threads spent most of its first run in
// the kernel. Taking, then giving back, blocks just below the size that malloc maps
// by itself grows the heap by many pages per call first. The last block stays taken
// until the rows are read, so that the heap is not trimmed back before.
class HeapReserve {
public:
    explicit HeapReserve(size_t bytes)
    {
#ifdef __GLIBC__
        constexpr size_t kBlock = 120 * 1024;
        std::vector<void*> blocks;
        blocks.reserve(bytes / kBlock + 1);
        for (size_t got = 0; got < bytes; got += kBlock) {
            void* b = std::malloc(kBlock);
            if (!b)
                break;
            blocks.push_back(b);
        }
        if (blocks.empty())
            return;
        last_ = blocks.back();
        blocks.pop_back();
        for (void* b : blocks)
            std::free(b);
#else
        (void)bytes;
#endif
    }
    ~HeapReserve() { std::free(last_); }
    HeapReserve(const HeapReserve&) = delete;
    HeapReserve& operator=(const HeapReserve&) = delete;

private:
    void* last_ = nullptr;
};

struct Piece {
    Records records;
    RecordReader reader;
    size_t start = 0;      // of its first record
    size_t end = 0;        // where the next piece starts (the text size for the last)
    size_t heapBytes = 0;  // that its rows will take, about
    bool met = false;      // its records fill its slots and end where the next piece starts
    Piece(std::string_view text, char delim, const Records& initial, bool atStart)
        : records(initial), reader(text, delim, records, atStart)
    {
    }
};

void readPiece(std::string_view text, char delim, Piece& piece)
{
    const HeapReserve reserve(piece.heapBytes);
    piece.records.marks.reserve(piece.records.limit / kMarkRows + 1);
    Tokenizer tok(text, delim);
    tok.restart(piece.start);
    try {
        piece.reader.read(tok, piece.end);
    } catch (const PieceOverflow&) {
        return;
    }
    piece.met = tok.pos() == piece.end && piece.records.count == piece.records.limit;
}

// Heap bytes of a row like the one in fields: the values and the longer texts.
size_t rowBytes(const std::vector<Field>& fields)
{
    size_t bytes = fields.size() * sizeof(csvValue) + 16;
    for (const Field& f : fields)
        if (f.len > 15)
            bytes += (f.len + 1 + 8 + 15) / 16 * 16;
    return bytes;
}

// Reads the records from tok's position in pieces into records; false (records
// without rows, as before) when the text cannot be split, or a piece fails or does
// not meet the next one: then one pass must read it.
bool readInPieces(std::string_view text, char delim, const Tokenizer& tok, Records& records)
{
    const size_t threads = std::min<size_t>(std::thread::hardware_concurrency(), 8);
    const size_t from = tok.pos();
    const size_t n = text.size();
    const size_t count = std::min(threads, (n - from) / kPieceBytes);
    if (count < 2)
        return false;
    const size_t ncols = records.kind.size();

    // Part k of the text is [targets[k], targets[k + 1]); piece k is read by the
    // thread that counted part k.
    std::vector<size_t> targets(count + 1, n);
    for (size_t k = 0; k < count; ++k)
        targets[k] = from + (n - from) / count * k;
    std::vector<PartCount> parts(count);
    std::vector<std::promise<void>> counted(count);
    std::vector<std::future<void>> countedDone;
    for (auto& c : counted)
        countedDone.push_back(c.get_future());
    std::vector<std::unique_ptr<Piece>> pieces(count);
    std::promise<bool> go; // false: the threads return without reading
    const std::shared_future<bool> goDone = go.get_future().share();
    auto work = [&](size_t k) {
        parts[k] = countPart(text, targets[k], targets[k + 1]);
        counted[k].set_value();
        if (goDone.get() && pieces[k])
            readPiece(text, delim, *pieces[k]);
    };
    std::vector<std::future<void>> others;
    // The threads started are let go before their futures wait for them.
    struct Release {
        std::promise<bool>& go;
        bool done = false;
        void operator()(bool read)
        {
            if (!done)
                go.set_value(read);
            done = true;
        }
        ~Release() { (*this)(false); }
    } release{go};
    try {
        for (size_t k = 1; k < count; ++k)
            others.push_back(std::async(std::launch::async, work, k));
    } catch (const std::system_error&) {
        return false;
    }
    parts[0] = countPart(text, targets[0], targets[1]);
    for (size_t k = 1; k < count; ++k)
        countedDone[k].wait();

    // Record ends before every part, and whether it starts inside quotes.
    std::vector<size_t> endsBefore(count + 1, 0);
    bool open = false;
    std::vector<char> openAt(count, 0);
    for (size_t k = 0; k < count; ++k) {
        openAt[k] = open;
        endsBefore[k + 1] = endsBefore[k] + parts[k].ends[open];
        open ^= parts[k].oddQuotes;
    }
    // Pieces start after the first line end outside quotes in parts 1...
    std::vector<size_t> starts{from};
    std::vector<size_t> startEnds{0}; // record ends before each start (then all records)
    std::vector<size_t> owner{0};     // the thread that reads each piece
    size_t pos = from;
    for (size_t k = 1; k < count; ++k) {
        if (targets[k] <= pos)
            continue;
        bool inside = openAt[k] != 0;
        size_t ends = endsBefore[k];
        pos = targets[k];
        for (; pos < n && (text[pos] != '\n' || inside); ++pos) {
            if (text[pos] == '"')
                inside = !inside;
            else if (!inside && lineEndAt(text, pos))
                ++ends;
        }
        if (pos + 1 >= n)
            break;
        starts.push_back(++pos);
        startEnds.push_back(ends + 1);
        owner.push_back(k);
    }
    if (starts.size() < 2)
        return false;
    // ... and the last record may have no line end.
    const size_t total = endsBefore[count] + (text[n - 1] != '\n' && text[n - 1] != '\r');
    startEnds.push_back(total);
    for (size_t i = 0; i + 1 < startEnds.size(); ++i)
        if (startEnds[i] > startEnds[i + 1])
            return false; // (counted alike, they only grow)

    // The types after the first row, where the other pieces begin.
    Records first(ncols);
    std::vector<Field> firstFields;
    try {
        Tokenizer one(text, delim);
        one.restart(from);
        RecordReader(text, delim, first).read(one, from + 1);
        one.restart(from);
        one.next(firstFields);
    } catch (const csvException&) {
        return false; // one pass tells where
    }
    Records initial(ncols);
    initial.kind = first.kind;
    initial.notInt = first.notInt;
    initial.notStamp = first.notStamp;
    const size_t perRow = rowBytes(firstFields);

    records.rows.clear();
    records.rows.resize(total);
    for (size_t i = 0; i < starts.size(); ++i) {
        auto piece = std::make_unique<Piece>(text, delim, i ? initial : Records(ncols), i == 0);
        const bool last = i + 1 == starts.size();
        piece->start = starts[i];
        piece->end = last ? n : starts[i + 1];
        piece->records.into = &records.rows;
        piece->records.offset = startEnds[i];
        piece->records.limit = startEnds[i + 1] - startEnds[i];
        piece->heapBytes = piece->records.limit * perRow;
        pieces[owner[i]] = std::move(piece);
    }
    release(true);

    bool ok = true;
    try {
        readPiece(text, delim, *pieces[0]);
    } catch (const csvException&) {
        ok = false;
    }
    for (auto& f : others) {
        try {
            f.get();
        } catch (const csvException&) {
            ok = false;
        }
    }
    std::vector<Piece*> read;
    for (const auto& piece : pieces)
        if (piece) {
            ok = ok && piece->met;
            read.push_back(piece.get());
        }
    if (!ok) {
        records.rows.clear();
        return false;
    }

    // Types: the first piece's, until a later piece finds a value that does not fit.
    Records& head = read[0]->records;
    const std::vector<char> headKind = head.kind; // the first piece's own, before the merge
    for (size_t k = 1; k < read.size(); ++k) {
        const Records& r = read[k]->records;
        for (size_t c = 0; c < ncols; ++c) {
            if (head.kind[c] != initial.kind[c] || r.kind[c] == initial.kind[c])
                continue;
            head.kind[c] = r.kind[c];
            if (initial.kind[c] == 'i') {
                head.notInt[c] = r.offset + r.notInt[c];
                head.notStamp[c] = 0; // an integer is no time stamp
            } else {
                head.notStamp[c] = r.offset + r.notStamp[c];
            }
        }
    }
    for (size_t c = 0; c < ncols; ++c) {
        uint64_t length = 0;
        for (Piece* piece : read) {
            const char own = &piece->records == &head ? headKind[c] : piece->records.kind[c];
            if (head.kind[c] == 'v' && own != 'v')
                piece->reader.toText(c, piece->records.count);
            length = std::max(length, piece->records.lengths[c]);
        }
        head.lengths[c] = length;
    }

    records.kind = std::move(head.kind);
    records.notInt = std::move(head.notInt);
    records.notStamp = std::move(head.notStamp);
    records.lengths = std::move(head.lengths);
    records.marks.clear();
    for (Piece* piece : read)
        for (const auto& m : piece->records.marks)
            records.marks.emplace_back(piece->records.offset + m.first, m.second);
    records.count = total;
    return true;
}

} // namespace

csvData parseCSV(std::string_view text, char delimiter)
{
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        text.remove_prefix(3); // a byte order mark is not part of the first column name

    if (delimiter == '"' || delimiter == '\n' || delimiter == '\r')
        throw csvException(std::string("Unsupported delimiter: ") + (delimiter == '"' ? "'\"'" : "line break"));

    Tokenizer tok(text, delimiter);
    std::vector<Field> fields;
    // An empty first line is no header: it would give a table without columns.
    if (!tok.next(fields) || fields.empty())
        throw csvException("The input seems to be empty, nothing to process.");

    csvData out;
    const size_t ncols = fields.size();
    out.columns.resize(ncols);
    for (size_t c = 0; c < ncols; ++c)
        out.columns[c].name = fieldText(text, fields[c]);
    log("header: " + joinRecord(text, fields.data(), ncols), 5);

    Records records(ncols);
    if (!readInPieces(text, delimiter, tok, records)) {
        // Reserve rows from the density of line ends in the first megabyte.
        const size_t sample = std::min<size_t>(text.size(), 1u << 20);
        const size_t lines = 1 + static_cast<size_t>(std::count(text.data(), text.data() + sample, '\n'));
        const double perByte = static_cast<double>(lines) / static_cast<double>(std::max<size_t>(sample, 1));
        const size_t rowsGuess = static_cast<size_t>(perByte * static_cast<double>(text.size()) * 1.02) + 16;
        records.rows.reserve(rowsGuess);
        records.marks.reserve(rowsGuess / kMarkRows + 1);
        RecordReader(text, delimiter, records).read(tok);
    }
    const size_t rows = records.rows.size();

    for (size_t c = 0; c < ncols; ++c) {
        auto value = [&](size_t r) {
            readRowAgain(text, delimiter, records, r, fields);
            return quoted(fieldText(text, fields[c]));
        };
        log("check column " + std::to_string(c) + " for int", 5);
        if (records.kind[c] == 'i')
            continue;
        log("column " + std::to_string(c) + " is not int: " + value(records.notInt[c]), 5);
        log("check column " + std::to_string(c) + " for timestamp", 5);
        if (records.kind[c] != 't')
            log("column " + std::to_string(c) + " is not timestamp: " + value(records.notStamp[c]), 5);
    }

    out.rows = std::move(records.rows);
    if (rows >= 2)
        log("second data row: " + csvDetail::rowText(out.rows[1], csvValueToText), 5);
    for (size_t c = 0; c < ncols; ++c) {
        csvColumn& col = out.columns[c];
        col.type = records.kind[c] == 'i' ? "int" : records.kind[c] == 't' ? "timestamp" : "varchar";
        if (records.kind[c] != 't')
            col.length = records.lengths[c];
        log(col.name + ", " + col.type + (col.length ? " (" + std::to_string(*col.length) + ")" : std::string()), 5);
    }
    return out;
}

const char* csvDetail::kindName(Kind k)
{
    switch (k) {
    case Kind::Int:
        return "int";
    case Kind::Decimal:
        return "decimal";
    case Kind::Varchar:
        return "varchar";
    case Kind::Timestamp:
        return "timestamp";
    default:
        return "";
    }
}

void csvDetail::logDowngrade(size_t col, size_t row, const std::string& value, const std::string& rowText)
{
    log("column #" + std::to_string(col) + " downgraded to varchar because of row " + std::to_string(row)
            + ", value = " + quoted(value) + " " + rowText,
        5);
}

// Calls work on [from, to) or on two adjoining halves of it at the same time, so work has to
// tolerate parallel calls on separate ranges. Returns when both are done.
void csvDetail::splitRows(size_t from, size_t to, const std::function<void(size_t, size_t)>& work)
{
    constexpr size_t kManyRows = 65536;
    // hardware_concurrency() may return 0 when the number is unknown; that also means a single
    // thread.
    if (to < from + kManyRows || std::thread::hardware_concurrency() < 2) {
        work(from, to);
        return;
    }
    const size_t mid = from + (to - from) / 2;
    std::future<void> upper;
    try {
        // Only a failure to start the thread is caught here. An exception thrown by work itself is
        // held in the future.
        upper = std::async(std::launch::async, work, mid, to);
    } catch (const std::system_error&) {
        work(from, to); // no second thread to be had
        return;
    }
    // If this half throws, the destructor of upper still waits for the other thread, so the
    // caller's data is not left in use.
    work(from, mid);
    // Waits for the upper half and rethrows its exception, if there was one.
    upper.get();
}

void csvDetail::logConversion(size_t col)
{
    log("converting column #" + std::to_string(col) + " to varchar", 5);
}

std::optional<std::vector<std::string>> alignTypes(std::vector<csvRow>& rows)
{
    // Supplies the conversions for csvValue: csvValueToText for text, and a timestamp wrapped
    // without change.
    return alignTypesWith(rows, csvValueToText, [](const csvDateTime& dt) { return csvValue(dt); });
}
