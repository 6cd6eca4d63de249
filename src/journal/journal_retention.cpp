#include "journal/journal_connection.h"

#include "journal/journal_statement.h"
#include "journal/run_lock.h"

#include <QList>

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
// just made.
// Returns how many runs went, or -1 when it failed.
int Journal::Impl::prune(qint64 newest)
{
    struct Candidate
    {
        qint64 id;
    };
    QList<Candidate> runs; // newest first
    {
        Statement st(db, "SELECT id FROM runs ORDER BY id DESC");
        int rc = SQLITE_ROW;
        while ((rc = st.step()) == SQLITE_ROW)
            runs.append(Candidate{st.integer(0)});
        if (rc != SQLITE_DONE)
            return -1;
    }
    auto deletable = [&](const Candidate& run) {
        return run.id != newest && !RunLock::IsHeld(path, run.id);
    };
    QList<qint64> doomed;
    for (qsizetype i = runsKept; i < runs.size(); ++i) {
        if (deletable(runs[i]))
            doomed.append(runs[i].id);
    }
    for (const qint64 id : doomed) {
        if (!deleteRun(id))
            return -1;
    }
    // Then by room, measured after each deletion: the pages a run freed are exact.
    int deleted = int(doomed.size());
    for (qsizetype i = runs.size() - 1; i >= 0 && usedBytes() > bytesKept; --i) {
        if (!deletable(runs[i]) || doomed.contains(runs[i].id))
            continue;
        if (!deleteRun(runs[i].id))
            return -1;
        ++deleted;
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

} // namespace corvane
