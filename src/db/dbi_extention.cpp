/*
 * Masks real names in shown text by configured pairs, works out the client's UTC offset, shortens
 * build strings, and fills a dbProperties record through a query callback. The property reader is
 * the hub: it runs its statements through the callback, converts each cell to text and passes the
 * system and tenant names through the mapping. It needs no particular driver, because connection,
 * query and logging all come from the caller. No mutable state is shared between calls.
 */
#include "db/dbi_extention.h"

#include "common/settings.h"

#include <ctime>
#include <regex>

std::optional<std::pair<std::string, std::string>> mapSetting(const std::string& name)
{
    YAML::Node n = cfgNode(name);
    // A nested list or map as an element makes as() throw, which ends up as "unset" just like a
    // wrong length.
    if (!n.IsDefined() || !n.IsSequence() || n.size() != 2)
        return std::nullopt;
    try {
        auto real = n[0].as<std::string>();
        auto shown = n[1].as<std::string>();
        // A pair with one empty side is still accepted. The direction that would search for the
        // empty side then changes nothing, because replaceAll returns early.
        if (real.empty() && shown.empty())
            return std::nullopt;
        return std::make_pair(real, shown);
    } catch (const YAML::Exception&) {
        return std::nullopt;
    }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // find("") matches at every position, so the loop below would never end.
    if (from.empty())
        return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Skipping the inserted text keeps a replacement that contains the search text from
        // matching again: with "a" to "aa", the text "a" becomes "aa", pos is 2 and the loop
        // stops.
        pos += to.size();
    }
    return text;
}

std::string applyMap(const std::string& name, const std::string& text, bool toShown)
{
    auto m = mapSetting(name);
    if (!m)
        return text;
    return toShown ? replaceAll(text, m->first, m->second) : replaceAll(text, m->second, m->first);
}

int64_t clientUtcOffset()
{
    // One instant feeds both conversions; two clock reads could differ by a second. At 10:00 UTC a
    // client two hours ahead has local 12:00, giving 7200.
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    // Both broken-down times read as UTC: their difference is the offset.
    return int64_t(timegm(&local)) - int64_t(timegm(&utc));
}

std::string cutVersion(const std::string& build)
{
    // Exactly one digit may precede the first dot, so "10.1.2" does not match and is returned
    // whole.
    static const std::regex re(R"(^\s*(\d\.\d+\.\d+))");
    std::smatch m;
    if (std::regex_search(build, m, re))
        return m[1].str();
    return build;
}

namespace {

std::string text(const dbValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return valueToString(v);
}

// The three placeholders are filled in order by params in getDBProperties; the union variant adds
// none, so both statements take the same list.
const char* hostInfoSql = "select distinct key, value from m_host_information where key in (?, ?, ?)";

} // namespace

void getDBProperties(const dbConnectionPtr& conn, const dbQueryFunction& query, const dbLogFunction& log,
                     dbProperties* props)
{
    if (!props)
        return;
    const dbParams params{std::string("timezone_offset"), std::string("sid"), std::string("build_version")};

    dbResultSet rows;
    bool done = false;
    if (!cfgTrue("no_tenants", false)) {
        const std::string sql =
            std::string("select 'usage' key, usage value from m_database union\n            ") + hostInfoSql;
        try {
            rows = query(conn, sql, params);
            done = true;
        } catch (const dbException& e) {
            log(std::string("[E] excecption during connection: ") + e.text(), 2);
        }
    }
    // Reached when no_tenants is set or the union failed. No usage row comes back here, so
    // props->usage keeps its earlier value.
    if (!done)
        rows = query(conn, hostInfoSql, params);

    std::optional<int64_t> delta;
    std::optional<std::string> sid;
    for (const dbRow& row : rows) {
        if (row.size() < 2)
            continue;
        const std::string key = text(row[0]);
        const std::string value = text(row[1]);
        if (key == "timezone_offset") {
            try {
                // Server offset minus client offset: 7200 against 3600 gives 3600. If parsing
                // throws, delta stays unset and becomes 0 below.
                delta = std::stoll(value) - clientUtcOffset();
            } catch (const std::exception&) {
                log("[w] timezone_offset is not a number: " + value, 2);
            }
        } else if (key == "sid") {
            sid = applyMap("mapsid", value);
        } else if (key == "build_version") {
            props->version = cutVersion(value);
        } else if (key == "usage") {
            props->usage = value;
            log("wow, usage: " + value, 2);
        }
    }
    // Both fields are always set here, which the dev log line relies on when it dereferences them.
    props->timeZoneDelta = delta.value_or(0);
    props->sid = sid.value_or("???");

    if (!cfgTrue("skipTenant", false)) {
        try {
            dbResultSet t = query(conn, "select database_name from m_database", {});
            if (t.size() == 1 && !t[0].empty()) {
                // The tenant is a nested optional. The outer level stays untouched under
                // skipTenant, while an inner empty value means that the request failed.
                props->tenant = std::optional<std::string>(applyMap("mapdb", text(t[0][0])));
            } else {
                props->tenant = std::optional<std::string>("???");
                log("[w] tenant cannot be identitied", 2);
                std::string list = "[";
                for (size_t i = 0; i < t.size(); ++i) {
                    list += i ? ", [" : "[";
                    for (size_t j = 0; j < t[i].size(); ++j)
                        list += (j ? ", " : "") + text(t[i][j]);
                    list += "]";
                }
                log("[w] response rows array: " + list + "]", 2);
            }
        } catch (const dbException& e) {
            log(std::string("[w] tenant request error: ") + e.text(), 2);
            // The inner type is spelled out on purpose: assigning a bare nullopt would clear the
            // outer level and look like "not requested".
            props->tenant = std::optional<std::string>(std::nullopt);
        }
    }

    if (cfgTrue("dev", false)) {
        std::string s = "db properties: dbi=" + props->dbi.value_or("") +
                        ", timeZoneDelta=" + std::to_string(*props->timeZoneDelta) + ", sid=" + *props->sid +
                        ", version=" + props->version.value_or("") + ", usage=" + props->usage.value_or("None") +
                        ", tenant=" + (props->tenant ? props->tenant->value_or("None") : std::string("-"));
        log(s, 5);
    }
}

std::pair<std::string, dbParams> getAutoComplete(const std::string& schema, const std::string& term)
{
    // The term is bound twice, around the schema, to follow the order of the placeholders.
    if (schema == "PUBLIC")
        return {"select distinct schema_name object, 'SCHEMA' type from schemas where lower(schema_name) like ? "
                "union select distinct object_name object, object_type type from objects where (schema_name = ? "
                "or schema_name = current_schema) and lower(object_name) like ? order by 1",
                {term, schema, term}};
    return {"select distinct object_name object, object_type type from objects where schema_name = ? and "
            "lower(object_name) like ? order by 1",
            {schema, term}};
}
