#pragma once
// The statement history: every statement a console ran, with its start, duration,
// rows, connection, user and error, in history.sqlite in the program's folder
// (the newest 100,000 entries are kept). Entries are written by a thread of their
// own, so a console never waits for the disk; password literals are masked before
// an entry is queued.
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct historyEntry {
    int64_t startedMs = 0; // milliseconds since 1970 (UTC)
    double seconds = 0;
    int64_t rows = -1;     // fetched, else affected; -1 when not known
    QString connection;    // the saved connection's name
    QString user;
    QString statement;
    QString error;         // "" when it succeeded
};

// The statement with the values of PASSWORD, IDENTIFIED BY and password= in
// user and credential statements (create, alter, connect, ...) replaced by ***.
QString maskPasswords(const QString& statement);

struct sqlOutcome;
struct connConfig;

class statementHistory {
public:
    explicit statementHistory(std::string path);
    ~statementHistory(); // writes what is queued, then stops its thread
    statementHistory(const statementHistory&) = delete;
    statementHistory& operator=(const statementHistory&) = delete;

    // Queues the entry (passwords masked); returns at once.
    void record(historyEntry e);
    // Waits until every queued entry is written.
    void flush();
    // Entries whose statement, connection, user or error contains text
    // (case-insensitive), newest first, at most limit.
    std::vector<historyEntry> search(const QString& text, int limit = 2000) const;
    // The last write error ("" when all went well).
    std::string lastError() const;
    const std::string& path() const { return path_; }

    static constexpr int64_t keep = 100000;
    // The history of the program's folder (history.sqlite there; another one when
    // the folder changed).
    static statementHistory& programHistory();

private:
    void run();
    void write(const std::vector<historyEntry>& batch);

    std::string path_;
    mutable std::mutex m_;
    std::condition_variable wake_, written_;
    std::deque<historyEntry> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::string error_;
    void* db_ = nullptr; // sqlite3, used by the writer thread only
    std::thread thread_;
};

// Records a finished console statement in the program's history: it ran for seconds
// up to now on the connection of config.
void recordStatement(const sqlOutcome& outcome, double seconds, const connConfig& config);
