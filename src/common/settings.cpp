#include "settings.h"
#include "log.h"

#include <QCoreApplication>
#include <atomic>
#include <fstream>
#include <mutex>

namespace {
std::shared_ptr<const SettingsMap> g_map = std::make_shared<SettingsMap>();
std::string g_programFolder;
std::optional<QRegularExpression> g_alert;

std::shared_ptr<const SettingsMap> current()
{
    return std::atomic_load(&g_map);
}
} // namespace

std::string programFolder()
{
    if (!g_programFolder.empty())
        return g_programFolder;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    return ".";
}

void setProgramFolder(const std::string& folder)
{
    g_programFolder = folder;
}

void cfgReplace(SettingsMap map)
{
    std::atomic_store(&g_map, std::shared_ptr<const SettingsMap>(std::make_shared<SettingsMap>(std::move(map))));
}

std::shared_ptr<const SettingsMap> cfgSnapshot()
{
    return current();
}

bool loadConfig(bool silent)
{
    cfgReplace({});
    SettingsMap m;
    try {
        YAML::Node doc = YAML::LoadFile(programFolder() + "/config.yaml");
        if (!doc.IsMap())
            throw std::runtime_error("not a mapping");
        for (auto it = doc.begin(); it != doc.end(); ++it)
            m[it->first.as<std::string>()] = YAML::Clone(it->second);
    } catch (...) {
        if (!silent)
            log("no config file? <-");
        return false;
    }
    cfgReplace(std::move(m));
    return true;
}

YAML::Node cfgNode(const std::string& name)
{
    auto m = current();
    auto it = m->find(name);
    if (it == m->end())
        return YAML::Node(YAML::NodeType::Undefined);
    return it->second;
}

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
    if (n.IsNull())
        return false;
    if (n.IsScalar()) {
        const std::string s = n.Scalar();
        bool b;
        if (YAML::convert<bool>::decode(n, b))
            return b;
        return !s.empty() && s != "0";
    }
    return n.size() > 0;
}

void cfgSet(const std::string& name, const YAML::Node& value)
{
    SettingsMap m = *current();
    m[name] = value;
    cfgReplace(std::move(m));
}

void cfgPersist(const std::string& name, const YAML::Node& value, YAML::Node& layoutMap)
{
    cfgSet(name, value);
    layoutMap["settings"][name] = value;
}

void fakeRaduga()
{
    YAML::Node pal(YAML::NodeType::Sequence);
    for (const char* c : {"#20b2aa", "#32cd32", "#7f007f", "#ff0000", "#ff8c00", "#7fff00", "#00fa9a", "#8a2be2"})
        pal.push_back(c);
    cfgSet("raduga", pal);
}

void initGlobalSettings() {}
void configReportStats() {}

std::string resourcePath(const std::string& folder, const std::string& file)
{
    return "./" + folder + "/" + file;
}

QString resourcePathQ(const QString& folder, const QString& file)
{
    return QString::fromStdString(resourcePath(folder.toStdString(), file.toStdString()));
}

std::optional<QRegularExpression> alertPattern()
{
    return g_alert;
}
