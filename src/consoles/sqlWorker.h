#pragma once
// sqlWorker: runs the console's statements and its other requests on the console's
// worker thread, one after the other.
//
// The runner queues a statement as a sqlJob; executeStatement runs it and emits
// finished with a sqlOutcome that
// holds everything the UI needs: rows, descriptions, cursor, statement id, the fetch
// limit, the failure text and what happened to the connection. The worker touches
// no widget and no console object: the job carries its own references to the driver
// and the connection, so a worker whose console has gone finishes safely.
//
// Normally driven by sqlRunner (sqlRunner.h), which also owns the thread.
#include "db/dbi.h"
#include "db/rowStore.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlJob {
    QString statement;
    int resultKey = -1;       // the console's handle of the statement's result grid
    bool refreshMode = false; // the grid is refilled without resizing its columns
    dbDriverPtr dbi;
    dbConnectionPtr conn;
    connConfig config;        // for the large-statement reconnect
    uint64_t serial = 0;      // sqlRunner's number of the run
};

struct sqlOutcome {
    sqlJob job;

    // Empty on success; "DB Exception: ..." for database failures, "no db
    // connection", "no dbi instance, please report this error", or a report that
    // begins with "Thread exception" for anything unexpected.
    QString wrkException;

    // One list of rows and one list of column descriptions per result set (none
    // after a data-definition or data-changing statement, or sleep).
    std::vector<rowStore> rows_list;
    std::vector<dbDescription> cols_list;
    dbCursorPtr dbCursor;
    std::optional<dbStatementId> psid;
    std::vector<dbResultSetId> resultset_id_list;

    // The fetch limit used (select top N, else the setting resultSize).
    int64_t resultSizeLimit = 0;
    bool explicitLimit = false;

    // Connection changes for the console to take over: a large-statement reconnect
    // (connectionReplaced: conn and connection_id are the new ones) or a lost
    // connection that the worker closed (connectionLost: the console forgets it).
    bool connectionReplaced = false;
    bool connectionLost = false;
    dbConnectionPtr conn;
    std::optional<int64_t> connection_id;

    bool slept = false; // it was the sleep pseudo-statement
    // The connection holds uncommitted changes after the statement.
    bool transactionOpen = false;
};
using sqlOutcomePtr = std::shared_ptr<sqlOutcome>;
Q_DECLARE_METATYPE(sqlOutcomePtr)

// What runs on the UI thread once a task of the worker thread is done.
using uiCallback = std::function<void()>;
Q_DECLARE_METATYPE(uiCallback)

class sqlWorker : public QObject {
    Q_OBJECT
public:
    explicit sqlWorker(QObject* parent = nullptr);
    ~sqlWorker() override;
    // On the worker thread, before executeStatement.
    void setJob(sqlJob job);
    // On the worker thread: runs work (which must not throw), then emits taskDone
    // with done for the UI thread.
    void runTask(const std::function<void()>& work, const uiCallback& done);

public slots:
    // On the worker thread: runs the job and emits finished.
    void executeStatement();

signals:
    void finished(sqlOutcomePtr outcome);
    void taskDone(uiCallback done);

private:
    sqlJob job_;
};

// Statements of this many characters or more need a large-message connection (HANA).
constexpr int largeStatementChars = 131072;
