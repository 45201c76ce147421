// HANA driver: connections, session variables, small requests, type predicates.
// Statement execution lives in hanaCursor.cpp.
#include "db/dbi_hana.h"

#include "common/cfgManager.h"
#include "common/log.h"
#include "common/settings.h"
#include "db/dbi_extention.h"
#include "db/hanaCursor.h"
#include "hdb/connection.h"
#include "hdb/cursor.h"
#include "hdb/errors.h"
#include "hdb/session.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

// Guards versionText, which setProgramVersion and programVersion may touch from different threads.
std::mutex versionMutex;
std::string versionText = "0.95";

// steady_clock keeps the measured duration right even if the wall clock is adjusted in between.
double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds with three decimals for the log lines: 1.23456 becomes "1.235". snprintf cuts a longer
// text to fit the buffer instead of overrunning it.
std::string fmt3(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The configured port with mapport taken back to the real text.
int connectPort(const connConfig& server, bool mapPort)
{
    if (!server.port)
        throw dbException("No port given");
    std::string port = std::to_string(*server.port);
    // The replacement works on text, so the number is turned into a string first. With mapport set
    // to [30015, 39999], a configured 39999 becomes 30015 again.
    if (mapPort && mapSetting("mapport"))
        port = applyMap("mapport", port, false);
    try {
        size_t used = 0;
        // stoi stops at the first character that is not a digit: "300x" gives 300 with used = 3,
        // while the size is 4. Comparing the two rejects such a half-numeric mapping result.
        const int p = std::stoi(port, &used);
        if (used != port.size())
            throw std::invalid_argument(port);
        return p;
    } catch (const std::exception&) {
        // Catches both the mismatch thrown above and stoi's own errors for text without a number
        // or out of int range, so callers see only dbException.
        throw dbException("invalid literal for int() with base 10: '" + port + "'");
    }
}

hdb::ConnectParams connectParams(const connConfig& server, int port, int dataFormatVersion)
{
    hdb::ConnectParams p;
    p.host = server.host;
    p.port = port;
    p.user = server.user;
    // A password that cannot be decoded is sent as an empty one, so the failure shows up as a
    // rejected login rather than here.
    p.password = cfgManager::decode(server.password).value_or(std::string());
    p.tls = server.ssl;
    p.caFile = cfg("sslCAFile", "");
    p.dataFormatVersion = dataFormatVersion;
    p.osUser = hanaOsUser();
    p.application = "Tarnwick";
    // Zero or a negative value keeps the default of ConnectParams. This has to come before
    // ioTimeoutMs is copied from connectTimeoutMs below, or the copy would miss the configured
    // value.
    if (server.connectTimeoutMs > 0)
        p.connectTimeoutMs = server.connectTimeoutMs;
    // the statements that set the connection up wait no longer than the login;
    // afterwards the caller chooses (set_timeout)
    p.ioTimeoutMs = p.connectTimeoutMs;
    return p;
}

// A request of the driver's own (drop a statement, close a result set); a lost
// connection is CONN.
void smallRequest(hanaConnection& c, hdb::MessageType type, const std::vector<hdb::RequestPart>& parts)
{
    try {
        c.conn->request(type, parts);
    } catch (const hdb::DatabaseError& e) {
        // A lost connection is recognised only by the message starting with kLostConnection; rfind
        // with position 0 tests just the prefix.
        const bool lost = std::string(e.what()).rfind(hdb::kLostConnection, 0) == 0;
        throw dbException(e.what(), lost ? dbException::CONN : dbException::NONE);
    }
}

} // namespace

// Constructor and destructor are defined here, where hdb/connection.h is included, because
// destroying the unique_ptr in conn needs the complete type hdb::Connection.
hanaConnection::hanaConnection() = default;
hanaConnection::~hanaConnection() = default;

// Gatekeeper for calls that must have a connection: null, a connection of another driver and one
// whose conn was never set all end in the same dbException. Methods that should tolerate these
// cases do the cast themselves.
std::shared_ptr<hanaConnection> asHana(const dbConnectionPtr& conn)
{
    auto c = std::dynamic_pointer_cast<hanaConnection>(conn);
    if (!c || !c->conn)
        throw dbException("No valid HANA connection");
    return c;
}

// Tries the login name, then the account of the effective user id, then USER, and falls back to
// "unknown", so the result is not empty before masking. getlogin can fail without a controlling
// terminal, which is why the other sources exist. In dev mode mapuser masks the name before it
// leaves the program.
std::string hanaOsUser()
{
    std::string name;
    if (const char* l = getlogin(); l && *l)
        name = l;
    if (name.empty())
        if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
            name = pw->pw_name;
    if (name.empty())
        if (const char* u = getenv("USER"); u && *u)
            name = u;
    if (name.empty())
        name = "unknown";
    if (cfgTrue("dev", false))
        if (auto m = mapSetting("mapuser"))
            name = replaceAll(name, m->first, m->second);
    return name;
}

// SET takes these values as literals, so single quotes are doubled to keep the text inside them:
// a'b is sent as 'a''b'.
std::vector<std::string> hanaSessionStatements(const std::string& version, const std::string& osUser)
{
    return {"set 'APPLICATION' = 'Tarnwick " + replaceAll(version, "'", "''") + "'",
            "set 'APPLICATIONUSER' = '" + replaceAll(osUser, "'", "''") + "'"};
}

hdbi::hdbi()
{
    name = "HDB";
}

void hdbi::setProgramVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(versionMutex);
    versionText = version;
}

std::string hdbi::programVersion()
{
    // The copy is made while the lock is held, so a concurrent setProgramVersion cannot change the
    // text halfway.
    std::lock_guard<std::mutex> lock(versionMutex);
    return versionText;
}

// Needs c->conn to be set already, so both connect methods call it after creating the
// hdb::Connection and inside their try block.
void hdbi::setSessionVariables(const dbConnectionPtr& conn)
{
    for (const std::string& sql : hanaSessionStatements(programVersion(), hanaOsUser()))
        execute_query_desc(conn, sql, {}, 0);
}

// Connects in two separately timed steps: login with session variables, then the database
// properties. Only the first is wrapped by the catch blocks; an error from getDBProperties reaches
// the caller unchanged.
dbConnectionPtr hdbi::create_connection(const connConfig& server, dbProperties* props)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto c = std::make_shared<hanaConnection>();
    try {
        const int port = connectPort(server, true);
        hdb::ConnectParams p = connectParams(server, port, 1);
        if (server.ssl)
            log("Opening connection with SSL support", 4);
        else
            log("Opening regular connection (no ssl)", 5);
        c->conn = std::make_unique<hdb::Connection>(p);
        c->large_sql = false;
        setSessionVariables(c);
    } catch (const dbException& e) {
        // The failure is logged here and rethrown with its message only.
        log(std::string("[!]: connection failed: ") + e.what());
        throw dbException(e.what());
    } catch (const std::exception& e) {
        log(std::string("[!]: connection failed: ") + e.what());
        throw dbException(e.what());
    }
    const double tConnect = secondsSince(t0);
    const auto t1 = std::chrono::steady_clock::now();
    getDBProperties(
        c, [this](const dbConnectionPtr& cn, const std::string& sql, const dbParams& prm) {
            return execute_query_limited(cn, sql, prm, internalQueryRows);
        },
        [](const std::string& m, int level) { log(m, level); }, props);
    // Lifted only now, so the property queries still run under the login's time limit.
    c->conn->setIoTimeout(0);
    log("(re)connect/properties: " + fmt3(tConnect) + "/" + fmt3(secondsSince(t1)));
    return c;
}

dbConnectionPtr hdbi::console_connection(const connConfig& server)
{
    const auto t0 = std::chrono::steady_clock::now();
    const bool longdate = cfgTrue("longdate", true);
    auto c = std::make_shared<hanaConnection>();
    try {
        // The port is mapped back only in dev mode; cancel_statement uses the same condition and
        // so reaches the same port.
        const int port = connectPort(server, cfgTrue("dev", false));
        hdb::ConnectParams p = connectParams(server, port, longdate ? 4 : 1);
        const std::string flags = std::string(longdate ? "True" : "False") + ", ssl: " + (server.ssl ? "True" : "False");
        // exchange reads and clears the request in one step, so it applies to one console
        // connection and the next is regular unless largeSql is set again. The sizes are set
        // before the connection is created; the segment limit is 524288 - 32 = 524256, just below
        // the message limit.
        if (largeSql.exchange(false)) {
            hdb::setMaxMessageSize(524288);
            hdb::setMaxSegmentSize(524288 - 32);
            log("Largesql console, longdates: " + flags);
            c->conn = std::make_unique<hdb::Connection>(p);
            c->large_sql = true;
        } else {
            log("Regular consolse, longdate=" + flags);
            c->conn = std::make_unique<hdb::Connection>(p);
            c->large_sql = false;
        }
        setSessionVariables(c);
        c->conn->setIoTimeout(0); // console statements may run for hours
    } catch (const std::exception& e) {
        log(std::string("[!]: connection failed: ") + e.what());
        throw dbException(e.what());
    }
    log("sql (re)connect: " + fmt3(secondsSince(t0)));
    return c;
}

// Never throws for a missing connection or a failing close: the first returns silently, the second
// is only logged.
void hdbi::close_connection(const dbConnectionPtr& conn)
{
    auto c = std::dynamic_pointer_cast<hanaConnection>(conn);
    if (!c || !c->conn)
        return;
    try {
        c->conn->close();
    } catch (const hdb::OperationalError& e) {
        log(std::string("close connection: ") + e.what(), 5);
    } catch (const std::exception& e) {
        log(std::string("Close connection exception: ") + e.what() + " (ignored)", 2);
    }
}

void hdbi::set_timeout(const dbConnectionPtr& conn, int timeoutMs)
{
    auto c = std::dynamic_pointer_cast<hanaConnection>(conn);
    if (c && c->conn)
        c->conn->setIoTimeout(timeoutMs);
}

void hdbi::drop_statement(const dbConnectionPtr& conn, std::optional<dbStatementId> id)
{
    // Sixteen hex digits and the terminator fit easily; id 255 is logged as 00000000000000ff.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", id ? static_cast<unsigned long long>(*id) : 0ULL);
    log(std::string("psid to drop --> ") + (id ? hex : "None"), 4);
    // Nothing to drop is not an error, but a connection that is present and not a usable HANA one
    // still throws in asHana.
    if (!id || !conn)
        return;
    const auto t0 = std::chrono::steady_clock::now();
    auto c = asHana(conn);
    smallRequest(*c, hdb::MessageType::DropStatementId, {{hdb::PartKind::StatementId, idBytes(*id)}});
    log("psid drop took " + fmt3(secondsSince(t0)), 4);
}

void hdbi::close_result(const dbConnectionPtr& conn, dbResultSetId id)
{
    auto c = asHana(conn);
    smallRequest(*c, hdb::MessageType::CloseResultSet, {{hdb::PartKind::ResultSetId, idBytes(id)}});
}

// The console's own connection is busy with the statement to be stopped, so the request goes
// through a short-lived second login with the same server settings; the first parameter is
// therefore ignored.
void hdbi::cancel_statement(const dbConnectionPtr&, const connConfig& server, std::optional<int64_t> connectionId)
{
    if (!connectionId)
        throw dbException("The connection id of the console is not known");
    log("cancelling session " + std::to_string(*connectionId) + " from a side connection", 3);
    try {
        hdb::Connection side(connectParams(server, connectPort(server, cfgTrue("dev", false)), 1));
        side.setIoTimeout(side.params().connectTimeoutMs);
        auto cur = side.cursor();
        // The id is an integer, so it can be put into the text without escaping.
        cur->execute("alter system cancel session '" + std::to_string(*connectionId) + "'");
        side.close();
    } catch (const dbException&) {
        // Errors that are already a dbException, such as a missing port, keep their text; others
        // get the "Stop failed" prefix.
        throw;
    } catch (const std::exception& e) {
        throw dbException(std::string("Stop failed: ") + e.what());
    }
}

bool hdbi::in_transaction(const dbConnectionPtr& conn)
{
    auto c = std::dynamic_pointer_cast<hanaConnection>(conn);
    // With autocommit on there is never an open transaction to report, whatever changes says.
    return c && c->conn && !c->conn->autocommit() && c->changes;
}

void hdbi::commit(const dbConnectionPtr& conn) { endTransaction(conn, &hdb::Connection::commit); }
void hdbi::rollback(const dbConnectionPtr& conn) { endTransaction(conn, &hdb::Connection::rollback); }

// Shared body of commit and rollback, with the hdb::Connection method passed in. changes is
// cleared only after success, so after an error in_transaction still reports the pending work.
void hdbi::endTransaction(const dbConnectionPtr& conn, void (hdb::Connection::*end)())
{
    auto c = asHana(conn);
    try {
        (c->conn.get()->*end)();
    } catch (const std::exception& e) {
        throw dbException(e.what());
    }
    c->changes = false;
}

std::optional<int64_t> hdbi::get_connection_id(const dbConnectionPtr& conn)
{
    if (!conn) {
        log("[w] get_connection_id call with non existing connection", 2);
        return std::nullopt;
    }
    dbResultSet rows;
    try {
        rows = execute_query_limited(conn, "select connection_id from m_connections where own = 'TRUE'", {}, 1);
    } catch (const dbException& e) {
        log(std::string("[E] exception in get_connection_id: ") + e.text(), 2);
        return std::nullopt;
    }
    if (rows.empty() || rows[0].empty()) {
        log("[W] connection id not detected", 2);
        return std::nullopt;
    }
    const dbValue& v = rows[0][0];
    std::optional<int64_t> id;
    // The id is accepted as integer, decimal or text; a value of another kind, such as null,
    // leaves id empty.
    if (const auto* i = std::get_if<int64_t>(&v))
        id = *i;
    else if (const auto* d = std::get_if<dbDecimal>(&v))
        id = std::stoll(d->text);
    else if (const auto* s = std::get_if<std::string>(&v))
        id = std::stoll(*s);
    if (id)
        log("connection id: " + std::to_string(*id));
    return id;
}

std::pair<std::string, dbParams> hdbi::getAutoComplete(const std::string& schema, const std::string& term)
{
    // The leading :: selects the free function; without it the method would call itself endlessly.
    return ::getAutoComplete(schema, term);
}

bool hdbi::checkTable(const dbConnectionPtr& conn, const std::string& table)
{
    // The name is bound as a parameter and compared exactly, so its case must match the catalog.
    // Only the schema named like the session user is searched.
    const dbResultSet rows = execute_query(
        conn, "select table_name from tables where schema_name = session_user and table_name = ?", {table});
    return !rows.empty();
}

void hdbi::destroy()
{
    log("destroy call (ignored)");
}

namespace {
using TC = hdb::TypeCode;
// A column type that does not hold an int matches nothing, so the predicates below answer false
// for it.
bool typeIn(const dbColType& t, std::initializer_list<TC> codes)
{
    const int* i = std::get_if<int>(&t);
    if (!i)
        return false;
    for (TC c : codes)
        if (*i == static_cast<int>(c))
            return true;
    return false;
}
} // namespace

bool hdbi::ifNumericType(const dbColType& t) const
{
    return typeIn(t, {TC::TinyInt, TC::SmallInt, TC::Int, TC::BigInt, TC::Decimal, TC::Real, TC::Double});
}
// Includes the floating point types Real and Double; each type listed here also counts as numeric
// above.
bool hdbi::ifDecimalType(const dbColType& t) const { return typeIn(t, {TC::Decimal, TC::Real, TC::Double}); }
bool hdbi::ifRAWType(const dbColType& t) const { return typeIn(t, {TC::VarBinary}); }
bool hdbi::ifTSType(const dbColType& t) const { return typeIn(t, {TC::Timestamp, TC::LongDate}); }
bool hdbi::ifVarcharType(const dbColType& t) const { return typeIn(t, {TC::VarChar, TC::NVarChar}); }
// Blob is in this list too, so code that treats binary LOBs differently must ask ifBLOBType as
// well.
bool hdbi::ifLOBType(const dbColType& t) const { return typeIn(t, {TC::Clob, TC::NClob, TC::Blob, TC::Text}); }
bool hdbi::ifBLOBType(const dbColType& t) const { return typeIn(t, {TC::Blob}); }

std::unique_ptr<dbDriver> makeHanaDriver()
{
    return std::make_unique<hdbi>();
}
