/*
 * Carries an otherwise uncaught failure from the thread that raised it to the GUI thread, saves
 * what can be saved, reports it and ends the process. A failure is first packed into a
 * CrashReport, then handle picks the thread and lets one report through, and handler does the
 * logging, backups, layout dump and message box. The state shared between them is the window
 * pointer, the GUI thread's number and a flag that a report is in progress. install has to run on
 * the GUI thread before the thread checks mean anything.
 */
#include "exceptionHandler.h"

#include "startup.h"

#include "common/log.h"
#include "common/settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <unistd.h>

namespace {

// Borrowed, not owned: nothing here deletes the window.
CrashTarget* g_window = nullptr;
// 0 means install has not run yet; onGuiThread then answers true, so an early failure is handled
// on the spot.
std::atomic<quint64> g_guiThread{0};
// Never set back to false, because the process ends with the first report.
std::atomic<bool> g_handling{false};

// Falls back to the mangled name when demangling fails. __cxa_demangle allocates its result with
// malloc, hence the free, which also accepts null.
std::string demangleType(const std::type_info* t)
{
    if (!t)
        return "unknown exception";
    int status = 0;
    char* out = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && out ? out : t->name();
    std::free(out);
    return name;
}

// pause returns whenever a signal handler has run, so it has to be called in a loop.
[[noreturn]] void blockForever()
{
    for (;;)
        pause();
}

// A terminate handler must not return, so every path ends in _Exit or in blocking. A worker thread
// waits here while the GUI thread works through the report it was handed.
void terminateHandler()
{
    CrashReport r;
    // currentException rethrows, and a rethrow without an active exception would call
    // std::terminate again, so that case builds its report by hand.
    if (std::current_exception()) {
        r = ExceptionHandler::currentException();
    } else {
        r.type = "std::terminate";
        r.message = "terminate called without an active exception";
        r.stack = captureStack(1);
        r.thread = currentThreadNumber();
    }
    ExceptionHandler::handle(r);
    // Returning here means the GUI thread reports the failure and ends the
    // process, or (on the GUI thread) that another failure is being reported.
    if (ExceptionHandler::onGuiThread())
        std::_Exit(0);
    blockForever();
}

// Does nothing when the variable is unset or empty, or when the file cannot be opened. An existing
// file is overwritten.
void writeTestBox(const QMessageBox& box)
{
    const QByteArray path = qgetenv(ExceptionHandler::testBoxVariable);
    if (path.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(("title: " + box.windowTitle() + "\n").toUtf8());
        f.write(("parent: " + QString(box.parentWidget() ? "window" : "none") + "\n").toUtf8());
        f.write(("text: " + box.text() + "\n").toUtf8());
        f.write(("details:\n" + box.detailedText() + "\n").toUtf8());
    }
}

} // namespace

void ExceptionHandler::install()
{
    // Recorded before the handlers are installed, since they depend on it to tell the GUI thread
    // from others.
    g_guiThread = currentThreadNumber();
    std::set_terminate(terminateHandler);
    installFatalSignalHandlers();
}

void ExceptionHandler::setMainWindow(CrashTarget* window)
{
    g_window = window;
}

CrashTarget* ExceptionHandler::mainWindow()
{
    return g_window;
}

quint64 ExceptionHandler::guiThread()
{
    return g_guiThread;
}

bool ExceptionHandler::onGuiThread()
{
    return g_guiThread == 0 || currentThreadNumber() == g_guiThread;
}

// Rethrows the active exception to reach its message, so it must be called while one is being
// handled. Exceptions not derived from std::exception still get their type name, but a placeholder
// message.
CrashReport ExceptionHandler::currentException()
{
    CrashReport r;
    r.thread = currentThreadNumber();
    r.stack = lastThrowStack();
    r.type = demangleType(abi::__cxa_current_exception_type());
    try {
        throw;
    } catch (const std::exception& e) {
        r.message = e.what();
    } catch (...) {
        r.message = "(no message)";
    }
    return r;
}

void ExceptionHandler::handle(const CrashReport& report)
{
    if (!onGuiThread()) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app) {
            // The report is captured by value because the queued call runs after this function has
            // returned.
            QMetaObject::invokeMethod(app, [report] { ExceptionHandler::handle(report); }, Qt::QueuedConnection);
            return;
        }
        // no event loop to hand over to: report here and end
    }
    // exchange sets the flag and returns its old value in one step, so only the first caller gets
    // past this line.
    if (g_handling.exchange(true)) {
        // A second failure while the first one is being reported (the crash box
        // runs an event loop): log it, the first report ends the process.
        log("[!] another failure while handling a fatal exception: " + report.type + ": " + report.message);
        return;
    }
    handler(report.type, report.message, describeStack(report.stack), report.thread);
}

QString ExceptionHandler::detailsText(const std::string& type, const std::string& message,
                                      const std::vector<std::string>& trace, const QString& workingDir)
{
    QString details = QString::fromStdString(type) + ": " + QString::fromStdString(message) + "\n\n";
    for (const std::string& frame : trace) {
        QString entry = QString::fromStdString(frame);
        // Replaces the two characters backslash and n with a real line break.
        entry.replace("\\n", "\n");
        // With "/" every slash in a path would turn into "..", so "/usr/lib" would read
        // "..usr..lib"; an empty string would match between all characters. With "/opt/app", the
        // frame "/opt/app/a.cpp" becomes "../a.cpp".
        if (!workingDir.isEmpty() && workingDir != "/")
            entry.replace(workingDir, "..");
        details += ">> " + entry + "\n";
    }
    return details;
}

void ExceptionHandler::handler(const std::string& type, const std::string& message,
                               const std::vector<std::string>& trace, quint64 thread)
{
    // Set here too, since handler can be called without handle. Failures raised later, while the
    // box runs its event loop, are then only logged.
    g_handling = true;
    if (startup::splashOpen())
        startup::splashClose();

    log("[!] fatal exception\n---------");
    QString details = detailsText(type, message, trace, QDir::currentPath());
    log(details, 3, true);
    log("[thread] crashed: " + std::to_string(thread));

    CrashTarget* window = g_window;
    if (window) {
        // A failing backup must not stop the report: its error is logged and added to the details,
        // and the layout dump still follows.
        try {
            window->crashBackups();
        } catch (const std::exception& e) {
            log(std::string("[!] Exception during exception handler: ") + e.what());
            details += QString("\n[!] Exception during exception handler:\n") + e.what();
        }
    }
    log("Crash backups done...", 5);

    if (window && cfgTrue("saveLayout", true)) {
        try {
            window->crashDumpLayout();
            log("crash layout dumped");
        } catch (const std::exception& e) {
            char line[1024];
            std::snprintf(line, sizeof line, "[!] Exception during exception handler: %s", e.what());
            log(line);
            details += QString("\n[!] Exception during exception handler:\n") + e.what();
        } catch (...) {
            log("[!] Exception during exception handler: (no message)");
            details += "\n[!] Exception during exception handler:\n(no message)";
        }
    }
    log("Layout dump done...", 5);
    if (!startup::guiReady()) {
        // No GUI (no display, or failing while the application object is built):
        // no box can be shown, the report goes to standard error instead.
        log("No display for the crash message, exiting");
        const QByteArray text = ("Tarnwick Charts: fatal error before the window could open\n" + details).toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(nullptr);
        // This early end reports status 1, whereas the end after the message box uses 0.
        std::_Exit(1);
    }
    log("Show the crash message...");

    startup::ensureApplication();
    const bool mainThread = window && thread == window->crashThreadID();
    QMessageBox box(window ? window->crashParent() : nullptr);
    box.setWindowTitle(mainThread ? "Fatal error" : "Fatal error in child thread, check the details in tarnwick.log file");
    box.setText("Unhandled exception occured. Check the log file for details.\n\n"
                "If you want to report this issue, press \"Show Details\" and copy the call stack.");
    box.setIcon(QMessageBox::Critical);
    box.setDetailedText(details);
    box.setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    box.setStandardButtons(QMessageBox::Ok);
    // The timer is set before exec and fires once the box's event loop runs, so the box closes
    // without a user.
    if (!qEnvironmentVariableIsEmpty(testBoxVariable)) {
        writeTestBox(box);
        QTimer::singleShot(0, &box, &QMessageBox::accept);
    }
    box.exec();

    // _Exit skips static destructors and atexit handlers and need not flush streams, so buffered
    // output is written out first.
    std::fflush(nullptr);
    std::_Exit(0);
}
