#pragma once
// Database properties read right after a chart connection opens, the console's
// autocomplete statement, and the mapping settings that mask real host, port,
// database, system and user names in what the program shows.
#include "db/dbi.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

// A mapping setting (maphost, mapport, mapdb, mapsid, mapuser): [real, shown], or
// nullopt when unset or not a pair of texts.
std::optional<std::pair<std::string, std::string>> mapSetting(const std::string& name);
// Every occurrence of the real text replaced by the shown text (toShown) or the
// other way round; the text unchanged when the setting is unset.
std::string applyMap(const std::string& name, const std::string& text, bool toShown = true);
// Every occurrence of from replaced by to (from must not be empty).
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

using dbQueryFunction =
    std::function<dbResultSet(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params)>;
using dbLogFunction = std::function<void(const std::string& message, int level)>;

// Fills props with timeZoneDelta, sid, version, usage and tenant through query
// (the driver's execute_query). Nothing when props is null. Errors of the
// fallback statement propagate as dbException.
void getDBProperties(const dbConnectionPtr& conn, const dbQueryFunction& query, const dbLogFunction& log,
                     dbProperties* props);

// The client's current UTC offset in seconds (local time minus UTC).
int64_t clientUtcOffset();
// "2.00.048.00.1591276203" -> "2.00.048"; a text without that leading pattern stays whole.
std::string cutVersion(const std::string& build);

// Autocomplete statement and parameters for a schema ("PUBLIC": schemas and
// objects of the current schema) and a lower-cased search term ending in "%".
std::pair<std::string, dbParams> getAutoComplete(const std::string& schema, const std::string& term);
