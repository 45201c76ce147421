// Listener and channels over POSIX sockets and OpenSSL.
#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace hanasim {

namespace {

// Carries bytes between sessions and sockets, and accepts or refuses connections. A channel tries
// a read or write first and, when the socket would block, waits in poll up to the caller's
// deadline before trying again. TLS begins only if start sees a handshake byte, so start has to
// come before reads and writes. Another thread may shut down a channel or close the listener,
// which wakes the blocked call. Refused sockets go through a queue to one thread that drains and
// closes them.
std::string sslError()
{
    const unsigned long e = ERR_get_error();
    if (!e)
        return "unknown TLS error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// Milliseconds for poll(): -1 without a deadline, 0 once it has passed.
int pollTimeout(Deadline deadline)
{
    if (deadline == kNoDeadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    // Rounds up, since the cast cuts fractions: with 5.7 ms left, left is 5 and poll gets 6, so it
    // does not wake just before the deadline.
    return int(std::min<long long>(left + 1, INT_MAX));
}

}  // namespace

Deadline deadlineIn(int seconds)
{
    return seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : kNoDeadline;
}

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile)
{
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_)
        throw std::runtime_error("cannot create TLS context: " + sslError());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1) {
        // The context is freed by hand here, because the destructor does not run when the
        // constructor throws.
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

// Takes ownership of fd. Non-blocking mode makes calls return instead of stalling, so the waiting
// happens in poll, under a deadline.
Channel::Channel(int fd, const TlsContext* tls) : fd_(fd), tls_(tls)
{
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Channel::~Channel()
{
    if (ssl_) {
        if (!down_)
            SSL_shutdown(ssl_);  // one try: the socket does not block
        SSL_free(ssl_);
    }
    ::close(fd_);
}

bool Channel::wait(short events, Deadline deadline, bool& timedOut)
{
    timedOut = false;
    for (;;) {
        if (down_)
            return false;
        pollfd p{fd_, events, 0};
        const int r = ::poll(&p, 1, pollTimeout(deadline));
        if (r > 0)
            return !down_;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (Clock::now() >= deadline) {
            timedOut = true;
            return false;
        }
    }
}

bool Channel::start(std::string& err, Deadline deadline)
{
    if (!tls_)
        return true;
    unsigned char first = 0;
    for (;;) {
        // MSG_PEEK leaves the byte in the socket, so the TLS handshake or the first protocol read
        // still sees it.
        const ssize_t n = ::recv(fd_, &first, 1, MSG_PEEK);
        if (n == 1)
            break;
        bool timedOut = false;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && wait(POLLIN, deadline, timedOut))
            continue;
        err = timedOut ? "no data from the peer in time" : "peer closed the connection";
        return false;
    }
    if (first != 0x16)
        return true;  // plain protocol on a TLS-enabled server
    ssl_ = SSL_new(tls_->get());
    SSL_set_fd(ssl_, fd_);
    for (;;) {
        const int r = SSL_accept(ssl_);
        if (r == 1)
            return true;
        const int e = SSL_get_error(ssl_, r);
        bool timedOut = false;
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
            wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, timedOut))
            continue;
        err = timedOut ? "TLS handshake not completed in time" : "TLS handshake failed: " + sslError();
        ERR_clear_error();
        return false;
    }
}

// Tries to read before waiting, because OpenSSL may already hold bytes that poll on the socket
// would not show. A max of 0 gives Ok with got = 0, even on a closed connection.
Channel::Read Channel::readSome(void* data, size_t max, size_t& got, Deadline deadline)
{
    got = 0;
    if (max == 0)
        return Read::Ok;
    for (;;) {
        if (down_)
            return Read::Error;
        short waitFor = POLLIN;
        if (ssl_) {
            const int r = SSL_read(ssl_, data, int(std::min<size_t>(max, 1 << 30)));
            if (r > 0) {
                got = size_t(r);
                return Read::Ok;
            }
            const int e = SSL_get_error(ssl_, r);
            // SSL_get_error also looks at this thread's error queue, so leftovers are cleared or
            // they would distort a later result.
            ERR_clear_error();
            if (e == SSL_ERROR_WANT_WRITE)
                waitFor = POLLOUT;
            else if (e != SSL_ERROR_WANT_READ)
                return e == SSL_ERROR_ZERO_RETURN || e == SSL_ERROR_SYSCALL ? Read::Eof : Read::Error;
        } else {
            const ssize_t r = ::recv(fd_, data, max, 0);
            if (r > 0) {
                got = size_t(r);
                return Read::Ok;
            }
            if (r == 0)
                return Read::Eof;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return Read::Error;
        }
        bool timedOut = false;
        if (!wait(waitFor, deadline, timedOut))
            return timedOut ? Read::Timeout : Read::Error;
    }
}

// Repeats readSome under one deadline for all n bytes. If 10 of 32 bytes arrive and the peer
// closes, done is 10 and the Eof becomes Error. After a failure part-way, the bytes already read
// are gone from the stream.
Channel::Read Channel::readExact(void* data, size_t n, Deadline deadline)
{
    auto* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < n) {
        size_t got = 0;
        const Read r = readSome(p + done, n - done, got, deadline);
        if (r == Read::Eof && done > 0)
            return Read::Error;
        if (r != Read::Ok)
            return r;
        done += got;
    }
    return Read::Ok;
}

// After a false result part of the data may have been sent, and the caller is not told how much. n
// = 0 returns true without touching the socket.
bool Channel::writeAll(const void* data, size_t n, Deadline deadline)
{
    const auto* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < n) {
        if (down_)
            return false;
        short waitFor = POLLOUT;
        if (ssl_) {
            // a retry after WANT_* passes the same buffer and length, as OpenSSL requires
            const int r = SSL_write(ssl_, p + sent, int(std::min<size_t>(n - sent, 1 << 30)));
            if (r > 0) {
                sent += size_t(r);
                continue;
            }
            const int e = SSL_get_error(ssl_, r);
            ERR_clear_error();
            if (e == SSL_ERROR_WANT_READ)
                waitFor = POLLIN;
            else if (e != SSL_ERROR_WANT_WRITE)
                return false;
        } else {
            const ssize_t r = ::send(fd_, p + sent, n - sent, MSG_NOSIGNAL);
            if (r > 0) {
                sent += size_t(r);
                continue;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return false;
        }
        bool timedOut = false;
        if (!wait(waitFor, deadline, timedOut))
            return false;
    }
    return true;
}

// down_ is set first, so a thread woken by the socket shutdown finds it. The descriptor stays open
// until the destructor, so its number is not reused under a thread still in poll.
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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, SOMAXCONN) < 0) {
        const std::string e = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + e);
    }
    socklen_t len = sizeof a;
    // For port 0 the kernel picks the number; reading the address back gives port() the real one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    fd_ = fd;
}

Listener::~Listener() { close(); }

int Listener::accept(std::string& peerHost, int& peerPort)
{
    for (;;) {
        // Read anew on each round, so a close() during a retry or the sleep below ends the loop.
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
    // The exchange hands the descriptor to one caller only: after a signal has closed it, the
    // destructor gets -1 and does nothing. The shutdown before the close wakes a thread blocked in
    // accept.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

// ---------------------------------------------------------------- refused sockets

namespace {
constexpr auto kRefusedLinger = std::chrono::seconds(2);
}  // namespace

// thread_ is the last member declared, so the others are ready when run() starts to use them.
Refuser::Refuser(size_t maxHeld) : maxHeld_(maxHeld), thread_([this] { run(); }) {}

Refuser::~Refuser()
{
    // run() checks the flag about every 50 ms. After the join no other thread takes from pending_,
    // so the rest is closed without the lock.
    stop_ = true;
    thread_.join();
    for (const Entry& e : pending_)
        ::close(e.fd);
}

void Refuser::refuse(int fd, const std::string& reply)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // small enough for the socket buffer of a fresh connection: no waiting
    (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // held_ covers both pending_ and the sockets run() has taken over. Beyond the limit there is
    // no linger, and the client may see a reset.
    if (held_ >= maxHeld_) {
        ::close(fd);
        return;
    }
    ++held_;
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back({fd, Clock::now() + kRefusedLinger});
}

// Moves new entries out of pending_ under the lock, then polls and reads without it, so refuse()
// does not wait for slow clients.
void Refuser::run()
{
    std::vector<Entry> held;
    std::vector<pollfd> fds;
    char sink[4096];
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            held.insert(held.end(), pending_.begin(), pending_.end());
            pending_.clear();
        }
        if (held.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        fds.clear();
        for (const Entry& e : held)
            fds.push_back({e.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 50);
        const Deadline now = Clock::now();
        // Survivors move forward in place: of A, B, C with B done, C goes to index 1 and resize
        // leaves 2. keep never passes i, so held[i] still matches fds[i].
        size_t keep = 0;
        for (size_t i = 0; i < held.size(); ++i) {
            bool done = now >= held[i].until;
            if (!done && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n;
                // What the client still sends is read and thrown away: closing with unread data
                // makes TCP reset the connection, which can lose the reply.
                while ((n = ::recv(held[i].fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
                }
                done = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            }
            if (done) {
                ::close(held[i].fd);
                --held_;
            } else
                held[keep++] = held[i];
        }
        held.resize(keep);
    }
    for (const Entry& e : held)
        ::close(e.fd);
}

}  // namespace hanasim
