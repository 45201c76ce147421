#pragma once
// A connection to a HANA server: TCP (optionally TLS), the initialisation
// handshake, SCRAM login, transactions, raw requests. Blocking; usable from any
// thread, by one thread at a time.
#include "hdb/session.h"

#include <memory>
#include <string>
#include <vector>

namespace hdb {

class Cursor;

struct ConnectParams {
    std::string host = "127.0.0.1";
    int port = 30015;
    std::string user;
    std::string password;

    bool tls = false;
    bool tlsVerify = true;      // false only when explicitly asked
    std::string caFile;         // empty = system trust store

    // 1: DATE/TIME/TIMESTAMP; 4 or more: DAYDATE/SECONDTIME/LONGDATE/SECONDDATE (the
    // long-date format); 7: BOOLEAN; 8: FIXED8/12/16 decimals (all decoded).
    int dataFormatVersion = 1;
    std::string locale = "en_US";
    std::string osUser;         // empty = the login name of this process
    std::string application;    // client context: application program
    bool autocommit = true;

    int connectTimeoutMs = 10000;  // TCP connect, TLS and login
    int ioTimeoutMs = 0;           // each read / write afterwards; 0 = no limit
};

class Connection {
public:
    Connection() = default;
    explicit Connection(const ConnectParams& params) { open(params); }
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects and logs in (SCRAMPBKDF2SHA256 or SCRAMSHA256, as the server picks).
    void open(const ConnectParams& params);
    // Sends DISCONNECT and closes. On a dead connection: OperationalError.
    void close();
    bool isConnected() const;
    // Changes the limit for each wait of a read or write from now on (ms, 0 = no
    // limit). When it runs out the connection is lost: "Lost connection to HANA
    // server: read timed out". Call it between requests, not during one.
    void setIoTimeout(int timeoutMs);

    void commit();
    void rollback();
    bool autocommit() const;
    void setAutocommit(bool on);

    // A raw request of one segment; returns the reply.
    Reply request(MessageType type, const std::vector<RequestPart>& parts, bool commit = false);
    void closeResultSet(const std::string& resultSetId);
    void dropStatement(const std::string& statementId);

    std::unique_ptr<Cursor> cursor();

    int64_t sessionId() const;
    int32_t connectionId() const;
    int dataFormatVersion() const;
    std::string serverVersion() const;
    std::string authMethod() const;
    const ConnectParams& params() const { return params_; }
    std::shared_ptr<Session> session() const { return s_; }

private:
    void login();
    ConnectParams params_;
    std::shared_ptr<Session> s_;
};

}  // namespace hdb
