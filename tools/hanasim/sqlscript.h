#pragma once
// Procedures created with CREATE [OR REPLACE] PROCEDURE ... LANGUAGE SQLSCRIPT AS
// BEGIN ... END: scalar IN / OUT parameters; a body of SELECTs (each a result set
// of the CALL), assignments `out = <expression>`, SELECT ... INTO and DML. They are
// kept in hanasim's own table _hanasim_procedures of the database file. Anything
// beyond that subset is refused with "feature not supported" (7).
#include "sqlsession.h"

#include <memory>
#include <string>

namespace hanasim {

struct ProcedureDef;

// CREATE [OR REPLACE] PROCEDURE / DROP PROCEDURE: true (p filled) when the statement is one.
// Throws SqlError for a definition outside the subset.
bool prepareProcedureDdl(SqlSession& s, Prepared& p);
ExecResult runProcedureDdl(SqlSession& s, Prepared& p);

// The created procedure of that (lower-case) name, null when there is none.
std::shared_ptr<const ProcedureDef> loadProcedure(SqlSession& s, const std::string& lowerName);

// Runs a created procedure with its arguments in parameter order (OUT ones empty).
ExecResult runCreatedProcedure(SqlSession& s, Prepared& p, const std::vector<hdb::Value>& args, bool commit);

}  // namespace hanasim
