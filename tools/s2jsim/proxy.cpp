/*
 * Runs SQL statements arriving on a socket against SQLite and sends back CSV or error text.
 * serve() collects bytes, cuts them into statements at each pair of line feeds, and passes each
 * one through trace(), the optional delay and answer(), in that order. answer() translates the
 * statement, prepares and steps it, and builds the reply with cellText() and csvField().
 * Connections served by one Proxy share the session held in Impl, while the input buffer belongs
 * to a single serve() call.
 */
#include "proxy.h"

#include "net.h"
#include "sqlfunctions.h"
#include "sqlsession.h"
#include "sqltranslate.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

namespace s2jsim {

namespace {

// A message that cannot end the reply early: line feeds in a row become one.
std::string oneLine(std::string s)
{
    // Searching again from the start after each erase also catches longer runs: three line feeds
    // become two, then one.
    for (size_t p; (p = s.find("\n\n")) != std::string::npos;)
        s.erase(p, 1);
    // A trailing line feed would join the two that errorReply() appends and leave a stray one in
    // front of the next reply.
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

std::string errorReply(const std::string& message) { return "[ERROR]: " + oneLine(message) + "\n\n"; }

std::string hexText(const unsigned char* p, int n)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string cellText(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_BLOB:
        return hexText(static_cast<const unsigned char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
    case SQLITE_FLOAT: {
        // Fifteen significant digits keep 0.1 as "0.1", where seventeen would print
        // 0.10000000000000001.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", sqlite3_column_double(st, i));
        return buf;
    }
    default: {
        // The text is fetched before its length, because sqlite3_column_bytes() then counts the
        // UTF-8 form just made. Integers are converted here too, and NULL gives a null pointer.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return t ? std::string(t, size_t(sqlite3_column_bytes(st, i))) : std::string();
    }
    }
}

struct Stmt {
    // Finalizing a null statement is a harmless no-op, so every return from answer() can rely on
    // this, even when prepare failed.
    ~Stmt() { sqlite3_finalize(st); }
    sqlite3_stmt* st = nullptr;
};

}  // namespace

std::string csvField(const std::string& value, bool isNull)
{
    if (isNull)
        return {};
    if (!value.empty() && value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    // Inner quotes are doubled, so a"b becomes "a""b", and empty text becomes "" to stay distinct
    // from null.
    std::string q = "\"";
    for (char c : value) {
        q += c;
        if (c == '"')
            q += '"';
    }
    return q + "\"";
}

struct Proxy::Impl {
    explicit Impl(hanasim::Catalog& catalog) : session(catalog, hanasim::SessionIdentity{"SAPABAP1", "SAPABAP1", 1}, 1)
    {
    }
    hanasim::SqlSession session;
};

Proxy::Proxy(hanasim::Catalog& catalog, Options options)
    : impl_(std::make_unique<Impl>(catalog)), opt_(std::move(options))
{
}

Proxy::~Proxy() = default;

bool Proxy::matches(const Trigger& t, const std::string& statement)
{
    return t && statement.find(*t) != std::string::npos;
}

void Proxy::trace(const std::string& statement)
{
    if (opt_.verbose)
        std::cerr << "s2jsim: " << statement << std::endl;
    if (opt_.traceFile.empty())
        return;
    // Backslashes are escaped as well, so a real line feed (\n) can be told from a backslash
    // followed by n (\\n).
    std::string line;
    for (char c : statement) {
        if (c == '\\')
            line += "\\\\";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    // The lock covers opening, writing and closing the file, so lines from concurrent connections
    // do not mix. The temporary stream closes at the end of the statement, which puts the line in
    // the file at once.
    std::lock_guard<std::mutex> g(traceMutex_);
    std::ofstream(opt_.traceFile, std::ios::app) << line << '\n';
}

std::string Proxy::answer(const std::string& statement)
{
    if (matches(opt_.errorOn, statement))
        return errorReply(opt_.errorText);
    sqlite3* db = impl_->session.db();
    const hanasim::Translation tr = hanasim::translate(statement, impl_->session.identity().schema);
    Stmt s;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, tr.sql.c_str(), int(tr.sql.size()), &s.st, &tail) != SQLITE_OK)
        return errorReply(std::string("SQL error: ") + sqlite3_errmsg(db));
    // Prepare succeeds with a null statement when the text holds only blanks or comments.
    if (!s.st)
        return errorReply("SQL error: empty statement");
    // SQLite compiles just the first statement and leaves tail behind it. "SELECT 1; " passes,
    // while "SELECT 1; SELECT 2" is refused before anything runs.
    for (const char* p = tail; p && *p; ++p)
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';')
            return errorReply("SQL error: one statement at a time");

    const int ncols = sqlite3_column_count(s.st);
    std::string reply;
    for (int i = 0; i < ncols; ++i) {
        const std::string name = sqlite3_column_name(s.st, i);
        // HANA folds unquoted names to upper case, so only names the translation recorded as
        // quoted keep their spelling.
        reply += (i ? "," : "") + csvField(tr.quotedNames.count(name) ? name : hanasim::upper(name), false);
    }
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        reply += '\n';
        for (int i = 0; i < ncols; ++i)
            reply += (i ? "," : "") + csvField(cellText(s.st, i), sqlite3_column_type(s.st, i) == SQLITE_NULL);
    }
    // An error in the middle of the rows drops those gathered so far, so the client gets either a
    // whole result or an error.
    if (rc != SQLITE_DONE)
        return errorReply(std::string("SQL error: ") + sqlite3_errmsg(db));
    if (ncols == 0)  // no result set: the number of rows changed
        reply = "ROWS_AFFECTED\n" + std::to_string(sqlite3_changes(db));
    return reply + "\n\n";
}

void Proxy::serve(int fd)
{
    hanasim::Channel ch(fd, nullptr);
    std::string in;
    char buf[4096];
    for (;;) {
        size_t got = 0;
        // Any result but Ok ends the connection, and an unfinished request still in the buffer is
        // dropped.
        if (ch.readSome(buf, sizeof buf, got, hanasim::kNoDeadline) != hanasim::Channel::Read::Ok)
            return;
        in.append(buf, got);
        // One read may bring several requests or part of one; the remainder stays in the buffer
        // for the next read.
        for (size_t end; (end = in.find("\n\n")) != std::string::npos;) {
            std::string statement = in.substr(0, end);
            in.erase(0, end + 2);
            while (!statement.empty() && statement.front() == '\n')
                statement.erase(0, 1);  // a stray line feed between requests
            trace(statement);
            if (matches(opt_.slowOn, statement))
                std::this_thread::sleep_for(std::chrono::milliseconds(opt_.delayMs));
            std::string reply;
            try {
                reply = answer(statement);
            } catch (const std::exception& e) {
                // An exception costs the client one error reply, and the connection goes on with
                // the next statement.
                reply = errorReply(e.what());
            }
            // The reply ends in two line feeds here, so the subtraction cannot wrap.
            // "ROWS_AFFECTED\n1\n\n" has 17 bytes, of which (17 - 2) / 2 = 7 are sent: "ROWS_AF".
            if (matches(opt_.cutOn, statement)) {
                // Half the reply, never its closing line feeds, then the connection goes.
                ch.writeAll(reply.data(), std::max<size_t>(1, (reply.size() - 2) / 2), hanasim::kNoDeadline);
                if (opt_.verbose)
                    std::cerr << "s2jsim: reply cut, connection closed" << std::endl;
                return;
            }
            if (!ch.writeAll(reply.data(), reply.size(), hanasim::kNoDeadline))
                return;
        }
    }
}

}  // namespace s2jsim
