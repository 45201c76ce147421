// The built-in drivers: one line per driver module, its code and its factory
// (declared in dbi.h, defined by the module). A new driver adds its line here.
#include "db/dbi.h"

#include <map>

std::map<std::string, dbDriverFactory> builtinDriverFactories()
{
    return {
        {"HDB", makeHanaDriver},
        {"SLT", makeSqliteDriver},
        {"S2J", makeProxyDriver},
    };
}
