/*
 * Loads config.yaml into a map of YAML values and answers the program's lookups from it, with
 * range checks for numeric settings. Readers take a shared pointer to the current map, while
 * loading and changing a setting build another map and publish it through cfgReplace. loadConfig
 * has to run before initGlobalSettings, which passes the loaded values on to the log, the lookup
 * counters and the number format. Alert pattern, counters and reported range errors are shared
 * state, each behind its own mutex. Resource files are located here too, by trying a fixed order
 * of base folders.
 */
#include "settings.h"

#include "folders.h"
#include <filesystem>
#include "format.h"
#include "log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace {
// Starts as an empty map rather than null, so lookups before loadConfig find nothing instead of
// dereferencing a null pointer. Access goes through atomic_load and atomic_store.
std::shared_ptr<const SettingsMap> g_map = std::make_shared<SettingsMap>();
// Empty means that the folder follows from the portable or installed mode.
std::string g_programFolder;
std::mutex g_alertMutex;
// Empty when alertTriggerOn is absent, not written in braces or not a valid pattern.
std::optional<QRegularExpression> g_alert;

// Lookup counters; counting is on while the map is non-empty (dev).
std::mutex g_statsMutex;
std::map<std::string, long long> g_stats;
std::atomic<bool> g_statsOn{false};

std::shared_ptr<const SettingsMap> current()
{
    return std::atomic_load(&g_map);
}

void countLookup(const std::string& name)
{
    // This test keeps the mutex out of ordinary lookups when counting is off.
    if (!g_statsOn.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_statsMutex);
    ++g_stats[name];
}

YAML::Node builtinPalette()
{
    YAML::Node pal(YAML::NodeType::Sequence);
    for (const char* c : {"#20b2aa", "#32cd32", "#7f007f", "#ff0000", "#ff8c00", "#7fff00", "#00fa9a", "#8a2be2"})
        pal.push_back(c);
    // Flow style keeps the list on one line when it is written as YAML.
    pal.SetStyle(YAML::EmitterStyle::Flow);
    return pal;
}

void rebuildAlertPattern(const SettingsMap& m)
{
    std::optional<QRegularExpression> pattern;
    auto it = m.find("alertTriggerOn");
    if (it != m.end() && it->second.IsScalar()) {
        const QString text = QString::fromStdString(it->second.Scalar());
        if (text.size() >= 2 && text.startsWith('{') && text.endsWith('}')) {
            const QString inner = text.mid(1, text.size() - 2);
            // The text between the braces is itself a regular expression, so groups in it shift
            // the numbers of the two groups added here. With {alarm} the whole text must look like
            // {alarm}, {alarm:low}, {alarm!80} or {alarm:low!80}; {alarm!1000} fails because at
            // most three digits may follow the exclamation mark.
            QRegularExpression re(QRegularExpression::anchoredPattern(
                QStringLiteral("\\{") + inner + QStringLiteral("(:[^!]*)?(![0-9]{1,3})?\\}")));
            if (re.isValid())
                pattern = re;
            else
                log("[!] alertTriggerOn is not a valid pattern: " + re.errorString().toStdString(), 2);
        }
    }
    // Stored even when empty, so a pattern from an earlier load does not outlive its setting.
    std::lock_guard<std::mutex> lock(g_alertMutex);
    g_alert = pattern;
}

std::string flowText(const YAML::Node& n)
{
    YAML::Emitter e;
    e.SetMapFormat(YAML::Flow);
    e.SetSeqFormat(YAML::Flow);
    e << n;
    return e.c_str();
}

// Every numeric setting the program reads, with the range that keeps the window,
// the painting and the timers usable. Defaults are those of the call sites.
const std::vector<numericSetting> kNumericSettings = {
    // name                   default     min       max          whole
    {"fontSize",              6,          1,        72,          false},
    {"fontScale",             1,          0.1,      5,           false},
    {"chartWidth",            1,          0,        20,          false},
    {"legend_font",           8,          1,        72,          false},
    {"ganttLabelWidth",       500,        10,       10000,       true},
    {"autorefreshThreshold",  0,          0,        86400,       true},
    {"loglevel",              3,          1,        6,           true},
    {"logSizeMax",            10485760,   0,        1e15,        true},
    {"logSizeTarget",         1048576,    0,        1e15,        true},
    {"decimalDigits",         6,          0,        20,          true},
    // 0: no keep-alive
    {"keepalive",             0,          1,        86400,       true},
    {"keepalive-cons",        0,          1,        86400,       true},
    // seconds a chart query / a chart keep-alive may wait for the server; 0: no limit
    {"chartQueryTimeout",     120,        0,        86400,       false},
    {"keepAliveTimeout",      10,         0,        86400,       false},
    // seconds a console's own requests (keep-alive, dropping statements, closing
    // results) may wait for the server before the connection counts as lost
    {"consoleRequestTimeout", 10,         1,        86400,       false},
    // megabytes one reply of the ABAP proxy may hold
    {"proxyReplyLimit",       256,        1,        65536,       true},
    {"console-fontSize",      10,         1,        72,          false},
    {"result-fontSize",       10,         1,        72,          false},
    {"resultSize",            1000,       1,        10000000,    true},
    {"detachTimeout",         300,        1,        86400,       true},
    {"abap-length",           32,         1,        10000,       true},
    {"alertVolume",           80,         0,        1000,        true},
};

// Values already reported, so that a setting read on every repaint is logged once.
std::mutex g_rangeMutex;
// Holds the setting's name and the shown value joined by a line break; cfgReplace empties it.
std::set<std::string> g_rangeLogged;

// Uses the stream's default format: 86400 stays 86400, while 1e15 becomes 1e+15.
std::string numberText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::optional<double> usableNumber(const numericSetting& s, const YAML::Node& n)
{
    if (!n.IsScalar())
        return std::nullopt;
    double v;
    // Both limits are included. The finite test is needed for NaN, which would pass the two
    // comparisons.
    if (!YAML::convert<double>::decode(n, v) || !std::isfinite(v) || v < s.min || v > s.max)
        return std::nullopt;
    // The value counts, not its spelling: for resultSize 1e3 passes as 1000, while 2.5 is refused.
    if (s.whole && std::floor(v) != v)
        return std::nullopt;
    return v;
}

void reportUnusable(const numericSetting& s, const YAML::Node& n)
{
    // Null is tested first so that it is shown as a word; lists and maps are flattened to one
    // line.
    std::string shown = n.IsNull() ? std::string("null") : n.IsScalar() ? n.Scalar() : flowText(n);
    if (shown.size() > 80)
        shown = shown.substr(0, 77) + "...";
    {
        std::lock_guard<std::mutex> lock(g_rangeMutex);
        // insert reports whether the entry is new. The lock ends with this block, so the message
        // is logged without holding it. Values are compared as shortened above, so long ones that
        // share their first 77 characters count as the same.
        if (!g_rangeLogged.insert(std::string(s.name) + '\n' + shown).second)
            return;
    }
    log("[!] setting " + std::string(s.name) + ": " + shown + " is not " + (s.whole ? "a whole number" : "a number") +
            " from " + numberText(s.min) + " to " + numberText(s.max) + ", using the default " + numberText(s.def),
        2);
}
} // namespace

const std::vector<numericSetting>& numericSettings()
{
    return kNumericSettings;
}

// The pointer leads into the constant table and stays valid while the program runs; nullptr means
// the name is not a numeric setting.
const numericSetting* findNumericSetting(const std::string& name)
{
    for (const auto& s : kNumericSettings)
        if (name == s.name)
            return &s;
    return nullptr;
}

std::optional<double> cfgNumber(const std::string& name, bool* valid)
{
    // Set here as well, because an unknown name returns without reaching the other overload.
    if (valid)
        *valid = true;
    const numericSetting* s = findNumericSetting(name);
    return s ? cfgNumber(*s, valid) : std::nullopt;
}

// Has three outcomes: nothing when the setting is absent, the configured number when usable, and
// otherwise the default with valid set to false. Absence is not an error, so the caller supplies
// its own default then.
std::optional<double> cfgNumber(const numericSetting& s, bool* valid)
{
    if (valid)
        *valid = true;
    YAML::Node n = cfgNode(s.name);
    if (!n.IsDefined())
        return std::nullopt;
    if (auto v = usableNumber(s, n))
        return v;
    reportUnusable(s, n);
    if (valid)
        *valid = false;
    // The default is not checked against the range: keepalive gives 0 although its minimum is 1.
    return s.def;
}

std::string programFolder()
{
    // A folder set explicitly wins over the mode; setting an empty one returns to the automatic
    // choice.
    if (!g_programFolder.empty())
        return g_programFolder;
    return portableMode() ? executableFolder() : userConfigFolder();
}

void setProgramFolder(const std::string& folder)
{
    g_programFolder = folder;
}

void cfgReplace(SettingsMap map)
{
    {
        std::lock_guard<std::mutex> lock(g_rangeMutex);
        // Forgetting the reported values lets an unusable setting be logged again under the new
        // map.
        g_rangeLogged.clear();
    }
    std::atomic_store(&g_map, std::shared_ptr<const SettingsMap>(std::make_shared<SettingsMap>(std::move(map))));
}

std::shared_ptr<const SettingsMap> cfgSnapshot()
{
    return current();
}

bool loadConfig(bool silent)
{
    // The new map is built aside and published in one step, so a reader on another
    // thread sees the old map, the new one, or (after a failure) the empty one.
    SettingsMap m;
    try {
        YAML::Node doc = YAML::LoadFile(programFolder() + "/config.yaml");
        // An empty file loads as null and so counts as a failure too.
        if (!doc.IsMap())
            throw std::runtime_error("not a mapping");
        // Clone detaches each value from the document. A key that cannot be read as text throws
        // and fails the whole load.
        for (auto it = doc.begin(); it != doc.end(); ++it)
            m[it->first.as<std::string>()] = YAML::Clone(it->second);
    } catch (...) {
        // Settings of an earlier load are dropped as well, so lookups fall back to their defaults;
        // not even the palette is filled in.
        cfgReplace({});
        if (!silent)
            log("no config file? <-");
        return false;
    }
    // Only a missing key brings in the palette; a null value counts as present.
    if (!m.count("raduga")) {
        log("raduga list of colors is not defined in config, so using a pre-defined list...", 2);
        m["raduga"] = builtinPalette();
    }
    rebuildAlertPattern(m);
    cfgReplace(std::move(m));
    return true;
}

YAML::Node cfgNode(const std::string& name)
{
    countLookup(name);
    // The local pointer keeps the map alive until the value is copied out, even if another map is
    // published meanwhile.
    auto m = current();
    auto it = m->find(name);
    // Undefined tells a missing setting from one written as null, and callers rely on IsDefined
    // for that.
    if (it == m->end())
        return YAML::Node(YAML::NodeType::Undefined);
    return it->second;
}

// True for a setting whose value is null as well. This test is not counted in the statistics.
bool cfgHas(const std::string& name)
{
    return current()->count(name) > 0;
}

std::string cfg(const std::string& name, const char* def)
{
    return cfg<std::string>(name, std::string(def));
}

bool cfgTrue(const std::string& name, bool def)
{
    YAML::Node n = cfgNode(name);
    if (!n.IsDefined())
        return def;
    // A setting written without a value is false even when def is true.
    if (n.IsNull())
        return false;
    if (n.IsScalar()) {
        const std::string s = n.Scalar();
        bool b;
        if (YAML::convert<bool>::decode(n, b))
            return b;
        // Reached by texts that YAML does not read as a boolean: 2 and abc are true, 0 and the
        // empty text false.
        return !s.empty() && s != "0";
    }
    return n.size() > 0;
}

void cfgSet(const std::string& name, const YAML::Node& value)
{
    // The published map is const, so the change is made in a copy, which cfgReplace then
    // publishes.
    SettingsMap m = *current();
    m[name] = value;
    cfgReplace(std::move(m));
}

// Changes the running settings and the layout in memory; saving layoutMap is left to the caller.
void cfgPersist(const std::string& name, const YAML::Node& value, YAML::Node& layoutMap)
{
    cfgSet(name, value);
    // Missing or wrongly typed levels are replaced by empty maps, so the assignment below has a
    // map to write into.
    if (!layoutMap.IsMap())
        layoutMap = YAML::Node(YAML::NodeType::Map);
    if (!layoutMap["settings"].IsMap())
        layoutMap["settings"] = YAML::Node(YAML::NodeType::Map);
    layoutMap["settings"][name] = value;
}

void fakeRaduga()
{
    cfgSet("raduga", builtinPalette());
}

void initGlobalSettings()
{
    if (cfgTrue("dev")) {
        std::lock_guard<std::mutex> lock(g_statsMutex);
        // The entry makes the map non-empty, so configReportStats prints its table even if nothing
        // else was looked up. Counting starts before the lookups below, so they are included.
        g_stats.emplace("dummy", 0);
        g_statsOn = true;
    }

    const std::string mode = cfg("logmode", "");
    // Any other text, the empty default included, selects the file.
    setLogMode(mode == "screen" ? LogMode::Screen : mode == "duplicate" ? LogMode::Duplicate : LogMode::File);

    // A level that is not a whole number from 1 to 6 (null included) leaves the default.
    setLogLevel(cfg<int>("loglevel", 3));

    std::vector<std::string> comps;
    YAML::Node cl = cfgNode("log_components");
    // A single name that is not written as a list enables no component.
    if (cl.IsSequence())
        for (const auto& c : cl)
            if (c.IsScalar())
                comps.push_back(c.Scalar());
    setLogComponents(comps);
    if (!comps.empty())
        log("logging components list: " + flowText(cl), 2);

    initLocale();
}

std::map<std::string, long long> configStats()
{
    std::lock_guard<std::mutex> lock(g_statsMutex);
    return g_stats;
}

void configReportStats()
{
    std::vector<std::pair<std::string, long long>> rows;
    {
        std::lock_guard<std::mutex> lock(g_statsMutex);
        if (g_stats.empty())
            return;
        // Copied so that sorting and logging run without the lock.
        rows.assign(g_stats.begin(), g_stats.end());
    }
    // The map delivers names in alphabetical order, and the stable sort keeps that order among
    // equal counts.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    size_t nameLen = 0;
    for (const auto& r : rows)
        nameLen = std::max(nameLen, r.first.size());
    // The first row has the largest count and therefore the widest number. With a longest name of
    // 12 and a top count of 340 the rule is 12 + 4 + 3 + 1 = 20 characters, as wide as the first
    // row.
    const size_t digits = std::to_string(rows.front().second).size();
    const std::string dashes(nameLen + 4 + digits + 1, '-');

    log("Config stats:");
    log(dashes);
    long long total = 0;
    for (const auto& r : rows) {
        std::string name = r.first;
        name.resize(nameLen + 4, ' ');
        log(name + " " + std::to_string(r.second));
        total += r.second;
        // The first row with five or fewer ends both list and sum: counts 40, 9, 5, 3 print three
        // rows and a total of 54.
        if (r.second <= 5)
            break;
    }
    log("-");
    log("Total config calls: " + std::to_string(total));
    log(dashes);
}

std::string resourceBase(const std::string& folder, const std::string& executableDir, const std::string& sourceResources)
{
    // Without the empty test the folder would be looked for at the file system's root.
    if (!executableDir.empty() && QFileInfo(QString::fromStdString(executableDir + "/" + folder)).isDir())
        return executableDir;
    if (!sourceResources.empty() && QFileInfo(QString::fromStdString(sourceResources + "/" + folder)).isDir())
        return sourceResources;
    // Also serves resourcePath as the sign that neither folder matched.
    return ".";
}

std::string resourcePath(const std::string& folder, const std::string& file)
{
    // Before the application object exists this is empty, which skips the installed folder too.
    const std::string exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string();
#ifdef TARNWICK_RESOURCES_DIR
    const std::string srcDir = TARNWICK_RESOURCES_DIR;
#else
    const std::string srcDir;
#endif
    // an installed program finds them in <prefix>/share/tarnwick
    std::string base = resourceBase(folder, exeDir, exeDir.empty() ? std::string() : installedDataFolder());
    // The build-time resource folder comes after the program's own folders, and the working
    // directory last. Only the folder is tested, so the returned file may not exist.
    if (base == ".")
        base = resourceBase(folder, std::string(), srcDir);
    return base + "/" + folder + "/" + file;
}

QString resourcePathQ(const QString& folder, const QString& file)
{
    return QString::fromStdString(resourcePath(folder.toStdString(), file.toStdString()));
}

std::optional<QRegularExpression> alertPattern()
{
    std::lock_guard<std::mutex> lock(g_alertMutex);
    // Returns a copy, so the caller can match without holding the lock.
    return g_alert;
}
