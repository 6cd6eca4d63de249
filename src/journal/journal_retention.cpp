#include "journal/journal_connection.h"

#include "journal/journal_statement.h"
#include "journal/journal_texts.h"
#include "journal/run_lock.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>

namespace corvane {

// Pruning may wait for another time: a failure rolls back what it deleted, never the caller's
// writes. Returns how many runs went.
int Journal::Impl::pruneFor(qint64 newest)
{
    exec("SAVEPOINT prune");
    const int pruned = prune(newest);
    if (pruned < 0)
        exec("ROLLBACK TO prune");
    exec("RELEASE prune");
    return pruned;
}

// Deleted runs leave free pages: give them back to the system.
void Journal::Impl::giveBackRoom()
{
    exec("PRAGMA incremental_vacuum");
}

// Ended runs (interrupted ones included) beyond the newest kept, then, oldest first, beyond the
// room kept; never one whose lock is held (being collected, carried on or retried), nor the one
// just made. A job's runs go together, and only when all of them are beyond those kept, none of
// them is held and nobody holds the job.
// Returns how many runs went, or -1 when it failed.
int Journal::Impl::prune(qint64 newest)
{
    struct Candidate
    {
        qint64 id;
        qint64 job; // 0: a run on its own
    };
    QList<Candidate> runs; // newest first
    {
        // Files before version 4 have no jobs.
        Statement st(db, userVersion() >= 4 ? "SELECT id, ifnull(job, 0) FROM runs ORDER BY id DESC"
                                            : "SELECT id, 0 FROM runs ORDER BY id DESC");
        int rc = SQLITE_ROW;
        while ((rc = st.step()) == SQLITE_ROW)
            runs.append(Candidate{st.integer(0), st.integer(1)});
        if (rc != SQLITE_DONE)
            return -1;
    }
    QHash<qint64, QList<qint64>> jobRuns;
    QHash<qint64, qsizetype> newestOfJob; // the place of the job's newest run
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (runs[i].job == 0)
            continue;
        jobRuns[runs[i].job].append(runs[i].id);
        if (!newestOfJob.contains(runs[i].job))
            newestOfJob.insert(runs[i].job, i);
    }
    auto runDeletable = [&](qint64 id) { return id != newest && !RunLock::IsHeld(path, id); };
    auto deletable = [&](const Candidate& run) {
        if (run.job == 0)
            return runDeletable(run.id);
        if (RunLock::IsHeld(path, run.job, RunLock::Of::Job))
            return false;
        const QList<qint64>& all = jobRuns.value(run.job);
        return std::all_of(all.begin(), all.end(), runDeletable);
    };
    QSet<qint64> gone;  // runs on their own
    QSet<qint64> goneJobs;
    int deleted = 0;
    auto remove = [&](const Candidate& run) {
        const bool ok = run.job == 0 ? deleteRun(run.id) : deleteJob(run.job);
        if (run.job == 0)
            gone.insert(run.id);
        else
            goneJobs.insert(run.job);
        deleted += run.job == 0 ? 1 : int(jobRuns.value(run.job).size());
        return ok;
    };
    auto isGone = [&](const Candidate& run) { return run.job == 0 ? gone.contains(run.id) : goneJobs.contains(run.job); };
    for (qsizetype i = runsKept; i < runs.size(); ++i) {
        const bool beyond = runs[i].job == 0 || newestOfJob.value(runs[i].job) >= runsKept;
        if (beyond && !isGone(runs[i]) && deletable(runs[i]) && !remove(runs[i]))
            return -1;
    }
    // Then by room, measured after each deletion: the pages a run freed are exact.
    for (qsizetype i = runs.size() - 1; i >= 0 && usedBytes() > bytesKept; --i) {
        if (isGone(runs[i]) || !deletable(runs[i]))
            continue;
        if (!remove(runs[i]))
            return -1;
    }
    return deleted;
}

qint64 Journal::Impl::usedBytes()
{
    return (pragmaNumber("PRAGMA page_count") - pragmaNumber("PRAGMA freelist_count")) * pragmaNumber("PRAGMA page_size");
}

bool Journal::Impl::deleteRun(qint64 id)
{
    Statement del(db, "DELETE FROM runs WHERE id = ?1");
    del.bind(1, id);
    return del.step() == SQLITE_DONE;
}

// The job with its runs and their rows; its searches go with it.
bool Journal::Impl::deleteJob(qint64 id)
{
    Statement runs(db, "DELETE FROM runs WHERE job = ?1");
    runs.bind(1, id);
    if (runs.step() != SQLITE_DONE)
        return false;
    Statement job(db, "DELETE FROM jobs WHERE id = ?1");
    job.bind(1, id);
    return job.step() == SQLITE_DONE;
}

// One deletion as its own transaction; the room it freed goes back to the system afterwards.
bool Journal::Impl::deleteWhole(Journal& journal, const QString& what, const std::function<bool()>& remove)
{
    JournalTransaction transaction(journal);
    if (!transaction.begun())
        return false;
    if (!remove())
        return fail(what);
    if (!transaction.commit())
        return false;
    giveBackRoom();
    return true;
}

bool Journal::deleteRun(qint64 runId)
{
    return d->deleteWhole(*this, texts::kJournalCannotDelete.arg(texts::kJournalRun), [&] { return d->deleteRun(runId); });
}

bool Journal::deleteJob(qint64 jobId)
{
    return d->deleteWhole(*this, texts::kJournalCannotDelete.arg(texts::kJournalJob), [&] { return d->deleteJob(jobId); });
}

} // namespace corvane
