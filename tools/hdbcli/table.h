#pragma once
// Formats result rows as a text table with aligned columns.
#include "hdb/types.h"

#include <string>
#include <vector>

namespace hdbcli {

// Numbers are right-aligned, everything else left-aligned; NULL shows as "?".
// Line breaks and tabs inside values are shown as \n and \t. Values longer than
// maxWidth characters are cut and end with "...".
std::string formatTable(const std::vector<hdb::ColumnInfo>& columns, const std::vector<hdb::Value>& flat,
                        size_t maxWidth = 60);

// Text of one value as the table shows it.
std::string cellText(const hdb::Value& v, const hdb::ColumnInfo& column);

}  // namespace hdbcli
