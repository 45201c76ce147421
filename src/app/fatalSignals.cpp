// Fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL). First, with
// async-signal-safe calls only, the signal and the raw call stack are appended to
// the log file; then, as a best effort, the regular crash handler runs with the
// demangled stack (backups, layout, message box).
#include "exceptionHandler.h"

#include "common/log.h"

#include <QDir>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

char g_logPath[4096];
std::atomic<int> g_inSignal{0};

void put(int fd, const char* s)
{
    if (fd >= 0)
        (void)!write(fd, s, strlen(s));
}

void putNumber(int fd, unsigned long long v)
{
    char buf[32];
    int i = sizeof buf - 1;
    buf[i] = 0;
    do {
        buf[--i] = char('0' + v % 10);
        v /= 10;
    } while (v && i > 0);
    put(fd, buf + i);
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    default: return "fatal signal";
    }
}

void onFatalSignal(int sig, siginfo_t*, void*)
{
    if (g_inSignal.fetch_add(1) > 0) {
        // a signal inside the handling of a signal: nothing more can be done
        _exit(0);
    }
    int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    put(fd, "[!] fatal signal: ");
    put(fd, signalName(sig));
    put(fd, "\n");
    void* frames[64];
    const int n = backtrace(frames, 64);
    // from the signal trampoline on (this handler's caller)
    const int first = callerFrame(frames, n, __builtin_return_address(0), 1);
    for (int i = first; i < n; ++i) {
        put(fd, ">> ");
        if (fd >= 0)
            backtrace_symbols_fd(frames + i, 1, fd);
    }
    put(fd, "[thread] crashed: ");
    putNumber(fd, currentThreadNumber());
    put(fd, "\n");
    if (fd >= 0)
        close(fd);

    // Best effort from here on.
    CrashReport r;
    r.type = "signal";
    r.message = signalName(sig);
    r.stack = RawStack(frames + first, frames + n);
    // behind the trampoline comes the interrupted instruction itself, not a return
    // address: one byte on, so that stepping back into the call finds it
    if (r.stack.size() > 1)
        r.stack[1] = static_cast<char*>(r.stack[1]) + 1;
    r.thread = currentThreadNumber();
    ExceptionHandler::handle(r);
    if (!ExceptionHandler::onGuiThread()) {
        // handed over: the GUI thread ends the process
        for (;;)
            pause();
    }
    _exit(0);
}

} // namespace

void installFatalSignalHandlers()
{
    std::string path = QDir::current().absoluteFilePath(QString::fromStdString(logFilePath())).toStdString();
    std::strncpy(g_logPath, path.c_str(), sizeof g_logPath - 1);

    // load the unwinder now: backtrace() may allocate on its first call
    void* warm[2];
    backtrace(warm, 2);

    // an alternate stack for the GUI thread, so that a stack overflow still gets reported
    static std::vector<char> altStack(1 << 21);
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL})
        sigaction(sig, &sa, nullptr);
}
