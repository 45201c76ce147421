// hanasim: a HANA SQL command network protocol server on 127.0.0.1, backed by SQLite.
#include "catalog.h"
#include "log.h"
#include "net.h"
#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Turns command-line options into a server configuration, then serves sessions until SIGINT or
// SIGTERM. The database, TLS files and credentials are set up before the port is bound, so a bad
// file ends the program before a client can connect. The accept loop in main starts a thread for
// each admitted socket and hands the surplus to the refuser; the threads share the catalog,
// configuration and credentials by reference. A signal closes the listener through this pointer,
// which makes accept return -1 and leads to the exit path.
hanasim::Listener* gListener = nullptr;

// The pointer is set before the handlers are installed; the cleaning up is left to main, outside
// the handler.
void onSignal(int)
{
    if (gListener)
        gListener->close();
}

void usage()
{
    std::cerr << "usage: hanasim [--port N] [--user NAME] --password PW [--tls-cert FILE --tls-key FILE]\n"
                 "               [--db FILE] [--static] [--auth-method M] [--pbkdf2-rounds N] [--verbose]\n"
                 "               [--max-connections N] [--login-timeout S] [--message-timeout S]\n"
                 "  --port N        port on 127.0.0.1 (default 30015, 0 = any free port)\n"
                 "  --user NAME     user name (default SYSTEM)\n"
                 "  --password PW   password (or the environment variable HANASIM_PASSWORD)\n"
                 "  --tls-cert/key  PEM certificate and key: clients may then use TLS\n"
                 "  --db FILE       SQLite database (default: a temporary file removed at exit);\n"
                 "                  demo load history is generated when it has none\n"
                 "  --static        do not extend the demo load history as time passes\n"
                 "  --auth-method M SCRAMSHA256 or SCRAMPBKDF2SHA256 only (default: both, PBKDF2 preferred)\n"
                 "  --verbose       log connections and failures to stderr\n"
                 "  --max-connections N  open connections at most (default 64); more are refused\n"
                 "  --login-timeout S    close connections not logged in after S seconds (default 30, 0 = never)\n"
                 "  --message-timeout S  close connections whose message or reply takes over S seconds\n"
                 "                       (default 30, 0 = never)\n";
}

}  // namespace

int main(int argc, char** argv)
{
    hanasim::ServerConfig cfg;
    bool live = true;
    // The environment is read before the options, so --password overrides HANASIM_PASSWORD when
    // both are given.
    if (const char* pw = std::getenv("HANASIM_PASSWORD"))
        cfg.password = pw;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option: for --port 30015 at i = 1, i becomes 2. An option at the end of the line exits
        // with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "hanasim: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            cfg.port = std::atoi(value().c_str());
        else if (a == "--user")
            cfg.user = value();
        else if (a == "--password")
            cfg.password = value();
        else if (a == "--tls-cert")
            cfg.tlsCert = value();
        else if (a == "--tls-key")
            cfg.tlsKey = value();
        else if (a == "--db")
            cfg.dbPath = value();
        else if (a == "--pbkdf2-rounds")
            cfg.pbkdf2Rounds = uint32_t(std::max(1, std::atoi(value().c_str())));
        else if (a == "--auth-method") {
            cfg.authMethod = value();
            if (cfg.authMethod != "SCRAMSHA256" && cfg.authMethod != "SCRAMPBKDF2SHA256") {
                std::cerr << "hanasim: --auth-method takes SCRAMSHA256 or SCRAMPBKDF2SHA256\n";
                return 2;
            }
        } else if (a == "--static")
            live = false;
        else if (a == "--verbose")
            cfg.verbose = true;
        else if (a == "--max-connections")
            cfg.maxConnections = std::max(1, std::atoi(value().c_str()));
        else if (a == "--login-timeout")
            cfg.loginTimeout = std::max(0, std::atoi(value().c_str()));
        else if (a == "--message-timeout")
            cfg.messageTimeout = std::max(0, std::atoi(value().c_str()));
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "hanasim: unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    if (cfg.password.empty() || cfg.user.empty()) {
        std::cerr << "hanasim: a user and a password are required (--password or HANASIM_PASSWORD)\n";
        usage();
        return 2;
    }
    if (cfg.tlsCert.empty() != cfg.tlsKey.empty()) {
        std::cerr << "hanasim: --tls-cert and --tls-key go together\n";
        return 2;
    }
    // Channel passes MSG_NOSIGNAL only on its plain sends; without this, a TLS write to a closed
    // connection could end the process.
    std::signal(SIGPIPE, SIG_IGN);

    bool tempDb = false;
    if (cfg.dbPath.empty()) {
        char tmpl[] = "/tmp/hanasim-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) {
            std::perror("hanasim: cannot create a temporary database");
            return 1;
        }
        ::close(fd);
        cfg.dbPath = tmpl;
        tempDb = true;
    }
    // SQLite may leave side files next to the database, so their suffixes are tried too; a missing
    // one does no harm. A file given with --db stays in place.
    auto removeTemp = [&] {
        if (tempDb)
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                std::remove((cfg.dbPath + suffix).c_str());
    };

    try {
        hanasim::Catalog catalog(cfg.dbPath);
        std::unique_ptr<hanasim::TlsContext> tls;
        if (!cfg.tlsCert.empty())
            tls = std::make_unique<hanasim::TlsContext>(cfg.tlsCert, cfg.tlsKey);
        const hanasim::Credentials creds(cfg);
        hanasim::Listener listener(cfg.port);
        gListener = &listener;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        if (live && catalog.demoHistory()) {
            // The demo history keeps up with the clock: a new sample every 10 seconds.
            std::thread([&catalog, &cfg] {
                for (;;) {
                    // An exception leaving a thread function would terminate the process, so a
                    // failed round is dropped and the next one follows 10 seconds later.
                    try {
                        catalog.extendDemoHistory();
                    } catch (const std::exception& e) {
                        if (cfg.verbose)
                            hanasim::logLine(std::string("extending the demo history: ") + e.what());
                    }
                    std::this_thread::sleep_for(std::chrono::seconds(10));
                }
            }).detach();
        }
        // Prints the port really bound, which matters for --port 0; endl flushes it at once for a
        // program reading a pipe.
        std::cout << "listening on 127.0.0.1:" << listener.port() << std::endl;

        // One thread per open connection, at most --max-connections of them; the
        // connections beyond get an error and are closed by the refuser.
        // Descriptors: the soft limit raised to the hard one; refused sockets may use
        // what the sessions and the databases leave.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
        // Sets aside four descriptors per connection and 64 more: a limit of 1024 with 64
        // connections leaves 1024 - 256 - 64 = 704. The cap of 1 << 20 keeps an unlimited value
        // within the range of long.
        const long spare = long(std::min<rlim_t>(files.rlim_cur, 1 << 20)) - 4L * cfg.maxConnections - 64;
        // A limit of 256 with 64 connections gives -64, which the clamp raises to 16 before the
        // cast; as a size_t it would be huge.
        hanasim::Refuser refuser(size_t(std::clamp(spare, 16L, 4096L)));
        const std::string refusal = hanasim::refusalReply(cfg.maxConnections);
        std::atomic<int> open{0};
        for (;;) {
            std::string host;
            int port = 0;
            const int fd = listener.accept(host, port);
            if (fd < 0)
                break;
            // This thread alone raises the counter and sessions only lower it, so the count cannot
            // pass the maximum between this test and the increment.
            if (open.load() >= cfg.maxConnections) {
                if (cfg.verbose)
                    hanasim::logLine("refused " + host + ":" + std::to_string(port) + ": " +
                                     std::to_string(cfg.maxConnections) + " connections open");
                refuser.refuse(fd, refusal);
                continue;
            }
            // Counted before the thread starts, or a short session could lower the counter first.
            ++open;
            auto channel = std::make_shared<hanasim::Channel>(fd, tls.get());
            try {
                std::thread([&catalog, &cfg, &creds, &open, channel, host, port] {
                    {
                        // The inner block destroys the session before the counter drops, so its
                        // slot is not given away while the destructor still runs.
                        hanasim::Session session(catalog, cfg, creds, channel, host, port);
                        session.run();
                    }
                    --open;
                }).detach();
            } catch (const std::system_error& e) {  // no thread to be had: like a full server
                // The lambda never ran, so its decrement is done here; the socket closes with the
                // last channel pointer.
                --open;
                if (cfg.verbose)
                    hanasim::logLine("refused " + host + ":" + std::to_string(port) + ": " + e.what());
            }
        }
        gListener = nullptr;
        // Detached sessions still use the catalog: end the process before it goes away.
        removeTemp();
        // Runs no destructors, which is why the temporary files are removed first.
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "hanasim: " << e.what() << std::endl;
        removeTemp();
        return 1;
    }
    return 0;
}
