// Cancelling a session's running request from another thread.
#include "interrupt.h"

#include <sqlite3.h>

namespace hanasim {

void Interrupt::begin()
{
    std::lock_guard<std::mutex> lock(mu_);
    running_ = true;
    cancelled_ = false;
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
    return !cv_.wait_for(lock, d, [this] { return cancelled_; });
}

}  // namespace hanasim
