#pragma once
// The lock a running program holds on its folder while it uses layout.yaml and
// the console backups there: a second program started on the same folder finds
// it held, and a lock left by a run that was killed is taken over.
#include <QLockFile>
#include <QString>

class instanceLock {
public:
    enum class Outcome {
        Acquired,    // no lock was there: this program holds it now
        TakenOver,   // the lock of a process that is gone was taken over
        HeldByOther, // a live process holds it
        Unavailable, // the lock file cannot be created (folder not writable)
    };

    // The lock file "tarnwick.lock" in folder.
    explicit instanceLock(const QString& folder);

    Outcome acquire();
    bool held() const { return lock_.isLocked(); }
    // Removes the lock file (the run ends normally).
    void release();
    QString path() const { return path_; }

private:
    QString path_;
    QLockFile lock_;
};
