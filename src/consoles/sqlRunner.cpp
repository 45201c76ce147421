/*
 * Runs one console's statements on a worker thread and brings their outcomes back to the runner's
 * own thread. executeStatement stamps each job with a new serial and queues it to the worker.
 * sqlFinished accepts a completion only while its serial is current, takes over connection
 * changes, then either reports the failure and empties the queue, or lets planResults shape the
 * grids and starts the next queued statement. The code here touches the flags, counters and
 * connection members on the runner's thread only; the other threads work on copies.
 */
#include "consoles/sqlRunner.h"

#include "common/format.h"
#include "common/handover.h"
#include "common/log.h"
#include "common/settings.h"
#include "consoles/sqlRules.h"
#include "consoles/statementHistory.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace {
double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
std::string threadId() { return std::to_string(reinterpret_cast<quintptr>(QThread::currentThreadId())); }
} // namespace

// The worker and its thread, which runs as long as the runner keeps them. A slot
// given up while its thread still works (a statement that does not end) goes once
// the thread has finished.
struct sqlRunner::workerSlot {
    // Plain pointers that do not die with the slot: either dropWorker deletes both objects or the
    // finished connections made in newWorker do.
    sqlWorker* worker = nullptr;
    QThread* thread = nullptr;
};

sqlRunner::sqlRunner(sqlRunnerHost& host, QObject* parent) : QObject(parent), host_(host) { newWorker(); }

// Queued tasks count as busy too, so closing a console does not wait for them.
sqlRunner::~sqlRunner() { dropWorker(running_ || pending_ > 0); }

void sqlRunner::newWorker()
{
    auto s = std::make_shared<workerSlot>();
    // No parent, because a busy thread has to outlive the runner.
    s->thread = new QThread;
    s->thread->setObjectName(QStringLiteral("console worker"));
    s->worker = new sqlWorker;
    s->worker->moveToThread(s->thread);
    connect(s->worker, &sqlWorker::finished, this, &sqlRunner::sqlFinished, Qt::QueuedConnection);
    connect(s->worker, &sqlWorker::taskDone, this, &sqlRunner::taskFinished, Qt::QueuedConnection);
    // Direct, so the deletion is requested on the ending thread, where the worker lives; the
    // thread object itself belongs to the creating thread and is deleted through that one's event
    // loop.
    connect(s->thread, &QThread::finished, s->worker, &QObject::deleteLater, Qt::DirectConnection);
    connect(s->thread, &QThread::finished, s->thread, &QObject::deleteLater);
    s->thread->start();
    slot_ = std::move(s);
}

void sqlRunner::dropWorker(bool busy)
{
    if (!slot_)
        return;
    disconnect(slot_->worker, nullptr, this, nullptr);
    // the thread ends after what it runs now; what is still queued is dropped
    if (!busy) // idle: end it now
        disconnect(slot_->thread, &QThread::finished, nullptr, nullptr);
    slot_->thread->quit();
    // The finished handlers were disconnected above, otherwise they would delete the same objects
    // a second time. Waiting first makes sure that no code of the worker still runs. The busy path
    // must not wait, as it would block the UI until the statement ends.
    if (!busy) {
        slot_->thread->wait();
        delete slot_->worker;
        delete slot_->thread;
    }
    slot_.reset();
    pending_ = 0;
}

// The queue is cleared even when nothing runs. The old worker may stay blocked in its statement,
// so a fresh one takes its place and the console can go on at once; tasks posted to the old one no
// longer count as pending.
void sqlRunner::abandonRunning()
{
    stQueue.clear();
    if (!running_)
        return;
    log("abandoning the running statement, its result will be ignored", 3);
    running_ = false;
    dropWorker(true);
    newWorker();
}

void sqlRunner::post(std::function<void()> work, uiCallback done)
{
    ++pending_;
    sqlWorker* w = slot_->worker;
    handOver(w);
    // The worker is the context object, so the call runs on its thread and Qt drops it if the
    // worker is deleted first.
    QMetaObject::invokeMethod(
        w,
        [w, work = std::move(work), done = std::move(done)] {
            takeOver(w);
            w->runTask(work, done);
        },
        Qt::QueuedConnection);
}

void sqlRunner::taskFinished(uiCallback done)
{
    takeOver(sender());
    if (pending_ > 0)
        --pending_;
    if (done)
        done();
}

// The worker is blocked inside the statement and cannot take a queued call, hence a thread of its
// own with copies of the connection data. True means only that the request is under way; the
// statement still ends through sqlFinished.
bool sqlRunner::stopStatement()
{
    if (!running_ || !dbi)
        return false;
    host_.log(QStringLiteral("Stopping the statement..."));
    log("stop requested for connection " + (connection_id ? std::to_string(*connection_id) : std::string("?")), 3);
    auto error = std::make_shared<QString>();
    QThread* t = QThread::create([d = dbi, c = conn, cfgCopy = config, id = connection_id, error] {
        try {
            d->cancel_statement(c, cfgCopy, id);
        } catch (const dbException& e) {
            *error = QString::fromStdString(e.text());
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
        handOver(error.get());
    });
    // By now the statement may have ended. If the stop was asked for serial 7 and 8 is running,
    // the error is only logged and stopFailed is not called for the wrong statement.
    connect(t, &QThread::finished, this, [this, error, serial = serial_] {
        takeOver(error.get());
        if (!error->isEmpty() && running_ && serial == serial_)
            host_.stopFailed(*error);
        else if (!error->isEmpty())
            host_.log(*error, true);
    });
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    return true;
}

sqlRunner::start sqlRunner::executeStatement(const QString& sql, int resultKey, bool refreshMode)
{
    if (auto rewritten = explainPlanCacheRewrite(sql)) {
        if (!stQueue.isEmpty()) {
            host_.log(QStringLiteral("explain plan not possible in queue, please run by itesf"), true);
            stQueue.clear();
            return start::refused;
        }
        // The queue launch creates a new grid for each of the rewritten statements, so the one
        // made for the request goes.
        host_.removeResult(resultKey);
        stQueue = *rewritten;
        launchStatementQueue();
        return start::rewritten;
    }
    if (running_) {
        host_.log(QStringLiteral("SQL still running..."));
        return start::stillRunning;
    }
    if (!host_.autorefreshRunning())
        host_.log("\n" + executeEcho(sql));

    // The job holds its own copies of the driver, connection and config, so the members may change
    // while it runs.
    sqlJob job{sql, resultKey, refreshMode, dbi, conn, config, ++serial_};
    t0_ = now();
    running_ = true;
    host_.statementStarted(sql);
    sqlWorker* w = slot_->worker;
    handOver(w);
    QMetaObject::invokeMethod(
        w,
        [w, job = std::move(job)]() mutable {
            takeOver(w);
            w->setJob(std::move(job));
            w->executeStatement();
        },
        Qt::QueuedConnection);
    return start::started;
}

void sqlRunner::launchStatementQueue()
{
    if (stQueue.isEmpty())
        return;
    const QString sql = stQueue.takeFirst();
    executeStatement(sql, host_.newResult(sql));
}

void sqlRunner::sqlFinished(sqlOutcomePtr outcome)
{
    takeOver(sender());
    log("[thread] finished, parent: " + threadId(), 5);
    // After abandoning serial 4 and starting 5, a completion of 4 may still be waiting in the
    // event queue. running_ is true again by then, so only the serial keeps it from ending
    // statement 5.
    if (!running_ || outcome->job.serial != serial_) {
        log("late completion of an abandoned statement, ignored", 4);
        return;
    }
    // Cleared before the queue goes on, since executeStatement refuses while it is set.
    running_ = false;
    const double seconds = now() - t0_;
    t0_ = 0;
    if (!host_.autorefreshRunning())
        recordStatement(*outcome, seconds, config);
    if (outcome->connectionReplaced) {
        conn = outcome->conn;
        connection_id = outcome->connection_id;
    }
    // Tested after the replacement, so a connection that was replaced and then lost ends up empty.
    if (outcome->connectionLost) {
        conn.reset();
        connection_id.reset();
    }
    transactionOpen_ = outcome->transactionOpen && conn;
    if (!dbi) {
        log("[W] no driver: the console was closed before the statement finished, processing aborted", 2);
        return;
    }

    QPointer<sqlRunner> self(this); // the host may close the console in its callbacks
    const QString& failure = outcome->wrkException;
    if (!failure.isEmpty()) {
        host_.log(failure, true, failure.startsWith(QLatin1String("Thread exception")));
        host_.statementFailed(*outcome, conn && dbi);
        if (!self)
            return;
        host_.log(QString::fromStdString("Query was running for... " + formatTime(seconds)));
        if (!stQueue.isEmpty()) {
            host_.log(QStringLiteral("Queue processing stopped due to this exception."), true);
            stQueue.clear();
        }
        emit statementProcessed();
        return;
    }
    resultPlan plan = planResults(*outcome, *dbi, seconds);
    host_.statementSucceeded(*outcome, plan);
    if (!self)
        return;
    // The next statement starts before the signal, so receivers see sqlRunning() still true while
    // the queue goes on.
    launchStatementQueue();
    if (self)
        emit statementProcessed();
}

resultPlan planResults(sqlOutcome& o, const dbDriver& dbi, double seconds)
{
    resultPlan p;
    p.seconds = seconds;
    std::string s = "Query execution time: " + formatTime(seconds);
    if (o.dbCursor)
        log("Number of resultsets: " + std::to_string(o.rows_list.size()), 3);
    const bool anyColumns =
        std::any_of(o.cols_list.begin(), o.cols_list.end(), [](const dbDescription& d) { return !d.empty(); });
    if (!anyColumns) {
        p.noResultSet = true;
        if (o.dbCursor && o.dbCursor->rowcount() >= 0) // a CALL without result set counts no rows
            s += ", " + numberToStr(double(o.dbCursor->rowcount())) + " rows affected";
        p.summary = QString::fromStdString(s);
        return p;
    }
    // The setting serves only the note below; detaching compares with the limit the statement
    // really ran with.
    const int64_t resultSize = cfg<int64_t>("resultSize", 1000);
    for (size_t i = 0; i < o.cols_list.size(); ++i) {
        resultEntry e;
        if (i < o.rows_list.size())
            e.rows = std::move(o.rows_list[i]);
        e.cols = o.cols_list[i];
        const bool scalar = !e.cols.empty() && e.cols.front().isScalar();
        if (!scalar && i < o.resultset_id_list.size())
            e.resultSetId = o.resultset_id_list[i];
        for (const dbColumn& c : e.cols)
            e.LOBs = e.LOBs || dbi.ifLOBType(c.type);
        const int64_t n = int64_t(e.rows.size());
        // Exactly as many rows as the limit suggests that the fetch stopped there and the server
        // may hold more. With a limit of 1000, 1000 rows detach and 999 do not. LOB results are
        // left to the grid's timer, and an explicit limit was the user's choice.
        if (!e.LOBs && !o.explicitLimit && n == o.resultSizeLimit) {
            log("detaching due to possible SUSPENDED because of unfinished fetch");
            e.detachNow = true;
        }
        p.anyLOBs = p.anyLOBs || e.LOBs;
        s += "\n" + std::to_string(n) + " rows fetched";
        if (e.LOBs)
            s += ", +LOBs";
        if (n == resultSize)
            s += ", note: this is the resultSize limit";
        p.results.push_back(std::move(e));
    }
    o.rows_list.clear();
    p.summary = QString::fromStdString(s);
    return p;
}
