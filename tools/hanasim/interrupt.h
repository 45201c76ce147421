#pragma once
// The request a session is serving, cancellable from another connection's
// thread (ALTER SYSTEM CANCEL SESSION): a cancel interrupts the session's
// SQLite statement and wakes its built-in waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

struct sqlite3;

namespace hanasim {

// HANA's error for a cancelled statement (its transaction is rolled back).
constexpr int kCancelledCode = 139;
constexpr const char* kCancelledText = "current operation cancelled by request and transaction rolled back";

class Interrupt {
public:
    void attach(sqlite3* db) { db_ = db; }
    // A request starts: an earlier cancel no longer counts.
    void begin();
    // The request is over.
    void end();
    // Thread-safe. Flags the running request and interrupts its statement; false
    // when the session is between requests (nothing to cancel).
    bool cancel();
    bool cancelled() const;
    // Waits for `d`; false when the request was cancelled meanwhile.
    bool sleepFor(std::chrono::milliseconds d);

private:
    sqlite3* db_ = nullptr;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool running_ = false;
    bool cancelled_ = false;
};

}  // namespace hanasim
