#include "hdb/transport.h"

#include "hdb/errors.h"
#include "hdb/protocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace hdb {

namespace {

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

[[noreturn]] void lost(const std::string& why)
{
    throw DatabaseError(std::string(kLostConnection) + ": " + why, -10709, 0, {}, ErrorLevel::Fatal);
}

// Blocks SIGPIPE on this thread while OpenSSL writes to a socket whose peer may
// be gone, and swallows a SIGPIPE raised meanwhile.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeGuard()
    {
        if (!wasPending_) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            struct timespec zero = {0, 0};
            while (sigtimedwait(&pipe, nullptr, &zero) > 0) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool wasPending_ = false;
};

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

struct Transport::Impl {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int timeoutMs = 0;

    ~Impl() { close(); }
    void close()
    {
        if (ssl) {
            SigpipeGuard g;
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
    }
};

Transport::Transport() : d_(std::make_unique<Impl>()) {}
Transport::~Transport() = default;

bool Transport::isOpen() const { return d_->fd >= 0; }
void Transport::close() { d_->close(); }
void Transport::setTimeout(int timeoutMs) { d_->timeoutMs = timeoutMs; }

void Transport::open(const std::string& host, int port, const TlsOptions& tls, int timeoutMs)
{
    close();
    std::string where = host + ":" + std::to_string(port);
    if (port <= 0 || port > 65535) throw DatabaseError("Cannot connect to " + where + ": invalid port");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (gai != 0) throw DatabaseError("Cannot connect to " + where + ": " + gai_strerror(gai));
    std::string lastError = "no address";
    for (addrinfo* a = res; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            if (!waitFd(fd, POLLOUT, timeoutMs)) {
                lastError = "connection timed out";
                ::close(fd);
                continue;
            }
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err ? -1 : 0;
            errno = err;
        }
        if (r != 0) {
            lastError = std::strerror(errno);
            ::close(fd);
            continue;
        }
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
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
    SSL_set_fd(d_->ssl, d_->fd);
    std::string name = tls.serverName.empty() ? host : tls.serverName;
    in6_addr ip6;
    in_addr ip4;
    bool isIp = inet_pton(AF_INET, name.c_str(), &ip4) == 1 || inet_pton(AF_INET6, name.c_str(), &ip6) == 1;
    if (!isIp) SSL_set_tlsext_host_name(d_->ssl, name.c_str());
    if (tls.verify) {
        X509_VERIFY_PARAM* param = SSL_get0_param(d_->ssl);
        if (isIp) X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
        }
    }
    if (timeoutMs > 0) {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(d_->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(d_->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int r;
    {
        SigpipeGuard g;
        r = SSL_connect(d_->ssl);
    }
    if (r != 1) {
        long vr = SSL_get_verify_result(d_->ssl);
        std::string why = vr != X509_V_OK ? std::string("certificate verification failed: ") +
                                                X509_verify_cert_error_string(vr)
                                          : sslErrors();
        if (why.empty()) why = "handshake failed";
        close();
        throw DatabaseError("TLS connection to " + where + " failed: " + why);
    }
    timeval none{0, 0};
    setsockopt(d_->fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    setsockopt(d_->fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
}

void Transport::writeAll(const void* data, size_t n)
{
    if (d_->fd < 0) lost("connection is closed");
    const char* p = static_cast<const char*>(data);
    if (d_->ssl) {
        SigpipeGuard g;
        while (n > 0) {
            size_t done = 0;
            ERR_clear_error();
            int r = SSL_write_ex(d_->ssl, p, n, &done);
            if (r != 1) {
                int e = SSL_get_error(d_->ssl, 0);
                std::string why = e == SSL_ERROR_SYSCALL ? std::strerror(errno) : sslErrors();
                d_->close();
                lost(why.empty() ? "TLS write failed" : why);
            }
            p += done;
            n -= done;
        }
        return;
    }
    while (n > 0) {
        if (d_->timeoutMs > 0 && !waitFd(d_->fd, POLLOUT, d_->timeoutMs)) {
            d_->close();
            lost("write timed out");
        }
        ssize_t r = ::send(d_->fd, p, n, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::string why = std::strerror(errno);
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
            if (SSL_pending(d_->ssl) == 0 && d_->timeoutMs > 0 && !waitFd(d_->fd, POLLIN, d_->timeoutMs)) {
                d_->close();
                lost("read timed out");
            }
            size_t done = 0;
            ERR_clear_error();
            int r = SSL_read_ex(d_->ssl, p, n, &done);
            if (r != 1) {
                int e = SSL_get_error(d_->ssl, 0);
                std::string why = e == SSL_ERROR_ZERO_RETURN ? "connection closed by the server"
                                  : e == SSL_ERROR_SYSCALL  ? (errno ? std::strerror(errno) : "connection closed by the server")
                                                            : sslErrors();
                d_->close();
                lost(why.empty() ? "TLS read failed" : why);
            }
            p += done;
            n -= done;
            continue;
        }
        if (d_->timeoutMs > 0 && !waitFd(d_->fd, POLLIN, d_->timeoutMs)) {
            d_->close();
            lost("read timed out");
        }
        ssize_t r = ::recv(d_->fd, p, n, 0);
        if (r == 0) {
            d_->close();
            lost("connection closed by the server");
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            std::string why = std::strerror(errno);
            d_->close();
            lost(why);
        }
        p += r;
        n -= size_t(r);
    }
}

}  // namespace hdb
