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
    // I/O timeout for each wait of a read or write; 0 = wait forever. A wait that
    // runs out closes the transport ("... read timed out" / "write timed out").
    void setTimeout(int timeoutMs);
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
