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
#include <QString>

namespace consoleBackup {

// <program folder>/bkp
QString folder();

// A free backup path for the console's file (or tab name when there is no file),
// held for the caller until release.
QString choosePath(const QString& fileName, const QString& tabName);
// Holds a path chosen earlier (a console restored with its backup).
void claim(const QString& path);
void release(const QString& path);

// Writes text to path atomically, creating the folder when missing. On failure the
// old backup stays as it was and error tells why.
bool write(const QString& path, const QString& text, QString& error);

} // namespace consoleBackup
