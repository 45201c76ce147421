// The built-in drivers: one entry per driver module with its code, its display
// name, what it can do and its factory (declared in dbi.h, defined by the module).
// A new driver adds its entry here.
#include "db/dbi.h"

namespace {

dbCapabilities hana()
{
    dbCapabilities c;
    c.credentials = c.tls = true;
    c.keepalive = c.largeSQL = c.stop = true;
    c.statisticsServer = true;
    c.plan = dbPlanStyle::planTable;
    return c;
}

dbCapabilities sqlite()
{
    dbCapabilities c;
    c.usesFile = true;
    c.readOnly = true;
    c.stop = true;
    c.plan = dbPlanStyle::queryPlan;
    return c;
}

// The ABAP proxy: host:port without credentials, no plan, no stop.
dbCapabilities proxy()
{
    return {};
}

} // namespace

const std::vector<dbDriverInfo>& builtinDrivers()
{
    static const std::vector<dbDriverInfo> drivers{
        {"HDB", "HANA DB", "", hana(), makeHanaDriver},
        {"S2J", "ABAP Proxy", "S2J", proxy(), makeProxyDriver},
        {"SLT", "SQLite DB", "", sqlite(), makeSqliteDriver},
    };
    return drivers;
}
