/*
 * Formats numbers, durations, time stamps, SQL names and paths as text, and reads loosely typed
 * booleans and integers. The number functions share one state, a format plus a C locale:
 * initLocale and setNumberFormat build a new one and swap it in atomically, while readers work on
 * the snapshot they loaded. A flag in that state sends numbers either through the code here with
 * its own separators or through printf under the chosen locale. Until initLocale has run, the
 * state holds defaults and no locale.
 */
#include "format.h"
#include "log.h"
#include "settings.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <memory>

namespace {
// The chosen C locale object, used for its separators and by the locale-library
// formatting mode (per thread, through uselocale); never installed process-wide.
struct LocaleHandle {
    locale_t loc = (locale_t)0;
    ~LocaleHandle()
    {
        if (loc)
            freelocale(loc);
    }
};

struct FormatState {
    NumberFormat format;
    std::shared_ptr<LocaleHandle> locale;
};

// Never null, as it starts with a default state. A snapshot taken through state() keeps its
// LocaleHandle alive, so freelocale cannot run while a formatting call still uses the old locale.
std::shared_ptr<const FormatState> g_state = std::make_shared<FormatState>();

std::shared_ptr<const FormatState> state()
{
    return std::atomic_load(&g_state);
}

std::string knownLocales()
{
    QProcess p;
    p.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    if (!p.waitForFinished(3000))
        return "C, POSIX";
    QStringList names = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return names.join(", ").toStdString();
}

// Groups of three digits from the right joined by sep; digits holds digits only.
std::string groupDigits(const std::string& digits, const std::string& sep)
{
    if (digits.size() <= 3 || sep.empty())
        return digits;
    std::string out;
    // The first group takes the one or two odd digits, or three if none are left over: "1234567"
    // starts with "1", "123456" with "123". A head of 0 would put a separator in front.
    const size_t head = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out = digits.substr(0, head);
    for (size_t i = head; i < digits.size(); i += 3) {
        out += sep;
        out += digits.substr(i, 3);
    }
    return out;
}

// Fixed notation with exactly `digits` fraction digits, independent of any locale.
std::string fixed(double value, int digits)
{
    // Room for the 309 integer digits of the largest double and about 200 fraction digits; beyond
    // that to_chars reports an error.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    if (r.ec != std::errc())
        return std::to_string(value);
    return std::string(buf, r.ptr);
}

// t rounded to three decimals in its shortest form, at least one fraction digit.
std::string shortMillis(double t)
{
    std::string s = fixed(t, 3);
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.')
        s.pop_back();
    return s;
}

// Expects w to be 0 or more; secondsToTime and secondsToTZ pass the absolute value and add the
// sign themselves. The hour is taken modulo 24, so 90000 gives "01:00:00".
std::string clock(long long w, bool withHours)
{
    char buf[32];
    const long long h = (w / 3600) % 24, m = (w / 60) % 60, s = w % 60;
    if (withHours)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", m, s);
    return buf;
}

// Switches only the calling thread to the chosen locale and back again. fmt must take a precision
// and a double, in that order.
std::string localeFormat(const FormatState& st, const char* fmt, int digits, double value)
{
    locale_t old = (locale_t)0;
    if (st.locale && st.locale->loc)
        old = uselocale(st.locale->loc);
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, digits, value);
    if (old)
        uselocale(old);
    return buf;
}

// Text without a decimal point is returned as it is, or "100" would lose its zeros. "12.500000"
// becomes "12.5", and "12.000000" becomes "12." and then "12".
std::string stripFraction(std::string s, const std::string& point)
{
    if (point.empty() || s.find(point) == std::string::npos)
        return s;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (s.size() >= point.size() && s.compare(s.size() - point.size(), point.size(), point) == 0)
        s.resize(s.size() - point.size());
    return s;
}

// Python's notion of "upper case": at least one cased letter and no lower-case one.
bool isUpperText(const QString& s)
{
    // Digits and underscores have no case: "A_1" counts as upper case, "123" and empty text do
    // not.
    bool cased = false;
    for (const QChar c : s) {
        if (c.isLower())
            return false;
        if (c.isUpper())
            cased = true;
    }
    return cased;
}

double scaleBytes(const std::string& scale)
{
    if (scale == "MB")
        return 1048576.0;
    if (scale == "TB")
        return 1099511627776.0;
    return 1073741824.0;
}

// Logs the reason and hands def back, so that a caller can report and return in one statement.
long long intError(const std::string& value, const std::string& reason, long long def)
{
    log("error converting " + value + " to integer: " + reason, 2);
    return def;
}
} // namespace

void initLocale()
{
    std::string name = cfg("locale", "");
    auto handle = std::make_shared<LocaleHandle>();
    if (!name.empty()) {
        log("Locale setting to: " + name);
        handle->loc = newlocale(LC_ALL_MASK, name.c_str(), (locale_t)0);
        if (!handle->loc) {
            name.clear();
            log("[!] Locale error: unsupported locale setting, " + name, 2);
            log("[!] List of supported locales: " + knownLocales(), 2);
        }
    }
    // A missing or refused setting leads to the locale of the environment and, if that cannot be
    // loaded, to "C".
    if (!handle->loc)
        handle->loc = newlocale(LC_ALL_MASK, "", (locale_t)0);
    if (!handle->loc)
        handle->loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);

    auto st = std::make_shared<FormatState>();
    st->locale = handle;
    NumberFormat& f = st->format;
    f.locale = name;
    f.newFormatting = cfgTrue("newNumbersFormatting", true);
    const std::string localeSep = handle->loc ? nl_langinfo_l(THOUSEP, handle->loc) : "";
    const std::string localePoint = handle->loc ? nl_langinfo_l(RADIXCHAR, handle->loc) : ".";
    // Settings win over the locale, and an empty setting counts as not set. The locale's own
    // separator may be empty too, which switches grouping off in groupDigits.
    f.thousandsSeparator = cfg("thousandsSeparator", "");
    if (f.thousandsSeparator.empty())
        f.thousandsSeparator = localeSep;
    f.decimalPoint = cfg("decimalPoint", "");
    if (f.decimalPoint.empty())
        f.decimalPoint = localePoint.empty() ? "." : localePoint;
    f.decimalDigits = cfg<int>("decimalDigits", 6);
    // Published last, when all fields are filled in, so no reader sees half a format.
    std::atomic_store(&g_state, std::shared_ptr<const FormatState>(st));

    log("Locale thousands separator is: [" + f.thousandsSeparator + "], decimal point: [" + f.decimalPoint + "]");
}

NumberFormat numberFormat()
{
    return state()->format;
}

// Changes a copy and swaps it in, with the locale handle carried over. Readers that already hold
// the old state finish with it.
void setNumberFormat(const NumberFormat& format)
{
    auto st = std::make_shared<FormatState>(*state());
    st->format = format;
    std::atomic_store(&g_state, std::shared_ptr<const FormatState>(st));
}

std::string intToStr(long long value, bool grouping)
{
    if (!grouping || value < 1000)
        return std::to_string(value);
    return groupDigits(std::to_string(value), state()->format.thousandsSeparator);
}

// Splits the rounded absolute value at the point, groups the integer part and puts the sign back
// last. With "," and "." as separators and six default digits, 1234567.5 is first
// "1234567.500000", then loses its zeros and ends as "1,234,567.5". Digits given by the caller are
// kept in full, so 2 makes "1,234,567.50".
std::string saneNumberToStr(double value, bool grouping, std::optional<int> digits)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    const NumberFormat f = state()->format;
    const bool negative = value < 0;
    const bool trim = !digits;
    const int n = digits ? std::max(0, *digits) : f.decimalDigits;

    std::string text = fixed(std::fabs(value), n); // rounding carries into the integer part here
    std::string intPart = text, frac;
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        intPart = text.substr(0, dot);
        frac = text.substr(dot + 1);
    }
    if (trim)
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();

    std::string out = grouping ? groupDigits(intPart, f.thousandsSeparator) : intPart;
    if (!frac.empty())
        out += f.decimalPoint + frac;
    // A negative value that rounds to zero is written as zero, not "-0".
    const bool zero = intPart.find_first_not_of('0') == std::string::npos &&
                      frac.find_first_not_of('0') == std::string::npos;
    return negative && !zero ? "-" + out : out;
}

std::string numberToStr(double value, int digits)
{
    auto st = state();
    if (st->format.newFormatting)
        return saneNumberToStr(value, true, digits);
    // The configured separators are not used here: the apostrophe in the format asks the C library
    // for the locale's own grouping.
    return localeFormat(*st, "%'.*f", digits, value);
}

std::string numberToStrCSV(double value, bool grouping)
{
    auto st = state();
    if (st->format.newFormatting)
        return saneNumberToStr(value, grouping, std::nullopt);
    const std::string s = localeFormat(*st, grouping ? "%'.*f" : "%.*f", 6, value);
    // localeFormat wrote the locale's decimal point, not the configured one, so the zeros must be
    // stripped by the locale's.
    const char* point = st->locale && st->locale->loc ? nl_langinfo_l(RADIXCHAR, st->locale->loc) : ".";
    return stripFraction(s, point);
}

std::string numberToStr(const std::optional<double>& value, int digits)
{
    return value ? numberToStr(*value, digits) : "?";
}

std::string numberToStrCSV(const std::optional<double>& value, bool grouping)
{
    return value ? numberToStrCSV(*value, grouping) : "?";
}

std::optional<double> GB(const std::optional<double>& value, const std::string& scale)
{
    if (!value)
        return std::nullopt;
    return GB(*value, scale);
}

// 1610612736 bytes in "GB" are 1.5. A scale other than "MB" or "TB" counts as gigabytes, and
// antiGB multiplies by the same factor.
double GB(double value, const std::string& scale)
{
    return value / scaleBytes(scale);
}

double antiGB(double value, const std::string& scale)
{
    return value * scaleBytes(scale);
}

// 3725.25 gives "01:02:05.25   (3725.25)". Below an hour the hours are left out, and below a
// minute skipMilliseconds has no effect. skipSeconds drops the part in brackets.
std::string formatTime(double t, bool skipSeconds, bool skipMilliseconds)
{
    long long w = (long long)std::floor(t);
    long long ms = std::llround((t - double(w)) * 1000.0);
    // Rounding may reach a full second: 61.9996 has 1000 ms, which carries into w and gives
    // "01:02.0". Without the carry it would read "01:01.1".
    if (ms >= 1000) {
        ++w;
        ms = 0;
    }
    std::string out;
    if (w < 60) {
        out = shortMillis(t) + " s";
    } else {
        out = clock(w, w >= 3600);
        if (!skipMilliseconds) {
            char buf[24];
            // The leading zeros hold the place: 50 ms is "050" and ends as ".05", not ".5".
            std::snprintf(buf, sizeof buf, "%03lld", ms);
            std::string m = buf;
            while (!m.empty() && m.back() == '0')
                m.pop_back();
            out += "." + (m.empty() ? std::string("0") : m);
        }
    }
    if (!skipSeconds)
        out += "   (" + shortMillis(t) + ")";
    return out;
}

std::string formatTimeShort(double t)
{
    const long long w = (long long)std::floor(t);
    if (w < 60)
        return std::to_string((long long)std::nearbyint(t)) + " sec";
    return clock(w, w >= 3600);
}

// The fraction comes from microseconds alone; ts gives the date and the time down to the second.
// With trimZeros, 120000 ends as ".12". The value 0 must return early, because stripping "000000"
// would empty the text and then call back() on it.
std::string timestampToStr(const QDateTime& ts, int microseconds, bool trimZeros)
{
    std::string out = ts.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", microseconds);
    std::string micro = buf;
    if (trimZeros) {
        if (microseconds == 0)
            return out;
        while (micro.back() == '0')
            micro.pop_back();
    }
    return out + "." + micro;
}

std::string timestampToStr(const QDateTime& ts, bool trimZeros)
{
    return timestampToStr(ts, ts.time().msec() * 1000, trimZeros);
}

std::string secondsToTime(long long seconds)
{
    return (seconds < 0 ? "-" : "") + clock(std::llabs(seconds), true);
}

// Whole and half hours are written without seconds, 19800 as "+05:30"; other offsets keep them,
// 20700 as "+05:45:00".
std::string secondsToTZ(long long seconds)
{
    const long long a = std::llabs(seconds);
    const std::string sign = seconds < 0 ? "-" : "+";
    if (a % 1800 == 0)
        return sign + clock(a, true).substr(0, 5);
    return sign + clock(a, true);
}

std::optional<long long> timeToSeconds(const std::string& text)
{
    static const QRegularExpression re(QStringLiteral("(-?)(\\d{1,2}):(\\d{2}):(\\d{2})"));
    const auto m = re.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return std::nullopt;
    // The sign is applied to the whole sum, so minutes and seconds count in the same direction as
    // the hours: "-01:30:00" gives -5400.
    const long long s = m.captured(2).toLongLong() * 3600 + m.captured(3).toLongLong() * 60 + m.captured(4).toLongLong();
    return m.captured(1).isEmpty() ? s : -s;
}

std::string sqlNameNorm(const std::string& name)
{
    // Every dot-separated part is normalised on its own; a name of more than two
    // parts is handled the same way so that callers always get one text.
    QStringList parts = QString::fromStdString(name).split('.');
    // hr."Emp" becomes HR."Emp": a quoted part keeps its case, and a part that starts with neither
    // a letter nor an underscore stays unchanged.
    for (QString& p : parts) {
        if (isUpperText(p))
            continue;
        if (p.size() > 2 && p.startsWith('"') && p.endsWith('"'))
            continue;
        if (!p.isEmpty() && (p[0].isLetter() || p[0] == '_'))
            p = p.toUpper();
    }
    return parts.join('.').toStdString();
}

QString normalize_header(const QString& name)
{
    // Bare only for a plain identifier; anything else (blanks, quotes, operators)
    // is quoted, with embedded quotes doubled, so that it stays one name in SQL.
    static const QRegularExpression plain(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_#$]*$"));
    // A name with lower-case letters is quoted even if it is a plain identifier, since SQL does
    // not keep the case of unquoted names. NAME stays bare, or becomes name when the setting asks
    // for it.
    if (isUpperText(name) && plain.match(name).hasMatch())
        return cfgTrue("lowercase-columns") ? name.toLower() : name;
    QString q = name;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

std::string normalize_header(const std::string& name)
{
    return normalize_header(QString::fromStdString(name)).toStdString();
}

QString securePath(const QString& path, bool backslash)
{
    if (path.isNull())
        return path;
    QString cwd = QDir::currentPath();
    // Changes only the directory that is searched for, so path itself must already use forward
    // slashes to match.
    if (backslash)
        cwd.replace('\\', '/');
    QString out = path;
    if (!cwd.isEmpty())
        out.replace(cwd, QStringLiteral(".."));
    return out;
}

std::string securePath(const std::string& path, bool backslash)
{
    return securePath(QString::fromStdString(path), backslash).toStdString();
}

std::string securePath(const char* path, bool backslash)
{
    return securePath(std::string(path ? path : ""), backslash);
}

// Only "false", in whatever case and with blanks around it, is false; empty text, "0" and "no" are
// true.
bool safeBool(const QString& text)
{
    return text.trimmed().toLower() != QLatin1String("false");
}

bool safeBool(const std::string& text)
{
    return safeBool(QString::fromStdString(text));
}

bool safeBool(const char* text)
{
    return safeBool(QString::fromUtf8(text ? text : ""));
}

bool safeBool(const YAML::Node& value, bool def)
{
    if (!value.IsDefined() || value.IsNull())
        return def;
    if (value.IsScalar()) {
        bool b;
        // yaml-cpp tags quoted scalars with "!", so an unquoted no is read as a YAML boolean and
        // is false, while a quoted "no" falls to the text rule and is true.
        if (value.Tag() != "!" && YAML::convert<bool>::decode(value, b))
            return b;
        return safeBool(value.Scalar());
    }
    return value.size() > 0;
}

long long safeInt(const std::string& text, long long def)
{
    const QString t = QString::fromStdString(text).trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(t).hasMatch())
        return intError(text, "not a whole number", def);
    bool ok = false;
    // The pattern has let only a sign and digits through, so a failure here means overflow, as
    // with 9223372036854775808.
    const long long v = t.toLongLong(&ok);
    if (!ok)
        return intError(text, "out of range", def);
    return v;
}

long long safeInt(const char* text, long long def)
{
    return safeInt(std::string(text ? text : ""), def);
}

long long safeInt(double value, long long def)
{
    // The limit lies just under 2^63, about 9.22e18, since converting a double outside the range
    // of long long is undefined. Within it the fraction is cut: -2.9 gives -2.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return intError(fixed(value, 0), "not a finite whole number", def);
    return (long long)value; // truncates toward zero
}

long long safeInt(const YAML::Node& value, long long def)
{
    if (!value.IsDefined() || value.IsNull())
        return def;
    if (!value.IsScalar())
        return intError("a collection", "not a whole number", def);
    // Tries integer, then floating point, then boolean: unquoted 2.7 gives 2 and true gives 1.
    // Quoted scalars skip this, so a quoted "2.7" fails the whole-number test, is logged and gives
    // def.
    if (value.Tag() != "!") {
        long long i;
        if (YAML::convert<long long>::decode(value, i))
            return i;
        double d;
        if (YAML::convert<double>::decode(value, d))
            return safeInt(d, def);
        bool b;
        if (YAML::convert<bool>::decode(value, b))
            return b ? 1 : 0;
    }
    return safeInt(value.Scalar(), def);
}

QString escapeHtml(const QString& text)
{
    QString s = text;
    // The ampersand must go first; later it would hit the entities just made and turn "&lt;" into
    // "&amp;lt;".
    s.replace('&', QStringLiteral("&amp;"));
    s.replace('>', QStringLiteral("&gt;"));
    s.replace('<', QStringLiteral("&lt;"));
    s.replace('\'', QStringLiteral("&#39;"));
    s.replace('"', QStringLiteral("&#34;"));
    return s;
}

std::string escapeHtml(const std::string& text)
{
    return escapeHtml(QString::fromStdString(text)).toStdString();
}

// Writes the high half of a byte first: 0x0A 0xFF gives "0aff". Empty input gives "None" and not
// empty text.
std::string hextostr(const std::string& bytes)
{
    if (bytes.empty())
        return "None";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string hextostr(const QByteArray& bytes)
{
    return hextostr(bytes.toStdString());
}
