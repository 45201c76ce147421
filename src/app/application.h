#pragma once
// The Qt application object: every C++ exception that escapes an event handler,
// a timer or a slot, on any thread with an event loop, goes to the crash handler.
#include <QApplication>

class TarnwickApplication : public QApplication {
    Q_OBJECT
public:
    TarnwickApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
