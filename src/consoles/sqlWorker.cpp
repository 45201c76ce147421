/*
 * Executes console statements and side tasks on a worker thread and reports each one through a
 * signal. setJob stores a job; executeStatement hands its references to a fresh sqlOutcome,
 * reconnects first when the text is large, then sleeps or queries and fills in the outcome. The
 * connecting and executing steps run inside guarded, which turns an exception into the outcome's
 * failure text, so a failure also reaches the console through finished.
 */
#include "consoles/sqlWorker.h"

#include "common/exceptions.h"
#include "common/format.h"
#include "common/handover.h"
#include "common/log.h"
#include "consoles/sqlRules.h"

#include <QThread>

#include <cxxabi.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <typeinfo>

namespace {

// Both types travel between threads as signal arguments, and Qt can queue an argument only when
// its type is registered. Adding the two ids merely fits both calls into one initialiser.
const int registered = qRegisterMetaType<sqlOutcomePtr>("sqlOutcomePtr") + qRegisterMetaType<uiCallback>("uiCallback");

std::string threadId()
{
    return std::to_string(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

std::string typeName(const std::type_info& t)
{
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below, which accepts null; when
    // demangling fails the raw name is used.
    char* n = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && n ? n : t.name();
    std::free(n);
    return out;
}

// The report of an unexpected failure: what, where, with the working directory
// hidden.
QString threadException(const std::string& where, const std::string& type, const std::string& text)
{
    log("[W] Generic exception during " + where + ", thread " + threadId() + ": " + type + ", " + text, 1);
    QString r = QString::fromStdString("Thread exception " + type + ": " + text) + "\n--\n";
    r += ">>" + QString::fromStdString(securePath("in " + where + " on thread " + threadId()));
    return r;
}

// Runs body; a failure becomes the outcome's failure text. True when body
// completed. A lost connection is closed and forgotten here.
template <class F>
bool guarded(sqlOutcome& out, const std::string& where, F&& body)
{
    try {
        body();
        return true;
    } catch (const dbException& e) {
        out.wrkException = "DB Exception: " + QString::fromStdString(e.text());
        // A failed reconnect reports itself as "executeStatement.connect" and so skips this
        // branch: the job's old connection is neither closed nor marked lost.
        if (e.type == dbException::CONN && where == "executeStatement") {
            log("connection lost, should we close it?");
            try {
                out.job.dbi->close_connection(out.job.conn);
            } catch (const std::exception& ce) {
                log(std::string("[?] ") + ce.what());
            }
            out.connectionLost = true;
            // A large-statement reconnect may have filled these in just before the loss; they are
            // cleared so that the console does not adopt a closed connection.
            out.connectionReplaced = false;
            out.conn.reset();
            out.connection_id.reset();
        }
    } catch (const std::exception& e) {
        out.wrkException = threadException(where, typeName(typeid(e)), e.what());
    } catch (...) {
        out.wrkException = threadException(where, "unknown", "unknown failure");
    }
    return false;
}

} // namespace

sqlWorker::sqlWorker(QObject* parent) : QObject(parent) { (void)registered; }

sqlWorker::~sqlWorker() { takeOver(this); }

void sqlWorker::setJob(sqlJob job) { job_ = std::move(job); }

void sqlWorker::runTask(const std::function<void()>& work, const uiCallback& done)
{
    // done is emitted even when work fails, so the UI side still learns that the task has ended.
    try {
        work();
    } catch (const std::exception& e) {
        log(std::string("[W] console task failed: ") + e.what(), 2);
    } catch (...) {
        log("[W] console task failed", 2);
    }
    handOver(this);
    emit taskDone(done);
}

void sqlWorker::executeStatement()
{
    log("[thread] iteslf, child: " + threadId(), 5);
    auto out = std::make_shared<sqlOutcome>();
    // After the resets below only the outcome carries the job's references, so a second run
    // without a new setJob ends with "no db connection".
    out->job = job_;
    job_.conn.reset(); // the worker keeps nothing between runs
    job_.dbi.reset();
    sqlOutcome& o = *out;
    const QString sql = devUnmask(o.job.statement);
    const std::string text = sql.toStdString();

    if (!o.job.conn)
        o.wrkException = QStringLiteral("no db connection");
    else if (!o.job.dbi)
        o.wrkException = QStringLiteral("no dbi instance, please report this error");
    if (!o.wrkException.isEmpty()) {
        handOver(this);
        emit finished(out);
        return;
    }

    dbDriver& dbi = *o.job.dbi;
    // A text of 131072 characters reconnects, one of 131071 does not, and a connection already
    // opened for large statements is kept.
    if (dbi.capabilities().largeSQL && sql.size() >= largeStatementChars && !o.job.conn->large_sql) {
        log("reconnecting to handle large SQL");
        const bool ok = guarded(o, "executeStatement.connect", [&] {
            dbi.largeSql = true;
            dbConnectionPtr c = dbi.console_connection(o.job.config);
            o.conn = c;
            o.connection_id = dbi.get_connection_id(c);
            o.connectionReplaced = true;
            // Assigned last, so that an exception in the calls above leaves the job with its old
            // connection.
            o.job.conn = c;
        });
        if (!ok) {
            handOver(this);
            emit finished(out);
            return;
        }
    }

    const fetchLimit limit = statementFetchLimit(sql);
    o.resultSizeLimit = limit.rows;
    o.explicitLimit = limit.explicitLimit;

    if (const auto seconds = sleepSeconds(sql)) {
        std::this_thread::sleep_for(std::chrono::seconds(*seconds));
        o.slept = true;
    } else {
        guarded(o, "executeStatement", [&] {
            dbQueryResult r = dbi.execute_query_stored(o.job.conn, text, limit.rows, o.rows_list);
            o.cols_list = std::move(r.descriptions);
            o.dbCursor = std::move(r.cursor);
            o.psid = r.statementId;
            if (o.dbCursor)
                o.resultset_id_list = o.dbCursor->resultSetIds();
        });
    }
    // Asked after a failed statement too, since earlier changes may still be uncommitted; if the
    // question itself fails, transactionOpen stays false.
    if (!o.connectionLost && o.job.conn) {
        try {
            o.transactionOpen = dbi.in_transaction(o.job.conn);
        } catch (const std::exception& e) {
            log(std::string("[W] transaction state unknown: ") + e.what(), 2);
        }
    }
    handOver(this);
    emit finished(out);
}
