/*
 * Checks how the common helpers turn values into text and back: numbers, durations, timestamps,
 * zone offsets, SQL names and loosely typed settings. Many tests run a table of inputs and
 * expected texts through one function. The number format is shared global state: the fixture sets
 * comma and point before a test, useSeparators replaces it, and initLocale rebuilds it from the
 * loaded config. An expectation therefore depends on the last of these calls above it, and the
 * order writeConfig, loadConfig, initLocale matters.
 */
#include "globals_fixture.h"

#include <QDir>
#include <cmath>

using Format = GlobalsTest;

namespace {
// Starts from a new NumberFormat, so fields not set here take the struct's defaults and not the
// values of an earlier call. The format stays in force until the next call; the fixture's SetUp
// puts its own back for the next test.
void useSeparators(const std::string& sep, const std::string& point, int digits = 6)
{
    NumberFormat f;
    f.thousandsSeparator = sep;
    f.decimalPoint = point;
    f.decimalDigits = digits;
    setNumberFormat(f);
}
} // namespace

TEST_F(Format, GroupingDigitsAndCarries)
{
    useSeparators(",", ".");
    struct Case {
        double value;
        // Without a count, up to decimalDigits decimals are written and trailing zeros dropped;
        // with a count, exactly that many stay. 1234567.5 gives 1,234,567.5 without one and
        // 1,234,567.50 with 2.
        std::optional<int> digits;
        bool grouping;
        const char* text;
    };
    // Rounding has to come before grouping: 999.9996 at three digits becomes 1000.000 and only
    // then needs a separator. The sign is settled after rounding too, so -0.0000001 gives 0 and
    // not -0.
    const Case cases[] = {
        {1234567.5, std::nullopt, true, "1,234,567.5"},
        {1234567.5, 2, true, "1,234,567.50"},
        {1000, std::nullopt, true, "1,000"},
        {999, std::nullopt, true, "999"},
        {-1234.25, std::nullopt, true, "-1,234.25"},
        {1234567.5, std::nullopt, false, "1234567.5"},
        {0.9999996, std::nullopt, true, "1"},
        {2.7, 0, true, "3"},
        {5.0000000001, std::nullopt, true, "5"},
        {1.999, 2, true, "2.00"},
        {999.9996, 3, true, "1,000.000"},
        {999999.9999999, std::nullopt, true, "1,000,000"},
        {0.1, std::nullopt, true, "0.1"},
        {0.000001, std::nullopt, true, "0.000001"},
        {0.0000001, std::nullopt, true, "0"},
        {-0.0000001, std::nullopt, true, "0"},
        {-0.5, 2, true, "-0.50"},
        {12345678901234.0, 0, true, "12,345,678,901,234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(saneNumberToStr(c.value, c.grouping, c.digits), c.text) << c.value;

    // With no digit count numberToStr rounds to a whole number, while numberToStrCSV keeps the
    // decimals.
    EXPECT_EQ(numberToStr(1234567.891), "1,234,568");
    EXPECT_EQ(numberToStr(1234567.891, 2), "1,234,567.89");
    EXPECT_EQ(numberToStrCSV(1234567.5), "1,234,567.5");
    EXPECT_EQ(numberToStrCSV(1234567.5, false), "1234567.5");
    EXPECT_EQ(intToStr(1234567), "1,234,567");
    EXPECT_EQ(intToStr(1234567, false), "1234567");
    EXPECT_EQ(intToStr(-1234567), "-1234567");
    EXPECT_EQ(intToStr(1000000), "1,000,000");
}

TEST_F(Format, OtherSeparatorsAndDigitSetting)
{
    // An empty separator turns grouping off even though the call asks for it by default.
    useSeparators("", ".");
    EXPECT_EQ(numberToStr(1234567), "1234567");
    useSeparators(".", ",", 2);
    // The limit of two digits rounds .456 to ,46 but does not pad: 2.5 stays 2,5.
    EXPECT_EQ(numberToStrCSV(1234567.456), "1.234.567,46");
    EXPECT_EQ(numberToStrCSV(2.5), "2,5");
    // A separator may take several bytes; this is the no-break space in UTF-8. The expected
    // literal below is cut into pieces because a hex escape would otherwise swallow the digits
    // that follow it.
    useSeparators("\xC2\xA0", ",");
    EXPECT_EQ(numberToStr(-9876543.21, 1), "-9\xC2\xA0" "876\xC2\xA0" "543,2");
}

TEST_F(Format, InitLocaleReadsSettings)
{
    writeConfig("locale: C\nthousandsSeparator: \"'\"\ndecimalDigits: 3\n");
    ASSERT_TRUE(loadConfig());
    // Takes its values from the settings in memory, so it has to come after loadConfig. The
    // configured separator wins over the C locale, which has none.
    initLocale();
    NumberFormat f = numberFormat();
    EXPECT_EQ(f.thousandsSeparator, "'");
    EXPECT_EQ(f.decimalPoint, "."); // the C locale's point
    EXPECT_EQ(f.decimalDigits, 3);
    EXPECT_TRUE(f.newFormatting);
    EXPECT_EQ(numberToStrCSV(12345.67891), "12'345.679");
    const std::string text = logText();
    EXPECT_NE(text.find("Locale setting to: C"), std::string::npos);
    EXPECT_NE(text.find("Locale thousands separator is: ['], decimal point: [.]"), std::string::npos);

    // the C locale has no separator; the locale library's own formatting
    writeConfig("locale: C\nnewNumbersFormatting: false\n");
    ASSERT_TRUE(loadConfig());
    initLocale();
    EXPECT_EQ(numberFormat().thousandsSeparator, "");
    // 1234567.25 is exact in binary, so this is a true tie, and it goes to the even digit 2.
    EXPECT_EQ(numberToStr(1234567.25, 1), "1234567.2");
    EXPECT_EQ(numberToStrCSV(2.5), "2.5");
    EXPECT_EQ(numberToStrCSV(3.0), "3");

    // an unknown locale falls back to the system's and lists the known ones
    writeConfig("locale: xx_NOWHERE.UTF-8\n");
    ASSERT_TRUE(loadConfig());
    initLocale();
    EXPECT_EQ(numberFormat().locale, "");
    EXPECT_NE(logText().find("[!] Locale error: unsupported locale setting, \n"), std::string::npos);
    EXPECT_NE(logText().find("[!] List of supported locales: "), std::string::npos);
}

TEST_F(Format, Units)
{
    // The default unit is 1024^3 bytes, so 3 * 1073741824 gives 3; MB and TB select 1024^2 and
    // 1024^4.
    EXPECT_DOUBLE_EQ(GB(1073741824.0 * 3), 3.0);
    EXPECT_DOUBLE_EQ(GB(1048576.0 * 5, "MB"), 5.0);
    EXPECT_DOUBLE_EQ(GB(1099511627776.0, "TB"), 1.0);
    EXPECT_DOUBLE_EQ(antiGB(2.0, "MB"), 2097152.0);
    // antiGB multiplies by the same unit that GB divides by, so the pair must return the starting
    // value.
    EXPECT_DOUBLE_EQ(antiGB(GB(123456789.0)), 123456789.0);
    // A missing value passes through GB as missing and is only turned into a question mark by the
    // text functions.
    EXPECT_EQ(GB(std::optional<double>()), std::nullopt);
    EXPECT_EQ(numberToStr(std::optional<double>()), "?");
    EXPECT_EQ(numberToStrCSV(std::optional<double>(), false), "?");
}

TEST_F(Format, Durations)
{
    // Seconds are rounded to three decimals before the form is chosen: 59.9996 becomes 60.0 and so
    // takes the minute form. The clock part leaves out whole days: 90061.25 is one day plus
    // 3661.25 seconds, and just the parentheses show the full count.
    const std::pair<double, const char*> full[] = {
        {5.05, "5.05 s   (5.05)"},
        {5.0, "5.0 s   (5.0)"},
        {75.05, "01:15.05   (75.05)"},
        {75.0, "01:15.0   (75.0)"},
        {75.1234, "01:15.123   (75.123)"},
        {3725.5, "01:02:05.5   (3725.5)"},
        {59.9996, "01:00.0   (60.0)"},
        {90061.25, "01:01:01.25   (90061.25)"},
    };
    for (const auto& c : full)
        EXPECT_EQ(formatTime(c.first), c.second) << c.first;
    // The second argument drops the parentheses, the third also drops the fraction.
    EXPECT_EQ(formatTime(75.05, true), "01:15.05");
    EXPECT_EQ(formatTime(75.05, true, true), "01:15");
    EXPECT_EQ(formatTime(5.05, true), "5.05 s");

    EXPECT_EQ(formatTimeShort(12.4), "12 sec");
    EXPECT_EQ(formatTimeShort(12.5), "12 sec"); // halves to even
    EXPECT_EQ(formatTimeShort(13.5), "14 sec");
    // From a minute up the fraction is cut, not rounded: 75.9 gives 01:15.
    EXPECT_EQ(formatTimeShort(75.9), "01:15");
    EXPECT_EQ(formatTimeShort(7200), "02:00:00");
}

TEST_F(Format, TimeStampsAndZones)
{
    const QDateTime ts(QDate(2024, 3, 5), QTime(7, 8, 9, 120));
    EXPECT_EQ(timestampToStr(ts), "2024-03-05 07:08:09.12");
    // A bool in second place says whether trailing zeros are trimmed, an int gives the
    // microseconds. So false and 0 are not interchangeable: one prints .120000, the other no
    // fraction.
    EXPECT_EQ(timestampToStr(ts, false), "2024-03-05 07:08:09.120000");
    // The given microseconds replace the .120 of the timestamp, since QTime holds nothing finer
    // than milliseconds.
    EXPECT_EQ(timestampToStr(ts, 123456), "2024-03-05 07:08:09.123456");
    EXPECT_EQ(timestampToStr(ts, 0), "2024-03-05 07:08:09");
    EXPECT_EQ(timestampToStr(ts, 0, false), "2024-03-05 07:08:09.000000");
    EXPECT_EQ(timestampToStr(ts, 5), "2024-03-05 07:08:09.000005");

    // 19800 is 5 * 3600 + 30 * 60. secondsToTZ signs zero and positive offsets too and adds
    // seconds only when they are not zero; secondsToTime has seconds throughout and signs just the
    // negative.
    EXPECT_EQ(secondsToTZ(19800), "+05:30");
    EXPECT_EQ(secondsToTZ(-3600), "-01:00");
    EXPECT_EQ(secondsToTZ(3601), "+01:00:01");
    EXPECT_EQ(secondsToTZ(0), "+00:00");
    EXPECT_EQ(secondsToTime(-19800), "-05:30:00");
    EXPECT_EQ(secondsToTime(3661), "01:01:01");

    EXPECT_EQ(timeToSeconds("-05:30:00"), -19800);
    // The time is picked out of surrounding text: 18000 + 1800 + 15 = 19815. The seconds part is
    // required, so 5:30 gives nothing.
    EXPECT_EQ(timeToSeconds("UTC+5:30:15 here"), 19815);
    EXPECT_EQ(timeToSeconds("5:30"), std::nullopt);
    EXPECT_EQ(timeToSeconds(""), std::nullopt);
    // The sign must cover hours, minutes and seconds together, or -3601 would not survive the way
    // there and back.
    for (long long s : {-43200LL, -3601LL, 0LL, 19800LL, 50400LL})
        EXPECT_EQ(timeToSeconds(secondsToTime(s)), s);
}

TEST_F(Format, SqlNames)
{
    // Parts between dots are handled one by one: quoted ones keep their case, plain ones go to
    // upper case. 1abc starts with a digit, is no plain name and stays as it is.
    const std::pair<const char*, const char*> norm[] = {
        {"myschema.mytable", "MYSCHEMA.MYTABLE"},
        {"\"MixedCase\"", "\"MixedCase\""},
        {"\"Schema\".tab", "\"Schema\".TAB"},
        {"SYS.M_TABLES", "SYS.M_TABLES"},
        {"_tmp", "_TMP"},
        {"1abc", "1abc"},
        {"\"\"", "\"\""},
        {"a.b.c", "A.B.C"},
    };
    for (const auto& c : norm)
        EXPECT_EQ(sqlNameNorm(c.first), c.second) << c.first;

    // A header stays bare if it could be written unquoted in SQL; lower case, a space or a leading
    // digit brings quotes. A quote inside is doubled, which keeps the last row one identifier.
    const std::pair<const char*, const char*> headers[] = {
        {"TABLE_NAME", "TABLE_NAME"},
        {"_ID", "_ID"},
        {"HOST$1#", "HOST$1#"},
        {"Table_Name", "\"Table_Name\""},
        {"1COL", "\"1COL\""},
        {"123", "\"123\""},
        {"A B", "\"A B\""},
        {"X\" FROM DUMMY --", "\"X\"\" FROM DUMMY --\""},
    };
    for (const auto& c : headers)
        EXPECT_EQ(normalize_header(std::string(c.first)), c.second) << c.first;
    // The setting lowers names that need no quotes; a quoted one keeps its case, since that is
    // part of the name.
    cfgSet("lowercase-columns", true);
    EXPECT_EQ(normalize_header(std::string("TABLE_NAME")), "table_name");
    EXPECT_EQ(normalize_header(QString("Mixed")), QString("\"Mixed\""));
}

TEST_F(Format, SmallConversions)
{
    const std::string cwd = QDir::currentPath().toStdString();
    EXPECT_EQ(securePath(cwd + "/bkp/sql.sqbkp"), "../bkp/sql.sqbkp");
    EXPECT_EQ(securePath("/elsewhere/x.sql"), "/elsewhere/x.sql");
    // A null string must stay null and not become an empty one.
    EXPECT_TRUE(securePath(QString()).isNull());

    // Text counts as false only when it spells false, whatever its case or outer blanks, so "no"
    // and the empty text are true.
    EXPECT_FALSE(safeBool("False "));
    EXPECT_FALSE(safeBool(std::string(" FALSE")));
    EXPECT_TRUE(safeBool("no"));
    EXPECT_TRUE(safeBool(""));
    EXPECT_FALSE(safeBool(YAML::Load("false")));
    EXPECT_FALSE(safeBool(YAML::Load("no")));        // a YAML boolean
    EXPECT_TRUE(safeBool(YAML::Load("'no'")));       // a text
    EXPECT_FALSE(safeBool(YAML::Load("'False '")));
    EXPECT_TRUE(safeBool(YAML::Load("[1]")));
    EXPECT_TRUE(safeBool(YAML::Load("~"), true));

    EXPECT_EQ(safeInt(" -42 "), -42);
    EXPECT_EQ(safeInt("+7"), 7);
    // Numbers are cut towards zero, so -3.9 gives -3 and not -4. Text is stricter: "4.5" below is
    // no integer and gives the default, as does one too large for the type.
    EXPECT_EQ(safeInt(3.9), 3);
    EXPECT_EQ(safeInt(-3.9), -3);
    EXPECT_EQ(safeInt(YAML::Load("12")), 12);
    EXPECT_EQ(safeInt(YAML::Load("12.7")), 12);
    EXPECT_EQ(safeInt(YAML::Load("'13'")), 13);
    EXPECT_EQ(safeInt(YAML::Load("~"), 9), 9);
    EXPECT_EQ(safeInt("4.5", 8), 8);
    EXPECT_EQ(safeInt("abc", -1), -1);
    EXPECT_EQ(safeInt("99999999999999999999", 1), 1);
    EXPECT_NE(logText().find("error converting abc to integer: "), std::string::npos);

    EXPECT_EQ(escapeHtml(std::string("a & <b> 'c' \"d\"")), "a &amp; &lt;b&gt; &#39;c&#39; &#34;d&#34;");
    // An entity already in the text is escaped again, so the reader sees the same characters as in
    // the source.
    EXPECT_EQ(escapeHtml(std::string("&lt;")), "&amp;lt;");

    // The explicit length fixes the byte count at three. Bytes above 7f must be read as unsigned
    // to give two digits each.
    EXPECT_EQ(hextostr(std::string("\x01\xab\xff", 3)), "01abff");
    EXPECT_EQ(hextostr(QByteArray()), "None");
}
