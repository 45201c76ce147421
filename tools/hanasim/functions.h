#pragma once
// User-defined scalar and table functions (CREATE / DROP FUNCTION) expanded into the
// statements that call them, and table types (CREATE / DROP TYPE ... AS TABLE).
#include "sqlsession.h"
#include <string>
#include <vector>

namespace hanasim {

struct UserFunction {
    std::string name;                 // lower case
    std::vector<std::string> params;  // lower case
    std::string result;               // the scalar result's name (lower case), may be empty
    std::string resultType;           // the scalar result's type as declared
    bool table = false;               // RETURNS TABLE (...)
    std::string body;                 // the expression or the query
};
// Throws SqlError (7 for a body beyond one assignment / RETURN SELECT).
UserFunction parseFunction(const std::string& sql);

// CREATE / DROP FUNCTION and CREATE / DROP TYPE as SQLite statements; empty when the text is none.
std::vector<std::string> rewriteFunctionDdl(SqlSession& s, const std::string& sql, StatementKind& kind);

// The statement with every call of a created function replaced by its body.
std::string expandFunctions(SqlSession& s, const std::string& sql);

// The table holding the columns of a table type.
std::string tableTypeTable(const std::string& lowerName);

}  // namespace hanasim
