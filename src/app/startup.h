#pragma once
// Steps of the program's start-up that the entry point runs in order.
#include <QString>

class QApplication;

namespace startup {

// Keeps the process's argument vector for the application object.
void setArguments(int& argc, char** argv);

// The application object, created on first use.
QApplication* ensureApplication();

// True once the application object has been constructed (a display is usable).
bool guiReady();

// The launcher's splash screen. This packaging shows none, so setting its text
// does nothing; closing it clears the splash-open flag.
void splashSetText(const QString& text);
void splashClose();
bool splashOpen();

// Loads config.yaml; while that fails asks "Config error" whether to try again.
// False when the program goes on without a configuration file (empty settings).
bool configLoop();

// The built-in palette when no configuration file was loaded, then the palette's
// colours and pens from the "raduga" setting.
void preparePalette(bool configLoaded);

// Sets Qt's high-DPI attribute when DPIAwareness (default on) is set and the
// application object does not exist yet.
void applyDpiAwareness();

// "Starting Tarnwick ...", the run-time version and the Qt versions.
void logBanner();

} // namespace startup
