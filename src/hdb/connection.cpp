#include "hdb/connection.h"

#include "hdb/cursor.h"
#include "hdb/scram.h"
#include "hdb/types.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace hdb {

namespace {

// An empty USER variable counts as unset, and the password database is asked next. The result is
// never empty-handed: the last resort is a fixed word.
std::string loginName()
{
    if (const char* u = std::getenv("USER"); u && *u) return u;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    return "unknown";
}

std::string clientId()
{
    char host[256] = {0};
    // Passing one byte less than the zeroed buffer keeps the name terminated even if it is cut.
    // Process 4711 on host db1 yields 4711@db1.
    gethostname(host, sizeof host - 1);
    return std::to_string(getpid()) + "@" + host;
}

[[noreturn]] void notConnected()
{
    throw DatabaseError(std::string(kLostConnection) + ": the connection is closed", -10709, 0, {}, 2);
}

}  // namespace

Connection::~Connection()
{
    // close() can throw, and an exception leaving a destructor would end the program. If it fails
    // before its reset, s_ is still set and is marked dead below for anyone else sharing the
    // session.
    try {
        if (isConnected()) close();
    } catch (...) {
    }
    if (s_) s_->markDead();
}

bool Connection::isConnected() const { return s_ && s_->alive(); }

void Connection::setIoTimeout(int timeoutMs)
{
    params_.ioTimeoutMs = timeoutMs;
    if (s_ && s_->alive()) s_->transport.setTimeout(timeoutMs);
}

void Connection::open(const ConnectParams& params)
{
    if (s_) s_->markDead();
    params_ = params;
    s_ = std::make_shared<Session>();
    TlsOptions tls;
    tls.enabled = params.tls;
    tls.verify = params.tlsVerify;
    tls.caFile = params.caFile;
    // the connect, the TLS handshake and the login share one deadline, however
    // slowly the server answers
    s_->transport.setDeadline(params.connectTimeoutMs);
    s_->transport.open(params.host, params.port, tls, params.connectTimeoutMs);
    s_->markAlive();
    try {
        s_->transport.writeAll(kInitRequest, kInitRequestSize);
        uint8_t reply[kInitReplySize];
        s_->transport.readExact(reply, kInitReplySize);
        login();
    } catch (const DatabaseError& e) {
        s_->transport.clearDeadline();
        s_->markDead();
        std::string text = e.what();
        const std::string lost = kLostConnection;
        if (text.rfind(lost, 0) == 0)  // during login this is a refused connection, not a lost one
            text = "Connection to " + params.host + ":" + std::to_string(params.port) + " failed during login" +
                   text.substr(lost.size());
        throw DatabaseError(text, e.code, e.position, e.sqlState, e.level);
    } catch (...) {
        s_->transport.clearDeadline();
        s_->markDead();
        throw;
    }
    s_->transport.clearDeadline();
    s_->transport.setTimeout(params.ioTimeoutMs);
    s_->autocommit = params.autocommit;
}

void Connection::login()
{
    Session& s = *s_;
    const std::string user = utf8ToCesu8(params_.user);
    const std::string password = utf8ToCesu8(params_.password);
    const std::string clientChallenge = scram::randomBytes(scram::kClientChallengeSize);

    // AUTHENTICATE
    MessageBuilder auth = s.newRequest(MessageType::Authenticate);
    {
        Options ctx;
        ctx.add(ClientContextOption::ClientVersion, std::string("1.0"));
        ctx.add(ClientContextOption::ClientType, std::string("tarnwick-hdb"));
        ctx.add(ClientContextOption::ApplicationProgram,
                params_.application.empty() ? std::string("tarnwick") : params_.application);
        Writer w = auth.beginPart(PartKind::ClientContext, 0);
        // The part starts with a count of 0 because encodeOptions reports the number only after
        // writing. The count must be set before endPart(), since setArgumentCount ignores a closed
        // part.
        auth.setArgumentCount(encodeOptions(w, ctx));
        auth.endPart();
    }
    // The same client challenge is offered for both methods, so the proof below can use it
    // whichever one the server picks.
    auth.addPart(PartKind::Authentication,
                 encodeFields({user, scram::kPbkdf2, clientChallenge, scram::kSha256, clientChallenge}));
    Reply r1 = s.exchange(auth);
    const Part* a1 = r1.find(PartKind::Authentication);
    if (!a1) throw ProtocolError("authentication reply without AUTHENTICATION part");
    std::vector<std::string> f1 = decodeFields(a1->data);
    if (f1.size() < 2) throw ProtocolError("authentication reply with " + std::to_string(f1.size()) + " fields");
    const std::string method = f1[0];
    if (method != scram::kPbkdf2 && method != scram::kSha256)
        throw DatabaseError("Server chose the unsupported authentication method " + method);
    scram::ServerChallenge ch = scram::decodeServerChallenge(method, f1[1]);
    // The salted password is kept in a variable because it is needed twice: for the client's proof
    // and for checking the server's.
    const std::string salted = scram::saltedPassword(method, password, ch.salt, ch.rounds);
    const std::string proof = scram::clientProof(salted, ch.salt, ch.challenge, clientChallenge);

    // CONNECT
    MessageBuilder conn = s.newRequest(MessageType::Connect);
    conn.addPart(PartKind::Authentication, encodeFields({user, method, scram::encodeProofBlock(proof)}));
    conn.addPart(PartKind::ClientId, clientId());
    {
        Options o;
        o.add(ConnectOption::CompleteArrayExecution, true);
        o.add(ConnectOption::ClientLocale, params_.locale);
        o.add(ConnectOption::DataFormatVersion, int32_t(params_.dataFormatVersion));
        o.add(ConnectOption::DataFormatVersion2, int32_t(params_.dataFormatVersion));
        o.add(ConnectOption::ClientDistributionMode, int32_t(0));
        o.add(ConnectOption::OsUser, params_.osUser.empty() ? loginName() : params_.osUser);
        Writer w = conn.beginPart(PartKind::ConnectOptions, 0);
        conn.setArgumentCount(encodeOptions(w, o));
        conn.endPart();
    }
    Reply r2 = s.exchange(conn);
    if (r2.message.header.sessionId <= 0)
        throw ProtocolError("login reply without a session id");
    const Part* a2 = r2.find(PartKind::Authentication);
    if (!a2) throw ProtocolError("login reply without AUTHENTICATION part");
    std::vector<std::string> f2 = decodeFields(a2->data);
    if (method == scram::kPbkdf2 && f2.size() >= 2 && !f2[1].empty()) {
        // the server proves that it knows the password too
        std::string expected = scram::serverProof(scram::serverVerifier(salted, ch.salt), ch.salt, ch.challenge,
                                                  clientChallenge);
        if (scram::decodeProofBlock(f2[1]) != expected)
            throw DatabaseError("Authentication failed: the server's proof does not match", 10, 0, "28000");
    }
    // The session fields are filled from here on, after the checks above, so a login rejected
    // there does not reach these assignments.
    s.sessionId = r2.message.header.sessionId;
    s.authMethod = method;
    s.dataFormatVersion = 1;
    if (const Part* co = r2.find(PartKind::ConnectOptions)) {
        Options o = decodeOptions(co->data);
        s.connectionId = int32_t(o.integer(ConnectOption::ConnectionId).value_or(0));
        // DataFormatVersion2 takes precedence over DataFormatVersion, and 1 remains if the server
        // reports neither. A reply with 8 and 4 in that order gives 8.
        if (auto v = o.integer(ConnectOption::DataFormatVersion2)) s.dataFormatVersion = int(*v);
        else if (auto v1 = o.integer(ConnectOption::DataFormatVersion)) s.dataFormatVersion = int(*v1);
        s.serverVersion = o.text(ConnectOption::FullVersionString).value_or("");
        s.systemId = o.text(ConnectOption::SystemId).value_or("");
        s.databaseName = o.text(ConnectOption::DatabaseName).value_or("");
    }
}

void Connection::close()
{
    // A second close() returns quietly because the first one reset s_. A session that died by
    // itself is different: it throws once, and after that reset further calls are quiet too.
    if (!s_) return;
    if (!s_->alive()) {
        s_.reset();
        throw OperationalError("Connection already closed");
    }
    try {
        s_->transport.setTimeout(2000);  // a server that does not answer must not hold us up
        s_->request(MessageType::Disconnect, {});
    } catch (const Error&) {
        // the server may close the socket first
    }
    s_->markDead();
    s_.reset();
}

void Connection::commit()
{
    // Checks for a live session, whereas request() below checks only that one exists and leaves a
    // dead one to Session.
    if (!isConnected()) notConnected();
    s_->request(MessageType::Commit, {});
}

void Connection::rollback()
{
    if (!isConnected()) notConnected();
    s_->request(MessageType::Rollback, {});
}

bool Connection::autocommit() const { return s_ ? s_->autocommit : params_.autocommit; }
void Connection::setAutocommit(bool on)
{
    // Nothing is sent to the server here. The flag goes into both places because autocommit()
    // reads the session when there is one and params_ otherwise.
    params_.autocommit = on;
    if (s_) s_->autocommit = on;
}

Reply Connection::request(MessageType type, const std::vector<RequestPart>& parts, bool commit)
{
    if (!s_) notConnected();
    return s_->request(type, parts, commit);
}

void Connection::closeResultSet(const std::string& id)
{
    request(MessageType::CloseResultSet, {{PartKind::ResultSetId, id}});
}

void Connection::dropStatement(const std::string& id)
{
    request(MessageType::DropStatementId, {{PartKind::StatementId, id}});
}

std::unique_ptr<Cursor> Connection::cursor() { return std::make_unique<Cursor>(*this); }

// This and the accessors below fall back to zero or empty text without a session, which includes
// the time after close().
int64_t Connection::sessionId() const { return s_ ? s_->sessionId : 0; }
int32_t Connection::connectionId() const { return s_ ? s_->connectionId : 0; }
int Connection::dataFormatVersion() const { return s_ ? s_->dataFormatVersion : 0; }
std::string Connection::serverVersion() const { return s_ ? s_->serverVersion : std::string(); }
std::string Connection::authMethod() const { return s_ ? s_->authMethod : std::string(); }

}  // namespace hdb
