#pragma once
// One client connection of hanasim: the initialization handshake, SCRAM
// login, and the request/reply loop of the SQL command network protocol.
#include "catalog.h"
#include "net.h"
#include "parameters.h"
#include "sqlsession.h"

#include "hdb/codec.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace hanasim {

// rows of a result set in the EXECUTE reply (and a FETCHNEXT) when the client names no FETCHSIZE
constexpr int kDefaultFetchSize = 32;

struct ServerConfig {
    int port = 30015;
    std::string user = "SYSTEM";
    std::string password;
    std::string dbPath;
    std::string tlsCert, tlsKey;
    bool verbose = false;
    uint32_t pbkdf2Rounds = 15000;
    std::string authMethod;  // empty: both SCRAM methods, SCRAMPBKDF2SHA256 preferred
    size_t maxMessageSize = size_t(64) << 20;
    // Before login only the handshake is expected: small messages.
    size_t maxLoginMessageSize = size_t(16) << 10;
    int maxConnections = 64;  // open connections, logged in or not
    int loginTimeout = 30;    // seconds from connect to a completed login (0 = none)
    int messageTimeout = 30;  // seconds for a started message to arrive whole, and for a reply to leave (0 = none)
};

// What a connection beyond --max-connections gets before it is closed: the
// initialization reply and an error message, so that a client reports the reason.
std::string refusalReply(int maxConnections);

// Per-server login material, derived once from the configured password.
struct Credentials {
    explicit Credentials(const ServerConfig& cfg);
    Credentials(const std::string& user, const std::string& password, uint32_t rounds);
    std::string user;  // upper case
    std::string salt;
    uint32_t rounds;
    // per method: salted password (for the server proof) and stored key
    std::string saltedSha, storedSha, saltedPbkdf2, storedPbkdf2;
};

class Session {
public:
    Session(Catalog& catalog, const ServerConfig& cfg, const Credentials& creds, std::shared_ptr<Channel> channel,
            std::string peerHost, int peerPort);
    ~Session();
    // Serves the connection until the peer leaves, DISCONNECT, or a drop.
    void run();

private:
    enum class Next { Continue, Close };
    Next handle(const hdb::Message& m, std::string& reply);
    std::string errorReply(const hdb::MessageHeader& h, int code, const std::string& text, int position = 0,
                           const std::string& sqlState = "HY000", int8_t level = 1,
                           const std::vector<int32_t>& rowsAffected = {});
    // The 139 reply when the failed request was cancelled (rolls back), else empty.
    std::string cancelledReply(const hdb::MessageHeader& h);
    // "connection N" once logged in, the peer's address before.
    std::string who() const;
    void log(const std::string& text) const;

    Next authenticate(const hdb::Message& m, std::string& reply);
    Next connect(const hdb::Message& m, std::string& reply);
    // Each adds its reply parts and returns the reply's function code.
    hdb::FunctionCode executeDirect(const hdb::Message& m, hdb::MessageBuilder& mb, bool& drop);
    hdb::FunctionCode prepare(const hdb::Message& m, hdb::MessageBuilder& mb);
    hdb::FunctionCode execute(const hdb::Message& m, hdb::MessageBuilder& mb, bool& drop);
    hdb::FunctionCode fetchNext(const hdb::Message& m, hdb::MessageBuilder& mb);
    hdb::FunctionCode readLob(const hdb::Message& m, hdb::MessageBuilder& mb);
    hdb::FunctionCode writeLob(const hdb::Message& m, hdb::MessageBuilder& mb, bool& drop);
    // An EXECUTE whose LOB parameters continue in WRITELOB requests: the reply
    // names the open LOBs; the statement runs once the last of them is complete.
    hdb::FunctionCode beginLobWrite(std::shared_ptr<Prepared> p, ParameterRows params, bool commit,
                                    hdb::MessageBuilder& mb);

    hdb::FunctionCode addResult(hdb::MessageBuilder& mb, ExecResult& r, bool withMetadata, int fetchSize);
    void addResultSet(hdb::MessageBuilder& mb, std::unique_ptr<Cursor> cursor, bool withMetadata, int fetchSize);
    void addRows(hdb::MessageBuilder& mb, const std::string& id, Cursor& c, int fetchSize);
    std::string newId();
    int fetchSizeOf(const hdb::Message& m, int def) const;
    static std::chrono::milliseconds queryTimeoutOf(const hdb::Message& m);
    void addStatementContext(hdb::MessageBuilder& mb);

    Catalog& catalog_;
    const ServerConfig& cfg_;
    const Credentials& creds_;
    // the credentials of the user logging in: creds_, or a user made with CREATE USER
    const Credentials* login_ = &creds_;
    std::unique_ptr<Credentials> createdUser_;
    std::shared_ptr<Channel> ch_;
    std::string peerHost_;
    int peerPort_;

    // login
    std::string method_, clientChallenge_, serverChallenge_, loginUser_;
    bool authenticated_ = false;
    int64_t sessionId_ = 0;
    int connectionId_ = 0;
    int dfv_ = 1;
    size_t replyBudget_ = 1 << 20;

    std::unique_ptr<SqlSession> sql_;
    std::map<std::string, std::shared_ptr<Prepared>> statements_;
    std::map<std::string, std::unique_ptr<Cursor>> cursors_;
    struct LobWrite {
        std::shared_ptr<Prepared> statement;
        ParameterRows params;
        std::vector<std::string> locators;  // per open LOB
        bool commit = false;
        int fetchSize = 0;
    };
    std::optional<LobWrite> lobWrite_;
    uint64_t nextId_ = 1;
};

}  // namespace hanasim
