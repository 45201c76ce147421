/*
 * Starts hanasim servers for the protocol tests and runs command-line programs to their end with
 * their output captured. The server constructor turns the options into launcher arguments, makes a
 * certificate in its own temporary directory when TLS is on, starts the process and keeps its
 * port. params() builds connection parameters from those same members, so client and server agree
 * on user, password and certificate. runProcess does not depend on the server class; it passes
 * input and output through files.
 */
#include "hanasim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers lead into the strings of v, so v must outlive the result and stay unchanged. execve
// finds the end of the array by the closing null.
std::vector<char*> cargs(const std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

HanasimLoginServer::HanasimLoginServer(Options options) : o_(std::move(options))
{
    std::vector<std::string> args{"--user", o_.user, "--db", dir_.file("sim.db")};
    if (!o_.authMethod.empty()) {
        args.push_back("--auth-method");
        args.push_back(o_.authMethod);
    }
    if (o_.tls) {
        cert_ = dir_.file("cert.pem");
        key_ = dir_.file("key.pem");
        std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                          "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                          key_ + "' -out '" + cert_ + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
        args.insert(args.end(), {"--tls-cert", cert_, "--tls-key", key_});
    }
    hanasimLauncher::Options start;
    start.env = {"HANASIM_PASSWORD=" + o_.password};
    start.startSeconds = 120;
    proc_ = std::make_unique<hanasimLauncher>(args, start);
    port_ = proc_->port();
}

HanasimLoginServer::~HanasimLoginServer() = default;

hdb::ConnectParams HanasimLoginServer::params() const
{
    hdb::ConnectParams p;
    p.host = "127.0.0.1";
    p.port = port_;
    p.user = o_.user;
    p.password = o_.password;
    p.dataFormatVersion = 8;
    if (o_.tls) {
        p.tls = true;
        p.caFile = cert_;
    }
    return p;
}

HanasimLoginServer& HanasimLoginServer::plain()
{
    static HanasimLoginServer server;
    return server;
}

HanasimLoginServer& HanasimLoginServer::withTls()
{
    static HanasimLoginServer server([] {
        Options o;
        o.tls = true;
        return o;
    }());
    return server;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& input)
{
    TempDir dir;
    // With files instead of pipes the child can write any amount while the parent sits in waitpid;
    // a full pipe would block both.
    std::string outFile = dir.file("out"), errFile = dir.file("err"), inFile = dir.write("in", input);
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(inFile.c_str(), O_RDONLY);
        int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<std::string> envList = env;  // only what the caller gives
        envList.push_back("PATH=/usr/bin:/bin");
        auto e2 = cargs(envList);
        auto a = cargs(argv);
        execve(a[0], a.data(), e2.data());
        // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ProcessResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}
