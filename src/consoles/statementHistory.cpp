/*
 * Keeps finished statements in an SQLite file without making the caller wait for the disk.
 * recordStatement builds an entry from an outcome, record masks and queues it, and the writer
 * thread in run takes the whole queue as one batch and passes it to write. m_ guards the queue,
 * the two flags and the error text, while db_ belongs to the writer thread alone and needs no
 * lock. search opens a read-only connection of its own, so it sees only what has been written;
 * call flush first to include queued entries.
 */
#include "consoles/statementHistory.h"

#include "common/log.h"
#include "common/settings.h"
#include "consoles/sqlWorker.h"

#include <QDateTime>

#include <QRegularExpression>

#include <sqlite3.h>

#include <memory>

namespace {

// With autoincrement an id is not reused after a delete, so id order is the order of writing; both
// the trimming and the newest-first search rely on that.
const char* kSchema = "create table if not exists history ("
                      "id integer primary key autoincrement, started integer not null, seconds real, "
                      "rows integer, connection text, user text, statement text not null, error text)";

// Statements that may carry a password: users, credentials, remote sources, connects.
const QRegularExpression& passwordStatement()
{
    // This decides whether a statement is masked at all: "select password from t" matches neither
    // alternative and is stored unchanged.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(create|alter|connect|upsert|import|validate)\\b|\\bidentified\\s+by\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// PASSWORD / IDENTIFIED BY and the value after it (quoted or one word), unless the
// word is part of a clause (PASSWORD LIFETIME, PASSWORD POLICY).
const QRegularExpression& passwordClause()
{
    // A doubled quote inside a quoted value counts as part of it: password "Ab""c" no force
    // becomes password *** no force. The first two groups keep the keyword and its spacing for the
    // replacement.
    static const QRegularExpression re(
        QStringLiteral("(\\bpassword|\\bidentified\\s+by)(\\s+)(?!(lifetime|policy)\\b)(\"(?:[^\"]|\"\")*\"|'(?:[^']|'')*'|[^\\s;,)]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// password=value inside a literal (a remote source's credential text).
const QRegularExpression& passwordPair()
{
    // The value ends before a semicolon or quote, so the literal keeps its closing quote:
    // 'user=u;password=abc' becomes 'user=u;password=***'.
    static const QRegularExpression re(QStringLiteral("(\\bpassword\\s*=\\s*)([^;'\"]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

struct stmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using stmtPtr = std::unique_ptr<sqlite3_stmt, stmtCloser>;

stmtPtr prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    // A null result means failure; the reason stays in the connection, where the caller can read
    // it with sqlite3_errmsg.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return nullptr;
    return stmtPtr(s);
}

void bindText(sqlite3_stmt* s, int i, const QString& t)
{
    // The UTF-8 buffer dies on return, so SQLITE_TRANSIENT makes SQLite take a copy. A null
    // QString is bound as empty text, not as SQL null, which the not null column and the ?1 = ''
    // test in search need.
    const QByteArray u = t.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), u.size(), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* s, int i)
{
    // The text is fetched before its length because sqlite3_column_bytes then counts the bytes of
    // the UTF-8 form; SQL null gives a null QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, i)) : QString();
}

sqlite3* openDb(const std::string& path, int flags, std::string& error)
{
    sqlite3* db = nullptr;
    // SQLite usually supplies a handle even when opening fails; it holds the message and still has
    // to be closed.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5 seconds for a lock held by another connection before a call fails as busy.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

} // namespace

QString maskPasswords(const QString& statement)
{
    if (!passwordStatement().match(statement).hasMatch())
        return statement;
    QString out = statement;
    out.replace(passwordClause(), QStringLiteral("\\1\\2***"));
    out.replace(passwordPair(), QStringLiteral("\\1***"));
    return out;
}

statementHistory::statementHistory(std::string path) : path_(std::move(path))
{
    // Started in the constructor body, when the mutex, queue and flags that run uses at once are
    // already initialised.
    thread_ = std::thread([this] { run(); });
}

statementHistory::~statementHistory()
{
    {
        std::lock_guard<std::mutex> l(m_);
        // Set under the mutex so that the writer cannot miss it between testing its condition and
        // going to sleep. The join comes after the unlock, since the writer needs m_ to finish.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

statementHistory& statementHistory::programHistory()
{
    static std::unique_ptr<statementHistory> h;
    const std::string path = programFolder() + "/history.sqlite";
    // When the folder changes, the assignment destroys the previous history, which first writes
    // its queue; references returned earlier are then invalid. h has no lock of its own, so calls
    // must not overlap on different threads.
    if (!h || h->path() != path)
        h = std::make_unique<statementHistory>(path);
    return *h;
}

void recordStatement(const sqlOutcome& o, double seconds, const connConfig& config)
{
    historyEntry e;
    // The start is counted back from now, so this must run right after the statement ends: 2.5
    // seconds gives now minus 2500 ms.
    e.startedMs = QDateTime::currentMSecsSinceEpoch() - int64_t(seconds * 1000);
    e.seconds = seconds;
    // Column descriptions mark a statement that returned result sets: sets of 10 and 5 rows record
    // 15, and an empty result records 0 rather than -1.
    if (!o.cols_list.empty()) {
        e.rows = 0;
        for (const rowStore& r : o.rows_list)
            e.rows += int64_t(r.size());
    } else if (o.dbCursor) {
        e.rows = o.dbCursor->rowcount();
    }
    e.connection = QString::fromStdString(config.name);
    e.user = QString::fromStdString(config.user);
    e.statement = o.job.statement;
    e.error = o.wrkException;
    statementHistory::programHistory().record(std::move(e));
}

void statementHistory::record(historyEntry e)
{
    e.statement = maskPasswords(e.statement);
    e.error = maskPasswords(e.error);
    {
        std::lock_guard<std::mutex> l(m_);
        queue_.push_back(std::move(e));
    }
    wake_.notify_one();
}

void statementHistory::flush()
{
    std::unique_lock<std::mutex> l(m_);
    // An empty queue is not enough, because run empties it before writing; busy_ covers that gap.
    // A failed write ends the wait as well, so lastError tells how it went.
    written_.wait(l, [this] { return queue_.empty() && !busy_; });
}

std::string statementHistory::lastError() const
{
    std::lock_guard<std::mutex> l(m_);
    return error_;
}

void statementHistory::run()
{
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        wake_.wait(l, [this] { return stop_ || !queue_.empty(); });
        // Stopping waits for an empty queue, so entries queued before the destructor ran still get
        // their turn.
        if (queue_.empty() && stop_)
            break;
        std::vector<historyEntry> batch(std::make_move_iterator(queue_.begin()),
                                        std::make_move_iterator(queue_.end()));
        queue_.clear();
        // Set under the same lock that empties the queue, so flush never sees an empty queue with
        // the batch still unmarked. The lock is then released so that record can go on during the
        // disk work.
        busy_ = true;
        l.unlock();
        write(batch);
        l.lock();
        busy_ = false;
        written_.notify_all();
    }
    sqlite3_close(static_cast<sqlite3*>(db_));
    db_ = nullptr;
}

// One transaction per batch; then everything older than the newest `keep` entries goes.
void statementHistory::write(const std::vector<historyEntry>& batch)
{
    std::string error;
    auto* db = static_cast<sqlite3*>(db_);
    // Opened with the first batch; after a failure db_ stays null and the next batch tries again.
    if (!db) {
        db = openDb(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
        if (db && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = "cannot use " + path_ + ": " + sqlite3_errmsg(db);
            sqlite3_close(db);
            db = nullptr;
        }
        // In write-ahead mode search can read while a batch is being written.
        if (db)
            sqlite3_exec(db, "pragma journal_mode=wal", nullptr, nullptr, nullptr);
        db_ = db;
    }
    stmtPtr ins = db ? prepare(db, "insert into history (started, seconds, rows, connection, user, statement, "
                                   "error) values (?, ?, ?, ?, ?, ?, ?)")
                     : nullptr;
    if (db && ins) {
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        for (const historyEntry& e : batch) {
            // A statement that has been stepped must be reset before SQLite accepts new bindings.
            sqlite3_reset(ins.get());
            sqlite3_bind_int64(ins.get(), 1, e.startedMs);
            sqlite3_bind_double(ins.get(), 2, e.seconds);
            sqlite3_bind_int64(ins.get(), 3, e.rows);
            bindText(ins.get(), 4, e.connection);
            bindText(ins.get(), 5, e.user);
            bindText(ins.get(), 6, e.statement);
            bindText(ins.get(), 7, e.error);
            if (sqlite3_step(ins.get()) != SQLITE_DONE)
                error = std::string("cannot write the history: ") + sqlite3_errmsg(db);
        }
        // With a highest id of 100250 this deletes ids up to 250 and keeps 251 to 100250; below
        // 100000 entries the bound is not positive and nothing goes.
        const std::string trim =
            "delete from history where id <= (select max(id) from history) - " + std::to_string(keep);
        sqlite3_exec(db, trim.c_str(), nullptr, nullptr, nullptr);
        if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
            error = std::string("cannot write the history: ") + sqlite3_errmsg(db);
    } else if (db) {
        error = std::string("cannot write the history: ") + sqlite3_errmsg(db);
    }
    if (!error.empty())
        log("[W] " + error, 2);
    std::lock_guard<std::mutex> l(m_);
    // Overwritten after each batch, so a batch without errors clears an earlier message.
    error_ = error;
}

std::vector<historyEntry> statementHistory::search(const QString& text, int limit) const
{
    std::vector<historyEntry> out;
    std::string error;
    sqlite3* db = openDb(path_, SQLITE_OPEN_READONLY, error);
    if (!db)
        return out; // no history yet
    // The one bound text serves all the comparisons, and an empty text selects every entry. SQLite
    // treats a negative limit as no limit.
    stmtPtr q = prepare(db, "select started, seconds, rows, connection, user, statement, error from history "
                            "where ?1 = '' or instr(lower(statement), ?1) or instr(lower(connection), ?1) "
                            "or instr(lower(user), ?1) or instr(lower(error), ?1) order by id desc limit ?2");
    if (q) {
        bindText(q.get(), 1, text.toLower());
        sqlite3_bind_int(q.get(), 2, limit);
        while (sqlite3_step(q.get()) == SQLITE_ROW) {
            historyEntry e;
            e.startedMs = sqlite3_column_int64(q.get(), 0);
            e.seconds = sqlite3_column_double(q.get(), 1);
            e.rows = sqlite3_column_int64(q.get(), 2);
            e.connection = columnText(q.get(), 3);
            e.user = columnText(q.get(), 4);
            e.statement = columnText(q.get(), 5);
            e.error = columnText(q.get(), 6);
            out.push_back(std::move(e));
        }
    }
    // Finalised before the close, because sqlite3_close refuses a connection that still has open
    // statements.
    q.reset();
    sqlite3_close(db);
    return out;
}
