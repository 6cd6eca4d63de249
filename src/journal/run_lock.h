#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace corvane {

// The lock a process holds on a run while it collects into it or retries it, a lock file
// beside the journal.
// A lock whose process is gone counts as free, so a run that says running but whose lock is
// free was interrupted.
class RunLock
{
public:
    // A job's lock is held for the whole job, between its searches too.
    enum class Of { Run, Job };

    RunLock(const QString& journalPath, qint64 runId, Of kind = Of::Run);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool tryHold();
    void release();

    static bool IsHeld(const QString& journalPath, qint64 runId, Of kind = Of::Run);
    static QString PathFor(const QString& journalPath, qint64 runId, Of kind = Of::Run);

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_holding = false;
};

} // namespace corvane
