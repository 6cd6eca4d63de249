/*
 * Reads runs, jobs and what a run collected, each through JournalSql::read with a callback that
 * turns every result row into a value. ReadRun and ReadJob map a row to a summary by column index,
 * and report a record still marked running as interrupted when its lock is not held. A job is read
 * in two steps: its own row first, then readJobParts adds its searches, their outcomes and the run
 * of each. lastReadFailed gives back the connection's readFailed flag.
 */
#include "journal/journal.h"

#include "journal/journal_sql.h"
#include "journal/journal_texts.h"
#include "journal/run_lock.h"

#include <QDateTime>

namespace corvane {

namespace {

// ReadRun reads these columns by index, so the order here and there must change together. The two
// subqueries count the run's rows and its job's searches. For a run outside a job, job is NULL, so
// the second count is 0, and ifnull makes job and job_position read as 0.
const char* const kRunColumns =
    "SELECT id, keyword, region, introductions, count, page_limit, started_ms, ended_ms, status, failed_pages,"
    " (SELECT count(*) FROM rows WHERE rows.run = runs.id), rules_hash, rules_path, ifnull(job, 0),"
    " ifnull(job_position, 0), (SELECT count(*) FROM job_searches WHERE job_searches.job = runs.job), only_new FROM runs";

// ReadJob relies on this column order, as ReadRun does on kRunColumns.
const char* const kJobColumns = "SELECT id, introductions, with_source, started_ms, status, only_new FROM jobs";

// A run as kRunColumns lists it.
RunSummary ReadRun(Statement& st, const QString& journalPath)
{
    RunSummary run;
    run.id = st.integer(0);
    run.info.keyword = st.text(1);
    run.info.region = st.text(2);
    run.info.introductionsWanted = st.integer(3) != 0;
    run.info.count = int(st.integer(4));
    run.info.pageLimit = int(st.integer(5));
    run.started = QDateTime::fromMSecsSinceEpoch(st.integer(6));
    // ended_ms is NULL while a run has not ended; run.ended is then left as constructed.
    if (!st.isNull(7))
        run.ended = QDateTime::fromMSecsSinceEpoch(st.integer(7));
    run.status = static_cast<RunStatus>(st.integer(8));
    run.failedPages = int(st.integer(9));
    run.rows = int(st.integer(10));
    run.info.rulesHash = st.text(11);
    run.info.rulesPath = st.text(12);
    run.info.job = st.integer(13);
    run.info.jobPosition = int(st.integer(14));
    run.info.jobSearches = int(st.integer(15));
    run.info.onlyNew = st.integer(16) != 0;
    // Only the summary changes: the stored status stays Running. A run marked running whose lock
    // nobody holds was left by a process that stopped, so it is shown as interrupted.
    if (run.status == RunStatus::Running) {
        run.held = RunLock::IsHeld(journalPath, run.id);
        if (!run.held)
            run.status = RunStatus::Interrupted;
    }
    return run;
}

// A job as kJobColumns lists it, without its searches and runs.
JobSummary ReadJob(Statement& st, const QString& journalPath)
{
    JobSummary job;
    job.id = st.integer(0);
    job.info.introductionsWanted = st.integer(1) != 0;
    job.info.withSource = st.integer(2) != 0;
    job.started = QDateTime::fromMSecsSinceEpoch(st.integer(3));
    job.status = static_cast<RunStatus>(st.integer(4));
    job.info.onlyNew = st.integer(5) != 0;
    // The job's lock is looked up under the job's own id with RunLock::Of::Job, apart from the
    // locks of its runs.
    if (job.status == RunStatus::Running) {
        job.held = RunLock::IsHeld(journalPath, job.id, RunLock::Of::Job);
        if (!job.held)
            job.status = RunStatus::Interrupted;
    }
    return job;
}

} // namespace

QList<RunSummary> Journal::runs()
{
    QList<RunSummary> list;
    // Newest first, since ids only grow.
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalRuns), (QByteArray(kRunColumns) + " ORDER BY id DESC").constData(),
                     [&](Statement& st) { list.append(ReadRun(st, d->path)); });
    return list;
}

std::optional<RunSummary> Journal::run(qint64 id)
{
    std::optional<RunSummary> run;
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalRun), (QByteArray(kRunColumns) + " WHERE id = ?1").constData(),
                     [&](Statement& st) { run = ReadRun(st, d->path); }, id);
    return run;
}

QList<CollectedRow> Journal::rows(qint64 runId)
{
    QList<CollectedRow> list;
    // Ordered by serial first, so rows come back in their numbered order, with page and position
    // as the tie-break.
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalRows),
                     "SELECT page, position, failures, link, entry_name, entry_province, entry_business,"
                     " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10"
                     " FROM rows WHERE run = ?1 ORDER BY serial, page, position",
                     [&](Statement& st) {
                         CollectedRow row;
                         row.page = int(st.integer(0));
                         row.position = int(st.integer(1));
                         row.failures = int(st.integer(2));
                         row.entry = {st.text(3), st.text(4), st.text(5), st.text(6)};
                         // The record columns c0, c1, … follow the five fixed columns, so record
                         // column c is result column 7 + c.
                         for (int c = 0; c < ColumnCount; ++c)
                             row.record[c] = st.text(7 + c);
                         list.append(row);
                     },
                     runId);
    return list;
}

QList<ListedPage> Journal::pages(qint64 runId)
{
    QList<ListedPage> list;
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalPages),
                     "SELECT page, entries, failed FROM pages WHERE run = ?1 ORDER BY page",
                     [&](Statement& st) { list.append({int(st.integer(0)), int(st.integer(1)), st.integer(2) != 0}); },
                     runId);
    return list;
}

QList<QPair<QString, QString>> Journal::rulesHistory(qint64 runId)
{
    QList<QPair<QString, QString>> list;
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalRuns),
                     "SELECT rules_hash, rules_path FROM run_rules WHERE run = ?1 ORDER BY rowid",
                     [&](Statement& st) { list.append({st.text(0), st.text(1)}); }, runId);
    return list;
}

QList<JournalPosition> Journal::skipped(qint64 runId)
{
    QList<JournalPosition> list;
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalSkipped),
                     "SELECT page, position FROM skipped WHERE run = ?1 ORDER BY page, position",
                     [&](Statement& st) { list.append({int(st.integer(0)), int(st.integer(1))}); }, runId);
    return list;
}

QList<JobSummary> Journal::jobs()
{
    QList<JobSummary> list;
    const bool read = JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalJobs),
                                       (QByteArray(kJobColumns) + " ORDER BY id DESC").constData(),
                                       [&](Statement& st) { list.append(ReadJob(st, d->path)); });
    // If the job rows could not be read, or one job's parts fail, the loop stops. The list is
    // still returned, and the jobs after that point keep no searches, outcomes or runs.
    for (JobSummary& job : list) {
        if (!read || !d->readJobParts(job))
            break;
    }
    return list;
}

std::optional<JobSummary> Journal::job(qint64 id)
{
    std::optional<JobSummary> job;
    JournalSql::read(*d, texts::kJournalCannotRead.arg(texts::kJournalJob), (QByteArray(kJobColumns) + " WHERE id = ?1").constData(),
                     [&](Statement& st) { job = ReadJob(st, d->path); }, id);
    // A job whose searches or runs could not be read is not returned half-filled.
    if (job && !d->readJobParts(*job))
        return std::nullopt;
    return job;
}

// The job's searches, and the run each has so far.
bool Journal::Impl::readJobParts(JobSummary& job)
{
    // Searches come back in their position order, and outcomes are appended beside them, so
    // searches[i] and outcomes[i] stay paired.
    Statement searches(db, "SELECT keyword, region, outcome FROM job_searches WHERE job = ?1 ORDER BY position");
    const bool read = searches.bind(1, job.id).eachRow([&](Statement& st) {
        job.info.searches.append({st.text(0), st.text(1)});
        job.outcomes.append(static_cast<SearchOutcome>(st.integer(2)));
    });
    if (!read)
        return readError(texts::kJournalCannotRead.arg(texts::kJournalJobSearches));
    // There is one slot per search, 0 until a run exists for it. job_position counts from 1, so
    // with three searches and run 42 at position 2, runs becomes {0, 42, 0}.
    job.runs = QList<qint64>(job.info.searches.size(), 0);
    Statement runs(db, "SELECT id, job_position FROM runs WHERE job = ?1");
    return runs.bind(1, job.id).eachRow([&](Statement& st) {
        const qint64 position = st.integer(1);
        // A position outside 1..searches is skipped instead of indexing past the list.
        if (position >= 1 && position <= job.runs.size())
            job.runs[position - 1] = st.integer(0);
    }) || readError(texts::kJournalCannotRead.arg(texts::kJournalJobRuns));
}

bool Journal::lastReadFailed() const
{
    return d->readFailed;
}

// A value outside the five listed statuses gives an empty string.
QString RunStatusName(RunStatus status)
{
    switch (status) {
    case RunStatus::Running:
        return QStringLiteral("running");
    case RunStatus::Completed:
        return QStringLiteral("completed");
    case RunStatus::Cancelled:
        return QStringLiteral("cancelled");
    case RunStatus::Interrupted:
        return QStringLiteral("interrupted");
    case RunStatus::Abandoned:
        return QStringLiteral("abandoned");
    }
    return QString();
}

} // namespace corvane
