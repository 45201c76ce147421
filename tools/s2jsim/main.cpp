// s2jsim: a test proxy on 127.0.0.1 that speaks the ABAP proxy's text protocol,
// backed by SQLite (by default the demo load history). One connection and one
// statement at a time, like the real proxy.
#include "catalog.h"
#include "net.h"
#include "proxy.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

// Lets the signal handler, which takes no context, reach the listener in main. It is null until
// the listener exists and again once the accept loop has ended.
hanasim::Listener* gListener = nullptr;

// Closes the listener instead of exiting, because the cleanup is in main: its loop ends when
// accept gives a negative descriptor, and the temporary database is removed after that.
void onSignal(int)
{
    if (gListener)
        gListener->close();
}

// The line is put together before it is written, as the history thread and the main loop both log.
void logLine(const std::string& text) { std::cerr << ("s2jsim: " + text + "\n") << std::flush; }

void usage()
{
    std::cerr << "usage: s2jsim [--port N] [--db FILE] [--static] [--verbose] [--trace FILE]\n"
                 "              [--error-on TEXT [--error-text MSG]] [--cut-on TEXT]\n"
                 "              [--slow-on TEXT [--delay MS]]\n"
                 "  --port N      port on 127.0.0.1 (default 4242, 0 = any free port)\n"
                 "  --db FILE     SQLite database (default: a temporary file removed at exit);\n"
                 "                demo load history is generated when it has none\n"
                 "  --static      do not extend the demo load history as time passes\n"
                 "  --verbose     log requests to stderr\n"
                 "  --trace FILE  append every request received to FILE, one line each\n"
                 "Misbehaviour for tests, for the statements that contain TEXT (\"\" for all):\n"
                 "  --error-on TEXT    answer \"[ERROR]: \" and MSG (--error-text, default\n"
                 "                     \"simulated error\") instead of running the statement\n"
                 "  --cut-on TEXT      send half of the reply, then close the connection\n"
                 "  --slow-on TEXT     wait MS milliseconds (--delay, default 1000) before answering\n";
}

}  // namespace

int main(int argc, char** argv)
{
    int port = 4242;
    std::string dbPath;
    bool live = true;
    s2jsim::Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the loop's index past it, so it is not read as an
        // option. Called only in the branches of options with a value; exits with 2 when none is
        // left.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "s2jsim: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            port = std::atoi(value().c_str());
        else if (a == "--db")
            dbPath = value();
        else if (a == "--static")
            live = false;
        else if (a == "--verbose")
            opt.verbose = true;
        else if (a == "--trace")
            opt.traceFile = value();
        else if (a == "--error-on")
            opt.errorOn = value();
        else if (a == "--error-text")
            opt.errorText = value();
        else if (a == "--cut-on")
            opt.cutOn = value();
        else if (a == "--slow-on")
            opt.slowOn = value();
        else if (a == "--delay")
            opt.delayMs = std::max(0, std::atoi(value().c_str()));
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "s2jsim: unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    // Writing to a connection the client has closed would otherwise end the process; now the write
    // fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    bool tempDb = false;
    if (dbPath.empty()) {
        char tmpl[] = "/tmp/s2jsim-XXXXXX";
        // mkstemp creates the file and puts the final name into tmpl, which must therefore be a
        // writable array.
        const int fd = mkstemp(tmpl);
        if (fd < 0) {
            std::perror("s2jsim: cannot create a temporary database");
            return 1;
        }
        ::close(fd);
        dbPath = tmpl;
        // Marks the file as ours to delete. A database given with --db is never removed.
        tempDb = true;
    }
    auto removeTemp = [&] {
        if (tempDb)
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                std::remove((dbPath + suffix).c_str());
    };

    try {
        hanasim::Catalog catalog(dbPath);
        s2jsim::Proxy proxy(catalog, opt);
        hanasim::Listener listener(port);
        // Set before the handlers are installed, so a signal that reaches them finds the listener.
        gListener = &listener;
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        if (live && catalog.demoHistory()) {
            // The demo history keeps up with the clock: a new sample every 10 seconds.
            std::thread([&catalog, &opt] {
                // Runs until the process ends and uses catalog and opt by reference, so both must
                // live as long as the thread does.
                for (;;) {
                    // An exception leaving a thread would terminate the program. Here a failed
                    // update is only logged, and the next try follows after the pause.
                    try {
                        catalog.extendDemoHistory();
                    } catch (const std::exception& e) {
                        if (opt.verbose)
                            logLine(std::string("extending the demo history: ") + e.what());
                    }
                    std::this_thread::sleep_for(std::chrono::seconds(10));
                }
            }).detach();
        }
        // Shows the listener's own port, since with --port 0 the variable holds just 0. The flush
        // lets a program reading this through a pipe see it at once.
        std::cout << "listening on 127.0.0.1:" << listener.port() << std::endl;

        // One connection at a time: the next one waits until this one closes.
        for (;;) {
            std::string host;
            int peerPort = 0;
            const int fd = listener.accept(host, peerPort);
            if (fd < 0)
                break;
            if (opt.verbose)
                logLine("connection from " + host + ":" + std::to_string(peerPort));
            // Runs on this thread, so the next accept happens only after it returns.
            proxy.serve(fd);
            if (opt.verbose)
                logLine("connection closed");
        }
        gListener = nullptr;
        removeTemp();
        // Ends the process without running destructors, because the detached thread may still be
        // using the catalog. Cleanup has to be done before this line.
        std::_Exit(0);
    } catch (const std::exception& e) {
        // Failures while opening the database or the port also end here, with the message on
        // stderr and exit code 1.
        std::cerr << "s2jsim: " << e.what() << std::endl;
        removeTemp();
        return 1;
    }
    return 0;
}
