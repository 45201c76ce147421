#pragma once
// Process-wide settings read from config.yaml in the program's folder.
//
// Every caller asks for a setting by name with a default of its own. The map is
// replaced as a whole on every load, so worker threads that read it see either the
// old or the new map, never a half-filled one.
#include <yaml-cpp/yaml.h>
#include <QRegularExpression>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using SettingsMap = std::map<std::string, YAML::Node>;

// Folder that holds config.yaml, connections.yaml, layout.yaml and bkp/: the folder
// of the executable in portable mode, else the user's configuration folder
// (folders.h); tests may point it elsewhere.
std::string programFolder();
void setProgramFolder(const std::string& folder);

// Loads config.yaml from programFolder(); true on success.
bool loadConfig(bool silent = false);

// The raw value: an undefined node when the name is absent, a null node when the
// file holds the name with a null value.
YAML::Node cfgNode(const std::string& name);
bool cfgHas(const std::string& name);

// Numeric settings with the range their values must lie in. A value outside the
// range, a fraction where a whole number belongs, NaN, infinity, a null, a text, a
// list or a map is logged once with the setting's name, and `def` is used instead.
struct numericSetting {
    const char* name;
    double def;
    double min;
    double max;
    bool whole;
};
// The table of every numeric setting the program reads.
const std::vector<numericSetting>& numericSettings();
// The table row of a name, or nullptr.
const numericSetting* findNumericSetting(const std::string& name);
// A numeric setting after the range check: nullopt when the name is absent or not in
// the table; else the value, or the table's default when the value is not usable
// (valid tells which).
std::optional<double> cfgNumber(const std::string& name, bool* valid = nullptr);
// The same for a row already found.
std::optional<double> cfgNumber(const numericSetting& setting, bool* valid = nullptr);

// Typed lookup: the default when the name is absent or its value cannot be
// converted; T{} when the name is present with a null value. Numbers of the table
// above are range-checked; a checked value that T cannot hold gives the default.
template <class T>
T cfg(const std::string& name, const T& def)
{
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        if (const numericSetting* s = findNumericSetting(name)) {
            const std::optional<double> v = cfgNumber(*s);
            if (!v)
                return def;
            // a value T cannot hold, or that leaves the range once a fraction is cut off
            if (!(*v >= double(std::numeric_limits<T>::lowest()) && *v <= double(std::numeric_limits<T>::max())) ||
                double(static_cast<T>(*v)) < s->min)
                return T(s->def);
            return static_cast<T>(*v);
        }
    }
    YAML::Node n = cfgNode(name);
    if (!n.IsDefined())
        return def;
    if (n.IsNull())
        return T{};
    try {
        return n.as<T>();
    } catch (...) {
        return def;
    }
}
std::string cfg(const std::string& name, const char* def);

// "On for any true value": booleans, non-zero numbers, non-empty texts other than
// false/no/off/0, non-empty collections.
bool cfgTrue(const std::string& name, bool def = false);

void cfgSet(const std::string& name, const YAML::Node& value);
template <class T>
void cfgSet(const std::string& name, const T& value)
{
    cfgSet(name, YAML::Node(value));
}
// cfgSet, then stores the value under "settings" of the given layout map.
void cfgPersist(const std::string& name, const YAML::Node& value, YAML::Node& layoutMap);

// Replaces the whole map (used by tests and the start-up path).
void cfgReplace(SettingsMap map);
std::shared_ptr<const SettingsMap> cfgSnapshot();

// Stores the built-in palette under "raduga".
void fakeRaduga();
// Applies the log mode, level and components and the number format (initLocale);
// with "dev" it also switches the lookup statistics on.
void initGlobalSettings();
// Lookup counts per setting name (empty unless the statistics are on).
std::map<std::string, long long> configStats();
// Writes the statistics report to the log; nothing when the statistics are off.
void configReportStats();

// Base resource folder joined with folder and file ("ico", "favicon.png").
std::string resourcePath(const std::string& folder, const std::string& file);
// The executable's folder finds the resources copied beside it by the build; a
// program started from elsewhere in a development tree falls back to the source
// tree's resources/, and then to the working directory.
QString resourcePathQ(const QString& folder, const QString& file);
// The base folder chosen for a resource folder: executableDir when it holds the
// folder, else sourceResources when that holds it, else ".".
std::string resourceBase(const std::string& folder, const std::string& executableDir,
                         const std::string& sourceResources);

// The compiled alert trigger pattern, or nullopt.
std::optional<QRegularExpression> alertPattern();
