#pragma once
// Sockets of hanasim: the listener on 127.0.0.1 and one client channel, plain
// or TLS. A TLS-enabled server tells the two apart by the first byte a client
// sends (0x16 starts a TLS handshake, 0xFF the protocol's initialization).
//
// Channels are non-blocking underneath: every read and write waits at most
// until a deadline, so a client that stalls cannot hold its session forever.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace hanasim {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();
// now + seconds, or no deadline for seconds <= 0.
Deadline deadlineIn(int seconds);

class TlsContext {
public:
    // Throws std::runtime_error with OpenSSL's reason.
    TlsContext(const std::string& certFile, const std::string& keyFile);
    ~TlsContext();
    SSL_CTX* get() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
};

class Channel {
public:
    Channel(int fd, const TlsContext* tls);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Starts TLS when the client does; false (with a reason) when the peer is gone,
    // the handshake fails or the deadline passes.
    bool start(std::string& err, Deadline deadline);
    bool isTls() const { return ssl_ != nullptr; }

    enum class Read { Ok, Eof, Error, Timeout };
    // Reads 1..max bytes (what has arrived, at least one); got = their number.
    // Eof when the peer closed before any byte.
    Read readSome(void* data, size_t max, size_t& got, Deadline deadline);
    // Eof only when the peer closed before the first byte of this read.
    Read readExact(void* data, size_t n, Deadline deadline);
    // False when the peer is gone or the deadline passed first.
    bool writeAll(const void* data, size_t n, Deadline deadline);
    // Closes the connection from any thread; blocked reads return.
    void shutdown();

private:
    // Waits until the socket is readable (POLLIN) or writable (POLLOUT): false
    // on timeout (timedOut set) or when the channel was shut down.
    bool wait(short events, Deadline deadline, bool& timedOut);

    int fd_;
    const TlsContext* tls_;
    SSL* ssl_ = nullptr;
    std::atomic<bool> down_{false};
};

class Listener {
public:
    // Binds 127.0.0.1:port (0 = any free port); throws std::runtime_error.
    explicit Listener(int port);
    ~Listener();
    int port() const { return port_; }
    // A connected socket, or -1 when the listener was closed.
    int accept(std::string& peerHost, int& peerPort);
    void close();

private:
    std::atomic<int> fd_{-1};
    int port_ = 0;
};

// Sockets the server has refused: their reply is sent and the write side shut;
// they are read until the peer closes (or a few seconds pass) and then closed,
// so that the client gets the reply instead of a reset. One thread for all.
class Refuser {
public:
    // Holds at most maxHeld sockets at a time; more are closed at once.
    explicit Refuser(size_t maxHeld);
    ~Refuser();
    // Sends `reply` (best effort, without waiting) and takes over the socket.
    void refuse(int fd, const std::string& reply);

private:
    void run();
    struct Entry {
        int fd;
        Deadline until;
    };
    const size_t maxHeld_;
    std::mutex mu_;
    std::vector<Entry> pending_;
    std::atomic<size_t> held_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace hanasim
