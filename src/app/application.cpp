/*
 * Passes C++ exceptions that escape Qt's event delivery to ExceptionHandler, then reports the
 * event as not handled.
 */
#include "application.h"

#include "exceptionHandler.h"

TarnwickApplication::TarnwickApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TarnwickApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ExceptionHandler::handle(ExceptionHandler::currentException());
    }
    return false;
}
