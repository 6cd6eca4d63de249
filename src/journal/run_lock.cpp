#include "journal/run_lock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <mutex>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace corvane {

namespace {

// A lock file this young may still be being written by its owner.
constexpr qint64 kUnreadableLockGraceMs = 2000;

// A lock file whose content cannot be read (empty after a crash while it was written, or
// garbage) never goes stale by itself: it would keep its run "running" for ever. It is removed
// when no process holds it.
bool RemoveIfOrphaned(const QString& path)
{
    QLockFile reader(path);
    qint64 pid = 0;
    QString host;
    QString application;
    if (reader.getLockInfo(&pid, &host, &application))
        return false; // readable: the lock's own rules apply
    const QFileInfo info(path);
    if (!info.exists() || info.lastModified().msecsTo(QDateTime::currentDateTime()) < kUnreadableLockGraceMs)
        return false;
#ifdef Q_OS_UNIX
    // Its owner keeps a lock on the open file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlink(QFile::encodeName(path).constData()) == 0;
    ::close(fd);
    return removed;
#else
    // A held lock file cannot be deleted here.
    return QFile::remove(path);
#endif
}

// Only regular files are locks. Anything else in a lock's place is no one's lock, and a FIFO
// would hold QLockFile's read of it for good: it goes (a folder stays, and cannot hold us).
void RemoveIfNotAFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        QFile::remove(path);
}

// A probe creates the lock file for a moment. Threads of this process take turns, so one's
// probe never reads as another's holder (the history list beside a run's start).
std::mutex& ProbeTurns()
{
    static std::mutex turns;
    return turns;
}

// Another program's probe holds the file for a moment too; a real holder keeps it.
constexpr int kOtherProbeWaitMs = 50;

bool HeldByAnotherProgram(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&pid, &host, &application)
        && pid != QCoreApplication::applicationPid();
}

} // namespace

RunLock::RunLock(const QString& journalPath, qint64 runId, Of kind)
    : m_lock(std::make_unique<QLockFile>(PathFor(journalPath, runId, kind)))
{
    // Never stale by age: an hour-long run holds it all along. A dead owner still frees it.
    m_lock->setStaleLockTime(0);
}

RunLock::~RunLock()
{
    release();
}

bool RunLock::tryHold()
{
    if (m_holding)
        return true;
    const std::lock_guard turn(ProbeTurns());
    RemoveIfNotAFile(m_lock->fileName());
    m_holding = m_lock->tryLock(0);
    if (!m_holding && HeldByAnotherProgram(*m_lock)) {
        QThread::msleep(kOtherProbeWaitMs);
        m_holding = m_lock->tryLock(0);
    }
    if (!m_holding && m_lock->error() == QLockFile::LockFailedError && RemoveIfOrphaned(m_lock->fileName()))
        m_holding = m_lock->tryLock(0);
    return m_holding;
}

void RunLock::release()
{
    const std::lock_guard turn(ProbeTurns());
    if (m_holding)
        m_lock->unlock();
    m_holding = false;
}

bool RunLock::IsHeld(const QString& journalPath, qint64 runId, Of kind)
{
    const QString path = PathFor(journalPath, runId, kind);
    const std::lock_guard turn(ProbeTurns());
    RemoveIfNotAFile(path);
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    bool free = probe.tryLock(0);
    if (!free && HeldByAnotherProgram(probe)) {
        QThread::msleep(kOtherProbeWaitMs);
        free = probe.tryLock(0);
    }
    if (free) {
        probe.unlock();
        return false;
    }
    if (probe.error() != QLockFile::LockFailedError)
        return false;
    if (!RemoveIfOrphaned(path))
        return true;
    return false;
}

QString RunLock::PathFor(const QString& journalPath, qint64 runId, Of kind)
{
    // Beside the file itself: a journal reached through a link or another relative path is the
    // same journal, and its runs must have the same locks.
    const QFileInfo info(journalPath);
    const QString file = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return file + (kind == Of::Job ? QStringLiteral(".job-%1.lock") : QStringLiteral(".run-%1.lock")).arg(runId);
}

} // namespace corvane
