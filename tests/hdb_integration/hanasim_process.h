#pragma once
// Starts the hanasim test server on a free 127.0.0.1 port for the duration of
// the object, and stops it afterwards.
#include "hdb/connection.h"

#include "testutil.h"

#include <memory>
#include <string>
#include <vector>

class HanasimProcess {
public:
    struct Options {
        std::string user = "TESTER";
        std::string password = "Secret-Pw1";
        std::string authMethod;  // empty: both, PBKDF2 preferred
        bool tls = false;
    };
    HanasimProcess() : HanasimProcess(Options()) {}
    explicit HanasimProcess(Options options);
    ~HanasimProcess();
    HanasimProcess(const HanasimProcess&) = delete;
    HanasimProcess& operator=(const HanasimProcess&) = delete;

    int port() const { return port_; }
    // Connection parameters for this server (TLS with its certificate as CA when it has one).
    hdb::ConnectParams params() const;
    const std::string& certFile() const { return cert_; }
    const Options& options() const { return o_; }

    // Shared servers for tests that do not care about the set-up.
    static HanasimProcess& plain();
    static HanasimProcess& withTls();

private:
    Options o_;
    TempDir dir_;
    std::string cert_, key_;
    int pid_ = -1;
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
