// Listener and channels over POSIX sockets and OpenSSL.
#include "net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hanasim {

namespace {
std::string sslError()
{
    const unsigned long e = ERR_get_error();
    if (!e)
        return "unknown TLS error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}
}  // namespace

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile)
{
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_)
        throw std::runtime_error("cannot create TLS context: " + sslError());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1) {
        const std::string e = sslError();
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cannot load TLS certificate " + certFile + ": " + e);
    }
    if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx_) != 1) {
        const std::string e = sslError();
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cannot load TLS key " + keyFile + ": " + e);
    }
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

Channel::Channel(int fd, const TlsContext* tls) : fd_(fd), tls_(tls)
{
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Channel::~Channel()
{
    if (ssl_) {
        if (!down_)
            SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ::close(fd_);
}

bool Channel::start(std::string& err)
{
    if (!tls_)
        return true;
    unsigned char first = 0;
    ssize_t n;
    do
        n = ::recv(fd_, &first, 1, MSG_PEEK);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        err = "peer closed the connection";
        return false;
    }
    if (first != 0x16)
        return true;  // plain protocol on a TLS-enabled server
    ssl_ = SSL_new(tls_->get());
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) != 1) {
        err = "TLS handshake failed: " + sslError();
        return false;
    }
    return true;
}

Channel::Read Channel::readExact(void* data, size_t n)
{
    auto* p = static_cast<char*>(data);
    size_t got = 0;
    while (got < n) {
        if (down_)
            return Read::Error;
        long r;
        if (ssl_) {
            r = SSL_read(ssl_, p + got, int(std::min<size_t>(n - got, 1 << 30)));
            if (r <= 0) {
                const int e = SSL_get_error(ssl_, int(r));
                ERR_clear_error();
                return got == 0 && e == SSL_ERROR_ZERO_RETURN ? Read::Eof : (got == 0 && e == SSL_ERROR_SYSCALL ? Read::Eof : Read::Error);
            }
        } else {
            r = ::recv(fd_, p + got, n - got, 0);
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
                return got == 0 ? Read::Eof : Read::Error;
            if (r < 0)
                return Read::Error;
        }
        got += size_t(r);
    }
    return Read::Ok;
}

bool Channel::writeAll(const void* data, size_t n)
{
    const auto* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < n) {
        if (down_)
            return false;
        long r;
        if (ssl_) {
            r = SSL_write(ssl_, p + sent, int(std::min<size_t>(n - sent, 1 << 30)));
            if (r <= 0) {
                ERR_clear_error();
                return false;
            }
        } else {
            r = ::send(fd_, p + sent, n - sent, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
        }
        sent += size_t(r);
    }
    return true;
}

void Channel::shutdown()
{
    down_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

Listener::Listener(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 64) < 0) {
        const std::string e = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + e);
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    fd_ = fd;
}

Listener::~Listener() { close(); }

int Listener::accept(std::string& peerHost, int& peerPort)
{
    for (;;) {
        const int lfd = fd_;
        if (lfd < 0)
            return -1;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const int c = ::accept4(lfd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
        if (c >= 0) {
            char buf[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
            peerHost = buf;
            peerPort = ntohs(a.sin_port);
            return c;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE) {
            ::usleep(20000);  // out of descriptors: wait for sessions to end
            continue;
        }
        return -1;
    }
}

void Listener::close()
{
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

}  // namespace hanasim
