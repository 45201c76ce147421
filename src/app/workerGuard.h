#pragma once
// Failures on worker threads. A failure escaping a thread ends in std::terminate,
// which the crash handler takes over anyway; these helpers report it with the
// thread still in a defined state and let the thread end normally.
#include <QThread>
#include <functional>

// Runs the body; a failure escaping it is handed over to the GUI thread's crash
// handler. True when the body returned normally.
bool runGuarded(const std::function<void()>& body);

// A thread whose body runs guarded.
class GuardedThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
protected:
    virtual void guardedRun() = 0;
private:
    void run() final;
};
