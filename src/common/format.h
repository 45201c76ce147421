#pragma once
// Turning numbers, durations, time stamps, time-zone offsets and SQL names into
// the text the program shows, copies or writes into SQL, and back.
//
// Number formatting follows the number format settings that initLocale fills from
// the settings (locale, newNumbersFormatting, thousandsSeparator, decimalPoint,
// decimalDigits). The process-wide C locale is left alone: the chosen locale is
// only consulted for its separators and for the locale-library formatting mode.
#include <QDateTime>
#include <QString>
#include <yaml-cpp/yaml.h>
#include <optional>
#include <string>

struct NumberFormat {
    std::string locale;            // "" = the system's locale
    bool newFormatting = true;     // the program's own rules instead of the locale library's
    std::string thousandsSeparator; // may be empty
    std::string decimalPoint = ".";
    int decimalDigits = 6;
};

// Fills the number format from the settings and logs the separators.
void initLocale();
NumberFormat numberFormat();
// Replaces the number format as a whole (tests, or a caller with its own needs).
void setNumberFormat(const NumberFormat& format);

// Plain digits, or groups of three joined by the thousands separator.
std::string intToStr(long long value, bool grouping = true);
// The program's own format: digits == nullopt rounds to decimalDigits and cuts
// trailing zeros; digits N >= 0 always shows N fraction digits.
std::string saneNumberToStr(double value, bool grouping = true, std::optional<int> digits = std::nullopt);
// Always grouped, digits fraction digits.
std::string numberToStr(double value, int digits = 0);
std::string numberToStrCSV(double value, bool grouping = true);
// A missing value is written as "?".
std::string numberToStr(const std::optional<double>& value, int digits = 0);
std::string numberToStrCSV(const std::optional<double>& value, bool grouping = true);
// Bytes to "MB", "GB" or "TB" and back (powers of two).
double GB(double value, const std::string& scale = "GB");
double antiGB(double value, const std::string& scale = "GB");
// A missing value stays missing.
std::optional<double> GB(const std::optional<double>& value, const std::string& scale = "GB");

// 5.05 -> "5.05 s   (5.05)", 75.05 -> "01:15.05   (75.05)".
std::string formatTime(double seconds, bool skipSeconds = false, bool skipMilliseconds = false);
// "12 sec", "01:15", "02:00:00".
std::string formatTimeShort(double seconds);
// "%Y-%m-%d %H:%M:%S" and, trimmed, ".micro" without trailing zeros when not zero;
// untrimmed always six digits. The first form takes the microseconds from the
// milliseconds of the time.
std::string timestampToStr(const QDateTime& ts, bool trimZeros = true);
std::string timestampToStr(const QDateTime& ts, int microseconds, bool trimZeros = true);

// "-" for negative values, then "%H:%M:%S" of the absolute value.
std::string secondsToTime(long long seconds);
// "+05:30", "-01:00", "+01:00:01".
std::string secondsToTZ(long long seconds);
// "[-]H:MM:SS" anywhere in the text -> seconds; nullopt when there is none.
std::optional<long long> timeToSeconds(const std::string& text);

// Upper-cases the unquoted, not already upper-case parts of schema.table.
std::string sqlNameNorm(const std::string& name);
// A column name as it goes into generated SQL: bare when it is a plain upper-case
// identifier (lower case with lowercase-columns), else in double quotes.
std::string normalize_header(const std::string& name);
QString normalize_header(const QString& name);

// Replaces the working directory in a path with "..".
std::string securePath(const std::string& path, bool backslash = false);
QString securePath(const QString& path, bool backslash = false);
std::string securePath(const char* path, bool backslash = false);

// A text is false only when, trimmed and lower-cased, it is "false".
bool safeBool(const std::string& text);
bool safeBool(const QString& text);
bool safeBool(const char* text);
// A YAML value: plain booleans as such, other texts by the text rule, collections by
// being non-empty; def for null or absent values.
bool safeBool(const YAML::Node& value, bool def = false);

// Whole number from text (sign and surrounding blanks allowed) or number (truncated);
// otherwise logs "error converting ... to integer: ..." and gives def.
long long safeInt(const std::string& text, long long def = 0);
long long safeInt(const char* text, long long def = 0);
long long safeInt(double value, long long def = 0);
inline long long safeInt(int value, long long = 0) { return value; }
inline long long safeInt(long long value, long long = 0) { return value; }
long long safeInt(const YAML::Node& value, long long def = 0);

std::string escapeHtml(const std::string& text);
QString escapeHtml(const QString& text);

// Lower-case hex, two digits per byte; "None" for an empty value.
std::string hextostr(const std::string& bytes);
std::string hextostr(const QByteArray& bytes);
