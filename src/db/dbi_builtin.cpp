// Registers the factories of the driver modules that are part of this build.
// A driver module is present when its header is; it then defines the factory
// function declared in dbi.h.
#include "db/dbi.h"

#include <map>

#if __has_include("db/dbi_hana.h")
#define TARNWICK_HAVE_HDB 1
#endif
#if __has_include("db/dbi_sqlite.h")
#define TARNWICK_HAVE_SLT 1
#endif
#if __has_include("db/dbi_s2j.h")
#define TARNWICK_HAVE_S2J 1
#endif

std::map<std::string, dbDriverFactory> builtinDriverFactories()
{
    std::map<std::string, dbDriverFactory> f;
#ifdef TARNWICK_HAVE_HDB
    f["HDB"] = [] { return makeHanaDriver(); };
#endif
#ifdef TARNWICK_HAVE_SLT
    f["SLT"] = [] { return makeSqliteDriver(); };
#endif
#ifdef TARNWICK_HAVE_S2J
    f["S2J"] = [] { return makeProxyDriver(); };
#endif
    return f;
}
