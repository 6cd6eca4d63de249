#include "journal/run_lock.h"

#include <QLockFile>

namespace corvane {

RunLock::RunLock(const QString& journalPath, qint64 runId)
    : m_lock(std::make_unique<QLockFile>(PathFor(journalPath, runId)))
{
    // Never stale by age: an hour-long run holds it all along. A dead owner still frees it.
    m_lock->setStaleLockTime(0);
}

RunLock::~RunLock() = default;

bool RunLock::tryHold()
{
    if (!m_holding)
        m_holding = m_lock->tryLock(0);
    return m_holding;
}

void RunLock::release()
{
    if (m_holding)
        m_lock->unlock();
    m_holding = false;
}

bool RunLock::IsHeld(const QString& journalPath, qint64 runId)
{
    QLockFile probe(PathFor(journalPath, runId));
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

QString RunLock::PathFor(const QString& journalPath, qint64 runId)
{
    return journalPath + QStringLiteral(".run-%1.lock").arg(runId);
}

} // namespace corvane
