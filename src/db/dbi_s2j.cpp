// ABAP proxy driver: the process-wide socket, the busy flag, request framing and
// reply parsing.
#include "db/dbi_s2j.h"

#include "common/csv.h"
#include "common/log.h"
#include "common/settings.h"
#include "db/dbi_extention.h"

#include <chrono>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Thrown by s2j::run when the busy flag is already taken: a second statement is refused at once
// and never queued.
const char* const lockedText = "Proxy is locked: wait for the other query to finish first.";
const char* const networkText = "Proxy network issue: ";
// The limit holds for each address openSocket tries, so a host with two unreachable addresses can
// take 20 seconds. create_connection also falls back on it as the wait limit for reading the
// properties.
const int connectTimeoutMs = 10000;

// The connected socket; closed when the last statement using it lets go.
class ProxySocket {
public:
    // Takes ownership of fd: the destructor closes it, so nobody else may.
    explicit ProxySocket(int fd) : fd(fd) {}
    ~ProxySocket() { ::close(fd); }
    ProxySocket(const ProxySocket&) = delete;
    ProxySocket& operator=(const ProxySocket&) = delete;
    // Wakes a statement blocked on the socket; nothing more can be sent or read.
    void shutdown() { ::shutdown(fd, SHUT_RDWR); }
    // Stays a valid descriptor for the life of the object. shutdown() does not close it, so the
    // system cannot give the number to another file while a thread is still blocked on it.
    const int fd;
};
using ProxySocketPtr = std::shared_ptr<ProxySocket>;

// The one socket of the process. The busy flag (s2j::lock) guards its use by
// statements; the mutex only guards swapping the pointer.
std::mutex socketMutex;
// Null until the first successful create_connection and again after destroy.
ProxySocketPtr currentSocket;

// Returns a shared copy: a statement holding it keeps the descriptor open even when the socket is
// replaced while it runs.
ProxySocketPtr socketNow()
{
    std::lock_guard<std::mutex> g(socketMutex);
    return currentSocket;
}

// Makes s the process-wide socket; the old one is shut down. The busy flag of a
// statement still running on the old socket is cleared here: that statement
// fails and leaves the flag to the new socket's users.
void replaceSocket(ProxySocketPtr s)
{
    // Declared outside the locked block so that the shutdown, and the close if this is the last
    // reference, happen after the mutex is released.
    ProxySocketPtr old;
    {
        std::lock_guard<std::mutex> g(socketMutex);
        old = std::move(currentSocket);
        currentSocket = std::move(s);
    }
    if (old)
        old->shutdown();
    // Comes after the pointer swap: the old statement's Unlock compares its socket with the
    // current one, sees a different one and does not touch the flag.
    if (s2j::lock.exchange(false))
        log("DBI LOCK UNSET");
}

std::string errnoText(int err) { return std::strerror(err); }

// Connects within timeoutMs (an unreachable host must not hold the window for
// minutes); the socket is blocking again afterwards. 0 or the errno.
int connectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, addr, len) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int r;
            while ((r = ::poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
            }
            // A positive poll result only says that the attempt has ended. SO_ERROR tells how:
            // getsockopt writes 0 for success or the errno of the failure straight into err.
            socklen_t l = sizeof err;
            if (r == 0)
                err = ETIMEDOUT;
            else if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) != 0)
                err = errno;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return err;
}

ProxySocketPtr openSocket(const std::string& host, int port)
{
    addrinfo hints{};
    // Only IPv4 addresses are looked up.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // getaddrinfo reports failures with its own codes, not errno, hence gai_strerror below.
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0)
        throw dbException(std::string("Cannot connect to ABAP proxy: ") + ::gai_strerror(rc));
    int err = 0;
    // Addresses are tried in the order given and the first that connects wins. If none does, the
    // message carries the error of the last attempt.
    for (addrinfo* a = res; a; a = a->ai_next) {
        // SOCK_CLOEXEC keeps programs started by this process from inheriting the socket and
        // holding the connection open.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        err = connectWithin(fd, a->ai_addr, a->ai_addrlen, connectTimeoutMs);
        if (err == 0) {
            ::freeaddrinfo(res);
            return std::make_shared<ProxySocket>(fd);
        }
        ::close(fd);
    }
    ::freeaddrinfo(res);
    throw dbException("Cannot connect to ABAP proxy: " + errnoText(err));
}

void sendAll(int fd, const std::string& data)
{
    // send may accept only part of the data: if 4000 of 10000 bytes go out, off becomes 4000 and
    // the next round sends the remaining 6000.
    size_t off = 0;
    while (off < data.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. With it the call fails with EPIPE and becomes a
        // dbException.
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw dbException(networkText + errnoText(n < 0 ? errno : EPIPE));
        off += size_t(n);
    }
}

bool endsWithFraming(const std::string& s) { return s.size() >= 2 && s.compare(s.size() - 2, 2, "\n\n") == 0; }

// Reads until the reply ends with "\n\n". A reply cut off by the peer closing the
// connection is an error, never a result. timeoutMs > 0 limits the whole reply,
// however slowly it comes; when it runs out, or the reply grows past maxBytes,
// the socket is shut down: the rest of the reply would answer the next request.
std::string receiveReply(ProxySocket& s, int timeoutMs, size_t maxBytes)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so bytes trickling in do not extend the wait. It is not
    // consulted when timeoutMs is 0; recv then blocks until data arrives, the connection ends or
    // another thread shuts the socket down.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string reply;
    char buf[65536];
    for (;;) {
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{s.fd, POLLIN, 0};
            // An expired deadline counts as a poll timeout without calling poll, because a
            // negative timeout would make poll wait forever.
            const int r = left > 0 ? ::poll(&p, 1, int(left)) : 0;
            // The next round computes the remaining time anew, so interruptions do not lengthen
            // the limit. Other poll errors fall through to recv, which then reports them.
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0) {
                s.shutdown();
                throw dbException(std::string(networkText) + "read timed out");
            }
        }
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw dbException(networkText + errnoText(errno));
        // Also reached when replaceSocket or destroy shuts this socket down from another thread:
        // recv then returns 0 and the waiting statement fails here.
        if (n == 0) {
            throw dbException(std::string(networkText) +
                              (reply.empty() ? "the proxy closed the connection without a reply"
                                             : "the proxy closed the connection in the middle of the reply (" +
                                                   std::to_string(reply.size()) + " bytes received)"));
        }
        // Tested before appending, so reply never grows beyond maxBytes. The shift in the message
        // undoes the one in s2j::run: 256 MB is passed as 268435456 bytes and shown as 256 again.
        if (reply.size() + size_t(n) > maxBytes) {
            s.shutdown();
            throw dbException("Proxy reply exceeds " + std::to_string(maxBytes >> 20) + " MB (setting proxyReplyLimit)");
        }
        reply.append(buf, size_t(n));
        // Tests the whole reply and not just the last chunk, since the two line feeds may arrive
        // in separate reads.
        if (endsWithFraming(reply))
            return reply;
    }
}

// The position of the first byte that is not part of valid UTF-8, or npos.
size_t invalidUtf8(const std::string& s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The sequence length follows from the top bits of the lead byte: 0xC3 >> 5 is 6, so 2
        // bytes; 0xE2 >> 4 is 14, so 3; 0xF0 >> 3 is 30, so 4. A continuation byte such as 0x80 in
        // this place gives 0 and is invalid.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the text is invalid too. Lead bytes 0xC0 and 0xC1 could
        // only encode ASCII in an overlong form, and those above 0xF4 lie beyond U+10FFFF.
        if (!len || i + len > n || (len == 2 && c < 0xC2) || (len == 4 && c > 0xF4))
            return i;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return i;
        // The fallback to i matters only for a one-byte character at the very end; longer
        // sequences were checked above to fit.
        const auto c1 = static_cast<unsigned char>(s[i + 1 < n ? i + 1 : i]);
        // Some lead bytes narrow the range of the second byte: after 0xE0 and 0xF0 low values
        // would be overlong, after 0xED high values are surrogates (ED A0 80 would be U+D800), and
        // after 0xF4 they exceed U+10FFFF.
        if ((len == 3 && c == 0xE0 && c1 < 0xA0) || (len == 3 && c == 0xED && c1 > 0x9F) ||
            (len == 4 && c == 0xF0 && c1 < 0x90) || (len == 4 && c == 0xF4 && c1 > 0x8F))
            return i;
        i += len;
    }
    return std::string::npos;
}

// The text of a parameter inside a single-quoted literal.
std::string paramText(const dbValue& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return doubleToShortText(*d);
    // The LOB is rewound first because an earlier read may have left its position elsewhere. An
    // empty LOB pointer falls through to valueToString.
    if (const auto* lob = std::get_if<std::shared_ptr<dbLob>>(&v); lob && *lob) {
        (*lob)->seekStart();
        return (*lob)->read();
    }
    return valueToString(v);
}

// Numbers are quoted as well: 5 becomes '5', and O'Brien becomes 'O''Brien'. Only null is written
// without quotes, since 'NULL' would be a string.
std::string literal(const dbValue& v)
{
    if (isNull(v))
        return "NULL";
    return "'" + replaceAll(paramText(v), "'", "''") + "'";
}

// Where a byte of SQL text stands.
enum class SqlPart { Plain, Quoted, Comment };

// Walks SQL text and calls at(i, part) for every byte: quoted text is '...' or
// "..." without its quotes, comments run from "--" to the line end or between
// "/*" and "*/".
template <class At>
void scanSql(const std::string& sql, At at)
{
    const size_t n = sql.size();
    size_t i = 0;
    // Reports the bytes up to end and moves the shared index i there, so the main loop carries on
    // right behind the run.
    auto run = [&](size_t end, SqlPart part) {
        for (; i < end; ++i)
            at(i, part);
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            at(i++, SqlPart::Plain); // the opening quote
            size_t j = i;
            // Stops at the closing quote, or at n when there is none. For 'a''b' the scan goes
            // from 1 to 2, skips the doubled quote to 4, and stops at 5; bytes 1 to 4 are reported
            // as Quoted.
            while (j < n && !(sql[j] == c && (j + 1 >= n || sql[j + 1] != c)))
                j += sql[j] == c ? 2 : 1; // a doubled quote stays inside
            run(std::min(j, n), SqlPart::Quoted);
            if (i < n)
                at(i++, SqlPart::Plain); // the closing quote
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line feed itself is not part of the comment; the next round reports it as Plain.
            const size_t e = sql.find('\n', i);
            run(e == std::string::npos ? n : e, SqlPart::Comment);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t e = sql.find("*/", i + 2);
            run(e == std::string::npos ? n : e + 2, SqlPart::Comment);
        } else {
            at(i++, SqlPart::Plain);
        }
    }
}

// ---------------------------------------------------------------------------
// Reply parsing

// RFC 4180 records of text (the reply without its last line feed).
std::vector<std::vector<std::string>> csvRecords(const std::string& text)
{
    std::vector<std::vector<std::string>> records;
    const size_t n = text.size();
    size_t i = 0;
    // A line feed at the end of the text closes the last record and starts no new one:
    // "A,B\n1,2\n" gives two records. An empty line gives a record with one empty value.
    while (i < n) {
        std::vector<std::string> rec;
        for (;;) {
            std::string field;
            // A quote opens a quoted value only as its first character; further on it is ordinary
            // text. Inside quotes, commas and line feeds belong to the value.
            if (i < n && text[i] == '"') {
                size_t j = i + 1;
                for (;;) {
                    const size_t q = text.find('"', j);
                    if (q == std::string::npos)
                        throw dbException("Proxy reply: a quoted value is not closed (record #" +
                                          std::to_string(records.size() + 1) + ")");
                    field.append(text, j, q - j);
                    // A doubled quote stands for one: "a""b" is read as a"b, and the search goes
                    // on behind the pair.
                    if (q + 1 < n && text[q + 1] == '"') {
                        field += '"';
                        j = q + 2;
                        continue;
                    }
                    i = q + 1;
                    break;
                }
                // Anything up to the delimiter after the closing quote belongs to the value.
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    field += text[i++];
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    field += text[i++];
            }
            rec.push_back(std::move(field));
            // After a comma the loop always reads one more value, so "1," gives two values, the
            // second one empty.
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        // A record may end with CR LF, a lone line feed or a lone carriage return.
        if (i < n && text[i] == '\r')
            ++i;
        if (i < n && text[i] == '\n')
            ++i;
        records.push_back(std::move(rec));
    }
    return records;
}

bool intText(const std::string& s, int64_t& out)
{
    // The digit check comes first because from_chars would accept a minus sign. "-5" and an empty
    // value are therefore not integers.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A number too large for 64 bits, such as 9223372036854775808, fails here, which makes its
    // column text and not a wrapped value. out is written only on success.
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool timestampText(const std::string& s, dbTimestamp& out)
{
    // The length check also makes reading positions 4 and 7, and position 10 of longer texts,
    // valid.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-')
        return false;
    std::string t = s;
    bool dateOnly = false;
    // Shorter forms are completed before parsing: "2024-05-01" becomes "2024-05-01 00:00:00" and
    // is marked as Date, while "2024-05-01T08:30", 16 characters long, becomes "2024-05-01
    // 08:30:00".
    if (t.size() == 10) {
        t += " 00:00:00";
        dateOnly = true;
    } else if (t[10] == 'T' || t[10] == ' ') {
        t[10] = ' ';
        if (t.size() == 16)
            t += ":00"; // hours and minutes
    } else {
        return false;
    }
    csvDateTime dt;
    if (!parseTimestamp(t, dt))
        return false;
    out = dbTimestamp{};
    out.year = dt.year;
    out.month = dt.month;
    out.day = dt.day;
    out.hour = dt.hour;
    out.minute = dt.minute;
    out.second = dt.second;
    // Microseconds to nanoseconds: 250000 becomes 250000000.
    out.nanosecond = dt.microsecond * 1000;
    out.kind = dateOnly ? dbTimestamp::Date : dbTimestamp::DateTime;
    return true;
}

// A type that is not held as a string gives an empty name, which matches none of this driver's
// types.
std::string typeName(const dbColType& t)
{
    const auto* s = std::get_if<std::string>(&t);
    return s ? *s : std::string();
}

} // namespace

// ---------------------------------------------------------------------------
// Free functions

std::string s2jSubstitute(const std::string& sql, const dbParams& params)
{
    // Without parameters the text is not scanned and its "?" characters stay as they are.
    if (params.empty())
        return sql;
    // All markers are located in the original text before anything is inserted, so a "?" inside a
    // parameter's value is never taken for a marker.
    std::vector<size_t> markers;
    scanSql(sql, [&](size_t i, SqlPart part) {
        if (part == SqlPart::Plain && sql[i] == '?')
            markers.push_back(i);
    });
    // Fewer parameters than markers are accepted; the surplus "?" stay in the statement.
    if (params.size() > markers.size())
        throw dbException("SQL parsing: wrong number of parameters");
    std::string out;
    size_t from = 0;
    for (size_t k = 0; k < params.size(); ++k) {
        // Copies the text between the previous marker and this one. For "a = ? and b = ?" the
        // markers are 4 and 14: the first round copies bytes 0 to 3, the second 5 to 13.
        out.append(sql, from, markers[k] - from);
        out += literal(params[k]);
        from = markers[k] + 1;
    }
    out.append(sql, from, std::string::npos);
    return out;
}

std::string s2jRequest(const std::string& sql)
{
    std::string out;
    out.reserve(sql.size() + 2);
    bool blankInQuotes = false;
    scanSql(sql, [&](size_t i, SqlPart part) {
        // A line feed after a line feed (blanks between count too) makes a blank
        // line, which would end the request: dropped outside quoted text.
        if (sql[i] == '\n') {
            // Looks back in the output, not in sql, so lines already dropped do not count. For
            // "a\n  \nb" the output is "a\n  " at the second line feed, k goes back from 4 to 2,
            // and cutting there gives "a\nb".
            size_t k = out.size();
            while (k > 0 && (out[k - 1] == ' ' || out[k - 1] == '\t' || out[k - 1] == '\r'))
                --k;
            if (k > 0 && out[k - 1] == '\n') {
                // Comments are treated like plain text here; only quoted text must keep its bytes,
                // since dropping a line would change the value.
                if (part != SqlPart::Quoted) {
                    out.resize(k);
                    return;
                }
                // out.size() == k means no blanks stand between the two line feeds. A quoted line
                // holding only blanks is sent unchanged.
                blankInQuotes = blankInQuotes || out.size() == k; // only "\n\n" itself ends it
            }
        }
        out += sql[i];
    });
    if (blankInQuotes)
        throw dbException("The statement holds an empty line inside quoted text, "
                          "which the ABAP proxy protocol cannot carry");
    // A line feed left at the end would join the appended pair: the request would end one byte
    // early and the extra line feed would remain in the stream before the next request.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    while (!out.empty() && out.front() == '\n')
        out.erase(0, 1);
    return out + "\n\n";
}

s2jReply s2jParseReply(const std::string& text)
{
    static const std::string errorPrefix = "[ERROR]: ";
    if (text.compare(0, errorPrefix.size(), errorPrefix) == 0)
        throw dbException(text.substr(errorPrefix.size()));
    auto records = csvRecords(text);
    // A bare "\n\n" reaches this point as "\n", which csvRecords turns into one record with one
    // empty value; both forms count as empty.
    if (records.empty() || (records.size() == 1 && records[0].size() == 1 && records[0][0].empty()))
        throw dbException("Empty reply from the ABAP proxy");

    s2jReply r;
    r.header = std::move(records[0]);
    const size_t ncols = r.header.size();
    // Record 0 is the header, so k is also the number of the data row in the message. Equal
    // lengths let the loops below index every record by column.
    for (size_t k = 1; k < records.size(); ++k)
        if (records[k].size() != ncols)
            throw dbException("Proxy reply: row #" + std::to_string(k) + " has " +
                              std::to_string(records[k].size()) + " values, the header " + std::to_string(ncols));

    r.rows.assign(records.size() - 1, dbRow(ncols));
    r.types.assign(ncols, "int");
    for (size_t c = 0; c < ncols; ++c) {
        // A column gets a type only if all its values fit it; a single empty value makes it
        // varchar. With no data rows nothing rules out the first guess and the type stays "int".
        bool ints = true, stamps = true;
        for (size_t k = 1; k < records.size() && (ints || stamps); ++k) {
            const std::string& v = records[k][c];
            int64_t i;
            dbTimestamp t;
            ints = ints && intText(v, i);
            // A value that reads as an integer rules out timestamp. A column holding "5" and then
            // "2024-05-01" thus loses both guesses and becomes varchar.
            stamps = stamps && !ints && timestampText(v, t);
        }
        r.types[c] = ints ? "int" : stamps ? "timestamp" : "varchar";
        // Converts in a second pass, once the type is settled, so that a column never mixes
        // integers, timestamps and text.
        for (size_t k = 1; k < records.size(); ++k) {
            std::string& v = records[k][c];
            dbValue& out = r.rows[k - 1][c];
            if (ints) {
                int64_t i = 0;
                intText(v, i);
                out = i;
            } else if (stamps) {
                dbTimestamp t;
                timestampText(v, t);
                out = t;
            } else {
                out = std::move(v);
            }
        }
    }
    return r;
}

// ---------------------------------------------------------------------------
// The driver

std::atomic<bool> s2j::lock{false};

s2j::s2j()
{
    name = "S2J";
}

dbConnectionPtr s2j::create_connection(const connConfig& server, dbProperties* props)
{
    log("open connection...");
    // Checked before the old socket is dropped, so a missing port leaves an existing connection
    // usable.
    if (!server.port)
        throw dbException("Cannot connect to ABAP proxy: no port given");
    // If openSocket then fails, the process has no socket and new consoles are refused until a
    // later connect succeeds.
    replaceSocket(nullptr); // the proxy serves one connection: let the old one go first
    replaceSocket(openSocket(server.host, *server.port));
    auto conn = std::make_shared<s2jConnection>();
    // the properties are read within the connect limit; afterwards the caller chooses
    conn->timeoutMs = server.connectTimeoutMs > 0 ? server.connectTimeoutMs : connectTimeoutMs;
    // The property queries go through the normal path, so they take the busy flag like any other
    // statement.
    auto query = [this](const dbConnectionPtr& c, const std::string& sql, const dbParams& p) {
        return execute_query_limited(c, sql, p, internalQueryRows);
    };
    getDBProperties(conn, query, [](const std::string& m, int level) { log(m, level); }, props);
    conn->timeoutMs = 0;
    return conn;
}

// The server argument is not used: a console always talks to the system the chart is connected to.
// Its handle starts without a wait limit.
dbConnectionPtr s2j::console_connection(const connConfig&)
{
    if (!socketNow())
        throw dbException("Chart not connected, cannot open console.");
    return std::make_shared<s2jConnection>();
}

// The handles share one socket, so closing it for one would cut off the others. It ends only in
// replaceSocket or destroy.
void s2j::close_connection(const dbConnectionPtr&) { log("Close connection (ignoring)"); }

void s2j::set_timeout(const dbConnectionPtr& conn, int timeoutMs)
{
    // run loads the value once per statement, when it starts to wait for the reply, so a later
    // change does not affect a wait in progress.
    if (auto c = std::dynamic_pointer_cast<s2jConnection>(conn))
        c->timeoutMs = timeoutMs;
}

// Every statement of this driver passes through here: take the flag, write the parameters into the
// text, send, read the whole reply, check its encoding and parse it. The flag is held throughout,
// parsing included.
s2jReply s2j::run(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params, bool noLogging)
{
    bool expected = false;
    // Test and set in one atomic step, so of two threads arriving together only one proceeds. The
    // refused one throws before Unlock exists and so cannot clear the other's flag.
    if (!lock.compare_exchange_strong(expected, true))
        throw dbException(lockedText);
    log("DBI LOCK SET");
    // The copy keeps the descriptor open until this statement is done and is what Unlock later
    // compares with the current socket.
    const ProxySocketPtr sock = socketNow();
    // Cleared on every way out, unless the socket was replaced meanwhile: the flag
    // then belongs to the new socket's users.
    struct Unlock {
        const ProxySocketPtr& sock;
        ~Unlock()
        {
            if (socketNow() == sock) {
                s2j::lock = false;
                log("DBI LOCK UNSET");
            }
        }
    } unlock{sock};

    if (!noLogging)
        log("[SQL]: " + sql);
    // Done before anything is sent: a wrong number of parameters throws while the connection is
    // still in step.
    const std::string text = s2jSubstitute(sql, params);
    if (!noLogging && !params.empty())
        log("[SQL with parameters]: " + text);
    if (!sock)
        throw dbException(std::string(networkText) + "not connected");

    sendAll(sock->fd, s2jRequest(text));
    const auto* c = dynamic_cast<const s2jConnection*>(conn.get());
    // The setting is in megabytes; zero or a negative value is raised to 1.
    const size_t limitMB = size_t(std::max<int64_t>(cfg<int64_t>("proxyReplyLimit", 256), 1));
    std::string reply = receiveReply(*sock, c ? c->timeoutMs.load() : 0, limitMB << 20);
    if (const size_t bad = invalidUtf8(reply); bad != std::string::npos)
        throw dbException("'utf-8' codec can't decode the proxy reply: invalid byte at position " +
                          std::to_string(bad));
    // Removes one of the two closing line feeds, which receiveReply guarantees; the other ends the
    // last CSV record.
    reply.pop_back();
    return s2jParseReply(reply);
}

dbResultSet s2j::execute_query(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params)
{
    return run(conn, sql, params, false).rows;
}

dbQueryResult s2j::execute_query_desc(const dbConnectionPtr& conn, const std::string& sql, const dbParams& params,
                                      std::optional<int64_t>, bool noLogging)
{
    s2jReply r = run(conn, sql, params, noLogging);
    dbQueryResult out;
    dbDescription desc;
    for (size_t i = 0; i < r.header.size(); ++i) {
        dbColumn col;
        col.name = r.header[i];
        col.type = r.types[i];
        desc.push_back(std::move(col));
    }
    // There is always exactly one result set with one description, even when the reply holds no
    // rows. The rows are moved, not copied.
    out.results = std::vector<dbResultSet>{std::move(r.rows)};
    out.descriptions.push_back(std::move(desc));
    return out;
}

std::pair<std::string, dbParams> s2j::getAutoComplete(const std::string& schema, const std::string& term)
{
    // The leading :: selects the free function; without it the member would call itself.
    return ::getAutoComplete(schema, term);
}

bool s2j::checkTable(const dbConnectionPtr& conn, const std::string& table)
{
    return !execute_query(conn, "select table_name from tables where schema_name = session_user and table_name = ?",
                          {table})
                .empty();
}

void s2j::destroy()
{
    // Same order as in replaceSocket: take the pointer out, wake the running statement, then clear
    // the flag. That statement's Unlock finds another socket and leaves the flag alone.
    ProxySocketPtr old;
    {
        std::lock_guard<std::mutex> g(socketMutex);
        old = std::move(currentSocket);
    }
    if (old)
        old->shutdown();
    if (lock.exchange(false))
        log("DBI LOCK UNSET");
    log("DBI Destroy call, proxy socket closed");
}

// Only digit columns count as numeric. Decimals and negative numbers arrive as "varchar", and
// "timestamp" columns match none of the type tests.
bool s2j::ifNumericType(const dbColType& t) const { return typeName(t) == "int"; }
bool s2j::ifVarcharType(const dbColType& t) const { return typeName(t) == "varchar"; }

// The caller owns the returned driver, but the socket and the busy flag belong to the process, so
// two drivers made here would share them.
std::unique_ptr<dbDriver> makeProxyDriver() { return std::make_unique<s2j>(); }
