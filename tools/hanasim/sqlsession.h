#pragma once
// One session's SQL side: its own SQLite connection, HANA statements prepared
// and executed on it, result cursors that encode rows straight into protocol
// buffers, LOB values kept for READLOB, built-in procedures, explain plan,
// transactions. Protocol framing lives in session.*.
#include "catalog.h"
#include "interrupt.h"
#include "sqlfunctions.h"
#include "sqltranslate.h"

#include "hdb/codec.h"
#include "hdb/types.h"

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hanasim {

// An SQL error as HANA reports it.
struct SqlError : std::runtime_error {
    SqlError(int code, std::string text, int position = 0, std::string sqlState = "HY000")
        : std::runtime_error(text), code(code), position(position), sqlState(std::move(sqlState)) {}
    int code;
    int position;
    std::string sqlState;
    // A failed batch: the counts of the rows done, then -3 for the failing row.
    std::vector<int32_t> rowsAffected;
};

// Runs SQL on a connection; a failure is SqlError 2 (general error).
void execOrSqlError(sqlite3* db, const std::string& sql);

// The wire type, length and fraction of a declared column type.
struct TypeSpec {
    hdb::TypeCode type = hdb::TypeCode::NVarChar;
    int16_t length = 5000;
    int16_t fraction = 0;
};
TypeSpec typeFromDeclaration(const std::string& decl, int dfv);

// LOB values handed out by locator, kept until the session ends (oldest
// dropped when the total grows large).
class LobStore {
public:
    struct Lob {
        hdb::TypeCode type;
        std::string data;     // CESU-8 for character LOBs
        int64_t charLength;   // UTF-16 units for character LOBs, bytes otherwise
    };
    // Writes the row's LOB descriptor with the first chunk (whole value when small).
    void writeDescriptor(hdb::Writer& w, hdb::TypeCode type, const char* data, size_t size, bool isNull);
    const Lob* find(const std::string& locator) const;

private:
    std::map<std::string, Lob> lobs_;
    std::deque<std::string> order_;
    size_t total_ = 0;
    uint64_t next_ = 1;
};

// A result set being delivered to the client.
class Cursor {
public:
    virtual ~Cursor() = default;
    std::vector<hdb::ColumnInfo> columns;
    // Encodes up to maxRows rows (at least one when any is left) while the buffer
    // stays below byteBudget; returns the number of rows written.
    virtual int fetch(hdb::Writer& w, int maxRows, size_t byteBudget, LobStore& lobs) = 0;
    virtual bool done() const = 0;
};

// Rows computed by the server itself (procedure results).
class RowsCursor : public Cursor {
public:
    std::vector<std::vector<hdb::Value>> rows;
    int fetch(hdb::Writer& w, int maxRows, size_t byteBudget, LobStore& lobs) override;
    bool done() const override { return pos_ >= rows.size(); }

private:
    size_t pos_ = 0;
};

// The value of column i of the current row, in its SQLite storage class.
hdb::Value columnValue(sqlite3_stmt* st, int i);

struct ProcedureDef;

struct Prepared {
    std::string sql;  // UTF-8, as sent
    std::string expandedSql;  // with created functions expanded, when it calls any
    Translation tr;
    hdb::FunctionCode fc = hdb::FunctionCode::Nil;
    std::vector<hdb::ColumnInfo> columns;
    std::vector<hdb::ParameterInfo> params;
    const ProcedureDef* proc = nullptr;
    std::vector<int> procArgParam;  // per procedure argument: index into params, or -1 (literal)
    std::shared_ptr<const ProcedureDef> ownedProc;  // proc, when it is a created procedure
    // CREATE [OR REPLACE] PROCEDURE / DROP PROCEDURE
    enum class ProcedureCommand { None, Create, Drop } procedureCommand = ProcedureCommand::None;
    std::string procedureName;  // lower case
    bool orReplace = false;
    // CREATE USER name PASSWORD pw / DROP USER name
    enum class UserCommand { None, Create, Drop } userCommand = UserCommand::None;
    std::string userName, userPassword;
    // statements of hanaddl.cpp: schemas, sequences, SET TRANSACTION
    enum class Command {
        None, CreateSchema, DropSchema, SetSchema, NoOp, CreateSequence, DropSequence, AlterSequence
    } command = Command::None;
    std::string objectName;  // upper case, a sequence's as "SCHEMA.NAME"
    bool cascade = false;
    Catalog::Sequence sequence;
    // SQLite statements run after tr.sql with the same parameters (a HANA statement
    // done in several steps); their changes add to its row count
    std::vector<std::string> more;
};

struct ExecResult {
    hdb::FunctionCode fc = hdb::FunctionCode::Nil;
    std::vector<int32_t> rowsAffected;
    std::unique_ptr<Cursor> cursor;                // query
    std::vector<hdb::ParameterInfo> outputParams;  // procedure call
    std::vector<hdb::Value> outputs;
    std::vector<std::unique_ptr<Cursor>> procCursors;
    bool dropOwnConnection = false;
};

class SqlSession {
public:
    SqlSession(Catalog& catalog, SessionIdentity identity, int dfv);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    int dfv() const { return dfv_; }
    const SessionIdentity& identity() const { return *identity_; }
    LobStore& lobs() { return lobs_; }
    // The running request, cancellable from other threads.
    Interrupt& interrupt() { return interrupt_; }

    // Throws SqlError.
    std::shared_ptr<Prepared> prepare(const std::string& sql);
    // `rows` holds the input parameter rows (one empty row when there are none).
    ExecResult execute(Prepared& p, const std::vector<std::vector<hdb::Value>>& rows, bool commit);
    // prepare + execute without parameters.
    ExecResult executeDirect(const std::string& sql, bool commit);

    void commit();
    void rollback();

    Catalog& catalog() { return catalog_; }
    // The value of "select <expression>" (procedure arguments given as literals); throws SqlError.
    hdb::Value evaluate(const std::string& expression);
    sqlite3* db() { return db_; }
    SessionIdentity& identityRef() { return *identity_; }
    // The schema kept in the main database file: the login user's.
    std::string mainSchema() const { return upper(identity_->user); }
    // The rows of a prepared query as values (SQLite's storage classes), with the
    // one row of input parameters; throws SqlError.
    std::vector<std::vector<hdb::Value>> queryValues(Prepared& p, const std::vector<hdb::Value>& row);

private:
    void exec(const std::string& sql);
    sqlite3_stmt* compile(const Prepared& p, const std::string& sql);
    void bind(sqlite3_stmt* st, const Prepared& p, const std::vector<hdb::Value>& row, size_t first = 0);
    void describe(Prepared& p, sqlite3_stmt* st, bool peek);
    void inferParameters(Prepared& p, sqlite3_stmt* st);
    // Lower-case column name -> declared type over the tables the tokens name.
    std::map<std::string, std::string> tableColumnTypes(
        const std::vector<Token>& toks,
        std::map<std::string, std::vector<std::pair<std::string, std::string>>>* tables = nullptr);
    void refreshConnections();
    void beginIfNeeded(bool commit, bool writes);
    void endIfNeeded(bool commit);
    SqlError error(const Prepared& p, int rc) const;
    ExecResult explain(Prepared& p, bool commit);
    ExecResult sessionControl(const Prepared& p);
    // CREATE USER / DROP USER: true (p filled) when the statement is one
    bool prepareUserCommand(Prepared& p);
    // attaches the schemas made since the last statement, detaches the dropped ones,
    // and renews the catalogue views over them (schemas.cpp)
    void syncSchemas();
    void refreshCatalog();
    long schemaVersion_ = -1;

    Catalog& catalog_;
    std::unique_ptr<SessionIdentity> identity_;
    int dfv_;
    sqlite3* db_ = nullptr;
    LobStore lobs_;
    Interrupt interrupt_;
};

}  // namespace hanasim
