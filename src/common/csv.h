#pragma once
// CSV parsing with column type detection, and type alignment of fetched rows.
//
// parseCSV turns CSV text into typed columns ("int", "timestamp", "varchar") and
// rows of converted values. alignTypes settles one consistent type per column of
// rows that a loosely typed source (SQLite) returned. Both read time stamps with
// extended_fromisoformat.
#include "common/exceptions.h"
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A date-time without time zone, to the nanosecond.
struct csvDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    int nanosecond = 0; // below the microsecond, 0..999

    bool operator==(const csvDateTime& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute
            && second == o.second && microsecond == o.microsecond && nanosecond == o.nanosecond;
    }
    bool operator!=(const csvDateTime& o) const { return !(*this == o); }
    // "YYYY-MM-DD HH:MM:SS", followed by "." and six digits when the microseconds are not 0,
    // nine when the nanoseconds are not 0.
    std::string toString() const;
};

// Binary content (SQLite BLOBs).
using csvBytes = std::vector<std::uint8_t>;

// One cell: null, integer, floating-point, text, date-time or bytes.
using csvValue = std::variant<std::monostate, std::int64_t, double, std::string, csvDateTime, csvBytes>;
using csvRow = std::vector<csvValue>;

// One parsed column: "varchar" length is the longest value in characters, "int"
// length the largest absolute value, "timestamp" has no length.
struct csvColumn {
    std::string name;
    std::string type;
    std::optional<std::uint64_t> length;
};

struct csvData {
    std::vector<csvColumn> columns;
    std::vector<csvRow> rows;
};

// Reads CSV text (double-quoted fields may hold delimiters, doubled quotes and line
// breaks); the first record is the header. An integer text with a leading zero
// ("08123", not "0") makes its column text. Throws csvException for empty input, a
// record whose number of values differs from the header's, and malformed quoting.
csvData parseCSV(std::string_view text, char delimiter = ',');

// "YYYY-M-D H:M:S" with an optional "." and one to nine fraction digits (month, day,
// hour, minute and second take one or two digits); must be a valid date and time.
// Throws std::invalid_argument otherwise.
csvDateTime extended_fromisoformat(std::string_view text);
// The same check without an exception.
bool parseTimestamp(std::string_view text, csvDateTime& out) noexcept;

// Gives every column of rows (changed in place) one consistent type: "int",
// "decimal", "varchar", "timestamp", or "" when the first value is null or of
// another kind. Mixed number/text columns become text; timestamp texts become
// date-times. nullopt for no rows.
std::optional<std::vector<std::string>> alignTypes(std::vector<csvRow>& rows);

// Text form of a value when a column is turned into text: numbers in their shortest
// decimal form, date-times as toString(), bytes as lower-case hexadecimal digits.
std::string csvValueToText(const csvValue& v);
// Lower-case hexadecimal digits, two per byte.
std::string bytesToHex(const std::vector<std::uint8_t>& data);
// Shortest decimal form of a floating value that still reads as one ("5.0", "1e+100").
std::string doubleToShortText(double d);

// alignTypes for any variant value type that holds std::monostate (null),
// std::int64_t, double and std::string among its alternatives (other alternatives
// count as "anything else"). toText(value) gives the text form of a non-text,
// non-null value; toDateTime(csvDateTime) makes the value that replaces a time stamp
// text.
template <class Value, class ToText, class ToDateTime>
std::optional<std::vector<std::string>> alignTypesWith(std::vector<std::vector<Value>>& rows, ToText toText,
                                                       ToDateTime toDateTime);

// ---------------------------------------------------------------------------
// Implementation of alignTypesWith

namespace csvDetail {
enum class Kind { Other, Int, Decimal, Varchar, Timestamp };
const char* kindName(Kind k);
void logDowngrade(size_t col, size_t row, const std::string& value, const std::string& rowText);
void logConversion(size_t col);
// Runs work(from, to) for all rows in [from, to): with many rows, the upper half in a
// second thread at the same time.
void splitRows(size_t from, size_t to, const std::function<void(size_t, size_t)>& work);

template <class Value>
Kind kindOf(const Value& v)
{
    if (std::holds_alternative<std::int64_t>(v))
        return Kind::Int;
    if (std::holds_alternative<double>(v))
        return Kind::Decimal;
    if (std::holds_alternative<std::string>(v))
        return Kind::Varchar; // time stamp texts are told apart where it matters
    return Kind::Other;
}

template <class Value>
bool timestampText(const Value& v, csvDateTime* out = nullptr)
{
    const auto* s = std::get_if<std::string>(&v);
    csvDateTime dt;
    return s && parseTimestamp(*s, out ? *out : dt);
}

template <class Value, class ToText>
std::string rowText(const std::vector<Value>& row, ToText& toText)
{
    std::string s = "[";
    for (size_t i = 0; i < row.size(); ++i) {
        if (i)
            s += ", ";
        if (std::holds_alternative<std::monostate>(row[i]))
            s += "null";
        else if (const auto* t = std::get_if<std::string>(&row[i]))
            s += "'" + *t + "'";
        else
            s += toText(row[i]);
    }
    return s + "]";
}
} // namespace csvDetail

template <class Value, class ToText, class ToDateTime>
std::optional<std::vector<std::string>> alignTypesWith(std::vector<std::vector<Value>>& rows, ToText toText,
                                                       ToDateTime toDateTime)
{
    using csvDetail::Kind;
    if (rows.empty())
        return std::nullopt;
    const size_t ncols = rows[0].size();
    std::vector<std::string> types(ncols);
    std::vector<Kind> type(ncols);
    std::vector<size_t> failRow(ncols, 0); // first row a column cannot hold, 0 for none
    std::vector<size_t> checked;            // columns whose type a later row may still break
    for (size_t c = 0; c < ncols; ++c) {
        type[c] = csvDetail::kindOf(rows[0][c]);
        if (type[c] == Kind::Varchar && csvDetail::timestampText(rows[0][c]))
            type[c] = Kind::Timestamp;
        if (type[c] != Kind::Other && type[c] != Kind::Decimal) // a decimal column is left as it is
            checked.push_back(c);
    }

    // One pass over the rows finds, for every column, the first value that does not fit
    // (in two halves at once when there are many rows).
    std::vector<size_t> failUpper(ncols, 0);
    auto scan = [&](size_t from, size_t to) {
        std::vector<size_t>& fail = from == 1 ? failRow : failUpper;
        std::vector<size_t> open = checked;
        for (size_t r = from; r < to && !open.empty(); ++r) {
            const std::vector<Value>& row = rows[r];
            for (size_t k = 0; k < open.size();) {
                const size_t c = open[k];
                bool fits = true;
                if (c < row.size()) {
                    const Kind kind = csvDetail::kindOf(row[c]);
                    switch (type[c]) {
                    case Kind::Int:
                        // Any text, time stamp texts included, cannot stay in an integer column.
                        fits = kind != Kind::Varchar;
                        break;
                    case Kind::Varchar:
                        fits = kind != Kind::Int && kind != Kind::Decimal;
                        break;
                    default:
                        // Nulls, numbers and other texts cannot be read as date-times.
                        fits = csvDetail::timestampText(row[c]);
                    }
                }
                if (fits) {
                    ++k;
                } else {
                    fail[c] = r;
                    open[k] = open.back();
                    open.pop_back();
                }
            }
        }
    };
    csvDetail::splitRows(1, rows.size(), scan);
    for (size_t c = 0; c < ncols; ++c)
        if (!failRow[c])
            failRow[c] = failUpper[c];

    // Columns turned into text and time stamp columns, in column order; the log shows
    // each downgrade with the columns before it already aligned.
    std::vector<size_t> textColumns;
    std::vector<size_t> stampColumns;
    auto align = [&](std::vector<Value>& row, size_t end) {
        for (size_t c : textColumns) {
            if (c >= end || c >= row.size())
                break;
            Value& v = row[c];
            if (!std::holds_alternative<std::monostate>(v) && !std::holds_alternative<std::string>(v))
                v = Value(toText(v));
        }
        for (size_t c : stampColumns) {
            if (c >= end || c >= row.size())
                break;
            csvDateTime dt;
            if (csvDetail::timestampText(row[c], &dt))
                row[c] = toDateTime(dt);
        }
    };
    for (size_t c = 0; c < ncols; ++c) {
        if (failRow[c]) {
            if (type[c] == Kind::Int) {
                std::vector<Value> shown = rows[failRow[c]];
                align(shown, c);
                csvDetail::logDowngrade(c, failRow[c], std::get<std::string>(shown[c]),
                                        csvDetail::rowText(shown, toText));
            }
            csvDetail::logConversion(c);
            type[c] = Kind::Varchar;
            textColumns.push_back(c);
        } else if (type[c] == Kind::Timestamp) {
            stampColumns.push_back(c);
        }
        types[c] = csvDetail::kindName(type[c]);
    }
    if (!textColumns.empty() || !stampColumns.empty())
        for (auto& row : rows)
            align(row, ncols);
    return types;
}
