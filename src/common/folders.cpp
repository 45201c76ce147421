/*
 * Settles once per run whether the program is portable or installed, and derives from that where
 * settings, resources and default folders are looked for. The executable's folder is the starting
 * point: portableFolder tests it, portableMode keeps the answer, and defaultFolder uses that
 * answer to decide whether to search beyond the working directory. Because the mode and the user's
 * folder are kept from their first use, a later change of permissions or application name has no
 * effect.
 */
#include "folders.h"

#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <unistd.h>

std::string executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath().toStdString();
    // Settings are read before the application object exists: ask the system
    // where the executable lies, so config.yaml is found from any working folder.
    std::error_code ec;
    // The error_code form keeps a failed lookup from throwing; the working directory is then the
    // answer.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path())
        return exe.parent_path().string();
    return ".";
}

std::string installedDataFolder()
{
    // cleanPath works on the text alone: /usr/bin gives /usr/share/tarnwick.
    return QDir::cleanPath(QString::fromStdString(executableFolder()) + "/../share/tarnwick").toStdString();
}

std::string userConfigFolder()
{
    // The folder is made once per run; its place does not change while the program runs.
    static const std::string folder = [] {
        const QString app = QCoreApplication::applicationName();
        const QString path = app.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/tarnwick"
                                 : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // An empty result marks failure, which portableMode turns into portable mode.
        if (path.isEmpty() || !QDir().mkpath(path))
            return std::string();
        return path.toStdString();
    }();
    return folder;
}

bool portableFolder(const std::string& executableDir)
{
    const std::string share =
        QDir::cleanPath(QString::fromStdString(executableDir) + "/../share/tarnwick").toStdString();
    // root may write everywhere: an installed tree is recognised by its data folder
    return ::access(executableDir.c_str(), W_OK) == 0 && !QFileInfo(QString::fromStdString(share)).isDir();
}

bool portableMode()
{
    // The order matters: the second test creates the user's folder, so it runs only when the first
    // one fails.
    static const bool portable = portableFolder(executableFolder()) || userConfigFolder().empty();
    return portable;
}

std::string defaultFolder(const std::string& setting, const std::string& name)
{
    // A configured folder is returned without testing that it exists.
    if (cfgHas(setting))
        return cfg(setting, name.c_str());
    if (portableMode() || QFileInfo(QString::fromStdString(name)).isDir())
        return name;
    // Installed mode implies a non-empty user folder, so no candidate starts at the file system's
    // root. The user's own folder comes first and hides the installed one.
    for (const std::string& base : {userConfigFolder(), installedDataFolder()}) {
        const std::string candidate = base + "/" + name;
        if (QFileInfo(QString::fromStdString(candidate)).isDir())
            return candidate;
    }
    return name;
}

std::string foldersReport()
{
    // The icon only serves as a probe: /usr/share/tarnwick/ico/favicon.png leads back to
    // /usr/share/tarnwick.
    const QString resources =
        QDir::cleanPath(QFileInfo(resourcePathQ(QStringLiteral("ico"), QStringLiteral("favicon.png"))).absolutePath() +
                        "/..");
    const auto abs = [](const std::string& f) { return QFileInfo(QString::fromStdString(f)).absoluteFilePath().toStdString(); };
    return std::string("Folders (") + (portableMode() ? "portable" : "installed") + "): program " +
           executableFolder() + ", settings, connections, layout and backups " + programFolder() + ", resources " +
           resources.toStdString() + ", custom KPIs " + abs(defaultFolder("customKPIsFolder", "sql")) +
           ", context SQLs " + abs(defaultFolder("contextSQLsFolder", "ContextSQLs")) + ", scripts " +
           abs(defaultFolder("scriptsFolder", "scripts")) + ", log " + abs("tarnwick.log");
}
