/*
 * Maps database column types to a few kinds and turns values into text for the grid, for copies
 * and CSV, and for SQL filter conditions. columnKind picks the kind once per column type;
 * displayText and csvVal then choose the rule by kind, while the helpers look at the type the
 * value really holds, since the two need not match. Null is handled first in each of these entry
 * points. Host and port masking applies to displayText and csvVal on request; rawText and
 * filterCondition use the real values.
 */
#include "consoles/resultFormat.h"

#include "common/format.h"
#include "common/settings.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace {

// True only if the type is held as text; the comparison ignores case, and names must be given in
// lower case.
bool typeTextIs(const dbColType& t, std::initializer_list<const char*> names)
{
    const std::string* s = std::get_if<std::string>(&t);
    if (!s)
        return false;
    std::string l;
    for (char c : *s)
        l += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* n : names)
        if (l == n)
            return true;
    return false;
}

colKind genericKind(const dbColType& t)
{
    if (typeTextIs(t, {"int", "integer", "bigint"}))
        return colKind::integer;
    if (typeTextIs(t, {"decimal", "double", "real"}))
        return colKind::decimal;
    if (typeTextIs(t, {"blob"}))
        return colKind::blob;
    if (typeTextIs(t, {"clob", "nclob"}))
        return colKind::lob;
    if (typeTextIs(t, {"raw", "varbinary"}))
        return colKind::raw;
    if (typeTextIs(t, {"varchar", "nvarchar"}))
        return colKind::varchar;
    if (typeTextIs(t, {"timestamp"}))
        return colKind::timestamp;
    // A name not listed above, such as "smallint", is shown as plain text without number
    // formatting.
    return colKind::other;
}

// Shortest text that reads back as the same double, "." as decimal point.
std::string shortestDouble(double d)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::to_string(d);
}

// The same, written without exponent (1e20 as 100000000000000000000).
std::string shortestFixedDouble(double d)
{
    char buf[400]; // the longest double in fixed notation has 309 integer or 330 fraction digits
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : shortestDouble(d);
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

const std::string* textOf(const dbValue& v)
{
    return std::get_if<std::string>(&v);
}

// The LOB part that came with the row.
std::string lobLoaded(const dbValue& v)
{
    // The second test guards against an empty pointer. Values that arrived as plain text or bytes
    // count as fully loaded, and anything else gives an empty string.
    if (const auto* l = std::get_if<std::shared_ptr<dbLob>>(&v); l && *l)
        return (*l)->loaded();
    if (const std::string* s = textOf(v))
        return *s;
    if (const auto* b = std::get_if<dbBytes>(&v))
        return std::string(b->data.begin(), b->data.end());
    return {};
}

bool lobIsBinary(const dbValue& v, colKind kind)
{
    // A LOB object knows its own content and overrides the column's kind, which decides only for
    // values without one.
    if (const auto* l = std::get_if<std::shared_ptr<dbLob>>(&v); l && *l)
        return (*l)->isBinary();
    return kind == colKind::blob;
}

// Numbers: exact; grouping only for display. Display rounds decimals to the
// configured fraction digits like numberToStrCSV; copies keep every digit.
std::string numberText(const dbValue& v, colKind kind, bool display)
{
    const std::string sep = display ? numberFormat().thousandsSeparator : std::string();
    if (const auto* i = std::get_if<int64_t>(&v))
        return groupedDigits(std::to_string(*i), sep);
    if (const auto* d = std::get_if<double>(&v)) {
        // a copy has the digits the cell shows, without grouping
        if (kind == colKind::decimal)
            return numberToStrCSV(*d, display);
        // A double in an integer column is rounded to a whole number in both forms: 1234.6 gives
        // 1235 in a copy.
        return display ? numberToStr(*d, 0) : numberToStrCSV(std::nearbyint(*d), false);
    }
    if (const auto* dec = std::get_if<dbDecimal>(&v))
        return decimalText(dec->text, display ? (kind == colKind::decimal ? numberFormat().decimalDigits : 0) : INT_MAX,
                           display);
    return valueToString(v);
}

// Plain text of the non-numeric kinds that have no rule of their own.
std::string plainText(const dbValue& v)
{
    if (const std::string* s = textOf(v))
        return *s;
    if (const auto* t = std::get_if<dbTimestamp>(&v))
        return timestampText(*t);
    if (const auto* b = std::get_if<dbBytes>(&v))
        return hexBytes(b->data);
    if (const auto* d = std::get_if<double>(&v))
        return shortestDouble(*d);
    if (std::holds_alternative<std::shared_ptr<dbLob>>(v))
        return lobLoaded(v);
    return valueToString(v);
}

std::string maskedPort(std::string text, const cellSettings& s)
{
    // Only a value that equals the port as a whole is replaced; an empty portActual switches
    // masking off.
    return !s.portActual.empty() && text == s.portActual ? s.portShown : text;
}

std::string maskedHost(std::string text, const cellSettings& s)
{
    // find would match an empty name at every position, so an empty one means no masking.
    if (s.hostActual.empty())
        return text;
    size_t at = 0;
    while ((at = text.find(s.hostActual, at)) != std::string::npos) {
        text.replace(at, s.hostActual.size(), s.hostShown);
        // Continues behind the replacement. Were it searched again, a shown name that contains the
        // actual one, such as "xdb1" for "db1", would be replaced forever.
        at += s.hostShown.size();
    }
    return text;
}

} // namespace

// The driver's tests are nested: decimal is asked only for numeric types, blob only for LOB types.
// Without a driver, or when none of its tests match, the type's text decides.
colKind columnKind(const dbDriver* dbi, const dbColType& t)
{
    if (dbi) {
        if (dbi->ifNumericType(t))
            return dbi->ifDecimalType(t) ? colKind::decimal : colKind::integer;
        if (dbi->ifLOBType(t))
            return dbi->ifBLOBType(t) ? colKind::blob : colKind::lob;
        if (dbi->ifRAWType(t))
            return colKind::raw;
        if (dbi->ifVarcharType(t))
            return colKind::varchar;
        if (dbi->ifTSType(t))
            return colKind::timestamp;
    }
    return genericKind(t);
}

// Expects an optional sign and then digits only; a fraction would be grouped as well.
std::string groupedDigits(const std::string& digits, const std::string& separator)
{
    const size_t start = !digits.empty() && (digits[0] == '-' || digits[0] == '+') ? 1 : 0;
    const size_t n = digits.size() - start;
    if (separator.empty() || n <= 3)
        return digits;
    std::string out = digits.substr(0, start);
    // The first group takes what is left over from groups of three, or a full three if nothing is.
    // "-1234567" has 7 digits, so head is 1 and the result is "-1,234,567" with a comma; six
    // digits start with a group of 3.
    const size_t head = n % 3 == 0 ? 3 : n % 3;
    out += digits.substr(start, head);
    for (size_t i = start + head; i < digits.size(); i += 3)
        out += separator + digits.substr(i, 3);
    return out;
}

// Works on the text itself, so long decimals lose no digits to a double. digits must not be
// negative, as it is used as an index into the fraction.
std::string decimalText(const std::string& text, int digits, bool grouping)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string intPart, frac;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        intPart += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            frac += text[i++];
    }
    // Whatever is not a plain decimal number, such as "1e5" or an empty text, is returned
    // unchanged.
    if (i != text.size() || (intPart.empty() && frac.empty()))
        return text;
    if (int(frac.size()) > digits) {
        // The first dropped digit alone decides, so halves round away from zero: with 2 digits,
        // "0.125" becomes 0.13 and "-0.125" becomes -0.13.
        const bool up = frac[size_t(digits)] >= '5';
        frac.resize(size_t(digits));
        if (up) {
            // carry through the fraction into the integer part
            std::string all = intPart + frac;
            int k = int(all.size()) - 1;
            while (k >= 0 && all[size_t(k)] == '9')
                all[size_t(k--)] = '0';
            if (k >= 0)
                ++all[size_t(k)];
            else
                all.insert(all.begin(), '1');
            // Split from the right, because a carry may have made the number longer. "9.996" with
            // 2 digits: "999" turns into "1000", which splits into "10" and "00", and the result
            // is "10".
            intPart = all.substr(0, all.size() - frac.size());
            frac = all.substr(all.size() - frac.size());
        }
    }
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    // Leading zeros go, but one digit stays before the point: ".5" becomes "0.5" and "007" becomes
    // "7".
    const size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    const NumberFormat f = numberFormat();
    std::string out = grouping ? groupedDigits(intPart, f.thousandsSeparator) : intPart;
    // The configured decimal point is used with and without grouping.
    if (!frac.empty())
        out += f.decimalPoint + frac;
    // a negative value that rounds to zero is zero
    return negative && (intPart != "0" || !frac.empty()) ? "-" + out : out;
}

// Printable ASCII stays readable, backslash and apostrophe are escaped so that the literal stays
// unambiguous, and other bytes become two hex digits: the bytes 00 41 give b'\x00A'.
std::string byteLiteral(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "b'";
    out.reserve(bytes.size() + 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += char(c);
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out + "'";
}

std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    return bytes.empty() ? std::string() : hextostr(std::string(bytes.begin(), bytes.end()));
}

std::string timestampText(const dbTimestamp& ts)
{
    std::string out = ts.toString(0);
    if (ts.kind == dbTimestamp::Date || ts.nanosecond == 0)
        return out;
    char frac[16];
    // Padded to nine digits because the position carries the value: 5000 ns is "000005000", and
    // after the zeros at the end are cut, ".000005". The loop cannot empty it, since zero
    // nanoseconds returned above.
    std::snprintf(frac, sizeof frac, "%09d", ts.nanosecond);
    std::string f = frac;
    while (!f.empty() && f.back() == '0')
        f.pop_back();
    return out + "." + f;
}

// Keeps each valid UTF-8 sequence and drops bytes that belong to none, so a text cut within a
// character loses only the broken piece. The bytes 41 FF 42 give "AB".
QString utf8Dropping(const std::string& bytes)
{
    std::string clean;
    clean.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            clean += char(c);
            ++i;
            continue;
        }
        // Lead bytes c0, c1 and those above f4 cannot start a valid sequence. They leave len at 0,
        // as does a stray continuation byte, and are dropped below.
        if (c >= 0xc2 && c <= 0xdf)
            len = 2, cp = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef)
            len = 3, cp = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4)
            len = 4, cp = c & 0x07;
        // A sequence that would run past the end is rejected before any of its bytes are read.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            ok = (cc & 0xc0) == 0x80;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // overlong forms, surrogates and values beyond U+10FFFF are not UTF-8
        ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10ffff)) &&
             !(cp >= 0xd800 && cp <= 0xdfff);
        if (ok) {
            clean.append(bytes, i, len);
            i += len;
        } else {
            // Only the lead byte is skipped, not the whole expected length, as a valid character
            // may follow at once: in e2 82 41, the first two bytes go one by one and "A" is kept.
            ++i; // drop the byte and resynchronise on the next one
        }
    }
    return QString::fromUtf8(clean.data(), int(clean.size()));
}

cellSettings cellSettings::fromConfig()
{
    cellSettings s;
    s.nullString = qs(cfg("nullString", "?"));
    s.nullStringCSV = qs(cfg("nullStringCSV", ""));
    s.dev = cfgTrue("dev");
    // The mappings are pairs of actual and shown value and are read only with the dev setting.
    // Without it, or when a pair is incomplete or starts with an empty text, the actual value
    // stays empty and nothing is masked.
    if (s.dev) {
        const auto host = cfg<std::vector<std::string>>("maphost", {});
        if (host.size() >= 2 && !host[0].empty())
            s.hostActual = host[0], s.hostShown = host[1];
        const auto port = cfg<std::vector<std::string>>("mapport", {});
        if (port.size() >= 2 && !port[0].empty())
            s.portActual = port[0], s.portShown = port[1];
    }
    return s;
}

QString displayText(const dbValue& v, colKind kind, const cellSettings& s, bool maskHost, bool maskPort)
{
    if (isNull(v))
        return s.nullString;
    switch (kind) {
    case colKind::integer:
    case colKind::decimal: {
        if (maskPort) {
            // Compared without grouping: a port such as 30015 might be displayed as "30,015" and
            // would not equal the configured text.
            const std::string exact = numberText(v, kind, false);
            if (maskedPort(exact, s) != exact)
                return qs(s.portShown);
        }
        return qs(numberText(v, kind, true));
    }
    case colKind::lob:
    case colKind::blob:
        return lobIsBinary(v, kind) ? qs(byteLiteral(lobLoaded(v))) : qs(lobLoaded(v));
    case colKind::raw:
        if (const auto* b = std::get_if<dbBytes>(&v))
            return qs(hexBytes(b->data));
        // A raw column whose value did not come as bytes is shown by the value's own type.
        return qs(plainText(v));
    case colKind::varchar:
        return qs(maskHost ? maskedHost(plainText(v), s) : plainText(v));
    case colKind::timestamp:
    case colKind::other:
        return qs(plainText(v));
    }
    return {};
}

// Follows the same choice by kind as displayText, but numbers are ungrouped and null has its own
// setting, empty by default. Raw bytes need no case here, since plainText writes them as hex.
QString csvVal(const dbValue& v, colKind kind, const cellSettings& s, bool maskHost, bool maskPort)
{
    if (isNull(v))
        return s.nullStringCSV;
    if (kind == colKind::blob || (kind == colKind::lob && lobIsBinary(v, kind)))
        return qs(byteLiteral(lobLoaded(v)));
    if (isNumericKind(kind)) {
        const std::string t = numberText(v, kind, false);
        return qs(maskPort ? maskedPort(t, s) : t);
    }
    if (kind == colKind::varchar && maskHost)
        return qs(maskedHost(plainText(v), s));
    return qs(plainText(v));
}

// The value without display rounding, grouping, configured decimal point or masking, so that it
// can be compared in SQL. Null gives an empty text, so callers that must tell the two apart test
// for null first.
QString rawText(const dbValue& v)
{
    if (isNull(v))
        return {};
    if (const auto* i = std::get_if<int64_t>(&v))
        return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v))
        return qs(shortestFixedDouble(*d)); // every digit of the value: a filter on it finds its row
    if (const auto* dec = std::get_if<dbDecimal>(&v))
        return qs(dec->text);
    return qs(plainText(v));
}

// Null needs its own form, because in SQL a comparison with "=" does not find nulls. name goes in
// unchanged, so any quoting it needs must already be there.
QString filterCondition(const QString& name, const dbValue& v, colKind kind)
{
    if (isNull(v))
        return name + QStringLiteral(" is null");
    const bool number = std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v) ||
                        std::holds_alternative<dbDecimal>(v);
    // Both the column and the value must be numeric for an unquoted literal; a number held as text
    // gets quotes.
    if (isNumericKind(kind) && number)
        return name + QStringLiteral(" = ") + rawText(v);
    QString text = rawText(v);
    // Inside an SQL string an apostrophe is written twice: O'Neil becomes 'O''Neil'.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return name + QStringLiteral(" = '") + text + QLatin1Char('\'');
}
