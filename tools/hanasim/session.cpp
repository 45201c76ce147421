// The protocol side of one hanasim connection.
#include "session.h"

#include "log.h"
#include "parameters.h"

#include "hdb/protocol.h"
#include "hdb/scram.h"
#include "hdb/types.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

namespace hanasim {

using hdb::FunctionCode;
using hdb::MessageType;
using hdb::PartKind;

namespace {

// Caps the version negotiated in connect() and is also announced to the client there as the
// engine's own version.
constexpr int kMaxDataFormatVersion = 8;
constexpr uint8_t kQueryTimeoutSupported = 43;  // connect option
constexpr uint8_t kQueryTimeoutContextKey = 5;  // STATEMENTCONTEXT option

// Cuts the text to 19 characters, the length of a YYYY-MM-DD HH:MM:SS; a shorter text would pass
// through whole.
std::string nowText()
{
    return timestampText(localNow()).substr(0, 19);
}

// Writes the id as eight bytes, lowest byte first, whatever the host's byte order:
// 0x0000000500000001 becomes 01 00 00 00 05 00 00 00.
std::string idBytes(uint64_t v)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

}  // namespace

Credentials::Credentials(const ServerConfig& cfg) : Credentials(cfg.user, cfg.password, cfg.pbkdf2Rounds) {}

// The name is stored in upper case because authenticate() and connect() compare it with upper() of
// what the client sends. A fresh random salt is drawn per object, so two objects made from the
// same password hold different keys.
Credentials::Credentials(const std::string& userName, const std::string& password, uint32_t pbkdf2Rounds)
    : user(upper(userName)), salt(hdb::scram::randomBytes(hdb::scram::kSaltSize)), rounds(pbkdf2Rounds)
{
    // Both methods are derived up front from the same salt and rounds, since the client's choice
    // of method is not known before AUTHENTICATE. Each stored key comes from its salted password,
    // so the order within a pair matters.
    saltedSha = hdb::scram::saltedPassword(hdb::scram::kSha256, password, salt, rounds);
    storedSha = hdb::scram::storedKey(saltedSha);
    saltedPbkdf2 = hdb::scram::saltedPassword(hdb::scram::kPbkdf2, password, salt, rounds);
    storedPbkdf2 = hdb::scram::storedKey(saltedPbkdf2);
}

// The catalog, configuration and credentials are held by reference and must outlive the session.
// The channel is shared, because the drop callback registered in connect() refers to it too.
Session::Session(Catalog& catalog, const ServerConfig& cfg, const Credentials& creds, std::shared_ptr<Channel> channel,
                 std::string peerHost, int peerPort)
    : catalog_(catalog), cfg_(cfg), creds_(creds), ch_(std::move(channel)), peerHost_(std::move(peerHost)),
      peerPort_(peerPort)
{
}

Session::~Session()
{
    // The id stays 0 until connect() registers the session, so a connection that never logged in
    // has no entry to remove.
    if (connectionId_)  // first: no cancel reaches the session once it goes
        catalog_.removeConnection(connectionId_);
    // Result sets and statements go before the SQL session that produced them.
    cursors_.clear();
    statements_.clear();
    sql_.reset();
}

// Statements and result sets draw from this one counter, so their ids never coincide within a
// session. The connection id fills the upper half: connection 5 with counter 1 gives (5 << 32) |
// 1.
std::string Session::newId() { return idBytes(nextId_++ | (uint64_t(connectionId_) << 32)); }

// The client's query timeout: STATEMENTCONTEXT option 5, in seconds (SAP's
// client sends it once a reply carried a STATEMENTCONTEXT).
std::chrono::milliseconds Session::queryTimeoutOf(const hdb::Message& m)
{
    // The cap of 365 days also protects the conversion to milliseconds, which multiplies by 1000
    // and could overflow on a huge client value.
    if (const hdb::Part* p = m.find(PartKind::StatementContext))
        if (auto v = hdb::decodeOptions(p->data).integer(kQueryTimeoutContextKey); v && *v > 0)
            return std::chrono::seconds(std::min<int64_t>(*v, 86400 * 365));
    // A missing part, a missing option, zero and negative values all end up here as 0 ms.
    return std::chrono::milliseconds(0);
}

// Statement sequence information (opaque to clients, which send it back) and the
// server processing time.
void Session::addStatementContext(hdb::MessageBuilder& mb)
{
    hdb::Options sc;
    std::string sequence(10, '\0');
    // Just the first byte varies: it takes the low 8 bits of the id counter, so it wraps from 255
    // to 0, while the other nine bytes stay zero.
    sequence[0] = char(nextId_ & 0xFF);
    sc.addBytes(1, sequence);
    sc.add(2, int64_t(100));
    // The part is opened with an argument count of 0 because the real count is known only once
    // encodeOptions has written the options; the next line puts it in.
    hdb::Writer w = mb.beginPart(PartKind::StatementContext, 0);
    mb.setArgumentCount(hdb::encodeOptions(w, sc));
    mb.endPart();
}

int Session::fetchSizeOf(const hdb::Message& m, int def) const
{
    if (const hdb::Part* p = m.find(PartKind::FetchSize)) {
        hdb::Reader r = p->reader();
        const int n = r.i32();
        // Zero and negative sizes count as not given and fall through to the default, so callers
        // never get a client value below 1.
        if (n > 0)
            return n;
    }
    return def;
}

// Takes the request's header rather than the decoded message, so that run() can also answer a
// message whose body failed to decode. The packet count is echoed from that header.
std::string Session::errorReply(const hdb::MessageHeader& h, int code, const std::string& text, int position,
                                const std::string& sqlState, int8_t level, const std::vector<int32_t>& rowsAffected)
{
    hdb::MessageBuilder mb(sessionId_, h.packetCount, hdb::SegmentKind::Error, FunctionCode::Nil);
    hdb::ErrorEntry e;
    e.code = code;
    e.position = position;
    e.level = level;
    e.sqlState = sqlState;
    e.text = hdb::utf8ToCesu8(text);
    mb.addPart(PartKind::Error, hdb::encodeErrors({e}), 1);
    // Per-row results accompany an error when the SqlError carried them; the part is left out when
    // there are none.
    if (!rowsAffected.empty()) {
        std::string ra;
        hdb::Writer w(ra);
        for (int32_t n : rowsAffected)
            w.i32(n);
        mb.addPart(PartKind::RowsAffected, ra, int32_t(rowsAffected.size()));
    }
    return mb.finish();
}

std::string Session::who() const
{
    return connectionId_ ? "connection " + std::to_string(connectionId_) : peerHost_ + ":" + std::to_string(peerPort_);
}

void Session::log(const std::string& text) const
{
    if (cfg_.verbose)
        logLine(who() + ": " + text);
}

// Works through the channel start, the fixed-size initialization exchange and then a strict loop
// of header, body, handle() and reply. One request is answered before the next header is read, and
// each return ends the service of this connection.
void Session::run()
{
    // A connection that has not logged in by then is closed.
    const Deadline loginDeadline = deadlineIn(cfg_.loginTimeout);
    const std::string noLogin = "no login within " + std::to_string(cfg_.loginTimeout) + " s, closing";
    // Evaluated at the moment of logging, because before login a read can run into either limit.
    // With both at 30 s, a message begun at second 20 still has to be complete at second 30, and
    // that is reported as a missing login; after login the same wait is a message timeout.
    auto timedOut = [&] {
        return !authenticated_ && Clock::now() >= loginDeadline
                   ? noLogin
                   : "message not complete within " + std::to_string(cfg_.messageTimeout) + " s, closing";
    };
    std::string err;
    if (!ch_->start(err, loginDeadline)) {
        log(err);
        return;
    }
    unsigned char init[hdb::kInitRequestSize];
    const Channel::Read ir = ch_->readExact(init, sizeof init, loginDeadline);
    if (ir != Channel::Read::Ok) {
        if (ir == Channel::Read::Timeout)
            log(noLogin);
        return;
    }
    // The first four bytes decide; the rest of the initialization request is read but not
    // examined.
    if (init[0] != 0xFF || init[1] != 0xFF || init[2] != 0xFF || init[3] != 0xFF) {
        log("not a HANA protocol client");
        return;
    }
    if (!ch_->writeAll(hdb::kInitReply, hdb::kInitReplySize, std::min(loginDeadline, deadlineIn(cfg_.messageTimeout))))
        return;

    // The message buffer grows with the bytes that arrive, never ahead of them by
    // more than one chunk, whatever size a header announces.
    constexpr size_t kChunk = size_t(64) << 10;
    constexpr size_t kKeep = size_t(1) << 20;
    std::vector<char> buf;
    for (;;) {
        // assign() further down would keep the old capacity, so the memory is released by swapping
        // with an empty vector. Smaller buffers are kept to avoid allocating for each message.
        if (buf.capacity() > kKeep)
            std::vector<char>().swap(buf);  // a big message went by: give its memory back
        // A logged-in client may stay idle between messages without limit; before login the wait
        // counts against the login deadline.
        const Deadline idle = authenticated_ ? kNoDeadline : loginDeadline;
        char header[hdb::kMessageHeaderSize];
        size_t got = 0;
        // readSome returns with the first bytes, which separates waiting for a message from
        // receiving it: the message timeout is computed after this call, so idle time does not use
        // it up.
        Channel::Read rd = ch_->readSome(header, sizeof header, got, idle);
        // once a message has started, it has to arrive whole in time
        const Deadline complete = std::min(idle, deadlineIn(cfg_.messageTimeout));
        if (rd == Channel::Read::Ok)
            rd = ch_->readExact(header + got, sizeof header - got, complete);
        if (rd != Channel::Read::Ok) {
            // A close with got still at 0 is a peer leaving between two messages, which is normal
            // and goes unlogged.
            if (rd == Channel::Read::Timeout)
                log(timedOut());
            else if (got > 0)
                log("peer closed inside a message header");
            return;
        }
        const std::string_view headerView(header, sizeof header);
        hdb::Reader hr(headerView);
        // Decoded ahead of the length check because the error replies below need its packet count,
        // even when the body is refused or unreadable.
        const hdb::MessageHeader mh = hdb::MessageHeader::decode(hr);
        // The limit follows the login state at the time this header arrived: by default 16 KiB
        // before login and 64 MiB after. It is applied to the announced length here and again when
        // the message is decoded.
        const size_t limit = authenticated_ ? cfg_.maxMessageSize : cfg_.maxLoginMessageSize;
        uint32_t bodyLength = 0;
        try {
            bodyLength = hdb::messageBodyLength(headerView, limit);
        } catch (const hdb::Error& e) {
            // The rest of the stream cannot be framed any more.
            std::string text = std::string("error while parsing protocol: ") + e.what();
            if (!authenticated_)
                text += " before login";
            const std::string reply = errorReply(mh, 1033, text, 0, "HY000", hdb::ErrorLevel::Fatal);
            ch_->writeAll(reply.data(), reply.size(), deadlineIn(cfg_.messageTimeout));
            log(text);
            return;
        }
        const size_t total = hdb::kMessageHeaderSize + bodyLength;
        buf.assign(header, header + sizeof header);
        while (buf.size() < total) {
            const size_t want = std::min(total - buf.size(), kChunk);
            // Capacity doubles so that a large message is not copied for each chunk, but it never
            // grows past the total this message needs.
            if (buf.capacity() < buf.size() + want)
                buf.reserve(std::min(total, std::max(buf.size() + want, buf.capacity() * 2)));
            // The buffer is enlarged by what is wanted and then cut back to what came, so its size
            // is always the number of bytes received. If 65536 were wanted and 1400 arrived, it
            // ends at old + 1400 and the loop asks again.
            const size_t old = buf.size();
            buf.resize(old + want);
            size_t n = 0;
            rd = ch_->readSome(buf.data() + old, want, n, complete);
            buf.resize(old + n);
            if (rd != Channel::Read::Ok) {
                log(rd == Channel::Read::Timeout ? timedOut() : std::string("peer closed inside a message"));
                return;
            }
        }
        std::string reply;
        // Stays Continue when handle() throws, so a failed request gets an error reply and the
        // connection lives on.
        Next next = Next::Continue;
        if (sql_)
            sql_->interrupt().begin();
        // Failures inside handle() become replies here. For SQL and general errors
        // cancelledReply() is asked first, because a cancelled statement surfaces as some
        // exception and the client should see the cancel code instead of that side effect. This
        // happens before the interrupt is ended below.
        try {
            hdb::DecodeLimits limits;
            limits.maxMessageSize = limit;
            const hdb::Message m = hdb::decodeMessage(std::string_view(buf.data(), buf.size()), limits);
            next = handle(m, reply);
        } catch (const SqlError& e) {
            reply = cancelledReply(mh);
            if (reply.empty())
                reply = errorReply(mh, e.code, e.what(), e.position, e.sqlState, hdb::ErrorLevel::Error, e.rowsAffected);
        } catch (const hdb::Error& e) {
            reply = errorReply(mh, 1033, std::string("error while parsing protocol: ") + e.what());
        } catch (const std::exception& e) {
            reply = cancelledReply(mh);
            if (reply.empty())
                reply = errorReply(mh, 2, std::string("general error: ") + e.what());
        }
        // Tested anew because a CONNECT creates sql_ during handle(); end() then runs although
        // begin() was skipped.
        if (sql_)
            sql_->interrupt().end();
        // An empty reply means nothing is to be sent, as after a dropped connection.
        if (!reply.empty() && !ch_->writeAll(reply.data(), reply.size(), deadlineIn(cfg_.messageTimeout))) {
            log("reply could not be sent, closing");
            return;
        }
        // Checked after the write, so a DISCONNECT or a refused login still receives its answer
        // before the connection ends.
        if (next == Next::Close)
            return;
    }
}

// Returns an empty string before login or when no cancel happened, which tells run() to report the
// original error. Otherwise all open result sets are closed and the transaction is rolled back,
// while prepared statements stay usable.
std::string Session::cancelledReply(const hdb::MessageHeader& h)
{
    if (!sql_ || !sql_->interrupt().cancelled())
        return {};
    cursors_.clear();
    try {
        sql_->rollback();
    } catch (const std::exception& e) {
        // A failing rollback is just logged, so the client still gets the cancel reply.
        log(std::string("rollback after a cancel failed: ") + e.what());
    }
    return errorReply(h, kCancelledCode, kCancelledText);
}

std::string refusalReply(int maxConnections)
{
    // The initialization reply comes first because a client expects those raw bytes before any
    // framed message. Session id and packet count are 0, as no session exists and no request is
    // being answered.
    std::string out(reinterpret_cast<const char*>(hdb::kInitReply), hdb::kInitReplySize);
    hdb::MessageBuilder mb(0, 0, hdb::SegmentKind::Error, FunctionCode::Nil);
    hdb::ErrorEntry e;
    e.code = 1038;
    e.level = hdb::ErrorLevel::Fatal;
    e.sqlState = "HY000";
    e.text = "exceed maximum number of connections (" + std::to_string(maxConnections) + ")";
    mb.addPart(PartKind::Error, hdb::encodeErrors({e}), 1);
    return out + mb.finish();
}

// Dispatches in two steps around the login check: the first switch holds what is allowed before
// login, the second what needs a SQL session. Simple requests return from the switch; those that
// build result parts break out of it and share the builder below. Errors are thrown and turned
// into replies by run().
Session::Next Session::handle(const hdb::Message& m, std::string& reply)
{
    const MessageType type = m.segment.messageType;
    const int32_t count = m.header.packetCount;
    // Set anew for each request, so a message without a timeout puts it back to 0 instead of
    // inheriting the previous one.
    if (sql_)
        sql_->interrupt().setTimeout(queryTimeoutOf(m));
    // Replies stay within what the client announced it can take (tiny announcements
    // come from clients that send their own message length there).
    if (m.header.varPartSize >= 65536)
        replyBudget_ = m.header.varPartSize - 1024;
    auto empty = [&](FunctionCode fc) {
        reply = hdb::MessageBuilder(sessionId_, count, hdb::SegmentKind::Reply, fc).finish();
        return Next::Continue;
    };

    switch (type) {
    case MessageType::Authenticate:
        return authenticate(m, reply);
    case MessageType::Connect:
        return connect(m, reply);
    case MessageType::Disconnect:
        // The lambda's return value is ignored on purpose: the reply is filled in, but the session
        // must close after sending it.
        empty(FunctionCode::Disconnect);
        return Next::Close;
    case MessageType::DbConnectInfo: {
        // "you are on the right database"
        hdb::MessageBuilder mb(sessionId_, count, hdb::SegmentKind::Reply, FunctionCode::Nil);
        hdb::Options o;
        o.add(4, true);
        hdb::Writer w = mb.beginPart(PartKind::DbConnectInfo, 0);
        mb.setArgumentCount(hdb::encodeOptions(w, o));
        mb.endPart();
        reply = mb.finish();
        return Next::Continue;
    }
    default:
        break;
    }
    // Everything below may use sql_ without a null check, because connect() creates it before it
    // sets authenticated_.
    if (!authenticated_) {
        reply = errorReply(m.header, 10, "authentication failed: not connected", 0, "28000");
        return Next::Close;
    }

    switch (type) {
    case MessageType::Commit:
        sql_->commit();
        return empty(FunctionCode::Commit);
    case MessageType::Rollback:
        sql_->rollback();
        return empty(FunctionCode::Rollback);
    case MessageType::CloseResultSet:
        // An id that is unknown, or already erased when its last rows were sent, is not an error;
        // erase simply finds nothing.
        if (const hdb::Part* p = m.find(PartKind::ResultSetId))
            cursors_.erase(std::string(hdb::decodeId(*p, "result set id")));
        return empty(FunctionCode::Nil);
    case MessageType::DropStatementId:
        // Removes the session's own reference; the statement is shared, so a pending LOB write
        // that holds it keeps it alive.
        if (const hdb::Part* p = m.find(PartKind::StatementId))
            statements_.erase(std::string(hdb::decodeId(*p, "statement id")));
        return empty(FunctionCode::Nil);
    case MessageType::Ping:
        return empty(FunctionCode::Nil);
    case MessageType::ExecuteDirect:
    case MessageType::Prepare:
    case MessageType::Execute:
    case MessageType::FetchNext:
    case MessageType::ReadLob:
    case MessageType::WriteLob:
        break;
    default:
        if (int(type) == 94)  // CLIENT_PING keep-alive
            return empty(FunctionCode::Nil);
        // Thrown rather than returned, so the client gets an error reply and the connection stays
        // open.
        throw SqlError(7, "feature not supported: message type " + std::to_string(int(type)));
    }

    // The function code depends on the statement; it is set once the parts are built.
    hdb::MessageBuilder mb(sessionId_, count, hdb::SegmentKind::Reply, FunctionCode::Nil);
    // Filled in by the calls that can run a statement; the others leave it false.
    bool drop = false;
    FunctionCode fc;
    if (type == MessageType::ExecuteDirect)
        fc = executeDirect(m, mb, drop);
    else if (type == MessageType::Prepare)
        fc = prepare(m, mb);
    else if (type == MessageType::Execute)
        fc = execute(m, mb, drop);
    else if (type == MessageType::FetchNext)
        fc = fetchNext(m, mb);
    else if (type == MessageType::ReadLob)
        fc = readLob(m, mb);
    else
        fc = writeLob(m, mb, drop);
    // Added after the statement's own parts; addRows() keeps 4096 bytes of the reply budget free
    // for such additions.
    addStatementContext(mb);
    if (drop) {  // hanasim_drop_connection(): gone without a word, like a lost network
        ch_->shutdown();
        return Next::Close;
    }
    // The message has to be finished before the code can be patched into its bytes. The segment
    // header directly follows the message header, and the code is stored low byte first: 5 becomes
    // 05 00.
    reply = mb.finish();
    const uint16_t code = uint16_t(fc);  // segment header bytes 14-15
    reply[hdb::kMessageHeaderSize + 14] = char(code & 0xFF);
    reply[hdb::kMessageHeaderSize + 15] = char(code >> 8);
    return Next::Continue;
}

// ---------------------------------------------------------------- login

Session::Next Session::authenticate(const hdb::Message& m, std::string& reply)
{
    const hdb::Part* p = m.find(PartKind::Authentication);
    if (!p)
        throw hdb::ProtocolError("AUTHENTICATE without an AUTHENTICATION part");
    // The first field is the user name, followed by pairs of method name and client challenge.
    // What is chosen here stays in members until connect() checks the proof against it.
    const std::vector<std::string> f = hdb::decodeFields(p->data);
    if (f.empty())
        throw hdb::ProtocolError("AUTHENTICATION part without a user name");
    loginUser_ = f[0];
    // Cleared first, so that a failed attempt leaves no earlier choice behind; connect() takes a
    // non-empty method as the sign of a completed AUTHENTICATE.
    method_.clear();
    // The outer loop goes by the server's preference, not the client's order: for {user, kSha256,
    // c1, kPbkdf2, c2} it picks kPbkdf2 with c2. A configured method rules out the other one. A
    // method name at the end without a challenge is ignored, since the loop needs i + 1 to exist.
    for (const char* wanted : {hdb::scram::kPbkdf2, hdb::scram::kSha256})
        if (cfg_.authMethod.empty() || cfg_.authMethod == wanted)
            for (size_t i = 1; i + 1 < f.size() && method_.empty(); i += 2)
            if (f[i] == wanted) {
                method_ = wanted;
                clientChallenge_ = f[i + 1];
            }
    if (method_.empty()) {
        reply = errorReply(m.header, 10, "authentication failed", 0, "28000");
        return Next::Close;
    }
    // a user made with CREATE USER logs in with its own password
    login_ = &creds_;
    // login_ was pointed back at creds_ just before, so it does not dangle when the previous
    // attempt's credentials are freed.
    createdUser_.reset();
    // The configured user takes precedence over a catalog user of the same name. A name the
    // catalog does not know keeps creds_ and gets an ordinary challenge; connect() then refuses it
    // because the names differ.
    if (upper(loginUser_) != creds_.user)
        if (const std::optional<std::string> pw = catalog_.userPassword(upper(loginUser_))) {
            // Derived again, with a new salt, on each AUTHENTICATE. The object must live until
            // connect() has finished, as login_ points into it.
            createdUser_ = std::make_unique<Credentials>(loginUser_, *pw, login_->rounds);
            login_ = createdUser_.get();
        }
    serverChallenge_ = hdb::scram::randomBytes(hdb::scram::kServerChallengeSize);
    // The session id is 0 because connect() assigns the real one.
    hdb::MessageBuilder mb(0, m.header.packetCount, hdb::SegmentKind::Reply, FunctionCode::Nil);
    mb.addPart(PartKind::Authentication,
               hdb::encodeFields({method_, hdb::scram::encodeServerChallenge(method_, login_->salt, serverChallenge_,
                                                                             login_->rounds)}));
    reply = mb.finish();
    return Next::Continue;
}

Session::Next Session::connect(const hdb::Message& m, std::string& reply)
{
    const hdb::Part* p = m.find(PartKind::Authentication);
    if (!p || method_.empty())
        throw hdb::ProtocolError("CONNECT without a preceding AUTHENTICATE");
    const std::vector<std::string> f = hdb::decodeFields(p->data);
    // The size test comes first and guards the indexing. The fields are user, method and proof;
    // the method must be the one chosen in authenticate(), and both the name sent now and the one
    // sent then must belong to the credentials that produced the challenge.
    bool ok = f.size() >= 3 && f[1] == method_ && upper(f[0]) == login_->user && upper(loginUser_) == login_->user;
    if (ok) {
        const std::string proof = hdb::scram::decodeProofBlock(f[2]);
        const bool pbkdf2 = method_ == hdb::scram::kPbkdf2;
        // The stored key must match the chosen method, and both challenges must be those of the
        // preceding AUTHENTICATE, as the proof is computed over them.
        ok = hdb::scram::verifyClientProof(pbkdf2 ? login_->storedPbkdf2 : login_->storedSha, login_->salt,
                                           serverChallenge_, clientChallenge_, proof);
    }
    if (!ok) {
        if (cfg_.verbose)
            logLine("authentication failed for user " + loginUser_ + " from " + peerHost_);
        reply = errorReply(m.header, 10, "authentication failed", 0, "28000");
        // Forces a new AUTHENTICATE, with a new server challenge, before another CONNECT. The
        // connection stays open, so a client can try again until the login deadline.
        method_.clear();
        return Next::Continue;
    }

    // data format version: the client's proposal, at most what this server speaks
    int requested = 1;
    if (const hdb::Part* o = m.find(PartKind::ConnectOptions)) {
        const hdb::Options opts = hdb::decodeOptions(o->data);
        if (auto v = opts.integer(hdb::ConnectOption::DataFormatVersion2))
            requested = int(*v);
        else if (auto v1 = opts.integer(hdb::ConnectOption::DataFormatVersion))
            requested = int(*v1);
    }
    // Brings any proposal into 1 to 8, then maps 2 and 3 down to 1: a request for 10 gives 8, 0
    // gives 1, 3 gives 1 and 4 stays 4.
    dfv_ = std::clamp(requested, 1, kMaxDataFormatVersion);
    if (dfv_ == 2 || dfv_ == 3)
        dfv_ = 1;

    ConnectionEntry e;
    e.user = login_->user;
    e.clientHost = peerHost_;
    e.clientPort = peerPort_;
    e.startTime = nowText();
    // The catalog's callback holds a weak reference, so it does not keep the channel alive and
    // does nothing once the channel is gone.
    std::weak_ptr<Channel> weak = ch_;
    e.drop = [weak] {
        if (auto c = weak.lock())
            c->shutdown();
    };
    connectionId_ = catalog_.addConnection(std::move(e));
    std::mt19937_64 rng(std::random_device{}());
    // The shift leaves 62 random bits and the addition makes the range 1 to 2^62, so the id is
    // positive and never the 0 used before login.
    sessionId_ = int64_t(rng() >> 2) + 1;
    sql_ = std::make_unique<SqlSession>(catalog_, SessionIdentity{login_->user, login_->user, connectionId_}, dfv_);
    // Registered separately because the SQL session needs the connection id and so is created
    // after the entry. The callback holds a raw pointer, which is why the destructor removes the
    // connection before it frees sql_.
    catalog_.setCancel(connectionId_, [s = sql_.get()] { return s->interrupt().cancel(); });
    // Set once the SQL session exists; an exception before this point leaves the connection
    // without login rights. From here on the larger message limit applies and idle time is
    // unlimited.
    authenticated_ = true;
    if (cfg_.verbose)
        logLine("connection " + std::to_string(connectionId_) + " user " + login_->user + " from " + peerHost_ + ":" +
                std::to_string(peerPort_) + (ch_->isTls() ? " (TLS)" : "") + ", " + method_ + ", data format version " +
                std::to_string(dfv_));

    hdb::MessageBuilder mb(sessionId_, m.header.packetCount, hdb::SegmentKind::Reply, FunctionCode::Connect);
    // Stays empty for the SHA-256 method; with PBKDF2 the server proves in turn that it knows the
    // salted password.
    std::string serverProofBlock;
    if (method_ == hdb::scram::kPbkdf2)
        serverProofBlock = hdb::scram::encodeProofBlock(
            hdb::scram::serverProof(hdb::scram::serverVerifier(login_->saltedPbkdf2, login_->salt), login_->salt,
                                    serverChallenge_, clientChallenge_));
    mb.addPart(PartKind::Authentication, hdb::encodeFields({method_, serverProofBlock}));
    hdb::Options o;
    o.add(hdb::ConnectOption::ConnectionId, int32_t(connectionId_));
    // The negotiated version goes out under both option keys, so a client that reads either one
    // finds the same value.
    o.add(hdb::ConnectOption::DataFormatVersion, int32_t(dfv_));
    o.add(hdb::ConnectOption::DataFormatVersion2, int32_t(dfv_));
    o.add(hdb::ConnectOption::EngineDataFormatVersion, int32_t(kMaxDataFormatVersion));
    o.add(hdb::ConnectOption::FullVersionString, std::string(Catalog::version()));
    o.add(hdb::ConnectOption::SystemId, std::string(Catalog::systemId()));
    o.add(hdb::ConnectOption::DatabaseName, std::string(Catalog::databaseName()));
    // said explicitly: no compression (a client otherwise keeps its own wish), and
    // statement timeouts are understood
    o.add(hdb::ConnectOption::CompressionLevelAndFlags, int32_t(0));
    o.add(kQueryTimeoutSupported, true);
    hdb::Writer w = mb.beginPart(PartKind::ConnectOptions, 0);
    mb.setArgumentCount(hdb::encodeOptions(w, o));
    mb.endPart();
    reply = mb.finish();
    return Next::Continue;
}

// ---------------------------------------------------------------- statements

namespace {

// Statement text travels as CESU-8, where characters beyond U+FFFF are surrogate pairs, and is
// turned into UTF-8 for the SQL session.
std::string commandText(const hdb::Message& m)
{
    const hdb::Part* p = m.find(PartKind::Command);
    if (!p)
        throw hdb::ProtocolError("request without a COMMAND part");
    return hdb::cesu8ToUtf8(p->data);
}

}  // namespace

void Session::addRows(hdb::MessageBuilder& mb, const std::string& id, Cursor& c, int fetchSize)
{
    std::string rows;
    hdb::Writer w(rows);
    // The byte limit is what remains of the reply budget after the parts so far, less 4096, but at
    // least 4096. With the initial budget of 1048576 and 1000 bytes built, that is 1043480. The
    // test adds instead of subtracting because size_t would wrap below zero. At least one row is
    // asked for, even if fetchSize is 0.
    const int n = c.fetch(w, std::max(fetchSize, 1), replyBudget_ > mb.sizeSoFar() + 4096 ? replyBudget_ - mb.sizeSoFar() - 4096 : 4096,
                          sql_->lobs());
    const bool done = c.done();
    mb.addPart(PartKind::ResultSet, rows, n, done ? (hdb::PartAttr::LastPacket | hdb::PartAttr::ResultSetClosed) : 0);
    // Destroys the cursor that c refers to, so nothing may touch c afterwards. The client learns
    // of the closing from the part attributes, and a later FETCHNEXT with this id gets error 600.
    if (done)
        cursors_.erase(id);
}

void Session::addResultSet(hdb::MessageBuilder& mb, std::unique_ptr<Cursor> cursor, bool withMetadata, int fetchSize)
{
    if (withMetadata)
        mb.addPart(PartKind::ResultSetMetadata, hdb::encodeResultSetMetadata(cursor->columns),
                   int32_t(cursor->columns.size()));
    const std::string id = newId();
    mb.addPart(PartKind::ResultSetId, id);
    // The reference is taken before the pointer moves into the map. The cursor has to be
    // registered before addRows(), which erases it by id if all rows fit in the first reply.
    Cursor& c = *cursor;
    cursors_[id] = std::move(cursor);
    addRows(mb, id, c, fetchSize);
}

// Turns a result into reply parts: a query sends its rows, a procedure call its output parameters
// and result sets, a data change its row counts. The returned code is what handle() writes into
// the segment header.
FunctionCode Session::addResult(hdb::MessageBuilder& mb, ExecResult& r, bool withMetadata, int fetchSize)
{
    if (r.cursor) {
        addResultSet(mb, std::move(r.cursor), withMetadata, fetchSize);
        return FunctionCode::Select;
    }
    if (r.fc == FunctionCode::DbProcedureCall || r.fc == FunctionCode::DbProcedureCallWithResult) {
        if (!r.outputParams.empty()) {
            std::string row;
            hdb::Writer w(row);
            for (size_t i = 0; i < r.outputParams.size(); ++i) {
                hdb::ColumnInfo c;
                c.type = r.outputParams[i].type;
                c.fraction = r.outputParams[i].fraction;
                // LOB outputs go out as descriptors from the session's LOB store, which readLob()
                // searches by locator; other types are encoded in place. A LOB output that holds
                // no string is sent as null.
                if (hdb::isLobType(c.type)) {
                    const std::string* s = std::get_if<std::string>(&r.outputs[i]);
                    sql_->lobs().writeDescriptor(w, c.type, s ? s->data() : nullptr, s ? s->size() : 0, !s);
                } else {
                    hdb::encodeResultValue(w, c.type, r.outputs[i], c.fraction);
                }
            }
            mb.addPart(PartKind::OutputParameters, row, 1);
        }
        // These result sets always carry their metadata, whatever withMetadata says.
        for (auto& c : r.procCursors)
            addResultSet(mb, std::move(c), true, fetchSize);
        // Decided by the result sets actually present, not by the code the result came with.
        return r.procCursors.empty() ? FunctionCode::DbProcedureCall : FunctionCode::DbProcedureCallWithResult;
    }
    // One 32-bit count per entry, with the number of entries as argument count: counts 1, 1, 0
    // make a part of twelve bytes with count 3.
    if (hdb::isDml(r.fc)) {
        std::string ra;
        hdb::Writer w(ra);
        for (int32_t n : r.rowsAffected)
            w.i32(n);
        mb.addPart(PartKind::RowsAffected, ra, int32_t(r.rowsAffected.size()));
    }
    return r.fc;
}

FunctionCode Session::executeDirect(const hdb::Message& m, hdb::MessageBuilder& mb, bool& drop)
{
    ExecResult r = sql_->executeDirect(commandText(m), m.segment.commit);
    drop = r.dropOwnConnection;
    // Metadata is always included, since no PREPARE has described the columns to the client.
    return addResult(mb, r, true, fetchSizeOf(m, kDefaultFetchSize));
}

FunctionCode Session::prepare(const hdb::Message& m, hdb::MessageBuilder& mb)
{
    std::shared_ptr<Prepared> p = sql_->prepare(commandText(m));
    const std::string id = newId();
    statements_[id] = p;
    mb.addPart(PartKind::StatementId, id);
    // Columns described here are not repeated in the EXECUTE reply; see hadColumns there.
    if (!p->columns.empty())
        mb.addPart(PartKind::ResultSetMetadata, hdb::encodeResultSetMetadata(p->columns), int32_t(p->columns.size()));
    // always present, also without parameters (the npm client relies on it)
    mb.addPart(PartKind::ParameterMetadata, hdb::encodeParameterMetadata(p->params), int32_t(p->params.size()));
    return p->fc;
}

FunctionCode Session::execute(const hdb::Message& m, hdb::MessageBuilder& mb, bool& drop)
{
    const hdb::Part* sp = m.find(PartKind::StatementId);
    if (!sp)
        throw hdb::ProtocolError("EXECUTE without a STATEMENTID part");
    auto it = statements_.find(std::string(hdb::decodeId(*sp, "statement id")));
    if (it == statements_.end())
        throw SqlError(2, "general error: invalid statement id (the statement was dropped or never prepared)");
    // A copy of the shared pointer, so the statement can outlive its map entry, for instance while
    // its LOBs are still being written.
    std::shared_ptr<Prepared> p = it->second;
    // Rows from the client hold values for input parameters only, so pure output parameters must
    // not take part in decoding.
    std::vector<hdb::ParameterInfo> inputs;
    for (const auto& prm : p->params)
        if (prm.isInput())
            inputs.push_back(prm);
    ParameterRows params;
    if (const hdb::Part* pp = m.find(PartKind::Parameters)) {
        params = decodeParameterRows(*pp, inputs);
    } else if (!inputs.empty()) {
        throw SqlError(2, "general error: " + std::to_string(inputs.size()) + " parameters expected, none given");
    }
    // Some LOB values are still incomplete, so the statement does not run now; this reply just
    // opens the writes.
    if (!params.open.empty())
        return beginLobWrite(p, std::move(params), m.segment.commit, mb);
    std::vector<std::vector<hdb::Value>>& rows = params.rows;
    // A statement without parameters still runs once, which takes one empty row.
    if (rows.empty())
        rows.emplace_back();
    // Read before the call, so it reflects what PREPARE told the client; metadata is sent now if
    // it had none to send then.
    const bool hadColumns = !p->columns.empty();
    ExecResult r = sql_->execute(*p, rows, m.segment.commit);
    drop = r.dropOwnConnection;
    return addResult(mb, r, !hadColumns, fetchSizeOf(m, kDefaultFetchSize));
}

FunctionCode Session::fetchNext(const hdb::Message& m, hdb::MessageBuilder& mb)
{
    const hdb::Part* rp = m.find(PartKind::ResultSetId);
    if (!rp)
        throw hdb::ProtocolError("FETCHNEXT without a RESULTSETID part");
    const std::string id(hdb::decodeId(*rp, "result set id"));
    auto it = cursors_.find(id);
    if (it == cursors_.end())
        throw SqlError(600, "failed routed execution: invalid result set id (the result set is closed)");
    // addRows() erases the cursor once it is exhausted, so the iterator must not be used after
    // this call.
    addRows(mb, id, *it->second, fetchSizeOf(m, kDefaultFetchSize));
    return FunctionCode::Fetch;
}

FunctionCode Session::readLob(const hdb::Message& m, hdb::MessageBuilder& mb)
{
    const hdb::Part* p = m.find(PartKind::ReadLobRequest);
    if (!p)
        throw hdb::ProtocolError("READLOB without a READLOBREQUEST part");
    const hdb::ReadLobRequest req = hdb::decodeReadLobRequest(p->data);
    const LobStore::Lob* lob = sql_->lobs().find(req.locator);
    if (!lob)
        throw SqlError(2, "general error: invalid LOB locator");
    // Offsets count from 1, and the clamping that follows relies on both values being checked
    // here.
    if (req.offset < 1 || req.length < 0)
        throw SqlError(2, "general error: invalid LOB offset or length");
    // offsets and lengths in characters (character LOBs) or bytes, clamped to the value
    const int64_t from = std::min<int64_t>(req.offset - 1, lob->charLength);
    // Limiting the length to what remains avoids overflow on a huge request. With charLength 10,
    // offset 8 and length 100, from is 7 and to is 10.
    const int64_t to = from + std::min<int64_t>(req.length, lob->charLength - from);
    size_t begin, end;
    // Character positions have to become byte positions, as the data is CESU-8: in "aéb",
    // characters 1 to 2 are bytes 1 to 3.
    if (hdb::isCharLobType(lob->type)) {
        begin = hdb::cesu8PrefixBytes(lob->data, from);
        end = hdb::cesu8PrefixBytes(lob->data, to);
    } else {
        begin = size_t(from);
        end = size_t(to);
    }
    // True when the piece reaches the end of the data. An offset past the end is clamped to it,
    // which gives an empty piece marked as last instead of an error.
    const bool last = end >= lob->data.size();
    const uint8_t options = hdb::LobOption::DataIncluded | (last ? hdb::LobOption::LastData : 0);
    mb.addPart(PartKind::ReadLobReply,
               hdb::encodeReadLobReply(req.locator, options, std::string_view(lob->data).substr(begin, end - begin)));
    return FunctionCode::ReadLob;
}

}  // namespace hanasim
