#pragma once
// HANA's checks that SQLite leaves out, as SQL functions on every session's
// connection: column values against their declared types (the CHECK that
// translate() adds to each column), division by zero, CAST and the TO_* conversions
// with their errors. The texts start with HANA's own, which SqlSession maps to codes.
#include <string>

struct sqlite3;

namespace hanasim {

// hanasim_fits(value, kind, length), hanasim_divisor(value),
// hanasim_cast(value, type, precision, scale), to_decimal, to_integer ...
bool registerCheckFunctions(sqlite3* db, std::string& err);

// The check kind of a declared type word ("int", "num", "chars", "bytes", "date",
// "time", "timestamp"), empty when values of the type are not checked.
std::string checkKindOf(const std::string& typeWordLower);

// The HANA error code of a message from these functions; 0 when it is none of them.
int checkErrorCode(const std::string& message);

}  // namespace hanasim
