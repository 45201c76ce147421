#pragma once
// ABAP proxy driver ("S2J", "ABAP Proxy"): SQL run by a proxy program in front of
// an ABAP system, over one plain TCP connection with a text protocol.
//
// Protocol: the request is the statement with its parameters written into it as
// single-quoted literals, followed by "\n\n". The reply ends with "\n\n" and is
// either "[ERROR]: " and a message, or CSV: a header line with the column names,
// then one line per row. Columns are typed "int" (digits only, fitting 64 bits),
// "timestamp" (ISO dates and date-times) or "varchar".
//
// The proxy serves one connection and one statement at a time. The socket is
// process-wide: the chart opens it (create_connection), consoles reuse it
// (console_connection). The busy flag `lock` refuses a second statement while one
// runs, so that the chart on the UI thread and consoles on their worker threads
// never interleave on the socket. The socket is a plain blocking one.
#include "db/dbi.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A handle on the process-wide socket. The chart and each console get their own
// handle, so that the chart's wait limit does not apply to consoles.
class s2jConnection : public dbConnection {
public:
    std::atomic<int> timeoutMs{0}; // each wait for the proxy, 0: no limit
};

// One parsed reply: column names, their types and the converted rows.
struct s2jReply {
    std::vector<std::string> header;
    std::vector<std::string> types;
    dbResultSet rows;
};

class s2j : public dbDriver {
public:
    s2j();

    dbConnectionPtr create_connection(const connConfig& server, dbProperties* props = nullptr) override;
    dbConnectionPtr console_connection(const connConfig& server) override;
    void close_connection(const dbConnectionPtr& conn) override;
    // Applies to the handle's later statements; a wait that runs out shuts the
    // socket down (the late reply would otherwise answer the next statement).
    void set_timeout(const dbConnectionPtr& conn, int timeoutMs) override;

    dbResultSet execute_query(const dbConnectionPtr& conn, const std::string& sql,
                              const dbParams& params = {}) override;
    // All rows come back whatever resultSize says.
    dbQueryResult execute_query_desc(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                     std::optional<int64_t> resultSize, bool noLogging = false) override;

    void drop_statement(const dbConnectionPtr& conn, std::optional<dbStatementId> id) override {}
    std::optional<int64_t> get_connection_id(const dbConnectionPtr& conn) override { return std::nullopt; }

    bool hasAutoComplete() const override { return true; }
    std::pair<std::string, dbParams> getAutoComplete(const std::string& schema, const std::string& term) override;

    bool checkTable(const dbConnectionPtr& conn, const std::string& table) override;
    // Closes the socket and clears the busy flag.
    void destroy() override;

    bool ifNumericType(const dbColType& t) const override;
    bool ifRAWType(const dbColType& t) const override { return false; }
    bool ifTSType(const dbColType& t) const override { return false; }
    bool ifVarcharType(const dbColType& t) const override;
    bool ifDecimalType(const dbColType& t) const override { return false; }
    bool ifLOBType(const dbColType& t) const override { return false; }
    bool ifBLOBType(const dbColType& t) const override { return false; }

    // The busy flag shared by every user of the proxy.
    static std::atomic<bool> lock;

private:
    s2jReply run(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params, bool noLogging);
};

// Each "?" marker (outside quoted text and comments), left to right, replaced by
// the next parameter as a single-quoted literal with its quotes doubled (null as
// NULL). More parameters than markers throws dbException "SQL parsing: wrong
// number of parameters".
std::string s2jSubstitute(const std::string& sql, const dbParams& params);

// The request for a statement: blank lines outside quoted text dropped (a blank
// line would end the request early), trailing blanks and line feeds cut, "\n\n"
// appended. A blank line inside quoted text cannot be sent: dbException.
std::string s2jRequest(const std::string& sql);

// Parses a reply without its last line feed: the "[ERROR]: " form throws
// dbException with the message, CSV is typed and converted. Throws dbException
// for an empty reply and for rows whose number of values differs from the header.
s2jReply s2jParseReply(const std::string& text);
