// Test hook of the main window, for the crash handler's end-to-end tests.
//
// TARNWICK_TEST_FAIL makes the started window fail on purpose:
//   "menu"      an action handler throws (as a menu click would run it)
//   "thread"    a worker thread's run() throws (ends in std::terminate)
//   "guarded"   a worker thread's guarded body throws (runGuarded)
//   "slot"      a slot of an object living on a worker thread throws
//   "construct" the window's construction throws
//   "segv"      a timer handler raises SIGSEGV
// Combine with TARNWICK_TEST_CRASHBOX (exceptionHandler.h) so that the crash box
// closes itself.
//
// TARNWICK_TEST_SESSION=files runs a short session that leaves every kind of file
// the program writes for the user, then exits through File > Exit: "Open demo", a
// console with unsaved text, a saved connection with a password.
// Without the variables nothing here runs.
#include "hslWindow.h"
#include "workerGuard.h"

#include "common/cfgManager.h"
#include "common/settings.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"

#include <QAction>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <stdexcept>

namespace {

class ThrowingThread : public QThread {
public:
    using QThread::QThread;
protected:
    void run() override { throw std::runtime_error("test failure in a worker thread"); }
};

class ThrowingGuardedThread : public GuardedThread {
public:
    using GuardedThread::GuardedThread;
protected:
    void guardedRun() override { throw std::logic_error("test failure in a guarded worker"); }
};

class ThrowingWorker : public QObject {
public:
    void fail() { throw std::out_of_range("test failure in a worker slot"); }
};

} // namespace

void hslWindow::installTestHooks()
{
    if (qgetenv("TARNWICK_TEST_SESSION") == "files") {
        QTimer::singleShot(100, this, [this] {
            menuOpenDemo();
            menuSQLConsole();
            if (auto* c = qobject_cast<sqlConsole*>(tabs->currentWidget()))
                c->cons->setPlainText("select * from m_load_history_host -- typed, never saved");
            cfgManager store;
            connEntry e;
            e.name = "demo";
            e.dbi = "SLT";
            e.hostport = programFolder() + "/demo.sqlite";
            e.pwd = cfgManager::encode("not needed");
            store.updateConf(e);
            menuQuit();
        });
    }
    const QByteArray mode = qgetenv("TARNWICK_TEST_FAIL");
    if (mode.isEmpty())
        return;
    if (mode == "construct")
        throw std::runtime_error("test failure during window construction");
    if (mode == "menu") {
        auto* act = new QAction("Fail (test)", this);
        addAction(act);
        connect(act, &QAction::triggered, this, [] { throw std::runtime_error("test failure in a menu handler"); });
        QTimer::singleShot(100, act, &QAction::trigger);
    } else if (mode == "thread") {
        auto* t = new ThrowingThread(this);
        QTimer::singleShot(100, t, [t] { t->start(); });
    } else if (mode == "guarded") {
        auto* t = new ThrowingGuardedThread(this);
        QTimer::singleShot(100, t, [t] { t->start(); });
    } else if (mode == "slot") {
        auto* t = new QThread(this);
        auto* w = new ThrowingWorker;
        w->moveToThread(t);
        t->start();
        QTimer::singleShot(100, w, [w] { w->fail(); });
    } else if (mode == "segv") {
        QTimer::singleShot(100, this, [] { std::raise(SIGSEGV); });
    }
}
