#pragma once
// SQLite driver ("SLT", "SQLite DB"): charts, consoles and the CSV import on a local
// SQLite database file.
//
// SQLite returns mixed types per column and keeps time stamps as text; every result
// goes through the type alignment of common/csv.h, so a column comes back as one of
// "int", "decimal", "varchar", "timestamp" (or "" when its first value is null).
//
// Connections are opened in serialized mode and guarded by a mutex of their own, so
// a console's worker thread may use a connection that the UI thread opened; one
// statement runs on a connection at a time.
//
// Nothing is committed on its own: the first data-changing statement opens a
// transaction that lasts until the caller runs "commit" (or "rollback"); closing the
// connection without it discards the changes.
#include "common/csv.h"
#include "db/dbi.h"

class sqliteDriver : public dbDriver {
public:
    sqliteDriver();

    dbConnectionPtr create_connection(const connConfig& server, dbProperties* props = nullptr) override;
    dbConnectionPtr console_connection(const connConfig& server) override;
    void close_connection(const dbConnectionPtr& conn) override;

    dbResultSet execute_query(const dbConnectionPtr& conn, const std::string& sql,
                              const dbParams& params = {}) override;
    // Pages aligned one by one; when a column's types differ between pages, the
    // sink restarts and gets all rows aligned together.
    void execute_query_pages(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                             dbPageSink& sink, size_t pageRows = 4096) override;
    dbQueryResult execute_query_desc(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                     std::optional<int64_t> resultSize, bool noLogging = false) override;

    void cancel_statement(const dbConnectionPtr& conn, const connConfig& server,
                          std::optional<int64_t> connectionId) override;
    bool in_transaction(const dbConnectionPtr& conn) override;
    void commit(const dbConnectionPtr& conn) override;
    void rollback(const dbConnectionPtr& conn) override;

    void drop_statement(const dbConnectionPtr& conn, std::optional<dbStatementId> id) override {}
    std::optional<int64_t> get_connection_id(const dbConnectionPtr& conn) override { return std::nullopt; }

    bool hasAutoComplete() const override { return true; }
    // Tables and views whose lower-cased name is like term; the schema is ignored.
    std::pair<std::string, dbParams> getAutoComplete(const std::string& schema, const std::string& term) override;

    bool checkTable(const dbConnectionPtr& conn, const std::string& table) override;
    int64_t execute_batch(const dbConnectionPtr& conn, const std::string& sql,
                          const std::vector<dbParams>& rows) override;
    void destroy() override;

    bool ifNumericType(const dbColType& t) const override;
    bool ifRAWType(const dbColType& t) const override { return false; }
    bool ifTSType(const dbColType& t) const override;
    bool ifVarcharType(const dbColType& t) const override;
    bool ifDecimalType(const dbColType& t) const override;
    bool ifLOBType(const dbColType& t) const override { return false; }
    bool ifBLOBType(const dbColType& t) const override { return false; }

    // Reads the hosts and services of m_load_history_host / m_load_history_service
    // (with their first and last time) and the KPI columns of both tables. One row
    // with empty host and port when neither table has rows.
    bool hasInitHosts() const override { return true; }
    dbHostScan initHosts(const dbConnectionPtr& conn, int dpi, dbProperties& props) override;

private:
    void endTransaction(const dbConnectionPtr& conn, const char* sql);
};

// The "file:" URI that opens path (made absolute against the working directory)
// with characters that would change its meaning percent-encoded; "?mode=ro" when
// read-only.
std::string sqliteUri(const std::string& path, bool readonly);

// Values of a CSV parse as statement parameters (date-times become timestamps).
dbValue toDbValue(const csvValue& v);
dbParams toDbParams(const csvRow& row);
