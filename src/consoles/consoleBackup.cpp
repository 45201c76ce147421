#include "consoles/consoleBackup.h"

#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <set>

namespace {

// Backup paths held by the consoles of this process (UI thread only).
std::set<QString>& held()
{
    static std::set<QString> paths;
    return paths;
}

QString key(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

namespace consoleBackup {

QString folder()
{
    return QDir(QString::fromStdString(programFolder())).absoluteFilePath(QStringLiteral("bkp"));
}

QString choosePath(const QString& fileName, const QString& tabName)
{
    QString base = fileName.isEmpty() ? tabName : QFileInfo(fileName).completeBaseName();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QDir dir(folder());
    for (int n = 1;; ++n) {
        const QString name = (n == 1 ? base : base + "-" + QString::number(n)) + ".sqbkp";
        const QString path = dir.absoluteFilePath(name);
        if (!held().count(key(path)) && !QFileInfo::exists(path)) {
            held().insert(key(path));
            return path;
        }
    }
}

void claim(const QString& path)
{
    if (!path.isEmpty())
        held().insert(key(path));
}

void release(const QString& path)
{
    if (!path.isEmpty())
        held().erase(key(path));
}

bool write(const QString& path, const QString& text, QString& error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = "cannot create the folder " + QFileInfo(path).absolutePath();
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
        return false;
    }
    const QByteArray data = text.toUtf8();
    if (f.write(data) != data.size() || !f.commit()) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

} // namespace consoleBackup
