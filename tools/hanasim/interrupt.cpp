// Cancelling a session's running request from another thread.
#include "interrupt.h"

#include <sqlite3.h>

namespace hanasim {

void Interrupt::attach(sqlite3* db)
{
    db_ = db;
    if (db_)
        sqlite3_progress_handler(db_, 10000, &Interrupt::progress, this);
}

int Interrupt::progress(void* self)
{
    return static_cast<Interrupt*>(self)->pastDeadline() ? 1 : 0;
}

bool Interrupt::pastDeadline()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (!running_)
        return false;
    if (std::chrono::steady_clock::now() >= deadline_)
        cancelled_ = true;
    return cancelled_;
}

void Interrupt::begin()
{
    std::lock_guard<std::mutex> lock(mu_);
    running_ = true;
    cancelled_ = false;
    deadline_ = std::chrono::steady_clock::time_point::max();
}

void Interrupt::setTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mu_);
    deadline_ = timeout.count() > 0 ? std::chrono::steady_clock::now() + timeout
                                    : std::chrono::steady_clock::time_point::max();
}

void Interrupt::end()
{
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
}

bool Interrupt::cancel()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (!running_)
        return false;
    cancelled_ = true;
    // Under the lock: the request cannot end and the next begin meanwhile. The
    // interrupt reaches only statements running now (SQLite resets it when none is).
    if (db_)
        sqlite3_interrupt(db_);
    cv_.notify_all();
    return true;
}

bool Interrupt::cancelled() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
}

bool Interrupt::sleepFor(std::chrono::milliseconds d)
{
    std::unique_lock<std::mutex> lock(mu_);
    const auto until = std::chrono::steady_clock::now() + d;
    if (deadline_ < until) {
        cv_.wait_until(lock, deadline_, [this] { return cancelled_; });
        cancelled_ = true;  // the time is up, or a cancel came first
        return false;
    }
    return !cv_.wait_until(lock, until, [this] { return cancelled_; });
}

}  // namespace hanasim
