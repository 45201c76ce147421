// The console's requests to its server that are not statements: keep-alive with
// its automatic reconnect, dropping statements, closing result sets, reading LOBs,
// stopping the running statement, closing the connection and settling an open
// transaction. None of them waits on the UI thread: they run on the console's
// worker thread (after the statement before them), each with the console's request
// deadline, and report back by a callback on the UI thread.
#include "consoles/sqlConsole.h"

#include "chart/indicator.h"
#include "common/format.h"
#include "common/handover.h"
#include "common/log.h"
#include "common/settings.h"
#include "consoles/QResultSet.h"
#include "consoles/sqlEditor.h"

#include <QAction>
#include <QDateTime>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>

namespace {
double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The setting is in seconds and may have a fraction: 2.5 gives 2500 ms.
int requestTimeoutMs() { return int(cfg<double>("consoleRequestTimeout", 10) * 1000); }

// The worker fills it and the callback reads it afterwards, so the two do not use it at the same
// time.
struct requestFailure {
    QString text; // empty: it worked
    bool lost = false;
};
} // namespace

// Runs request on the worker between setting and clearing the deadline, turns exceptions into text
// and hands that to done on the UI thread. Without a driver or connection it returns at once and
// done is not called, so a caller that waits for done must check both first.
void sqlConsole::consoleRequest(const std::string& what, std::function<void(dbDriver&, const dbConnectionPtr&)> request,
                                std::function<void(const QString& error, bool lost)> done)
{
    if (!runner->dbi || !runner->conn)
        return;
    auto failure = std::make_shared<requestFailure>();
    // Driver, connection and deadline are captured here, on the calling thread. The task keeps
    // working on this connection even when runner->conn is reset or replaced before it runs.
    runner->post(
        [d = runner->dbi, c = runner->conn, ms = requestTimeoutMs(), what, request = std::move(request), failure] {
            try {
                d->set_timeout(c, ms);
                request(*d, c);
            } catch (const dbException& e) {
                failure->text = QString::fromStdString(e.text());
                // Only a driver exception of type CONN marks the connection as lost; other errors
                // leave the flag false.
                failure->lost = e.type == dbException::CONN;
            } catch (const std::exception& e) {
                failure->text = QString::fromUtf8(e.what());
            }
            try {
                // This has its own try block, because on a broken connection it may throw as well,
                // and that must not hide the result of the request itself.
                d->set_timeout(c, 0); // statements of a console may run for hours
            } catch (const std::exception&) {
            }
            if (!failure->text.isEmpty())
                ::log("[E] " + what + " failed: " + failure->text.toStdString(), 2);
        },
        [failure, done = std::move(done)] {
            if (done)
                done(failure->text, failure->lost);
        });
}

// ---------------------------------------------------------------------------
// Connecting

sqlConsole::opened sqlConsole::openConsoleConnection(dbDriver& d, const connConfig& c)
{
    // Uses no state of the console, so it can run on any thread. The id is asked for only when
    // there is a connection; otherwise both stay empty.
    opened o;
    o.conn = d.console_connection(c);
    if (o.conn)
        o.id = d.get_connection_id(o.conn);
    return o;
}

// To the caller this looks like a blocking call that returns the connection or throws. The login
// itself runs on a thread of its own while a local event loop spins here.
sqlConsole::opened sqlConsole::connectAside()
{
    struct attempt {
        opened result;
        std::string error;
        bool failed = false;
    };
    auto a = std::make_shared<attempt>();
    QThread* t = QThread::create([d = runner->dbi, c = *config, a] {
        try {
            a->result = openConsoleConnection(*d, c);
        } catch (const std::exception& e) {
            a->error = e.what();
            a->failed = true;
        }
        handOver(a.get());
    });
    // the window keeps painting and its timers run; what the user types meanwhile
    // is taken once the connection is there (or has failed), at most the login
    // deadline later
    QEventLoop loop;
    // Connected before the start, so the end of the thread cannot be missed. The signal comes from
    // another thread and is queued: even when the login ends before exec is entered, the quit is
    // handled once the loop runs.
    QObject::connect(t, &QThread::finished, &loop, &QEventLoop::quit);
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    takeOver(a.get());
    // An exception cannot cross threads, so the worker stores its text and it is thrown again
    // here. The separate flag also catches an exception without text.
    if (a->failed)
        throw dbException(a->error);
    return a->result;
}

// ---------------------------------------------------------------------------
// Keep-alive

void sqlConsole::keepAlive()
{
    if (!runner->conn || !runner->dbi)
        return;
    // A request now would only queue behind the work in progress. The timer is started again so
    // that the next interval makes a new attempt.
    if (runner->sqlRunning() || runner->pendingTasks() > 0) {
        ::log("SQL still running, skip keep-alive");
        if (timer)
            timer->start();
        return;
    }
    setStatus("sync", true);
    const double t0 = now();
    consoleRequest(
        "keep-alive",
        [](dbDriver& d, const dbConnectionPtr& c) { d.execute_query_limited(c, "select * from dummy", {}, 10); },
        [this, t0](const QString& error, bool) {
            // Every error leads to the reconnect, not only those marked as a lost connection.
            // After a success the status goes back to "autorefresh" when one is active, since
            // "sync" had replaced it.
            if (error.isEmpty()) {
                setStatus(autorefreshRunning() ? "autorefresh" : "idle");
                ::log("console keep-alive: " + formatTime(now() - t0), 4);
                return;
            }
            keepAliveReconnect();
        });
}

// Closes the old connection and opens a new one in a single worker task. It posts to the runner
// directly, because consoleRequest would first set a deadline on the connection that has just
// failed. The callback tells three outcomes apart: a new connection, no connection without an
// error, and an error.
void sqlConsole::keepAliveReconnect()
{
    ::log("Trigger autoreconnect...");
    log("Connection lost, trigger autoreconnect...");
    // Extends opened by an error text, so the worker can assign connection and id in one step
    // through the base class.
    struct reconnected : opened {
        QString error;
    };
    auto r = std::make_shared<reconnected>();
    // A copy, so the shorter login deadline applies to this attempt and the console's own
    // configuration stays as it is.
    connConfig again = *config;
    again.connectTimeoutMs = requestTimeoutMs(); // a hung server cannot hold the console longer
    runner->post(
        [d = runner->dbi, old = runner->conn, c = again, r] {
            try {
                // Errors are ignored here, as the old connection has probably failed already and
                // the new one must be tried in any case.
                d->close_connection(old);
            } catch (const std::exception&) {
            }
            try {
                static_cast<opened&>(*r) = openConsoleConnection(*d, c);
            } catch (const std::exception& e) {
                r->error = QString::fromUtf8(e.what());
                // The callback takes an empty text to mean that nothing was thrown, so an
                // exception without a message gets one here.
                if (r->error.isEmpty())
                    r->error = QStringLiteral("reconnect failed");
            }
        },
        [this, r] {
            if (r->conn) {
                runner->conn = r->conn;
                runner->connection_id = r->id;
                // The new session starts without uncommitted changes; those of the old one are not
                // carried over.
                runner->setTransactionOpen(false);
                ::log("Connection restored automatically");
                setStatus("idle");
                return;
            }
            if (r->error.isEmpty()) {
                log("Some connection issue, give up", true, true);
                stopKeepAlive();
                runner->conn.reset();
                return;
            }
            ::log("Connection lost, give up");
            setStatus("disconnected", true);
            log("Connection lost, give up", true);
            stopKeepAlive();
            runner->conn.reset();
            runner->connection_id.reset();
            runner->setTransactionOpen(false);
            updateTransactionMark();
            // With an autorefresh the console stops it and raises the disconnect alert; the return
            // keeps connectionLost from running as well.
            if (timerAutorefresh) {
                log(QStringLiteral("--> Stopping the autorefresh on keep-alive fail..."), true);
                setupAutorefresh(0, true);
                alertDisconnect();
                return;
            }
            connectionLost();
        });
}

// ---------------------------------------------------------------------------
// Results: dropping statements, closing result sets, reading LOBs

void sqlConsole::dropStatementLater(std::optional<dbStatementId> psid)
{
    // Without a statement id there is nothing to drop on the server.
    if (!psid || !runner->conn)
        return;
    consoleRequest(
        "drop statement", [psid](dbDriver& d, const dbConnectionPtr& c) { d.drop_statement(c, psid); },
        [this](const QString& error, bool) {
            if (!error.isEmpty()) {
                ::log("[E] exeption during console close/drop statement: " + error.toStdString(), 2);
                setStatus("error");
            }
        });
}

// Gives the grid two functions through which it reaches the server by way of this console's
// worker. The grid may be deleted while a request is pending, so the close callback holds a
// guarded pointer and tests it before use.
void sqlConsole::wireResultRequests(QResultSet* r)
{
    QPointer<QResultSet> grid(r);
    r->closeResultSet = [this, grid](dbResultSetId id) {
        consoleRequest(
            "close result set", [id](dbDriver& d, const dbConnectionPtr& c) { d.close_result(c, id); },
            [grid](const QString& error, bool) {
                if (!error.isEmpty())
                    ::log("[!] Exception: " + error.toStdString());
                // The signal is sent after a failed close too, so the grid learns of the end of
                // the request either way.
                if (grid)
                    emit grid->detachSignal();
            });
    };
    r->readLob = [this](std::shared_ptr<dbLob> lob, std::function<void(const std::string&, const QString&)> done) {
        // Filled by the worker and passed to done on the UI thread. When the read throws, it stays
        // empty and the error text tells why.
        auto data = std::make_shared<std::string>();
        consoleRequest(
            "LOB read",
            [lob, data](dbDriver&, const dbConnectionPtr&) {
                // The destructor seeks back to the start after the read, also when the read
                // throws, so a later read begins at the first byte.
                struct rewind {
                    dbLob& l;
                    ~rewind()
                    {
                        // An exception leaving a destructor would end the program, so it is caught
                        // and logged here.
                        try {
                            l.seekStart();
                        } catch (const std::exception& e) {
                            ::log(std::string("[!] LOB rewind failed: ") + e.what(), 2);
                        }
                    }
                } atEnd{*lob};
                *data = lob->read();
            },
            [data, done = std::move(done)](const QString& error, bool) { done(*data, error); });
    };
}

// ---------------------------------------------------------------------------
// Stop

void sqlConsole::stopStatement()
{
    if (!runner->sqlRunning()) {
        log(QStringLiteral("Nothing is running"));
        return;
    }
    runner->stopStatement();
}

// Called with the error text of a failed stop. Only a text containing "timed out" gives up the
// statement and the connection; after other errors both stay as they are.
void sqlConsole::stopFailed(const QString& error)
{
    log(error, true);
    if (!error.contains(QLatin1String("timed out")))
        return;
    // the server does not answer at all: its statement cannot end, the console
    // must not wait for it
    log(QStringLiteral("The server does not answer: the statement is abandoned and its connection closed."), true);
    // The statement is abandoned first, so that the steps below, such as updateRunningActions with
    // its look at sqlRunning, work on the new state.
    runner->abandonRunning();
    closeConnectionAside();
    stopKeepAlive();
    updateRunningActions();
    endRuntime();
    setStatus("disconnected", true);
    connectionLost();
}

void sqlConsole::updateRunningActions()
{
    if (stopAction)
        stopAction->setEnabled(runner->sqlRunning());
    cons->setStopEnabled(runner->sqlRunning());
}

// ---------------------------------------------------------------------------
// Closing the connection without waiting for it

void sqlConsole::closeConnectionAside()
{
    if (!runner->conn || !runner->dbi)
        return;
    // This takes a thread of its own instead of consoleRequest, whose task would wait behind a
    // statement that may not end. The thread has its own copy of the connection, so the reset
    // below does not take it away.
    QThread* t = QThread::create([d = runner->dbi, c = runner->conn] {
        try {
            d->close_connection(c);
        } catch (const std::exception& e) {
            ::log(std::string("close() exception: ") + e.what());
        }
    });
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
    // The console counts as disconnected from here on, even while the thread is still closing.
    runner->conn.reset();
    runner->connection_id.reset();
    runner->setTransactionOpen(false);
    updateTransactionMark();
}

// ---------------------------------------------------------------------------
// Open transactions

void sqlConsole::updateTransactionMark()
{
    const bool open = runner->transactionOpen();
    if (transactionAction)
        transactionAction->setVisible(open);
    // Remembers the state logged last, so repeated calls with the same state log nothing.
    if (transactionOpenShown_ != open) {
        transactionOpenShown_ = open;
        ::log(std::string("transaction ") + (open ? "open" : "closed") + " (" + tabname.toStdString() + ")", 4);
    }
}

// Waits for the answer in a local event loop and returns true when no transaction is left to
// settle, which includes a console without connection. After a failure the transaction still
// counts as open, so settleTransaction will ask again.
bool sqlConsole::endTransaction(bool commit)
{
    if (!runner->conn || !runner->dbi)
        return true;
    auto failure = std::make_shared<QString>();
    auto finished = std::make_shared<bool>(false);
    QEventLoop loop;
    // The loop lives on the stack and may have ended by the time the callback comes; the guarded
    // pointer is null then and quit is skipped.
    QPointer<QEventLoop> wait(&loop);
    consoleRequest(
        commit ? "commit" : "rollback",
        [commit](dbDriver& d, const dbConnectionPtr& c) {
            if (commit)
                d.commit(c);
            else
                d.rollback(c);
        },
        [failure, finished, wait](const QString& error, bool) {
            *failure = error;
            *finished = true;
            if (wait)
                wait->quit();
        });
    QPointer<sqlConsole> self(this);
    if (!*finished)
        loop.exec(); // the window keeps painting and taking input meanwhile
    // The console may be deleted while the loop takes input. From then on no member may be
    // touched, so this test comes before the others.
    if (!self)
        return false;
    if (!failure->isEmpty()) {
        log((commit ? "Commit failed: " : "Rollback failed: ") + *failure, true);
        return false;
    }
    runner->setTransactionOpen(false);
    updateTransactionMark();
    log(commit ? QStringLiteral("Committed.") : QStringLiteral("Rolled back."));
    return true;
}

// True means that the caller may go on: nothing was open, or the commit or rollback worked. While
// a statement runs the question is not asked.
bool sqlConsole::settleTransaction()
{
    if (!runner->transactionOpen() || runner->sqlRunning() || !runner->conn)
        return true;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Open transaction"));
    box.setIcon(QMessageBox::Warning);
    box.setText("The console \"" + tabname + "\" holds changes that are not committed.");
    QPushButton* commitButton = box.addButton(QStringLiteral("&Commit"), QMessageBox::AcceptRole);
    QPushButton* rollbackButton = box.addButton(QStringLiteral("&Roll back"), QMessageBox::DestructiveRole);
    QPushButton* cancelButton = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancel, so a hasty key press neither commits nor discards
    // changes.
    box.setDefaultButton(cancelButton);
    box.setEscapeButton(cancelButton);
    box.exec();
    if (box.clickedButton() == commitButton)
        return endTransaction(true);
    if (box.clickedButton() == rollbackButton)
        return endTransaction(false);
    return false;
}
