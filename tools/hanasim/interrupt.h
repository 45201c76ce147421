#pragma once
// The request a session is serving, cancellable from another connection's
// thread (ALTER SYSTEM CANCEL SESSION): a cancel interrupts the session's
// SQLite statement and wakes its built-in waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

struct sqlite3;

namespace hanasim {

// HANA's error for a cancelled statement (its transaction is rolled back). A
// statement that runs past the client's query timeout is cancelled the same way.
constexpr int kCancelledCode = 139;
constexpr const char* kCancelledText = "current operation cancelled by request and transaction rolled back";

class Interrupt {
public:
    // Also watches the request's timeout while SQLite runs.
    void attach(sqlite3* db);
    // A request starts: an earlier cancel no longer counts, no timeout.
    void begin();
    // The running request is cancelled once it took `timeout` (0: never).
    void setTimeout(std::chrono::milliseconds timeout);
    // The request is over.
    void end();
    // Thread-safe. Flags the running request and interrupts its statement; false
    // when the session is between requests (nothing to cancel).
    bool cancel();
    bool cancelled() const;
    // Waits for `d`; false when the request was cancelled meanwhile.
    bool sleepFor(std::chrono::milliseconds d);

private:
    bool pastDeadline();  // flags the request cancelled once its time is up
    static int progress(void* self);
    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool running_ = false;
    bool cancelled_ = false;
};

}  // namespace hanasim
