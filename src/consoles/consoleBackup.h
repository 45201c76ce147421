#pragma once
// Crash backups of console texts: one file per console in the folder "bkp" of the
// program folder, named after the console's file (base name without extension) or,
// without file, after its tab, with the extension ".sqbkp".
//
// Two consoles never share a backup: a name that another console of this process
// holds, or that exists on disk (a backup of an earlier run waiting to be restored,
// or of another running instance), gets "-2", "-3", ... after the base name.
// A backup is written to a temporary file that is then renamed over the old one, so
// an interrupted write never leaves a half backup in its place.
//
// A backup holds the editor text exactly. Beside it, in the sub-folder ".owner",
// a small note of the same name says that this program wrote it, which process
// wrote it last and which file the text belongs to. Only backups with such a note
// are ever reopened on their own (recovered): a file somebody else put into the
// folder, or a backup of an older version, is opened only when the layout names it.
#include <QString>
#include <QStringList>
#include <vector>

// A tab that keeps a crash backup of its text (the SQL console). The main window
// asks every such tab to write its backup now before a crash report and when the
// tab closes.
class backupHolder {
public:
    virtual ~backupHolder() = default;
    virtual void delayBackup() = 0;
};

namespace consoleBackup {

// <program folder>/bkp
QString folder();

// A free backup path for the console's file (or tab name when there is no file),
// held for the caller until release.
QString choosePath(const QString& fileName, const QString& tabName);
// Holds a path chosen earlier (a console restored with its backup).
void claim(const QString& path);
void release(const QString& path);
bool isHeld(const QString& path);

// Writes text to path atomically, creating the folder when missing, and the owner
// note naming fileName (empty: none). On failure the old backup stays as it was and
// error tells why.
bool write(const QString& path, const QString& text, const QString& fileName, QString& error);

// The note beside a backup.
struct ownerNote {
    bool valid = false; // written by this program
    qint64 pid = 0;     // the process that wrote the backup last
    QString fileName;   // the console's file, empty when it had none
};
QString notePath(const QString& backupPath);
ownerNote readNote(const QString& backupPath);

// A backup that no console holds and whose writer is gone: left by a process that
// ended without recording it (killed, power loss).
struct orphan {
    QString backup;
    QString fileName;
};
// The orphaned backups of the folder, oldest first: backups with a valid note that
// are not held by this process and whose writing process no longer runs. Notes
// whose backup is gone are removed on the way (they describe nothing).
std::vector<orphan> orphans();

} // namespace consoleBackup
