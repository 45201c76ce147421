#pragma once
// The database behind hanasim: one SQLite file shared by all sessions, with the
// demo load history, the HANA system views the program reads, and a registry of
// the open connections (m_connections, dropping a connection on request).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace hanasim {

struct ConnectionEntry {
    int id = 0;
    std::string user;
    std::string clientHost;
    int clientPort = 0;
    std::string startTime;
    std::string application;
    std::map<std::string, std::string> variables;  // SET in the session (key upper case)
    std::string statement;       // the statement it runs now, empty when idle
    std::string statementStart;  // when that statement began (local time text)
    long long statementCount = 0;  // statements run so far
    std::function<void()> drop;  // closes the connection's socket
    // cancels its running request (called under the registry's lock, so the
    // session cannot end meanwhile); false when it runs none
    std::function<bool()> cancel;
};

class Catalog {
public:
    // Opens or creates the file, fills demo data when the load-history tables are
    // missing, and (re)creates the system objects. Throws std::runtime_error.
    explicit Catalog(std::string dbPath);

    const std::string& dbPath() const { return path_; }
    // True when the load history holds only the generated demo hosts.
    bool demoHistory() const { return demoHistory_; }
    // Appends demo samples up to now; returns the number of sample times added.
    long extendDemoHistory();
    // Opens a new connection to the database for one session; throws std::runtime_error.
    sqlite3* openConnection() const;

    int addConnection(ConnectionEntry e);  // returns the new connection id
    void removeConnection(int id);
    void setApplication(int id, const std::string& app);
    void setVariables(int id, const std::map<std::string, std::string>& variables);
    // The statement a connection starts running (empty text: it ends).
    void setStatement(int id, const std::string& text);
    std::vector<ConnectionEntry> connections() const;
    void setCancel(int id, std::function<bool()> cancel);
    // Closes the socket of a connection; false when there is none with that id.
    bool dropConnection(int id);
    // Cancels the request a connection is running (nothing when it is idle);
    // false when there is no connection with that id.
    bool cancelConnection(int id);

    // Users made with CREATE USER (names upper case): false when the name is taken / unknown.
    bool createUser(const std::string& name, const std::string& password);
    bool dropUser(const std::string& name);
    std::optional<std::string> userPassword(const std::string& name) const;

    // Schemas made with CREATE SCHEMA (names upper case), each kept in a file of its
    // own that every session attaches under the schema's name.
    bool createSchema(const std::string& name, const std::string& owner);  // false: the name is taken
    bool dropSchema(const std::string& name);                              // false: unknown
    std::map<std::string, std::string> schemas() const;                    // name -> owner
    bool hasSchema(const std::string& name) const;
    long schemaVersion() const;
    std::string schemaFile(const std::string& name) const;

    // Sequences (key "SCHEMA.NAME"); the values are not transactional, as in HANA.
    struct Sequence {
        std::string schema, name;
        long long start = 1, increment = 1, minValue = 1, maxValue = 4611686018427387903LL;
        bool cycle = false;
        long long next = 1;
    };
    bool createSequence(const Sequence& s);  // false: the name is taken
    bool dropSequence(const std::string& key);
    bool restartSequence(const std::string& key, long long value);
    // The next value; nullopt for an unknown sequence; throws std::range_error past its end.
    std::optional<long long> nextValue(const std::string& key);
    std::vector<Sequence> sequences() const;

    static const char* systemId() { return "HXE"; }
    static const char* databaseName() { return "HXE"; }
    static const char* version() { return "2.00.070.00.1681212361"; }

private:
    void setup(sqlite3* db);
    std::string path_;
    bool demoHistory_ = false;
    mutable std::mutex mu_;
    std::map<int, ConnectionEntry> conns_;
    std::map<std::string, std::string> users_;  // name -> password
    std::map<std::string, std::string> schemas_;  // name -> owner
    long schemaVersion_ = 0;
    std::map<std::string, Sequence> sequences_;
    int nextId_ = 200001;
};

// The names of the system objects (lower case, as stored), for tables/objects.
const std::vector<std::string>& systemObjectNames();

// Runs SQL on the database; throws std::runtime_error.
void execSql(sqlite3* db, const std::string& sql);
// An SQL string literal of the text.
std::string sqlQuote(const std::string& s);

// The monitoring views with demo rows (monitoring.cpp): created by setup, the
// rows that carry recent times renewed by refreshRecentRows.
void createMonitoringViews(sqlite3* db, long long now);
void refreshRecentRows(sqlite3* db, long long now);
// The MD5 of a statement text in lower-case hex, as in STATEMENT_HASH columns.
std::string statementHash(const std::string& text);
// The monitoring views made per session from the connection registry.
const std::vector<std::string>& sessionViewNames();

}  // namespace hanasim
