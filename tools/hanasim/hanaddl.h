#pragma once
// HANA statements that SQLite has no form of, or another one:
//   CREATE / DROP SCHEMA, SET SCHEMA, SET TRANSACTION ..., CREATE / DROP / ALTER SEQUENCE
//   (commands of their own), and TRUNCATE TABLE, RENAME TABLE / COLUMN, ALTER TABLE
//   ADD / DROP / ALTER (...), UPSERT and REPLACE, MERGE INTO (written as SQLite statements).
#include "sqlsession.h"

#include <string>
#include <vector>

namespace hanasim {

// True when the statement is one of the commands (p filled); throws SqlError.
bool prepareHanaCommand(SqlSession& s, Prepared& p);
ExecResult runHanaCommand(SqlSession& s, Prepared& p);

// The statements (HANA text that translate() takes) doing what `sql` does, with
// `kind` the class of the whole; empty when `sql` needs no rewriting. Throws SqlError.
std::vector<std::string> rewriteHanaStatement(SqlSession& s, const std::string& sql, StatementKind& kind);

}  // namespace hanasim
