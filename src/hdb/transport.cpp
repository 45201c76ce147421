/*
 * Provides a blocking byte stream over TCP, plain or TLS, whose sends and receives share one
 * deadline when a timeout is set. open tries the host's addresses in turn and, if asked, runs the
 * TLS handshake over a custom BIO; writeAll and readExact then move exactly the bytes requested,
 * or close the stream and throw. The deadline sits in Impl, set by beginOperation for one request
 * or by setDeadline for a longer stretch. Plain sockets observe it through poll, OpenSSL calls
 * through socket timeouts that are refreshed before the call.
 */
#include "hdb/transport.h"

#include "hdb/errors.h"
#include "hdb/protocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace hdb {

namespace {

// Takes the entries out of OpenSSL's per-thread error queue, so a second call finds nothing. An
// empty result means that nothing was queued, and callers then supply their own text.
std::string sslErrors()
{
    std::string out;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out;
}

// The text must begin with kLostConnection: Session::noteFailure recognises a broken stream by
// that prefix.
[[noreturn]] void lost(const std::string& why)
{
    throw DatabaseError(std::string(kLostConnection) + ": " + why, -10709, 0, {}, ErrorLevel::Fatal);
}

// The socket BIO that OpenSSL would make writes with write(2), which raises
// SIGPIPE when the peer has gone, also from inside SSL_read (alerts, key
// updates) and SSL_shutdown. Ours sends with MSG_NOSIGNAL, so a lost TLS
// connection is an error like any other, whatever the process does with SIGPIPE.
struct SocketBio {
    int fd = -1;
    // Set when recv returns 0. bioRead returns 0 for errors as well, so bioCtrl needs this flag to
    // report the end of the stream.
    bool eof = false;
};

SocketBio* bioState(BIO* b) { return static_cast<SocketBio*>(BIO_get_data(b)); }

int bioWrite(BIO* b, const char* data, size_t n, size_t* written)
{
    // A retry flag left over from an earlier call would make a hard error look like a timeout to
    // SSL_get_error.
    BIO_clear_retry_flags(b);
    for (;;) {
        ssize_t r = ::send(bioState(b)->fd, data, n, MSG_NOSIGNAL);
        if (r >= 0) {
            *written = size_t(r);
            return 1;
        }
        if (errno == EINTR) continue;
        // On a blocking socket EAGAIN means that SO_SNDTIMEO ran out. The retry flag makes OpenSSL
        // report SSL_ERROR_WANT_WRITE, which writeAll turns into "write timed out".
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(b);
        return 0;
    }
}

int bioRead(BIO* b, char* data, size_t n, size_t* got)
{
    BIO_clear_retry_flags(b);
    for (;;) {
        ssize_t r = ::recv(bioState(b)->fd, data, n, 0);
        if (r > 0) {
            *got = size_t(r);
            return 1;
        }
        if (r == 0) {
            bioState(b)->eof = true;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(b);
        return 0;
    }
}

long bioCtrl(BIO* b, int cmd, long, void* ptr)
{
    switch (cmd) {
    // Nothing is buffered here, yet flush must report success: OpenSSL flushes during the
    // handshake and takes 0 for a failure.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_C_GET_FD:
        if (ptr) *static_cast<int*>(ptr) = bioState(b)->fd;
        return bioState(b)->fd;
    case BIO_CTRL_EOF:
        return bioState(b)->eof ? 1 : 0;
    default:
        return 0;
    }
}

int bioDestroy(BIO* b)
{
    // Reached through SSL_free, as the SSL object owns the BIO once SSL_set_bio has run.
    delete bioState(b);  // the socket itself belongs to the transport
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

BIO_METHOD* socketBioMethod()
{
    // The static is initialised once, even with several threads connecting, and the method table
    // is shared by all connections for the life of the process.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "socket without SIGPIPE");
        BIO_meth_set_write_ex(m, bioWrite);
        BIO_meth_set_read_ex(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        BIO_meth_set_destroy(m, bioDestroy);
        return m;
    }();
    return method;
}

BIO* newSocketBio(int fd)
{
    BIO* b = BIO_new(socketBioMethod());
    if (!b) return nullptr;
    BIO_set_data(b, new SocketBio{fd, false});
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(b, 1);
    return b;
}

// Socket-level limit for each blocking send/recv (0: none), so that no single
// call inside OpenSSL can wait longer than the transport's timeout.
void setSocketTimeouts(int fd, int timeoutMs)
{
    // 1500 ms becomes 1 s and 500000 us. A zero timeval switches the limit off.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool timedOut(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

using Clock = std::chrono::steady_clock;

// A timeout of 0 or less waits forever, so callers must deal with "no time left" before they call.
// True may also mean an error or hang-up on the socket, which the next call on it then reports.
bool waitFd(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

// Everything behind the transport. ctx and ssl stay null on a plain connection, and fd >= 0 is
// what isOpen goes by.
struct Transport::Impl {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::atomic<int> timeoutMs{0};
    bool limited = false;      // the current operation has a deadline
    bool fixed = false;        // set by setDeadline: beginOperation leaves it
    int socketTimeoutMs = 0;   // what the socket's own limits are set to
    Clock::time_point deadline;

    ~Impl() { close(); }
    // Milliseconds left of the current operation: -1 without a limit, 0 when over.
    int remainingMs() const
    {
        if (!limited) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Part milliseconds are cut off, so 0.6 ms left already counts as over. The cap of 1 << 30
        // ms, about 12 days, keeps the value within an int.
        return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
    }
    // Before each blocking call: false when the time is up. The socket's own
    // limits follow, so that no call inside OpenSSL waits past the deadline.
    bool armWait()
    {
        const int left = remainingMs();
        if (left == 0) return false;
        const int want = left < 0 ? 0 : left;
        // The system calls are skipped when no limit is wanted and none is set. After a limited
        // operation, an unlimited one comes through here once to take the old limit off.
        if (fd >= 0 && (want != socketTimeoutMs || want != 0)) {
            setSocketTimeouts(fd, want);
            socketTimeoutMs = want;
        }
        return true;
    }
    bool wait(short events)
    {
        const int left = remainingMs();
        // Without a limit there is no poll, and the blocking call that follows does the waiting.
        // With 0 left the answer must be false without calling waitFd, which would read 0 as
        // forever.
        if (left < 0) return true;
        return left > 0 && waitFd(fd, events, left);
    }
    void close()
    {
        if (ssl) {
            // Shutdown writes its closing alert through the socket, so it has to run before the
            // descriptor is closed. Each handle is reset after its release, which makes a second
            // close() do nothing.
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (ctx) {
            SSL_CTX_free(ctx);
            ctx = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        // A new socket starts without limits, and armWait compares against this value.
        socketTimeoutMs = 0;
    }
};

Transport::Transport() : d_(std::make_unique<Impl>()) {}
Transport::~Transport() = default;

bool Transport::isOpen() const { return d_->fd >= 0; }
void Transport::close() { d_->close(); }
void Transport::setTimeout(int timeoutMs)
{
    d_->timeoutMs = std::max(timeoutMs, 0);
    // Lifts the limit of the current operation; the new timeout takes effect at the next
    // beginOperation. A fixed deadline stays as it is.
    if (!d_->fixed) d_->limited = false;
}

void Transport::beginOperation()
{
    if (d_->fixed) return;
    const int ms = d_->timeoutMs;
    // With a timeout of 0 the deadline below equals the present moment, but remainingMs ignores it
    // while limited is false.
    d_->limited = ms > 0;
    d_->deadline = Clock::now() + std::chrono::milliseconds(ms);
}

void Transport::setDeadline(int timeoutMs)
{
    // A value of 0 or less sets no deadline and hands control back to beginOperation.
    d_->fixed = timeoutMs > 0;
    d_->limited = d_->fixed;
    d_->deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

void Transport::clearDeadline()
{
    d_->fixed = false;
    d_->limited = false;
}

void Transport::open(const std::string& host, int port, const TlsOptions& tls, int timeoutMs)
{
    close();
    // A deadline the caller has already set keeps running, so connect and login share it.
    // Otherwise open sets its own, and restore lifts it on return as well as on a throw.
    const bool ownDeadline = !d_->fixed;
    if (ownDeadline) setDeadline(timeoutMs);
    struct Restore {
        Transport* t;
        bool on;
        ~Restore() { if (on) t->clearDeadline(); }
    } restore{this, ownDeadline};
    std::string where = host + ":" + std::to_string(port);
    if (port <= 0 || port > 65535) throw DatabaseError("Cannot connect to " + where + ": invalid port");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (gai != 0) throw DatabaseError("Cannot connect to " + where + ": " + gai_strerror(gai));
    std::string lastError = "no address";
    // The first address that connects wins. The deadline covers the whole loop, not one address,
    // and lastError keeps the reason of the latest failure.
    for (addrinfo* a = res; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        int flags = fcntl(fd, F_GETFL, 0);
        // Non-blocking mode makes connect return at once with EINPROGRESS, so that the wait can be
        // done by poll within the time left.
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            const int left = d_->remainingMs();
            if (left == 0 || !waitFd(fd, POLLOUT, left)) {
                lastError = "connection timed out";
                ::close(fd);
                continue;
            }
            int err = 0;
            socklen_t len = sizeof err;
            // Being writable says that the attempt has ended, not that it succeeded; SO_ERROR
            // holds the outcome. Copying it to errno lets the check below treat late and immediate
            // failures alike.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err ? -1 : 0;
            errno = err;
        }
        if (r != 0) {
            lastError = std::strerror(errno);
            ::close(fd);
            continue;
        }
        // Back to blocking mode, which the reads and writes below are built on.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        // Sends small requests at once instead of holding them back until earlier data is
        // acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        d_->fd = fd;
        break;
    }
    freeaddrinfo(res);
    if (d_->fd < 0) throw DatabaseError("Cannot connect to " + where + ": " + lastError);
    if (!tls.enabled) return;

    // TLS from the first byte
    ERR_clear_error();
    d_->ctx = SSL_CTX_new(TLS_client_method());
    if (!d_->ctx) {
        close();
        throw DatabaseError("TLS setup failed: " + sslErrors());
    }
    SSL_CTX_set_min_proto_version(d_->ctx, TLS1_2_VERSION);
    if (tls.verify) {
        SSL_CTX_set_verify(d_->ctx, SSL_VERIFY_PEER, nullptr);
        bool ok = tls.caFile.empty() ? SSL_CTX_set_default_verify_paths(d_->ctx) == 1
                                     : SSL_CTX_load_verify_locations(d_->ctx, tls.caFile.c_str(), nullptr) == 1;
        if (!ok) {
            std::string e = sslErrors();
            close();
            throw DatabaseError("Cannot load trusted certificates" +
                                (tls.caFile.empty() ? std::string() : " from " + tls.caFile) + ": " + e);
        }
    } else {
        SSL_CTX_set_verify(d_->ctx, SSL_VERIFY_NONE, nullptr);
    }
    d_->ssl = SSL_new(d_->ctx);
    BIO* bio = d_->ssl ? newSocketBio(d_->fd) : nullptr;
    // Covers a failed SSL_new as well as a failed BIO; close() frees whatever was created.
    if (!bio) {
        std::string e = sslErrors();
        close();
        throw DatabaseError("TLS setup failed: " + e);
    }
    // One BIO serves both directions. The SSL object takes it over, so it must not be freed here.
    SSL_set_bio(d_->ssl, bio, bio);
    std::string name = tls.serverName.empty() ? host : tls.serverName;
    in6_addr ip6;
    in_addr ip4;
    bool isIp = inet_pton(AF_INET, name.c_str(), &ip4) == 1 || inet_pton(AF_INET6, name.c_str(), &ip6) == 1;
    // SNI carries host names, not IP literals, so an IP is left out here and is matched against
    // the certificate's IP entries below.
    if (!isIp) SSL_set_tlsext_host_name(d_->ssl, name.c_str());
    // The chain check alone would accept a certificate issued by a trusted CA for some other host.
    // The expected name or IP therefore has to be set before SSL_connect.
    if (tls.verify) {
        X509_VERIFY_PARAM* param = SSL_get0_param(d_->ssl);
        if (isIp) X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
        }
    }
    // Stays -1 if the time is already up before the first attempt, so that this counts as a
    // failure below.
    int r = -1;
    ERR_clear_error();
    while (d_->armWait()) {
        r = SSL_connect(d_->ssl);
        if (r == 1) break;
        const int e = SSL_get_error(d_->ssl, r);
        // A socket timeout shows up as WANT_READ or WANT_WRITE. The handshake then goes on if time
        // is left, with armWait cutting the socket limit down to the rest.
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
        if (!d_->wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) break;  // bytes trickle in: the total counts
        r = -1;
    }
    if (r != 1) {
        // A certificate problem is named first because it says more than the queued errors. With
        // neither at hand, the time left tells a timeout from other failures.
        long vr = SSL_get_verify_result(d_->ssl);
        std::string why = vr != X509_V_OK ? std::string("certificate verification failed: ") +
                                                X509_verify_cert_error_string(vr)
                                          : sslErrors();
        if (why.empty()) why = d_->remainingMs() == 0 ? "handshake timed out" : "handshake failed";
        close();
        throw DatabaseError("TLS connection to " + where + " failed: " + why);
    }
}

void Transport::writeAll(const void* data, size_t n)
{
    if (d_->fd < 0) lost("connection is closed");
    const char* p = static_cast<const char*>(data);
    if (d_->ssl) {
        while (n > 0) {
            size_t done = 0;
            ERR_clear_error();
            if (!d_->armWait()) {
                d_->close();
                lost("write timed out");
            }
            int r = SSL_write_ex(d_->ssl, p, n, &done);
            if (r != 1) {
                // errno is saved before anything else can change it. The 0 passed to SSL_get_error
                // is what the _ex functions return on failure.
                int err = errno;
                int e = SSL_get_error(d_->ssl, 0);
                std::string why = e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ? "write timed out"
                                  : e == SSL_ERROR_SYSCALL ? std::strerror(err)
                                                           : sslErrors();
                d_->close();
                lost(why.empty() ? "TLS write failed" : why);
            }
            p += done;
            n -= done;
        }
        return;
    }
    while (n > 0) {
        if (!d_->wait(POLLOUT)) {
            d_->close();
            lost("write timed out");
        }
        // after the poll, a send that cannot take everything takes what fits
        ssize_t r = ::send(d_->fd, p, n, MSG_NOSIGNAL | (d_->limited ? MSG_DONTWAIT : 0));
        if (r < 0) {
            // With a limit, MSG_DONTWAIT makes a full send buffer return EAGAIN; the loop goes
            // back to wait, which checks the deadline again. Without one, send itself blocks.
            if (errno == EINTR || (d_->limited && timedOut(errno))) continue;
            std::string why = timedOut(errno) ? "write timed out" : std::strerror(errno);
            d_->close();
            lost(why);
        }
        p += r;
        n -= size_t(r);
    }
}

void Transport::readExact(void* data, size_t n)
{
    if (d_->fd < 0) lost("connection is closed");
    char* p = static_cast<char*>(data);
    while (n > 0) {
        if (d_->ssl) {
            // Bytes that OpenSSL has already decrypted are invisible to poll, so waiting on the
            // socket could hang with data at hand. armWait is still needed after a successful
            // poll, because a partial TLS record makes SSL_read_ex wait for the rest.
            if ((SSL_pending(d_->ssl) == 0 && !d_->wait(POLLIN)) || !d_->armWait()) {
                d_->close();
                lost("read timed out");
            }
            size_t done = 0;
            ERR_clear_error();
            int r = SSL_read_ex(d_->ssl, p, n, &done);
            if (r != 1) {
                int err = errno;
                int e = SSL_get_error(d_->ssl, 0);
                // ZERO_RETURN is an orderly TLS close; a SYSCALL error with errno 0 is a
                // connection that ended without one. Both are reported as closed by the server.
                std::string why = e == SSL_ERROR_ZERO_RETURN                        ? "connection closed by the server"
                                  : e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? "read timed out"
                                  : e == SSL_ERROR_SYSCALL ? (err ? std::strerror(err) : "connection closed by the server")
                                                           : sslErrors();
                d_->close();
                lost(why.empty() ? "TLS read failed" : why);
            }
            p += done;
            n -= done;
            continue;
        }
        if (!d_->wait(POLLIN)) {
            d_->close();
            lost("read timed out");
        }
        ssize_t r = ::recv(d_->fd, p, n, 0);
        // n is above 0 inside the loop, so 0 here means that the peer has closed its side.
        if (r == 0) {
            d_->close();
            lost("connection closed by the server");
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            std::string why = timedOut(errno) ? "read timed out" : std::strerror(errno);
            d_->close();
            lost(why);
        }
        // Short reads are normal: if 20 of 32 bytes arrive, p moves on by 20 and the next round
        // asks for the remaining 12.
        p += r;
        n -= size_t(r);
    }
}

}  // namespace hdb
