#pragma once
// Splits SQL text into statements at semicolons outside quotes and comments.
#include <string>
#include <vector>

namespace hdbcli {

// Statements are trimmed; empty ones are dropped.
std::vector<std::string> splitStatements(const std::string& text);

}  // namespace hdbcli
