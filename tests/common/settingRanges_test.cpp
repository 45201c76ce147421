// Numeric settings: every one the program reads has a range, and impossible values
// (NaN, infinities, huge, negative, texts, lists, maps) give the default or a value
// inside the range, with one warning naming the setting.
#include "globals_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <random>
#include <set>

using SettingRanges = GlobalsTest;

namespace {
// Counts matches that do not overlap. The searched text must not be empty, because the search
// moves on by its length.
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

// 17 significant digits bring a double back unchanged, so a limit written to the config is read as
// exactly that limit.
std::string numberYaml(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// What each lookup type gives for the setting now; failures name the value.
void expectUsable(const numericSetting& s, const std::string& yamlValue)
{
    SCOPED_TRACE(std::string(s.name) + ": " + yamlValue);
    // The default passes without a look at the range. NaN fails each comparison and so is never in
    // range.
    const auto inRange = [&](double r) {
        return r == s.def || (r >= s.min && r <= s.max && (!s.whole || std::floor(r) == r));
    };
    const double d = cfg<double>(s.name, s.def);
    EXPECT_TRUE(std::isfinite(d) && inRange(d)) << d;
    const long long ll = cfg<long long>(s.name, (long long)s.def);
    EXPECT_TRUE(inRange(double(ll))) << ll;
    // The same setting is read as an int too: 2147483648 must not wrap round to a negative number.
    const int i = cfg<int>(s.name, int(s.def));
    EXPECT_TRUE(inRange(double(i))) << i;
    // an accepted number is returned as it is
    double given;
    YAML::Node n = cfgNode(s.name);
    // Works out from the raw node whether the value should be accepted. The order matters: given
    // is set only when decoding succeeds, and the tests after it read it. An accepted value must
    // come back exactly, and for any other the double lookup must give the default itself, not the
    // nearest limit.
    if (n.IsScalar() && YAML::convert<double>::decode(n, given) && std::isfinite(given) && given >= s.min &&
        given <= s.max && (!s.whole || std::floor(given) == given))
        EXPECT_EQ(d, given);
    else
        EXPECT_EQ(d, s.def);
}
} // namespace

TEST_F(SettingRanges, EveryNumericSettingReadInTheSourcesHasOneWithTheCallersDefault)
{
    // cfg<number>("name", default) anywhere in the program
    const QRegularExpression call(
        R"re(cfg<\s*(?:int|double|float|long|long long|unsigned|size_t|int64_t|qint64)\s*>\s*\(\s*"([^"]+)"\s*,\s*([^)]*)\))re");
    // Keeps the names seen, so that the five known ones looked up at the end show that the scan
    // really matched something; an empty scan would otherwise pass.
    std::set<std::string> found;
    QDirIterator it(TARNWICK_SOURCE_DIR "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            const std::string name = match.captured(1).toStdString();
            found.insert(name);
            // Stops the test when there is no entry, since s is used a few lines below.
            const numericSetting* s = findNumericSetting(name);
            ASSERT_NE(s, nullptr) << name << " is read as a number in " << f.fileName().toStdString()
                                  << " but has no range in the settings table";
            bool literal = false;
            const double def = match.captured(2).trimmed().toDouble(&literal);
            if (literal)
                EXPECT_EQ(def, s->def) << name << " in " << f.fileName().toStdString();
        }
    }
    // the chart's font, line width and label width, the log's level and sizes
    for (const char* name : {"fontSize", "chartWidth", "fontScale", "legend_font", "ganttLabelWidth"})
        EXPECT_TRUE(found.count(name)) << name;
    for (const auto& s : numericSettings())
        EXPECT_TRUE(s.min <= s.max && s.name && *s.name) << s.name;
}

TEST_F(SettingRanges, ImpossibleValuesGiveTheDefaultOrAValueInRange)
{
    // These are YAML texts, pasted into the config as they stand. Among them are the largest int
    // and its neighbour, quoted numbers, lists and maps.
    const std::vector<std::string> fixed = {
        ".nan", ".NaN", ".inf", "-.inf", "+.inf", "1e9", "-1e9", "1e308", "-1e308", "4.9e-324", "-0", "0", "1",
        "0.5", "1.5", "-1", "2147483647", "2147483648", "-2147483649", "9223372036854775807",
        "99999999999999999999999", "0x10", "1_000", "null", "~", "''", "' 12 '", "abc", "true", "false", "[1, 2]",
        "[]", "{a: 1}", "{}", "!!binary aGVsbG8=", "!!str 12", "2024-01-01", "'1e9'",
    };
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 rng(20240611);
    // Multiplied by ten to the power of the exponent, this spreads values over many magnitudes,
    // from tiny fractions to about 1e25.
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-12, 24);
    std::uniform_int_distribution<long long> whole(-5000000000LL, 5000000000LL);

    for (const numericSetting& s : numericSettings()) {
        std::vector<std::string> values = fixed;
        values.push_back(numberYaml(s.min));
        values.push_back(numberYaml(s.max));
        // One below the range, one above it, and then the very next double above the maximum,
        // which must be refused as well.
        values.push_back(numberYaml(s.min - 1));
        values.push_back(numberYaml(s.max + 1));
        values.push_back(numberYaml(std::nextafter(s.max, 1e300)));
        for (int k = 0; k < 40; ++k) {
            values.push_back(numberYaml(mantissa(rng) * std::pow(10.0, exponent(rng))));
            // The first 20 rounds give whole numbers from -99 to 99, where small ranges lie; the
            // other 20 reach far beyond an int.
            values.push_back(std::to_string(whole(rng) % (k < 20 ? 100 : 5000000000LL)));
        }
        for (const std::string& v : values) {
            writeConfig(std::string("raduga: []\n") + s.name + ": " + v + "\n");
            // A bad value must not make the whole config fail to load; it is dealt with when the
            // setting is read.
            ASSERT_TRUE(loadConfig()) << v;
            expectUsable(s, v);
        }
        // the same lookups straight from the map, as a menu toggle or the layout sets them
        cfgReplace({{s.name, YAML::Load("{nested: [1, .nan]}")}});
        // This value never went through loadConfig, so the check has to sit in the lookup and not
        // in the loading.
        expectUsable(s, "map");
    }
}

TEST_F(SettingRanges, RejectedValueIsLoggedOnceWithTheSettingsName)
{
    // Three settings are wrong and one is right; ganttLabelWidth must come back as 400 and leave
    // no line in the log.
    writeConfig("raduga: []\nchartWidth: .nan\nfontSize: 1e9\nlegend_font: [12]\nganttLabelWidth: 400\n");
    ASSERT_TRUE(loadConfig());
    // Repeated lookups give the default each time but may warn only on the first round.
    for (int repaint = 0; repaint < 5; ++repaint) {
        EXPECT_EQ(cfg<double>("chartWidth", 1), 1);
        EXPECT_EQ(cfg<double>("fontSize", 6), 6);
        EXPECT_EQ(cfg<int>("legend_font", 8), 8);
        EXPECT_EQ(cfg<int>("ganttLabelWidth", 500), 400);
    }
    const std::string text = logText();
    EXPECT_EQ(countOf(text, "[!] setting chartWidth: .nan is not a number from 0 to 20, using the default 1\n"), 1)
        << text;
    EXPECT_EQ(countOf(text, "[!] setting fontSize: 1e9 is not a number from 1 to 72, using the default 6\n"), 1);
    EXPECT_EQ(countOf(text, "[!] setting legend_font: [12] is not a number"), 1);
    EXPECT_EQ(countOf(text, "ganttLabelWidth"), 0);
    // a reload reports again what is still wrong
    ASSERT_TRUE(loadConfig());
    // The warning comes with the lookup, so one is needed after the reload: one line from before
    // plus one now makes 2.
    cfg<double>("chartWidth", 1);
    EXPECT_EQ(countOf(logText(), "[!] setting chartWidth: .nan"), 2);
}

TEST_F(SettingRanges, SettingsAppliedAtStartStayInRange)
{
    // the log level and the number format are taken over at start
    for (const char* v : {".nan", "1e9", "-3", "21", "null", "[5]", "{a: 1}", "'x'", "2.5"}) {
        SCOPED_TRACE(v);
        // The same value goes into both settings, so the values in the list have to be wrong for
        // either: 21 is out of range and 2.5 is not whole.
        writeConfig(std::string("raduga: []\nloglevel: ") + v + "\ndecimalDigits: " + v + "\n");
        ASSERT_TRUE(loadConfig());
        // Copies the loaded settings into the log level and the number format, so it must follow
        // loadConfig. The two checks below expect the defaults, 3 and 6.
        initGlobalSettings();
        EXPECT_EQ(logLevel(), 3);
        EXPECT_EQ(numberFormat().decimalDigits, 6);
    }
    // Good values must get through too, and 0 digits is a real choice that must not be taken for a
    // missing one.
    writeConfig("raduga: []\nloglevel: 5\ndecimalDigits: 0\n");
    ASSERT_TRUE(loadConfig());
    initGlobalSettings();
    EXPECT_EQ(logLevel(), 5);
    EXPECT_EQ(numberFormat().decimalDigits, 0);
}
