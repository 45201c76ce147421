#include "common/csv.h"

#include "common/log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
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

// Reads between minDigits and maxDigits decimal digits at p[i]; advances i.
bool readNumber(const char* p, size_t n, size_t& i, int minDigits, int maxDigits, int& value, int* count = nullptr)
{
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

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// ---------------------------------------------------------------------------
// Tokenizer: one pass over the text, fields kept as offsets into it.

struct Field {
    Field(size_t o, uint32_t n, uint32_t e) : off(o), len(n), escaped(e) {}
    size_t off;
    uint32_t len;
    uint32_t escaped; // quoted field that holds doubled quotes
};

std::string fieldText(std::string_view text, const Field& f)
{
    if (!f.escaped)
        return std::string(text.data() + f.off, f.len);
    std::string s;
    s.reserve(f.len);
    const char* p = text.data() + f.off;
    for (uint32_t i = 0; i < f.len; ++i) {
        s.push_back(p[i]);
        if (p[i] == '"')
            ++i; // the second quote of a doubled pair
    }
    return s;
}

std::string_view fieldView(std::string_view text, const Field& f) { return text.substr(f.off, f.len); }

// Characters, not bytes, of UTF-8 text.
uint64_t utf8Length(const char* p, size_t n)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return count;
}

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
        const unsigned d = static_cast<unsigned char>(p[i]) - unsigned('0');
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

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Positions of the delimiter and line end characters, found 64 bytes at a time and
// kept as a bit mask for the fields that follow.
class StopScanner {
public:
    StopScanner(const char* p, size_t n, char delim) : p_(p), n_(n), d_(delim) {}

    // The first delimiter, '\n' or '\r' at or after i; n when there is none.
    size_t next(size_t i)
    {
        while (i < n_) {
            const size_t block = i & ~size_t(63);
            if (block != base_)
                load(block);
            const uint64_t m = bits_ & (~uint64_t(0) << (i & 63));
            if (m)
                return block + static_cast<size_t>(__builtin_ctzll(m));
            i = block + 64;
        }
        return n_;
    }

private:
    bool stop(char c) const { return c == d_ || c == '\n' || c == '\r'; }
    void load(size_t block)
    {
        base_ = block;
        uint64_t m = 0;
        if (block + 64 <= n_) {
#ifdef __SSE2__
            const __m128i d = _mm_set1_epi8(d_);
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i cr = _mm_set1_epi8('\r');
            for (int k = 0; k < 4; ++k) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + block + 16 * k));
                const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, d),
                                                 _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
                m |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
            }
            bits_ = m;
            return;
#endif
        }
        const size_t end = std::min(n_, block + 64);
        for (size_t i = block; i < end; ++i)
            m |= uint64_t(stop(p_[i])) << (i - block);
        bits_ = m;
    }

    const char* p_;
    size_t n_;
    char d_;
    size_t base_ = ~size_t(0);
    uint64_t bits_ = 0;
};

class Tokenizer {
public:
    Tokenizer(std::string_view text, char delim) : t_(text), d_(delim), stops_(text.data(), text.size(), delim) {}

    // Reads the next record into fields (appended); false at the end of the text.
    bool next(std::vector<Field>& fields, size_t& count)
    {
        const size_t n = t_.size();
        count = 0;
        if (pos_ >= n)
            return false;
        ++line_;
        ++record_;
        // A record that is an empty line has no values.
        if (t_[pos_] == '\n' || t_[pos_] == '\r') {
            skipLineEnd();
            return true;
        }
        const char* p = t_.data();
        for (;;) {
            // (Fields are built in place: copying one put together on the stack stalls
            // on every value.)
            if (pos_ < n && p[pos_] == '"') {
                readQuoted(fields);
            } else {
                const size_t i = stops_.next(pos_);
                fields.emplace_back(pos_, checkedLength(i - pos_), 0);
                pos_ = i;
            }
            ++count;
            if (pos_ >= n)
                return true;
            if (p[pos_] == d_) {
                ++pos_;
                continue; // a delimiter at the end of the text still opens an empty field
            }
            skipLineEnd();
            return true;
        }
    }

    // Offset of the next record.
    size_t pos() const { return pos_; }
    // Reads again from a record start found before.
    void restart(size_t pos) { pos_ = pos; }

private:
    void readQuoted(std::vector<Field>& fields)
    {
        const size_t n = t_.size();
        const char* p = t_.data();
        const size_t start = ++pos_;
        const size_t quoteLine = line_;
        bool escaped = false;
        for (;;) {
            const void* q = pos_ < n ? std::memchr(p + pos_, '"', n - pos_) : nullptr;
            if (!q)
                throw csvException("Unterminated quoted field starting in line " + std::to_string(quoteLine)
                                   + " (record #" + std::to_string(record_) + ")");
            const size_t qi = static_cast<const char*>(q) - p;
            countLines(pos_, qi);
            if (qi + 1 < n && p[qi + 1] == '"') {
                escaped = true;
                pos_ = qi + 2;
                continue;
            }
            fields.emplace_back(start, checkedLength(qi - start), escaped);
            pos_ = qi + 1;
            break;
        }
        if (pos_ < n && p[pos_] != d_ && p[pos_] != '\n' && p[pos_] != '\r')
            throw csvException("Unexpected character after a closing quote in line " + std::to_string(line_) + ": '"
                               + std::string(1, p[pos_]) + "' (expected the delimiter or a line end)");
    }
    uint32_t checkedLength(size_t len) const
    {
        if (len > std::numeric_limits<uint32_t>::max())
            throw csvException("A value in line " + std::to_string(line_) + " is too long");
        return static_cast<uint32_t>(len);
    }
    void countLines(size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            if (t_[i] == '\n' || (t_[i] == '\r' && (i + 1 >= t_.size() || t_[i + 1] != '\n')))
                ++line_;
    }
    void skipLineEnd()
    {
        if (t_[pos_] == '\r' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '\n')
            pos_ += 2;
        else
            ++pos_;
    }

    std::string_view t_;
    char d_;
    StopScanner stops_;
    size_t pos_ = 0;
    size_t line_ = 0;   // line of the text
    size_t record_ = 0; // record, the header being the first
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

namespace {

bool validDateTime(const csvDateTime& dt)
{
    return dt.year >= 1 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 && dt.day <= daysInMonth(dt.year, dt.month)
        && dt.hour <= 23 && dt.minute <= 59 && dt.second <= 59;
}

int twoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// A fraction of nine digits (nanoseconds).
void setFraction(csvDateTime& dt, int nanoseconds)
{
    dt.microsecond = nanoseconds / 1000;
    dt.nanosecond = nanoseconds % 1000;
}

// "YYYY-MM-DD HH:MM:SS" with an optional fraction: 1 when it is a valid time stamp,
// 0 when it is not one, -1 when the text has another layout.
int parseFullTimestamp(const char* p, size_t n, csvDateTime& out)
{
    if (n < 19 || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return -1;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!isDigit(p[i]))
            return -1;
    csvDateTime dt;
    dt.year = twoDigits(p) * 100 + twoDigits(p + 2);
    dt.month = twoDigits(p + 5);
    dt.day = twoDigits(p + 8);
    dt.hour = twoDigits(p + 11);
    dt.minute = twoDigits(p + 14);
    dt.second = twoDigits(p + 17);
    if (n > 19) {
        // "." and one to nine digits
        if (p[19] != '.' || n < 21 || n > 29)
            return 0;
        int frac = 0;
        for (size_t i = 20; i < 29; ++i) {
            if (i < n && !isDigit(p[i]))
                return 0;
            frac = frac * 10 + (i < n ? p[i] - '0' : 0);
        }
        setFraction(dt, frac);
    }
    if (!validDateTime(dt))
        return 0;
    out = dt;
    return 1;
}

} // namespace

bool parseTimestamp(std::string_view text, csvDateTime& out) noexcept
{
    const char* p = text.data();
    const size_t n = text.size();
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
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc() ? ptr : buf);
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
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

std::string csvValueToText(const csvValue& v)
{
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

// The records read so far, converted. Every column takes the type of its first value,
// int, else timestamp, else varchar (an escaped field holds a quote and is neither),
// and becomes varchar at the first later value that does not fit.
// notInt / notStamp: the first row that is not one, where kind says there is one.
struct Records {
    std::vector<csvRow> rows;
    std::vector<size_t> recordStart; // text offset of every record
    std::vector<char> kind;
    std::vector<size_t> notInt;
    std::vector<size_t> notStamp;
    std::vector<uint64_t> lengths; // int: largest magnitude; varchar: characters

    explicit Records(size_t ncols) : kind(ncols, 'i'), notInt(ncols, 0), notStamp(ncols, 0), lengths(ncols, 0) {}
};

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
        std::vector<Field> fields;
        size_t count = 0;
        for (;;) {
            const size_t start = tok.pos();
            if (start >= end)
                break;
            fields.clear();
            if (!tok.next(fields, count))
                break;
            const size_t r = records_.rows.size();
            if (count != ncols)
                throw csvException("Unexpected number of values in row #" + std::to_string(r + 1) + ": "
                                   + std::to_string(count) + " != " + std::to_string(ncols));
            records_.recordStart.push_back(start);
            csvRow& row = records_.rows.emplace_back();
            row.reserve(ncols);
            for (size_t c = 0; c < ncols; ++c)
                add(row, r, c, fields[c]);
        }
    }

    // Rows [0, end) of column c take their values as text.
    void toText(size_t c, size_t end)
    {
        records_.kind[c] = 'v';
        records_.lengths[c] = 0;
        Tokenizer again(text_, delim_);
        std::vector<Field> rec;
        size_t count = 0;
        for (size_t q = 0; q < end; ++q) {
            again.restart(records_.recordStart[q]);
            rec.clear();
            again.next(rec, count);
            countLength(c, rec[c]);
            records_.rows[q][c] = fieldText(text_, rec[c]);
        }
    }

private:
    void add(csvRow& row, size_t r, size_t c, const Field& f)
    {
        char& kind = records_.kind[c];
        const std::string_view v = fieldView(text_, f);
        if (kind == 'i') {
            int64_t i = 0;
            if (!f.escaped && parseInt(v, i) && !leadingZero(v)) {
                const uint64_t mag = i < 0 ? uint64_t(0) - uint64_t(i) : uint64_t(i);
                if (mag > records_.lengths[c])
                    records_.lengths[c] = mag;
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
            if (!f.escaped && parseTimestamp(v, dt)) {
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
            row.emplace_back(std::in_place_type<std::string>, text_.data() + f.off, f.len);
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
// Large texts are read in pieces by several threads at once. Each piece starts
// at a line end outside quotes; the pieces are checked to meet record by
// record, and their columns' types merged as one pass would have set them.

constexpr size_t kPieceBytes = size_t(4) << 20;

// Whether text[from, to) holds an odd number of quotes.
bool oddQuotes(const char* p, size_t from, size_t to)
{
    uint64_t odd = 0;
    size_t i = from;
#ifdef __SSE2__
    const __m128i q = _mm_set1_epi8('"');
    for (; i + 16 <= to; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        odd ^= static_cast<uint64_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, q)))));
    }
#endif
    for (; i < to; ++i)
        odd ^= p[i] == '"';
    return odd & 1;
}

// Record starts that split text[from, n) into about count pieces: after a line
// end with an even number of quotes before it. Fewer when the text has no such
// line ends.
std::vector<size_t> pieceStarts(std::string_view text, size_t from, size_t count)
{
    std::vector<size_t> starts{from};
    const size_t n = text.size();
    const char* p = text.data();
    size_t pos = from;
    bool odd = false;
    for (size_t k = 1; k < count; ++k) {
        const size_t target = from + (n - from) / count * k;
        if (target <= pos)
            continue;
        odd ^= oddQuotes(p, pos, target);
        pos = target;
        while (pos < n && (p[pos] != '\n' || odd))
            odd ^= p[pos++] == '"';
        if (pos + 1 >= n)
            break;
        starts.push_back(++pos);
    }
    return starts;
}

struct Piece {
    Records records;
    RecordReader reader;
    size_t end = 0;   // where the next piece starts (the text size for the last)
    bool met = false; // the last record read ends where the next piece starts
    Piece(std::string_view text, char delim, const Records& initial, bool atStart)
        : records(initial), reader(text, delim, records, atStart)
    {
    }
};

void readPiece(std::string_view text, char delim, Piece& piece, size_t start, size_t rowsGuess)
{
    piece.records.rows.reserve(rowsGuess);
    piece.records.recordStart.reserve(rowsGuess);
    Tokenizer tok(text, delim);
    tok.restart(start);
    piece.reader.read(tok, piece.end);
    piece.met = tok.pos() == piece.end;
}

// Reads the records from tok's position in pieces into records; false (records
// untouched) when the text cannot be split, or a piece fails or does not meet
// the next one: then one pass must read it.
bool readInPieces(std::string_view text, char delim, const Tokenizer& tok, Records& records, size_t rowsGuess)
{
    const size_t threads = std::min<size_t>(std::thread::hardware_concurrency(), 8);
    const size_t from = tok.pos();
    const size_t count = std::min(threads, (text.size() - from) / kPieceBytes);
    if (count < 2)
        return false;
    const std::vector<size_t> starts = pieceStarts(text, from, count);
    if (starts.size() < 2)
        return false;
    const size_t ncols = records.kind.size();

    // The types after the first row, where the other pieces begin.
    Records first(ncols);
    try {
        Tokenizer one(text, delim);
        one.restart(from);
        RecordReader(text, delim, first).read(one, from + 1);
    } catch (const csvException&) {
        return false; // one pass tells where
    }
    Records initial(ncols);
    initial.kind = first.kind;
    initial.notInt = first.notInt;
    initial.notStamp = first.notStamp;

    std::vector<std::unique_ptr<Piece>> pieces;
    for (size_t k = 0; k < starts.size(); ++k) {
        pieces.push_back(std::make_unique<Piece>(text, delim, k ? initial : Records(ncols), k == 0));
        pieces.back()->end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    }
    const size_t guess = rowsGuess / starts.size() + 16;
    std::vector<std::future<void>> others;
    try {
        for (size_t k = 1; k < pieces.size(); ++k)
            others.push_back(std::async(std::launch::async, readPiece, text, delim, std::ref(*pieces[k]), starts[k],
                                        guess));
    } catch (const std::system_error&) {
        return false; // (the futures started wait for their pieces as they go)
    }
    bool ok = true;
    try {
        readPiece(text, delim, *pieces[0], starts[0], guess);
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
    for (const auto& piece : pieces)
        ok = ok && piece->met;
    if (!ok)
        return false;

    // Types: the first piece's, until a later piece finds a value that does not fit.
    Records& head = pieces[0]->records;
    const std::vector<char> headKind = head.kind; // the first piece's own, before the merge
    size_t rowBase = head.rows.size();
    for (size_t k = 1; k < pieces.size(); ++k) {
        const Records& r = pieces[k]->records;
        for (size_t c = 0; c < ncols; ++c) {
            if (head.kind[c] != initial.kind[c] || r.kind[c] == initial.kind[c])
                continue;
            head.kind[c] = r.kind[c];
            if (initial.kind[c] == 'i') {
                head.notInt[c] = rowBase + r.notInt[c];
                head.notStamp[c] = 0; // an integer is no time stamp
            } else {
                head.notStamp[c] = rowBase + r.notStamp[c];
            }
        }
        rowBase += r.rows.size();
    }
    for (size_t c = 0; c < ncols; ++c) {
        uint64_t length = 0;
        for (auto& piece : pieces) {
            const char own = &piece->records == &head ? headKind[c] : piece->records.kind[c];
            if (head.kind[c] == 'v' && own != 'v')
                piece->reader.toText(c, piece->records.rows.size());
            length = std::max(length, piece->records.lengths[c]);
        }
        head.lengths[c] = length;
    }

    records.kind = std::move(head.kind);
    records.notInt = std::move(head.notInt);
    records.notStamp = std::move(head.notStamp);
    records.lengths = std::move(head.lengths);
    records.rows.clear();
    records.recordStart.clear();
    records.rows.reserve(rowBase);
    records.recordStart.reserve(rowBase);
    for (auto& piece : pieces) {
        Records& r = piece->records;
        records.rows.insert(records.rows.end(), std::make_move_iterator(r.rows.begin()),
                            std::make_move_iterator(r.rows.end()));
        records.recordStart.insert(records.recordStart.end(), r.recordStart.begin(), r.recordStart.end());
        std::vector<csvRow>().swap(r.rows);
    }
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
    size_t count = 0;
    // An empty first line is no header: it would give a table without columns.
    if (!tok.next(fields, count) || count == 0)
        throw csvException("The input seems to be empty, nothing to process.");

    csvData out;
    const size_t ncols = count;
    out.columns.resize(ncols);
    for (size_t c = 0; c < ncols; ++c)
        out.columns[c].name = fieldText(text, fields[c]);
    log("header: " + joinRecord(text, fields.data(), ncols), 5);

    Records records(ncols);
    // Reserve rows from the density of line ends in the first megabyte.
    const size_t sample = std::min<size_t>(text.size(), 1u << 20);
    const size_t lines = 1 + static_cast<size_t>(std::count(text.data(), text.data() + sample, '\n'));
    const double perByte = static_cast<double>(lines) / static_cast<double>(std::max<size_t>(sample, 1));
    const size_t rowsGuess = static_cast<size_t>(perByte * static_cast<double>(text.size()) * 1.02) + 16;
    if (!readInPieces(text, delimiter, tok, records, rowsGuess)) {
        records.rows.reserve(rowsGuess);
        records.recordStart.reserve(rowsGuess);
        RecordReader(text, delimiter, records).read(tok);
    }
    const size_t rows = records.rows.size();

    for (size_t c = 0; c < ncols; ++c) {
        auto value = [&](size_t r) {
            Tokenizer again(text, delimiter);
            again.restart(records.recordStart[r]);
            fields.clear();
            again.next(fields, count);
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

void csvDetail::splitRows(size_t from, size_t to, const std::function<void(size_t, size_t)>& work)
{
    constexpr size_t kManyRows = 65536;
    if (to < from + kManyRows || std::thread::hardware_concurrency() < 2) {
        work(from, to);
        return;
    }
    const size_t mid = from + (to - from) / 2;
    std::future<void> upper;
    try {
        upper = std::async(std::launch::async, work, mid, to);
    } catch (const std::system_error&) {
        work(from, to); // no second thread to be had
        return;
    }
    work(from, mid);
    upper.get();
}

void csvDetail::logConversion(size_t col)
{
    log("converting column #" + std::to_string(col) + " to varchar", 5);
}

std::optional<std::vector<std::string>> alignTypes(std::vector<csvRow>& rows)
{
    return alignTypesWith(rows, csvValueToText, [](const csvDateTime& dt) { return csvValue(dt); });
}
