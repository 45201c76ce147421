#pragma once
// Blocking TCP stream with optional TLS (OpenSSL). No write, plain or TLS, ever
// raises SIGPIPE: a peer that has gone is reported as a lost connection.
#include <memory>
#include <string>

namespace hdb {

struct TlsOptions {
    bool enabled = false;
    bool verify = true;        // check the certificate chain and the host name
    std::string caFile;        // PEM file of trusted CAs; empty = the system trust store
    std::string serverName;    // name checked and sent as SNI; empty = the host
};

class Transport {
public:
    Transport();
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Connects (timeout in ms for TCP connect and TLS handshake). Throws
    // DatabaseError with a readable reason.
    void open(const std::string& host, int port, const TlsOptions& tls, int timeoutMs);
    // Limit for one operation (a request and its whole reply, however slowly the
    // bytes come); 0 = wait forever. The clock starts at beginOperation. When it
    // runs out the transport closes ("... read timed out" / "write timed out").
    void setTimeout(int timeoutMs);
    // Starts the clock of the next operation (now + the timeout), unless a fixed
    // deadline is set.
    void beginOperation();
    // A deadline timeoutMs from now for everything until clearDeadline (the
    // connect, the TLS handshake and the login count as one operation).
    void setDeadline(int timeoutMs);
    void clearDeadline();
    // Throw DatabaseError "Lost connection to HANA server: ..." on failure / EOF.
    void writeAll(const void* data, size_t n);
    void readExact(void* data, size_t n);
    void close();
    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace hdb
