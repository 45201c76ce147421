// Tarnwick Charts: the program's entry. No command-line option is interpreted;
// the arguments go to the Qt application object only.
#include "exceptionHandler.h"
#include "hslWindow.h"
#include "startup.h"
#include "updates.h"

#include "common/atomicFile.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"

#include <QApplication>
#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN); // a socket whose peer is gone fails its write instead of ending the program
    startup::setArguments(argc, argv);
    // names the user's configuration folder (~/.config/tarnwick) before anything reads it
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));

    // The profiler reads its switch itself, then settings and log: everything after uses them.
    profiler::init();
    loadConfig(true);
    initLogLock(cfgTrue("threadSafeLogging", false));
    initGlobalSettings();

    startup::splashSetText("Starting...");
    ExceptionHandler::install();

    try {
        const bool configLoaded = startup::configLoop();
        startup::preparePalette(configLoaded);
        startup::applyDpiAwareness();
        QApplication* app = startup::ensureApplication();
        startup::logBanner();
        log(foldersReport());
        profiler::calibrate();
        turboClean();
        removeLeftoverTempFiles(programFolder());

        auto* window = new hslWindow();
        ExceptionHandler::setMainWindow(window);
        startup::splashClose();
        startUpdateCheck(*window);
        return app->exec();
    } catch (...) {
        ExceptionHandler::handle(ExceptionHandler::currentException());
    }
    return 0;
}
