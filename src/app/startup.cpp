#include "startup.h"

#include "application.h"
#include "constants.h"

#include "common/folders.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "kpi/kpiDescriptions.h"

#include <QFileInfo>
#include <QtGlobal>
#include <cstdio>

namespace {
int* g_argc = nullptr;
char** g_argv = nullptr;
int g_noArgc = 1;
char g_programName[] = "tarnwick";
char* g_noArgv[] = {g_programName, nullptr};
bool g_splashOpen = true;
bool g_guiReady = false;
} // namespace

namespace startup {

void setArguments(int& argc, char** argv)
{
    g_argc = &argc;
    g_argv = argv;
}

QApplication* ensureApplication()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    if (!g_argc)
        setArguments(g_noArgc, g_noArgv);
    // The widgets paint without OpenGL: not loading the X11 GL integration spares
    // the start-up the loading and linking of the whole GL driver stack.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Without a usable display the constructor ends in a fatal error: the crash
    // handler must then not try to build another application object.
    auto* app = new TarnwickApplication(*g_argc, g_argv);
    g_guiReady = true;
    return app;
}

bool guiReady()
{
    return g_guiReady;
}

void splashSetText(const QString&) {}

void splashClose()
{
    g_splashOpen = false;
}

bool splashOpen()
{
    return g_splashOpen;
}

bool configLoop()
{
    while (!loadConfig(false)) {
        // an installed program starts on the defaults until the user writes a config.yaml
        if (!portableMode() && !QFileInfo::exists(QString::fromStdString(programFolder() + "/config.yaml")))
            return false;
        splashClose();
        ensureApplication();
        if (yesNoDialog("Config error", "Cannot load/parse config.yaml\nTry again?") != DialogAnswer::Yes) {
            cfgReplace({});
            return false;
        }
    }
    return true;
}

void preparePalette(bool configLoaded)
{
    if (!configLoaded)
        fakeRaduga();
    generateRaduga();
}

void applyDpiAwareness()
{
    if (cfgTrue("DPIAwareness", true) && !QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
}

void logBanner()
{
    char line[256];
    std::snprintf(line, sizeof line, "Starting Tarnwick %s/%s build %s", constants::version, constants::platform,
                  constants::build_date);
    log(line);
#if defined(__GNUC__) && defined(__GLIBCXX__)
    log(std::string("C++ runtime: GCC ") + __VERSION__ + ", libstdc++ " + std::to_string(__GLIBCXX__), 5);
#else
    log(std::string("C++ runtime: ") + __VERSION__, 5);
#endif
    log(std::string("Qt version: ") + QT_VERSION_STR + "/" + qVersion());
}

} // namespace startup
