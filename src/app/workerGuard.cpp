/*
 * Passes whatever a worker's body throws to ExceptionHandler and turns it into a false result,
 * which GuardedThread ignores.
 */
#include "workerGuard.h"

#include "exceptionHandler.h"

bool runGuarded(const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (...) {
        ExceptionHandler::handle(ExceptionHandler::currentException());
    }
    return false;
}

void GuardedThread::run()
{
    runGuarded([this] { guardedRun(); });
}
