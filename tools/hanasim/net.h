#pragma once
// Sockets of hanasim: the listener on 127.0.0.1 and one client channel, plain
// or TLS. A TLS-enabled server tells the two apart by the first byte a client
// sends (0x16 starts a TLS handshake, 0xFF the protocol's initialization).
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace hanasim {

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

    // Starts TLS when the client does; false (with a reason) when the peer is gone
    // or the handshake fails.
    bool start(std::string& err);
    bool isTls() const { return ssl_ != nullptr; }

    enum class Read { Ok, Eof, Error };
    // Eof only when the peer closed before the first byte of this read.
    Read readExact(void* data, size_t n);
    bool writeAll(const void* data, size_t n);
    // Closes the connection from any thread; blocked reads return.
    void shutdown();

private:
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

}  // namespace hanasim
