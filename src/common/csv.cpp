#include "common/csv.h"

#include "common/log.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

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
    if (s.empty())
        return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '-' && s.size() == 1)
        return false;
    if (*b == '+')
        return false;
    auto [ptr, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && ptr == e;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

class Tokenizer {
public:
    Tokenizer(std::string_view text, char delim) : t_(text), d_(delim) {}

    // Reads the next record into fields (appended); false at the end of the text.
    bool next(std::vector<Field>& fields, size_t& count)
    {
        const size_t n = t_.size();
        count = 0;
        if (pos_ >= n)
            return false;
        ++line_;
        const size_t recordLine = line_;
        // A record that is an empty line has no values.
        if (t_[pos_] == '\n' || t_[pos_] == '\r') {
            skipLineEnd();
            return true;
        }
        const char* p = t_.data();
        for (;;) {
            Field f{pos_, 0, 0};
            if (pos_ < n && p[pos_] == '"') {
                const size_t start = ++pos_;
                const size_t quoteLine = line_;
                bool escaped = false;
                for (;;) {
                    const void* q = pos_ < n ? std::memchr(p + pos_, '"', n - pos_) : nullptr;
                    if (!q)
                        throw csvException("Unterminated quoted field starting in line " + std::to_string(quoteLine)
                                           + " (record #" + std::to_string(recordLine) + ")");
                    const size_t qi = static_cast<const char*>(q) - p;
                    countLines(pos_, qi);
                    if (qi + 1 < n && p[qi + 1] == '"') {
                        escaped = true;
                        pos_ = qi + 2;
                        continue;
                    }
                    f.off = start;
                    setLen(f, qi - start);
                    f.escaped = escaped;
                    pos_ = qi + 1;
                    break;
                }
                if (pos_ < n && p[pos_] != d_ && p[pos_] != '\n' && p[pos_] != '\r')
                    throw csvException("Unexpected character after a closing quote in line " + std::to_string(line_)
                                       + ": '" + std::string(1, p[pos_]) + "' (expected the delimiter or a line end)");
            } else {
                size_t i = pos_;
                while (i < n) {
                    const char c = p[i];
                    if (c == d_ || c == '\n' || c == '\r')
                        break;
                    ++i;
                }
                setLen(f, i - pos_);
                pos_ = i;
            }
            fields.push_back(f);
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

    size_t line() const { return line_; }

private:
    void setLen(Field& f, size_t len)
    {
        if (len > std::numeric_limits<uint32_t>::max())
            throw csvException("A value in line " + std::to_string(line_) + " is too long");
        f.len = static_cast<uint32_t>(len);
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
    size_t pos_ = 0;
    size_t line_ = 0;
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
    if (microsecond)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06d", year, month, day, hour, minute, second,
                      microsecond);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return buf;
}

bool parseTimestamp(std::string_view text, csvDateTime& out) noexcept
{
    const char* p = text.data();
    const size_t n = text.size();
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
        if (!readNumber(p, n, i, 1, 6, frac, &digits))
            return false;
        for (int k = digits; k < 6; ++k)
            frac *= 10;
        dt.microsecond = frac;
        if (i != n)
            return false;
    }
    if (dt.year < 1 || dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.day > daysInMonth(dt.year, dt.month)
        || dt.hour > 23 || dt.minute > 59 || dt.second > 59)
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

csvData parseCSV(std::string_view text, char delimiter)
{
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
        text.remove_prefix(3); // a byte order mark is not part of the first column name

    if (delimiter == '"' || delimiter == '\n' || delimiter == '\r')
        throw csvException(std::string("Unsupported delimiter: ") + (delimiter == '"' ? "'\"'" : "line break"));

    Tokenizer tok(text, delimiter);
    std::vector<Field> fields;
    size_t count = 0;
    if (!tok.next(fields, count))
        throw csvException("The input seems to be empty, nothing to process.");

    csvData out;
    const size_t ncols = count;
    out.columns.resize(ncols);
    for (size_t c = 0; c < ncols; ++c)
        out.columns[c].name = fieldText(text, fields[c]);
    log("header: " + joinRecord(text, fields.data(), ncols), 5);
    fields.clear();

    // Reserve from the density of delimiters and line ends in the first megabyte.
    {
        const size_t sample = std::max<size_t>(std::min<size_t>(text.size(), 1u << 20), 1);
        size_t marks = 1;
        for (size_t i = 0; i < sample; ++i)
            marks += i < text.size() && (text[i] == delimiter || text[i] == '\n');
        const double perByte = static_cast<double>(marks) / static_cast<double>(sample);
        fields.reserve(static_cast<size_t>(perByte * static_cast<double>(text.size()) * 1.05) + 16);
    }
    size_t rows = 0;
    while (tok.next(fields, count)) {
        ++rows;
        if (count != ncols)
            throw csvException("Unexpected number of values in row #" + std::to_string(rows) + ": "
                               + std::to_string(count) + " != " + std::to_string(ncols));
    }

    auto cell = [&](size_t r, size_t c) -> const Field& { return fields[r * ncols + c]; };

    // Detection, per column: int, else timestamp, else varchar. An escaped field holds
    // a quote and is neither.
    auto every = [&](size_t c, const char* what, auto&& test) {
        log("check column " + std::to_string(c) + " for " + what, 5);
        for (size_t r = 0; r < rows; ++r) {
            if (cell(r, c).escaped || !test(fieldView(text, cell(r, c)))) {
                log("column " + std::to_string(c) + " is not " + what + ": " + quoted(fieldText(text, cell(r, c))), 5);
                return false;
            }
        }
        return true;
    };
    std::vector<char> kind(ncols, 'v');
    for (size_t c = 0; c < ncols; ++c) {
        if (every(c, "int", [](std::string_view v) {
                int64_t i;
                return parseInt(v, i);
            }))
            kind[c] = 'i';
        else if (every(c, "timestamp", [](std::string_view v) {
                     csvDateTime dt;
                     return parseTimestamp(v, dt);
                 }))
            kind[c] = 't';
    }

    // Conversion and lengths.
    std::vector<uint64_t> lengths(ncols, 0);
    out.rows.resize(rows);
    for (size_t r = 0; r < rows; ++r) {
        csvRow& row = out.rows[r];
        row.reserve(ncols);
        for (size_t c = 0; c < ncols; ++c) {
            const Field& f = cell(r, c);
            switch (kind[c]) {
            case 'i': {
                int64_t v = 0;
                parseInt(fieldView(text, f), v);
                const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
                if (mag > lengths[c])
                    lengths[c] = mag;
                row.emplace_back(v);
                break;
            }
            case 't': {
                csvDateTime dt;
                parseTimestamp(fieldView(text, f), dt);
                row.emplace_back(dt);
                break;
            }
            default: {
                const uint64_t len = fieldLength(text, f);
                if (len > lengths[c])
                    lengths[c] = len;
                row.emplace_back(fieldText(text, f));
            }
            }
        }
    }

    if (rows >= 2)
        log("second data row: " + csvDetail::rowText(out.rows[1], csvValueToText), 5);
    for (size_t c = 0; c < ncols; ++c) {
        csvColumn& col = out.columns[c];
        col.type = kind[c] == 'i' ? "int" : kind[c] == 't' ? "timestamp" : "varchar";
        if (kind[c] != 't')
            col.length = lengths[c];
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

void csvDetail::logConversion(size_t col)
{
    log("converting column #" + std::to_string(col) + " to varchar", 5);
}

std::optional<std::vector<std::string>> alignTypes(std::vector<csvRow>& rows)
{
    return alignTypesWith(rows, csvValueToText, [](const csvDateTime& dt) { return csvValue(dt); });
}
