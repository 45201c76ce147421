/*
 * Keeps crash backups of console texts on disk and finds those whose process has ended. A console
 * gets a path from choosePath or claim, which enter it in a process-wide set, saves through write
 * and gives the path back with release. Each write makes sure of an owner note with process id and
 * file name before it saves the text. orphans later reads these notes and returns the backups that
 * are neither held here nor owned by a running process. The set and the note cache have no lock,
 * so calls belong on the UI thread.
 */
#include "consoles/consoleBackup.h"

#include "common/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <signal.h>

namespace {

const char* const noteFolder = ".owner";
// Key of the note's first entry. readNote accepts a note only when this key has the value 1, so
// changing the text makes existing notes invalid.
const char* const noteMarker = "tarnwick console backup";

// Backup paths held by the consoles of this process (UI thread only).
std::set<QString>& held()
{
    static std::set<QString> paths;
    return paths;
}

// Note texts this process wrote, by backup path: a note is rewritten only when it changes.
std::map<QString, QByteArray>& notesWritten()
{
    static std::map<QString, QByteArray> notes;
    return notes;
}

// Makes relative and absolute spellings of a path compare equal. It also works for a backup that
// is not on disk yet, where a canonical path would be empty.
QString key(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool saveAtomically(const QString& path, const QByteArray& data, QString& error)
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
    // A short write counts as a failure and skips the commit, so the old file is not replaced.
    if (f.write(data) != data.size() || !f.commit()) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

// Without a file the "file" entry is a YAML null, which readNote turns back into an empty name. A
// file name is stored as an absolute path, so it does not depend on the current folder of the
// process that reads it.
QByteArray noteText(const QString& fileName)
{
    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << noteMarker << YAML::Value << 1;
    out << YAML::Key << "pid" << YAML::Value << QCoreApplication::applicationPid();
    out << YAML::Key << "file" << YAML::Value;
    if (fileName.isEmpty())
        out << YAML::Null;
    else
        out << QFileInfo(fileName).absoluteFilePath().toStdString();
    out << YAML::EndMap;
    return QByteArray(out.c_str()) + "\n";
}

// A process that has ended but is not yet reaped by its parent (state Z or X in
// /proc) still answers kill(pid, 0): it is gone all the same.
bool ended(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.read(512);
    // In "1234 (my (x) app) S 1" the last ")" ends the name, and the state letter stands two
    // characters after it.
    const int close = stat.lastIndexOf(')'); // the command name may hold blanks and parentheses
    return close > 0 && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    // EPERM means that the process exists but belongs to another user, so it counts as running.
    return (::kill(pid_t(pid), 0) == 0 || errno == EPERM) && !ended(pid);
}

} // namespace

namespace consoleBackup {

QString folder()
{
    return QDir(QString::fromStdString(programFolder())).absoluteFilePath(QStringLiteral("bkp"));
}

// "/a/report.v2.sql" gives "report.v2.sqbkp", then "report.v2-2.sqbkp" when that is taken. A slash
// in a tab name becomes "_", as it would otherwise lead into another folder.
QString choosePath(const QString& fileName, const QString& tabName)
{
    QString base = fileName.isEmpty() ? tabName : QFileInfo(fileName).completeBaseName();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QDir dir(folder());
    for (int n = 1;; ++n) {
        const QString name = (n == 1 ? base : base + "-" + QString::number(n)) + ".sqbkp";
        const QString path = dir.absoluteFilePath(name);
        // Both checks are needed: a held path may not have been written yet, and a file on disk
        // may belong to another process.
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

bool isHeld(const QString& path)
{
    return !path.isEmpty() && held().count(key(path)) > 0;
}

QString notePath(const QString& backupPath)
{
    const QFileInfo b(backupPath);
    return b.absoluteDir().absoluteFilePath(QString(noteFolder) + "/" + b.fileName());
}

bool write(const QString& path, const QString& text, const QString& fileName, QString& error)
{
    // The note first: a backup that is on disk always has its note.
    const QByteArray note = noteText(fileName);
    auto written = notesWritten().find(key(path));
    if (written == notesWritten().end() || written->second != note || !QFileInfo::exists(notePath(path))) {
        if (!saveAtomically(notePath(path), note, error))
            return false;
        // Recorded only after the note was saved, so a failed note is tried again at the next
        // write.
        notesWritten()[key(path)] = note;
    }
    return saveAtomically(path, text.toUtf8(), error);
}

ownerNote readNote(const QString& backupPath)
{
    ownerNote n;
    QFile f(notePath(backupPath));
    if (!f.open(QIODevice::ReadOnly))
        return n;
    try {
        const YAML::Node doc = YAML::Load(f.readAll().toStdString());
        if (!doc.IsMap() || !doc[noteMarker] || doc[noteMarker].as<int>() != 1)
            return n;
        n.pid = doc["pid"] ? doc["pid"].as<qint64>() : 0;
        const YAML::Node file = doc["file"];
        if (file && file.IsScalar())
            n.fileName = QString::fromStdString(file.as<std::string>());
        n.valid = true;
    } catch (const std::exception&) {
        // The exception may come after pid was set; the reset keeps a half-read note from reaching
        // the caller.
        n = ownerNote();
    }
    return n;
}

std::vector<orphan> orphans()
{
    const QDir dir(folder());
    // notes without their backup describe nothing
    const QDir notes(dir.absoluteFilePath(noteFolder));
    // Held paths are spared, because write saves the note before the backup exists.
    for (const QString& name : notes.entryList({"*.sqbkp"}, QDir::Files | QDir::Hidden))
        if (!QFileInfo::exists(dir.absoluteFilePath(name)) && !held().count(key(dir.absoluteFilePath(name))))
            QFile::remove(notes.absoluteFilePath(name));

    std::vector<std::pair<QDateTime, orphan>> found;
    for (const QFileInfo& b : dir.entryInfoList({"*.sqbkp"}, QDir::Files | QDir::Hidden)) {
        const QString path = b.absoluteFilePath();
        if (held().count(key(path)))
            continue;
        const ownerNote n = readNote(path);
        if (!n.valid || processRuns(n.pid))
            continue;
        found.push_back({b.lastModified(), orphan{path, n.fileName}});
    }
    // Backups with the same time keep the order of the folder listing.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<orphan> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

} // namespace consoleBackup
