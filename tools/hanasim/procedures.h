#pragma once
// Built-in procedures of hanasim:
//   hanasim_proc_with_output(IN n INTEGER, OUT message NVARCHAR(256), OUT total BIGINT)
//       returns the two outputs and a result set of n rows (ID, NAME, AMOUNT, NOTE);
//   hanasim_two_results(IN n INTEGER)
//       two result sets: n rows (ID, SQUARE), then one row (ROW_COUNT, LABEL);
//   hanasim_drop_connection([IN connection_id INTEGER])
//       closes the given connection's socket, or the caller's own without a reply;
//   hanasim_sleep(IN seconds DOUBLE)
//       waits (at most 600 seconds).
#include "sqlsession.h"

#include <memory>

namespace hanasim {

struct CreatedProcedure;

struct ProcedureDef {
    const char* name;
    std::vector<hdb::ParameterInfo> params;
    size_t minArgs;
    // a procedure made with CREATE PROCEDURE (sqlscript.cpp); name points into it
    std::shared_ptr<const CreatedProcedure> created;
    // per parameter: a table-typed one (OUT: a result set of the CALL, no parameter of it)
    std::vector<bool> tableParams;
};

const ProcedureDef* findProcedure(const std::string& lowerName);

// Fills the parameter metadata of a CALL; throws SqlError.
void prepareCall(SqlSession& s, Prepared& p);
// Runs it with the values of the '?' input parameters.
ExecResult runCall(SqlSession& s, Prepared& p, const std::vector<hdb::Value>& row, bool commit);

}  // namespace hanasim
