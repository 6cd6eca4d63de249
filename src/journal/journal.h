#pragma once

#include "journal/journal_types.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// How long the journal waits for another process's transaction before it gives up: once per
// open, per read and per write transaction (a write outside one is a step of its own), never
// twice in a row for one step.
inline constexpr int kJournalBusyTimeoutMs = 15000;
// Runs kept: the newest, while there are at most this many and they take at most this much
// room. Older ended runs go with their rows when a new run starts; a run that says running and
// whose lock is held is never deleted (a held lock on a run that ended does not keep it). The
// runs of a job go together or not at all.
inline constexpr int kJournalRunsKept = 100;
inline constexpr qint64 kJournalBytesKept = qint64(2) << 30;

// The run journal: one SQLite file shared by the window and corvane-collect (WAL, so both can
// collect at once). One object is one connection; use it from one thread at a time.
class Journal
{
public:
    Journal();
    // Takes the time it stamps runs and broken copies with from clock.
    explicit Journal(JournalClock clock);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // journal.sqlite3 in the application data folder.
    static QString DefaultPath();

    // While *stop is true, waiting for a busy journal ends at once (a signal, a closing window).
    void setStopFlag(const std::atomic<bool>* stop);
    // Retention limits other than the defaults (tests).
    void setRetention(int runs, qint64 bytes);

    // Opens or creates the file. A file that is not a database, fails its check or belongs to
    // another program is moved aside (brokenCopy() names where) and a new one is started. A
    // newer schema, tables that are not ours, a path that is not a regular file, a folder that
    // cannot be written, or any other failure leaves the file as it is and returns false.
    bool open(const QString& path);
    QString path() const;
    QString error() const;      // why the last call failed
    QString brokenCopy() const; // where a broken file went, when open() moved one aside

    // Reading. A run's status reads Interrupted when it says running but nobody holds its lock.
    // A read that fails returns what it had read and sets lastReadFailed() and error().
    QList<RunSummary> runs();
    std::optional<RunSummary> run(qint64 id);
    QList<CollectedRow> rows(qint64 runId); // in serial order
    QList<ListedPage> pages(qint64 runId);
    QList<JournalPosition> skipped(qint64 runId); // in page and position order
    // Jobs newest first. A job's status reads Interrupted when it says running but nobody holds
    // its lock.
    QList<JobSummary> jobs();
    std::optional<JobSummary> job(qint64 id);
    bool lastReadFailed() const;

    // The companies collected whole so far, whatever became of their runs. A row written whole
    // (putRow: no failure, a contact page) makes its company known, the first run that did so
    // kept. knownCompany: nullopt when unknown or unreadable (lastReadFailed()).
    std::optional<KnownCompany> knownCompany(const QString& identity);
    std::optional<qint64> knownCount();
    // Forgets those of scope; how many, or nullopt when it failed.
    std::optional<qint64> forgetKnown(const KnownScope& scope);

    // Writing; each call is its own transaction unless inside begin()/commit().
    // Also drops the ended runs beyond those kept. hold, when given, runs inside the same
    // transaction with the new id (to take the run's lock before anyone can see the run); when
    // it returns false nothing is recorded.
    std::optional<qint64> createRun(const RunInfo& info, const std::function<bool(qint64)>& hold = {});
    // A job with its searches; hold as for createRun (the job's lock). Its runs are made one by
    // one, with RunInfo::job and jobPosition, as its searches start.
    std::optional<qint64> createJob(const JobInfo& info, const std::function<bool(qint64)>& hold = {});
    bool setJobStatus(qint64 jobId, RunStatus status);
    bool setSearchOutcome(qint64 jobId, int position, SearchOutcome outcome); // position from 1
    bool setStatus(qint64 runId, RunStatus status);        // a final status stamps the end time
    bool setFailedPages(qint64 runId, int failedPages);
    // The rules a resume reads with: kept beside the earlier ones, and named by the run as its last.
    bool recordRules(qint64 runId, const QString& rulesHash, const QString& rulesPath);
    // The rules of each start and resume of a run, oldest first: hash and file (empty: built in).
    QList<QPair<QString, QString>> rulesHistory(qint64 runId);
    bool putPage(qint64 runId, const ListedPage& page);
    // Deletes the page's rows at this position and after.
    bool dropRowsFrom(qint64 runId, int page, int position);
    // Deletes one row.
    bool dropRow(qint64 runId, const JournalPosition& position);
    // Replaces the row at the same identity; its serial is its record's first cell, and one
    // another row of the run holds is refused.
    bool putRow(qint64 runId, const CollectedRow& row);
    bool putSkipped(qint64 runId, const JournalPosition& position);
    // Deletes a run with its rows, or a job with its runs, in one transaction, and gives the
    // room back. The caller holds their locks; a run of a job goes only with its job.
    bool deleteRun(qint64 runId);
    bool deleteJob(qint64 jobId);
    // Serials 1..n in page and position order (also in the serial cell); for a run of a job,
    // across the whole job in the order of its searches. Call inside begin()/commit() together
    // with the writes that made it necessary.
    bool renumber(qint64 runId);

    bool begin();
    bool commit();
    void rollback();
    // Whether a commit waits for the disk (survives a power cut) or only for the system (survives
    // a killed process); the next commit to wait for the disk also secures the ones before it.
    void setDurable(bool waitForDisk);
    bool durable();
    // Writes a change to the run's record (a counter of its syncs), so that a durable commit has
    // something to write and waits for the disk.
    bool touchRun(qint64 runId);

private:
    struct Impl;
    friend struct JournalSql; // the statement helpers of journal_sql.h
    std::unique_ptr<Impl> d;
};

// A write transaction that is rolled back unless committed.
class JournalTransaction
{
public:
    explicit JournalTransaction(Journal& journal)
        : m_journal(journal)
        , m_open(journal.begin())
    {
    }
    ~JournalTransaction()
    {
        if (m_open)
            m_journal.rollback();
    }
    JournalTransaction(const JournalTransaction&) = delete;
    JournalTransaction& operator=(const JournalTransaction&) = delete;

    bool begun() const { return m_open; }
    bool commit()
    {
        const bool ok = m_open && m_journal.commit();
        m_open = false;
        return ok;
    }

private:
    Journal& m_journal;
    bool m_open = false;
};

} // namespace corvane
