#pragma once
// The hanasim test server for the protocol tests: its user, password, login
// method and TLS certificate, started by hanasimLauncher for the duration of the
// object.
#include "hdb/connection.h"

#include "hanasimLauncher.h"
#include "testutil.h"

#include <memory>
#include <string>
#include <vector>

class HanasimLoginServer {
public:
    struct Options {
        std::string user = "TESTER";
        std::string password = "Secret-Pw1";
        std::string authMethod;  // empty: both, PBKDF2 preferred
        bool tls = false;
    };
    HanasimLoginServer() : HanasimLoginServer(Options()) {}
    explicit HanasimLoginServer(Options options);
    ~HanasimLoginServer();
    HanasimLoginServer(const HanasimLoginServer&) = delete;
    HanasimLoginServer& operator=(const HanasimLoginServer&) = delete;

    int port() const { return port_; }
    // Connection parameters for this server (TLS with its certificate as CA when it has one).
    hdb::ConnectParams params() const;
    const std::string& certFile() const { return cert_; }
    const Options& options() const { return o_; }

    // Shared servers for tests that do not care about the set-up.
    static HanasimLoginServer& plain();
    static HanasimLoginServer& withTls();

private:
    Options o_;
    TempDir dir_;
    std::string cert_, key_;
    std::unique_ptr<hanasimLauncher> proc_;
    int port_ = 0;
};

// Runs a program with only the given environment (and PATH); returns its exit
// status, standard output and standard error.
struct ProcessResult {
    int status = -1;
    std::string out, err;
};
ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         const std::string& input = {});
