#pragma once
// HANA driver ("HDB", "HANA DB") over our protocol client (src/hdb).
//
// Two connection flavours: create_connection for the chart and the CSV import
// (reads the database properties), console_connection for SQL consoles (long
// dates, optional large-statement limits). Both set the session variables
// APPLICATION and APPLICATIONUSER right after login.
//
// Errors: a failure whose text starts with "Lost connection to HANA server"
// (preparing, executing or fetching) is classified as CONN; everything else is a
// dbException without type carrying the client's text.
//
// The instance keeps no per-statement state: every execute_query_desc gets its
// own cursor (hanaCursor), so consoles' worker threads and the GUI thread can use
// the one driver at the same time (each on its own connection).
#include "db/dbi.h"

#include <atomic>
#include <memory>
#include <string>

namespace hdb {
class Connection;
}

// A HANA connection handle: the client connection plus the driver's flag.
class hanaConnection : public dbConnection {
public:
    hanaConnection();
    ~hanaConnection() override;
    std::unique_ptr<hdb::Connection> conn;
    // A data-changing statement ran since the last commit or rollback while
    // autocommit was off.
    std::atomic<bool> changes{false};
};

class hanaRowsSink;

class hdbi : public dbDriver {
public:
    hdbi();

    // Shown as "Tarnwick <version>" in the APPLICATION session variable; the
    // program sets it at start.
    static void setProgramVersion(const std::string& version);
    static std::string programVersion();

    dbConnectionPtr create_connection(const connConfig& server, dbProperties* props = nullptr) override;
    dbConnectionPtr console_connection(const connConfig& server) override;
    void close_connection(const dbConnectionPtr& conn) override;
    void set_timeout(const dbConnectionPtr& conn, int timeoutMs) override;

    dbResultSet execute_query(const dbConnectionPtr& conn, const std::string& sql,
                              const dbParams& params = {}) override;
    dbResultSet execute_query_limited(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                      size_t maxRows) override;
    dbQueryResult execute_query_desc(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                     std::optional<int64_t> resultSize, bool noLogging = false) override;
    dbQueryResult execute_query_stored(const dbConnectionPtr& conn, const std::string& sql,
                                       std::optional<int64_t> resultSize, std::vector<rowStore>& stores) override;

    void cancel_statement(const dbConnectionPtr& conn, const connConfig& server,
                          std::optional<int64_t> connectionId) override;
    bool in_transaction(const dbConnectionPtr& conn) override;
    void commit(const dbConnectionPtr& conn) override;
    void rollback(const dbConnectionPtr& conn) override;

    void drop_statement(const dbConnectionPtr& conn, std::optional<dbStatementId> id) override;
    void close_result(const dbConnectionPtr& conn, dbResultSetId id) override;
    std::optional<int64_t> get_connection_id(const dbConnectionPtr& conn) override;

    bool hasAutoComplete() const override { return true; }
    std::pair<std::string, dbParams> getAutoComplete(const std::string& schema, const std::string& term) override;

    bool checkTable(const dbConnectionPtr& conn, const std::string& table) override;
    int64_t execute_batch(const dbConnectionPtr& conn, const std::string& sql,
                          const std::vector<dbParams>& rows) override;
    void destroy() override;

    bool ifNumericType(const dbColType& t) const override;
    bool ifRAWType(const dbColType& t) const override;
    bool ifTSType(const dbColType& t) const override;
    bool ifVarcharType(const dbColType& t) const override;
    bool ifDecimalType(const dbColType& t) const override;
    bool ifLOBType(const dbColType& t) const override;
    bool ifBLOBType(const dbColType& t) const override;

private:
    // execute_query_desc, the rows of each result set handed to sink.
    dbQueryResult runQuery(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                           std::optional<int64_t> resultSize, bool noLogging, hanaRowsSink& sink);
    dbResultSet query(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                      std::optional<size_t> maxRows);
    // Commits or rolls back (end) and forgets the changes.
    void endTransaction(const dbConnectionPtr& conn, void (hdb::Connection::*end)());
    // Sets APPLICATION and APPLICATIONUSER on a fresh connection.
    void setSessionVariables(const dbConnectionPtr& conn);
};

// The operating-system login name sent as APPLICATIONUSER (with mapuser applied
// under dev), "unknown" when the system gives none.
std::string hanaOsUser();
// The two session statements for a program version and login name; single quotes
// in either are doubled so that the text stays one literal.
std::vector<std::string> hanaSessionStatements(const std::string& version, const std::string& osUser);
