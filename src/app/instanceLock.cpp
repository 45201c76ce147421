#include "instanceLock.h"

#include <QDir>
#include <QFileInfo>

instanceLock::instanceLock(const QString& folder)
    : path_(QDir(folder).filePath(QStringLiteral("tarnwick.lock"))), lock_(path_)
{
    // never stale by age: only a lock whose process is gone is taken over
    lock_.setStaleLockTime(0);
}

instanceLock::Outcome instanceLock::acquire()
{
    if (lock_.isLocked())
        return Outcome::Acquired;
    const bool leftOver = QFileInfo::exists(path_);
    if (lock_.tryLock(0))
        return leftOver ? Outcome::TakenOver : Outcome::Acquired;
    return lock_.error() == QLockFile::LockFailedError ? Outcome::HeldByOther : Outcome::Unavailable;
}

void instanceLock::release()
{
    if (lock_.isLocked())
        lock_.unlock();
}
