/*
 * Converts connection settings to and from YAML and tells whether the user gave any. Reading is
 * lenient: each key is converted on its own, so one bad value costs only that setting. Writing
 * produces a map that fromYaml can read back.
 */
#include "db/connConfig.h"

#include "common/cfgManager.h"

#include <stdexcept>

namespace {
template <class T>
std::optional<T> get(const YAML::Node& node, const char* key)
{
    YAML::Node n = node[key];
    // A missing key, an explicit null and a failed conversion all end as nullopt, and the caller
    // picks the default.
    if (!n.IsDefined() || n.IsNull())
        return std::nullopt;
    try {
        return n.as<T>();
    } catch (...) {
        return std::nullopt;
    }
}
} // namespace

bool connConfig::isEmpty() const
{
    // Optionals count by presence, so readonly set to false already makes the configuration
    // non-empty, while ssl and noreload count only when true. ok, error, usage and secondary are
    // ignored.
    return name.empty() && dbi.empty() && host.empty() && !port && user.empty() && !password && !ssl &&
           !readonly && !setToName && !noreload;
}

connConfig connConfig::fromYaml(const YAML::Node& node)
{
    connConfig c;
    if (!node.IsMap())
        return c;
    c.ok = get<bool>(node, "ok").value_or(true);
    c.error = get<std::string>(node, "error");
    c.name = get<std::string>(node, "name").value_or("");
    c.dbi = get<std::string>(node, "dbi").value_or("");
    c.host = get<std::string>(node, "host").value_or("");
    // "" (no port) stays empty; a number or numeric text becomes the port
    if (auto p = get<std::string>(node, "port"); p && !p->empty()) {
        try {
            size_t used = 0;
            int v = std::stoi(*p, &used);
            // The whole text must be numeric: "30015" uses 5 of 5 characters and is taken,
            // "30015x" uses 5 of 6 and leaves no port. Text without a number, or one too large for
            // int, throws and also leaves none.
            if (used == p->size())
                c.port = v;
        } catch (...) {
        }
    }
    c.user = get<std::string>(node, "user").value_or("");
    // The token as text or as !!binary (the form of the connections file), under
    // either name; a value that holds no token counts as no password.
    const YAML::Node password = node["password"];
    try {
        // "pwd" is consulted only when "password" is missing or null; an unusable "password" does
        // not fall back to it.
        c.password = cfgManager::tokenOf(password.IsDefined() && !password.IsNull() ? password : node["pwd"]);
    } catch (const std::invalid_argument&) {
        c.password.reset();
    }
    c.noreload = get<bool>(node, "noreload").value_or(false);
    c.ssl = get<bool>(node, "ssl").value_or(false);
    c.readonly = get<bool>(node, "readonly");
    c.usage = get<std::string>(node, "usage");
    c.secondary = get<bool>(node, "secondary").value_or(false);
    c.setToName = get<std::string>(node, "setToName");
    return c;
}

YAML::Node connConfig::toYaml() const
{
    YAML::Node n(YAML::NodeType::Map);
    n["ok"] = ok;
    if (error)
        n["error"] = *error;
    n["name"] = name;
    n["dbi"] = dbi;
    n["host"] = host;
    if (port)
        n["port"] = *port;
    else
        n["port"] = "";
    n["user"] = user;
    if (password)
        n["password"] = *password;
    else
        n["password"] = YAML::Node(YAML::NodeType::Null);
    n["noreload"] = noreload;
    n["ssl"] = ssl;
    if (readonly)
        n["readonly"] = *readonly;
    if (usage)
        n["usage"] = *usage;
    if (secondary)
        n["secondary"] = true;
    if (setToName)
        n["setToName"] = *setToName;
    return n;
}
