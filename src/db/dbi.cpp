/*
 * Turns database values into text, answers questions about the built-in drivers and holds the
 * process's single driver instance. The lookups read the list from builtinDrivers, while the
 * registry copies its factories into a map that registerDriver and unregisterDriver can change.
 * Constructing dbi picks, keeps or replaces the instance, and one mutex guards both the map and
 * the instance. The dbDriver methods at the end are fallbacks built on execute_query_desc for
 * drivers that do not override them.
 */
#include "db/dbi.h"

#include "common/log.h"
#include "common/settings.h"
#include "db/rowStore.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>


// ---------------------------------------------------------------------------
// Values

std::string dbTimestamp::toString(int fractionDigits) const
{
    char buf[64];
    std::string out;
    if (kind != Time) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
        out = buf;
    }
    if (kind == Date)
        return out;
    if (!out.empty())
        out += ' ';
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    out += buf;
    if (fractionDigits > 0) {
        // Padding to nine digits keeps leading zeros: 5000000 ns with three digits gives ".005".
        // Extra digits are cut off, not rounded, and more than nine are not produced.
        std::snprintf(buf, sizeof buf, "%09d", nanosecond);
        out += '.';
        out += std::string(buf).substr(0, std::min(fractionDigits, 9));
    }
    return out;
}

std::string valueToString(const dbValue& v)
{
    // std::visit needs an overload for each alternative, so a type added to dbValue does not
    // compile until it gets one here.
    struct Visitor {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const
        {
            char buf[64];
            // 17 significant digits let each finite double be read back exactly, at the price of
            // forms such as 0.10000000000000001 for 0.1.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const dbBytes& b) const
        {
            static const char* hex = "0123456789ABCDEF";
            std::string out;
            out.reserve(b.data.size() * 2);
            for (uint8_t c : b.data) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            return out;
        }
        std::string operator()(const dbTimestamp& t) const { return t.toString(t.nanosecond ? 6 : 0); }
        std::string operator()(const dbDecimal& d) const { return d.text; }
        // The content is not read, since that would move the handle's position for its real
        // reader.
        std::string operator()(const std::shared_ptr<dbLob>&) const { return "<LOB>"; }
    };
    return std::visit(Visitor{}, v);
}

std::string paramsText(const dbParams& params)
{
    std::string s = "[";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i)
            s += ", ";
        // Quotes inside a text are not doubled, so the result is meant for logs and not for use as
        // SQL.
        if (const auto* t = std::get_if<std::string>(&params[i]))
            s += "'" + *t + "'";
        else
            s += valueToString(params[i]);
    }
    return s + "]";
}

std::string colTypeToString(const dbColType& t)
{
    if (auto i = std::get_if<int>(&t))
        return std::to_string(*i);
    return std::get<std::string>(t);
}

// ---------------------------------------------------------------------------
// Driver codes

std::vector<std::pair<std::string, std::string>> dbidict()
{
    // The setting is read on each call, so a driver appears or disappears here as soon as its
    // setting changes.
    std::vector<std::pair<std::string, std::string>> d;
    for (const dbDriverInfo& i : builtinDrivers())
        if (i.offeredBy.empty() || cfgTrue(i.offeredBy, false))
            d.emplace_back(i.displayName, i.code);
    return d;
}

std::vector<std::pair<std::string, std::string>> dbidictRev()
{
    // Not filtered by settings, so a driver that is currently not offered still has a display
    // name.
    std::vector<std::pair<std::string, std::string>> d;
    for (const dbDriverInfo& i : builtinDrivers())
        d.emplace_back(i.code, i.displayName);
    return d;
}

const dbCapabilities& driverCapabilities(const std::string& code)
{
    // The loop variable has to stay a reference: the function returns a reference into the list,
    // and a copy would be gone by then. The static record serves unknown codes for the same
    // reason.
    for (const dbDriverInfo& i : builtinDrivers())
        if (i.code == code)
            return i.capabilities;
    static const dbCapabilities none;
    return none;
}

bool optionalDriverOffered()
{
    for (const dbDriverInfo& i : builtinDrivers())
        if (!i.offeredBy.empty() && cfgTrue(i.offeredBy, false))
            return true;
    return false;
}

const dbCapabilities& dbDriver::capabilities() const
{
    // Looked up by name, so a driver registered under a code outside the built-in list reports no
    // capabilities.
    return driverCapabilities(name);
}

std::string dbiCode(const std::string& displayName)
{
    // Searches only the drivers offered now: the name of one switched off by its setting gives "".
    for (const auto& [disp, code] : dbidict())
        if (disp == displayName)
            return code;
    return {};
}

std::string dbiDisplayName(const std::string& code)
{
    for (const auto& [c, disp] : dbidictRev())
        if (c == code)
            return disp;
    return {};
}

// ---------------------------------------------------------------------------
// Registry

namespace {
std::map<std::string, dbDriverFactory> builtinFactories()
{
    std::map<std::string, dbDriverFactory> f;
    for (const dbDriverInfo& i : builtinDrivers())
        f[i.code] = i.make;
    return f;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, dbDriverFactory> factories = builtinFactories();
    dbDriverPtr instance;
};

Registry& registry()
{
    // Created on first use, so registration works even during static initialisation, and C++ makes
    // that first use thread-safe.
    static Registry r;
    return r;
}
} // namespace

void registerDriver(const std::string& code, dbDriverFactory factory)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factories[code] = std::move(factory);
}

void unregisterDriver(const std::string& code)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factories.erase(code);
}

bool driverRegistered(const std::string& code)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.factories.find(code);
    // An empty factory counts as not registered, the same test that the dbi constructor applies.
    return it != r.factories.end() && it->second;
}

dbi::dbi(const std::string& code)
{
    Registry& r = registry();
    // Held to the end, across the factory call and destroy(). Neither may call the registry
    // functions, because std::mutex is not recursive and the thread would block itself.
    std::lock_guard<std::mutex> lock(r.mutex);
    log("[DBI] init: " + code);

    auto make = [&]() -> dbDriverPtr {
        auto it = r.factories.find(code);
        if (it == r.factories.end() || !it->second) {
            std::string disp = dbiDisplayName(code);
            throw std::runtime_error("Unknown DB driver name: " + (disp.empty() ? std::string("unknown") : disp) +
                                     " - " + code);
        }
        dbDriverPtr d(it->second());
        // An instance is reused only when its name equals the requested code, so a factory that
        // sets a different name causes a new instance on each request.
        if (d && d->name.empty())
            d->name = code;
        return d;
    };

    if (!r.instance) {
        log("[DBI] seems initial DBI instance request");
        r.instance = make();
    } else if (r.instance->name != code) {
        // Check the code before the old instance goes, so that a typo does not leave
        // the process without its driver.
        auto it = r.factories.find(code);
        // For an unknown code make throws here, while r.instance is still in place.
        if (it == r.factories.end() || !it->second)
            make(); // throws the unknown-driver error
        log("[DBI] stopping the old DBI instance");
        dbDriverPtr old = std::move(r.instance);
        r.instance.reset();
        // The old driver is shut down before the new one is made, so the two are not active
        // together. Callers that still hold a pointer keep the object alive, but in its destroyed
        // state. If the factory then throws, the registry stays empty and the next request starts
        // afresh.
        old->destroy();
        old.reset();
        r.instance = make();
    } else {
        log("[DBI] reusing existing instance");
    }
    dbinterface = r.instance;
}

dbDriverPtr currentDriver()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.instance;
}

void resetDriverRegistry()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // destroy() is not called; the driver object lives on as long as someone else holds it.
    r.instance.reset();
}

// Drivers without a batch call of their own: one execution per row.
dbQueryResult dbDriver::execute_query_stored(const dbConnectionPtr& conn, const std::string& sql,
                                             std::optional<int64_t> resultSize, std::vector<rowStore>& stores)
{
    // This fallback fetches everything first and then moves it over set by set, so stores holds
    // just this call's sets. If the query throws, stores keeps its previous content; without
    // result sets it ends up empty.
    dbQueryResult r = execute_query_desc(conn, sql, {}, resultSize);
    stores.clear();
    if (r.results)
        for (dbResultSet& set : *r.results)
            stores.emplace_back(std::move(set));
    return r;
}

int64_t dbDriver::execute_batch(const dbConnectionPtr& conn, const std::string& sql, const std::vector<dbParams>& rows)
{
    int64_t done = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        try {
            dbQueryResult r = execute_query_desc(conn, sql, rows[i], 0, true);
            // A row without a positive count adds 1, so row counts of 3 and -1 make 4.
            done += r.cursor && r.cursor->rowcount() > 0 ? r.cursor->rowcount() : 1;
        } catch (const dbException& e) {
            // The index is 0-based: a failure in the third row reports 2. The rows before it have
            // already run and stay in the transaction for the caller to commit or drop.
            throw dbBatchError(e.what(), int64_t(i));
        }
    }
    return done;
}
