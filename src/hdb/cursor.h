#pragma once
// Statement execution on a connection: direct execution, prepare / execute
// with parameter rows, result sets, output parameters, rows affected.
//
// Result-set numbering: when a procedure call returned output parameters, they
// form result set 0 (one row, one column per declared parameter) and the
// procedure's own result sets follow from 1. descriptions() lists only the
// procedure's / query's result sets.
#include "hdb/connection.h"
#include "hdb/resultset.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hdb {

struct PreparedStatement {
    std::string id;                          // 8 bytes, server-chosen
    FunctionCode functionCode = FunctionCode::Nil;
    std::vector<ParameterInfo> parameters;   // all declared parameters, in order
    std::vector<ColumnInfo> resultColumns;   // empty when the statement returns no rows

    std::vector<ParameterInfo> inputs() const;
    std::vector<ParameterInfo> outputs() const;
};

class Cursor {
public:
    explicit Cursor(Connection& connection);
    ~Cursor();

    Connection& connection() { return conn_; }
    size_t fetchSize = 1024;  // rows per FETCHNEXT

    // Runs SQL text; with parameters it prepares, executes and drops the statement.
    void execute(const std::string& sql, const std::vector<Value>& params = {});
    void executeDirect(const std::string& sql);

    std::string prepare(const std::string& sql);
    const PreparedStatement& preparedStatement(const std::string& id) const;
    // Executes with the given parameter rows (one row per execution; several
    // rows are sent as a batch, split over messages when they do not fit).
    void executePrepared(const std::string& id, const std::vector<Row>& rows = {Row{}});
    void dropStatement(const std::string& id);

    FunctionCode functionCode() const { return fc_; }
    // Sum of the counts of the last DML execution; -1 when unknown.
    int64_t rowsAffected() const { return rowsAffected_; }
    const std::vector<int32_t>& rowsAffectedPerRow() const { return rowsAffectedList_; }

    bool hasOutputParameters() const { return outputRow_.has_value(); }
    const Row& outputParameters() const;
    const std::vector<ParameterInfo>& outputParameterInfo() const { return outputInfo_; }

    // Result sets of the last execution (output parameters first, see above).
    size_t resultSetCount() const { return results_.size(); }
    ResultSet& resultSet(size_t k);
    std::vector<std::vector<ColumnInfo>> descriptions() const;
    std::vector<std::string> resultSetIds() const;

    // Rows of the first result set (or result set k).
    std::vector<Row> fetchall(size_t k = 0);
    std::vector<Row> fetchmany(size_t n, size_t k = 0);
    std::optional<Row> fetchone(size_t k = 0);

    // Closes open result sets of the last execution.
    void closeResults();
    void close();

    const std::vector<ErrorEntry>& warnings() const { return warnings_; }

private:
    void reset();
    void dropPending();
    void handleReply(const Reply& r, const PreparedStatement* ps, bool accumulate);
    std::shared_ptr<Session> session();

    Connection& conn_;
    std::map<std::string, PreparedStatement> prepared_;
    FunctionCode fc_ = FunctionCode::Nil;
    int64_t rowsAffected_ = -1;
    std::vector<int32_t> rowsAffectedList_;
    std::optional<Row> outputRow_;
    std::vector<ParameterInfo> outputInfo_;
    std::vector<std::unique_ptr<ResultSet>> results_;
    std::vector<ErrorEntry> warnings_;
    std::vector<std::string> pendingDrop_;  // statements of execute() whose results were still open
    bool closed_ = false;
};

}  // namespace hdb
