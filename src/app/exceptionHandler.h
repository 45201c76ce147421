#pragma once
// The process-wide handler of failures that nothing else catches: C++ exceptions
// escaping event handlers, timers and slots (TarnwickApplication::notify), escaping
// worker threads (std::terminate, runGuarded) and fatal signals. It logs the
// failure with its call stack, writes the consoles' backups and the layout, shows
// "Fatal error" and ends the process with status 0.
#include "callStack.h"

#include <QString>
#include <string>
#include <vector>

class QWidget;

// What a failure carries to the handler.
struct CrashReport {
    std::string type;    // e.g. "std::runtime_error"
    std::string message; // what() of the failure
    RawStack stack;      // where it was raised, innermost first
    quint64 thread = 0;  // the thread it was raised on
};

// The main window's part in a crash: implemented by hslWindow.
class CrashTarget {
public:
    virtual ~CrashTarget() = default;
    // Thread that constructed the window (the GUI thread).
    virtual quint64 crashThreadID() const = 0;
    virtual QWidget* crashParent() = 0;
    // delayBackup of every console tab, from the last tab down to tab 1; false
    // when the window has no tab widget yet. A tab takes part by declaring
    // delayBackup() as a public slot or Q_INVOKABLE (sqlConsole does).
    virtual bool crashBackups() = 0;
    // Writes the layout in crash mode without closing tabs.
    virtual void crashDumpLayout() = 0;
};

class ExceptionHandler {
public:
    // Installs the terminate handler and the fatal signal handlers, and marks the
    // calling thread as the GUI thread. Called first thing in main.
    static void install();

    // The main window, once its construction has returned (null before).
    static void setMainWindow(CrashTarget* window);
    static CrashTarget* mainWindow();

    // Inside a catch block: the caught failure, with the stack of its throw site.
    static CrashReport currentException();

    // From any thread: on the GUI thread the handler runs at once; on another
    // thread the failure is handed over to the GUI thread and this returns.
    static void handle(const CrashReport& report);

    // The handler itself, on the GUI thread; it never returns.
    [[noreturn]] static void handler(const std::string& type, const std::string& message,
                                     const std::vector<std::string>& trace, quint64 thread);

    // Type, ": ", message, a blank line, then one ">>" entry per frame; "\n"
    // sequences in the frames become line breaks and the working directory
    // becomes "..".
    static QString detailsText(const std::string& type, const std::string& message,
                               const std::vector<std::string>& trace, const QString& workingDir);

    static bool onGuiThread();
    static quint64 guiThread();

    // Test hook: with TARNWICK_TEST_CRASHBOX set to a file path, the crash box
    // writes its title, text and details there and closes itself at once.
    static constexpr const char* testBoxVariable = "TARNWICK_TEST_CRASHBOX";
};

// Installs handlers for SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL (fatalSignals.cpp).
void installFatalSignalHandlers();
