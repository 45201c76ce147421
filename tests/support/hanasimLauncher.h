#pragma once
// The one way test programs start the HANA test server (tools/hanasim): on a free
// 127.0.0.1 port ("--port 0", the server writes "listening on 127.0.0.1:N"), and
// stopped with SIGTERM (SIGKILL when it does not end within 10 s) when the object
// goes. Header only, so that programs without the test support library use it too.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct hanasimOptions {
    std::vector<std::string> env; // "NAME=value" added to the server's environment
    std::string stderrFile;       // the server's standard error goes there when named
    int startSeconds = 60;        // how long to wait for the port
};

class hanasimLauncher {
public:
    using Options = hanasimOptions;

    static std::string binary()
    {
#ifdef HANASIM_PATH
        return HANASIM_PATH;
#else
        return TARNWICK_BINARY_DIR "/tools/hanasim/hanasim";
#endif
    }

    // args follow "--port 0". Throws std::runtime_error "hanasim did not start: ...".
    explicit hanasimLauncher(const std::vector<std::string>& args, const hanasimOptions& o = hanasimOptions())
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> all{binary(), "--port", "0"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<std::string> env = o.env;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            if (!o.stderrFile.empty()) {
                const int err = open(o.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (err >= 0)
                    dup2(err, 2);
            }
            for (std::string& e : env)
                putenv(e.data());
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        const std::string text = readPort(out[0], o.startSeconds);
        close(out[0]);
        if (!port_) {
            stop();
            throw std::runtime_error("hanasim did not start: " + text);
        }
    }
    ~hanasimLauncher() { stop(); }
    hanasimLauncher(const hanasimLauncher&) = delete;
    hanasimLauncher& operator=(const hanasimLauncher&) = delete;

    int port() const { return port_; }
    // For tests that stop (SIGSTOP) or kill the server.
    pid_t pid() const { return pid_; }
    // false once the process has ended (a crash included)
    bool running() const
    {
        int st = 0;
        return pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0;
    }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT); // a stopped server ends too
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // What the server wrote up to its port line (or up to the deadline).
    std::string readPort(int fd, int seconds)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (port_ == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                break;
            char buf[256];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
            const size_t at = text.find("listening on 127.0.0.1:");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                port_ = std::atoi(text.c_str() + at + 23);
        }
        return text;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};
