#pragma once
// Values of the HANA protocol: the Value variant, dates and decimals, CESU-8,
// column / parameter metadata, and the encoders and decoders of values in
// result rows, output parameters and parameter rows. Shared by the client and
// the test server.
#include "hdb/codec.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hdb {

// ---- scalar value types ----

// Decimal floating point: (-1)^negative * coefficient * 10^exponent.
struct Decimal {
    bool negative = false;
    unsigned __int128 coefficient = 0;  // up to 38 digits (FIXED16); DECIMAL on the wire holds 34
    int exponent = 0;

    // "123.45", "-0.001", "1500" ...; scale >= 0 pads or rounds to that many decimals.
    std::string toString(int scale = -1) const;
    double toDouble() const;
    // Accepts [+-]digits[.digits][e[+-]digits]; throws InterfaceError otherwise.
    static Decimal parse(std::string_view text);
    static Decimal fromInt(int64_t v);
    bool operator==(const Decimal& o) const;  // numeric equality (1.50 == 1.5)
};

struct Date {
    int year = 0, month = 0, day = 0;  // month and day 1-based
    bool operator==(const Date& o) const { return year == o.year && month == o.month && day == o.day; }
};

struct Time {
    int hour = 0, minute = 0, second = 0;
    int nanosecond = 0;  // the protocol carries 100 ns (LONGDATE) or ms (TIME) precision
    bool operator==(const Time& o) const
    {
        return hour == o.hour && minute == o.minute && second == o.second && nanosecond == o.nanosecond;
    }
};

struct Timestamp {
    Date date;
    Time time;
    bool operator==(const Timestamp& o) const { return date == o.date && time == o.time; }
    // Seconds since 1970-01-01 00:00:00 (the wall-clock time taken as UTC).
    double toEpoch() const;
    static Timestamp fromEpoch(double seconds);
};

// Raw bytes, kept apart from text.
struct Binary {
    std::string bytes;
    bool operator==(const Binary& o) const { return bytes == o.bytes; }
};

class Lob;  // a LOB value of a result (lob.h)
struct LobRest;  // LOB parameter data left for WRITELOB (lob.h)

// One value of a row or a parameter. Text is UTF-8.
using Value = std::variant<std::monostate, bool, int64_t, double, Decimal, std::string, Binary, Date, Time,
                           Timestamp, std::shared_ptr<Lob>>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }
// Plain text form: NULL as "?", dates ISO, binary as hex, LOBs by their loaded text.
std::string toString(const Value& v);

// ---- calendar numbers ----

// 0001-01-01 -> 1; Julian calendar before 1582-10-15 as the protocol does.
int32_t dayDateFromDate(const Date& d);
Date dateFromDayDate(int32_t dayDate);
int64_t longDateFromTimestamp(const Timestamp& ts);  // 100 ns units, +1
Timestamp timestampFromLongDate(int64_t v);
int64_t secondDateFromTimestamp(const Timestamp& ts);
Timestamp timestampFromSecondDate(int64_t v);
int32_t secondTimeFromTime(const Time& t);
Time timeFromSecondTime(int32_t v);

constexpr int32_t kDayDateNull = 3652062;
constexpr int32_t kSecondTimeNull = 86402;
constexpr int64_t kSecondDateNull = 315538070401LL;
constexpr int64_t kLongDateNull = 3155380704000000001LL;

// Parses "YYYY-MM-DD", "HH:MM:SS[.fffffff]", "YYYY-MM-DD[ T]HH:MM:SS[.fffffff]".
Date parseDate(std::string_view s);
Time parseTime(std::string_view s);
Timestamp parseTimestamp(std::string_view s);

// ---- decimal128 ----

void encodeDecimal128(Writer& w, const Decimal& d);
// Returns false for the NULL pattern.
bool decodeDecimal128(Reader& r, Decimal& out);

// ---- CESU-8 ----

// UTF-8 -> CESU-8 (characters above U+FFFF become two 3-byte surrogates).
std::string utf8ToCesu8(std::string_view utf8);
// CESU-8 -> UTF-8 (surrogate pairs joined); invalid sequences pass through.
std::string cesu8ToUtf8(std::string_view cesu);
void appendCesu8AsUtf8(std::string& out, std::string_view cesu);
// Number of UTF-16 code units of UTF-8 or CESU-8 text (character count of NCLOBs).
int64_t utf16Length(std::string_view text);
// Byte length of the first n UTF-16 code units of CESU-8 text (clamped to the text).
size_t cesu8PrefixBytes(std::string_view cesu, int64_t units);

// ---- metadata ----

struct ColumnInfo {
    uint8_t options = ColumnOption::Optional;
    TypeCode type = TypeCode::Null;
    int16_t fraction = 0;
    int16_t length = 0;
    std::string tableName, schemaName, columnName, label;  // label = the name shown

    bool nullable() const { return options & ColumnOption::Optional; }
    const std::string& name() const { return label.empty() ? columnName : label; }
};

struct ParameterInfo {
    uint8_t options = ColumnOption::Optional;
    TypeCode type = TypeCode::Null;
    uint8_t direction = ParamDirection::In;
    std::string name;
    int16_t length = 0;
    int16_t fraction = 0;

    bool isInput() const { return direction & (ParamDirection::In | ParamDirection::InOut); }
    bool isOutput() const { return direction & (ParamDirection::Out | ParamDirection::InOut); }
};

std::string encodeResultSetMetadata(const std::vector<ColumnInfo>& columns);
std::vector<ColumnInfo> decodeResultSetMetadata(const Part& part);
std::string encodeParameterMetadata(const std::vector<ParameterInfo>& params);
std::vector<ParameterInfo> decodeParameterMetadata(const Part& part);

// ---- LOB descriptors ----

struct LobDescriptor {
    TypeCode type = TypeCode::Blob;  // column type (CLOB, NCLOB, BLOB, TEXT ...)
    uint8_t options = 0;             // LobOption bits
    int64_t charLength = 0;          // characters (UTF-16 units) for character LOBs
    int64_t byteLength = 0;
    std::string locator;             // 8 bytes
    std::string chunk;               // data that came with the row (CESU-8 for text)

    bool isNull() const { return options & LobOption::Null; }
};

// Writes a descriptor for a result row (NULL: 2 bytes).
void encodeLobDescriptor(Writer& w, const LobDescriptor& d);
// Reads a descriptor; the column type decides how source type 0 is read.
LobDescriptor decodeLobDescriptor(Reader& r, TypeCode columnType);

// ---- result values ----

// Writes one value of a result row / output parameter row in the column's
// wire type. NULL (monostate) is written as that type's NULL. Not for LOBs.
void encodeResultValue(Writer& w, TypeCode type, const Value& v, int fraction = 0);
// Reads one value of a result row. LOB columns give a Value holding nothing
// but are read through decodeLobDescriptor by the caller instead.
Value decodeResultValue(Reader& r, TypeCode type, int fraction = 0);
// Skips one value without building it.
void skipResultValue(Reader& r, TypeCode type);

// ---- parameters ----

// Appends one parameter row (the input parameters, in metadata order) to a
// PARAMETERS part buffer; partStart is the offset of the part's data within w,
// needed for LOB positions. Values are converted to the parameter's type;
// impossible conversions throw InterfaceError naming the parameter.
// With `rest`, the row carries at most rest->budget bytes of LOB data; the
// remainder of each cut LOB is appended to rest->items (see lob.h).
void encodeParameterRow(Writer& w, size_t partStart, const std::vector<ParameterInfo>& inputs,
                        const std::vector<Value>& row, LobRest* rest = nullptr);

// Reads `rows` rows of `perRow` values from a PARAMETERS part. The type byte
// of each value decides its reading; LOB data is taken from its position.
// Strings come back as std::string, binary and BLOB data as Binary, DAYDATE as
// Date, SECONDTIME / TIME as Time, the timestamp types as Timestamp.
std::vector<std::vector<Value>> decodeParameters(const Part& part, size_t perRow);

}  // namespace hdb
