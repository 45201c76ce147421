#pragma once
// sqlRunner: the widget-free execution core of one SQL console. It owns the
// console's worker (sqlWorker) and its thread, the console connection, the
// statement queue and the running flag, and talks to the console widget only
// through sqlRunnerHost.
//
// How the console widget uses it:
// - It implements sqlRunnerHost and creates one sqlRunner with itself as host.
// - Connecting sets dbi, conn, connection_id and config; disconnecting clears them.
//   Before it closes or replaces the connection under a running statement it calls
//   abandonRunning(): that statement's completion is then dropped.
// - F8 and friends: planExecution (sqlSplitter.h); while sqlRunning is set it
//   refuses ("SQL still running..."); otherwise it closes its results as the mode
//   asks, then runs one statement with executeStatement(sql, newResult(sql)) or
//   several with setQueue + launchStatementQueue. refresh(idx) calls
//   executeStatement(grid's statement, grid's key, true).
// - Completion arrives on the UI thread: the runner clears sqlRunning, takes over
//   connection changes made by the worker, then
//   failure: writes the failure text in red (preformatted for "Thread exception"),
//     calls host.statementFailed, writes "Query was running for... <time>" and stops
//     the queue ("Queue processing stopped due to this exception.");
//   success: builds a resultPlan and calls host.statementSucceeded, then starts the
//     next queued statement.
// - Deleting the runner while a statement runs is safe: the worker finishes on its
//   own thread, its completion is dropped and worker and thread delete themselves.
#include "consoles/sqlWorker.h"
#include "db/connConfig.h"
#include "db/dbi.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

// What a finished statement gives its result grids, computed from a sqlOutcome.
struct resultEntry {
    rowStore rows;
    dbDescription cols;
    std::optional<dbResultSetId> resultSetId; // none for scalar output parameters
    bool LOBs = false;                        // start the grid's detach timer
    bool detachNow = false;                   // unfinished fetch: close the server result set at once
};
struct resultPlan {
    double seconds = 0;     // run time
    // "Query execution time: ..." with ", N rows affected" or one line per result
    // set ("N rows fetched", ", +LOBs", ", note: this is the resultSize limit").
    // Written to the console log unless auto-refresh runs.
    QString summary;
    // No result set (no description with columns): the statement's grid is removed.
    bool noResultSet = false;
    // Entry 0 fills the statement's own grid; each further entry gets a new grid
    // (newResult with the same statement). All share the outcome's psid.
    std::vector<resultEntry> results;
    bool anyLOBs = false;
};
// Moves the rows out of the outcome. dbi decides which columns are LOBs.
resultPlan planResults(sqlOutcome& outcome, const dbDriver& dbi, double seconds);

class sqlRunnerHost {
public:
    virtual ~sqlRunnerHost() = default;
    // A new result grid (tab) for statement, made current; returns the key the
    // console knows it by.
    virtual int newResult(const QString& statement) = 0;
    // Removes the grid (tab and entry) of key.
    virtual void removeResult(int key) = 0;
    // The console log pane.
    virtual void log(const QString& text, bool error = false, bool pre = false) = 0;
    virtual bool autorefreshRunning() const { return false; }
    // The statement went to the worker: restart keep-alive, indicator "running".
    virtual void statementStarted(const QString& statement) {}
    // connected: the console still has its connection and driver (mark the error
    // position, indicator "error"); otherwise indicator "disconnected" and the
    // connection-lost dialog.
    virtual void statementFailed(const sqlOutcome& outcome, bool connected) {}
    // Fill the grids from plan (noResultSet: remove the statement's grid), write the
    // summary, set the indicator.
    virtual void statementSucceeded(sqlOutcome& outcome, resultPlan& plan) {}
    // The running statement could not be stopped; error is the driver's reason.
    virtual void stopFailed(const QString& error) { log(error, true); }
};

class sqlRunner : public QObject {
    Q_OBJECT
public:
    explicit sqlRunner(sqlRunnerHost& host, QObject* parent = nullptr);
    ~sqlRunner() override;

    // The console connection.
    dbDriverPtr dbi;
    dbConnectionPtr conn;
    std::optional<int64_t> connection_id;
    connConfig config;

    // Statements still to run, first to run first.
    QStringList stQueue;
    // A statement is on the worker and its completion has not been processed.
    bool sqlRunning() const { return running_; }

    enum class start { started, stillRunning, rewritten, refused };
    // Runs sql into the grid resultKey. The plan cache explain request is rewritten
    // into a queue of four statements (its grid removed) when nothing follows it in
    // the queue, and refused with the queue dropped otherwise.
    start executeStatement(const QString& sql, int resultKey, bool refreshMode = false);
    // Replaces the queue.
    void setQueue(const QStringList& statements) { stQueue = statements; }
    // Takes the first queued statement, gives it a new grid and runs it.
    void launchStatementQueue();
    // Forgets the running statement (its completion is dropped), clears the queue.
    void abandonRunning();

    // Runs work on the console's worker thread after everything queued before it
    // (statements included), then done on the UI thread; done is dropped when the
    // runner goes or abandons its worker first. work gets its own copies of what
    // it uses and must not throw; it must bound its waits for the server.
    void post(std::function<void()> work, uiCallback done = {});
    // Tasks posted and not yet done.
    int pendingTasks() const { return pending_; }

    // Asks the driver to stop the running statement from another thread (HANA:
    // cancel the session from a side connection; SQLite: interrupt). The statement
    // then ends with the server's error. A failure to stop is written to the log
    // pane (host.stopFailed). False when nothing runs.
    bool stopStatement();

    // The connection held uncommitted changes after the last statement.
    bool transactionOpen() const { return transactionOpen_; }
    void setTransactionOpen(bool open) { transactionOpen_ = open; }

signals:
    // A completion was processed (after the host's callback and the queue's next
    // start).
    void statementProcessed();

private slots:
    void sqlFinished(sqlOutcomePtr outcome);
    void taskFinished(uiCallback done);

private:
    struct workerSlot;
    void newWorker();
    // busy: the thread may still work; it and the worker go once it has finished.
    void dropWorker(bool busy);

    sqlRunnerHost& host_;
    std::shared_ptr<workerSlot> slot_;
    bool running_ = false;
    bool transactionOpen_ = false;
    int pending_ = 0;
    uint64_t serial_ = 0;
    double t0_ = 0;
};
