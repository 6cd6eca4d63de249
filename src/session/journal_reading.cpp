// What the front ends read from the journal: runs and jobs, a job's ledger, and the rows an
// export writes (each read whole before anything is written: a failed read must not leave a
// shortened file).

#include "session/journaled_runs.h"

#include "journal/journal.h"

namespace corvane {

// nullopt tells a journal that cannot be opened or read apart from one that simply has no runs.
std::optional<QList<RunSummary>> JournaledRuns::runs()
{
    if (!open())
        return std::nullopt;
    QList<RunSummary> list = m_journal->runs();
    if (readFailed())
        return std::nullopt;
    return list;
}

JournaledRuns::Pick JournaledRuns::run(qint64 id)
{
    if (!open())
        return {std::nullopt, RunRefusal::Unreadable};
    std::optional<RunSummary> run = m_journal->run(id);
    // A failed read gives Unreadable; a clean read that finds nothing gives NoSuchRun.
    if (readFailed())
        return {std::nullopt, RunRefusal::Unreadable};
    return {run, run ? RunRefusal::None : RunRefusal::NoSuchRun};
}

JournaledRuns::JobPick JournaledRuns::job(qint64 id)
{
    if (!open())
        return {std::nullopt, RunRefusal::Unreadable};
    std::optional<JobSummary> job = m_journal->job(id);
    if (readFailed())
        return {std::nullopt, RunRefusal::Unreadable};
    return {job, job ? RunRefusal::None : RunRefusal::NoSuchJob};
}

std::optional<QList<CollectedRow>> JournaledRuns::rowsOf(qint64 runId)
{
    if (!open())
        return std::nullopt;
    QList<CollectedRow> rows = m_journal->rows(runId);
    if (readFailed())
        return std::nullopt;
    return rows;
}

std::optional<JournaledRuns::JobRows> JournaledRuns::rowsOfJob(const JobSummary& job)
{
    // sources runs parallel to rows, with one entry per row. A run not found whose rows still read
    // contributes them with an empty source and no failed pages; only unreadable rows or an
    // unreadable run give nullopt.
    JobRows out;
    for (const qint64 id : job.runs) {
        if (id <= 0)
            continue;
        const Pick run = this->run(id);
        const std::optional<QList<CollectedRow>> rows = rowsOf(id);
        if (!rows || (!run.run && run.refusal == RunRefusal::Unreadable))
            return std::nullopt;
        out.rows += *rows;
        const JobSearch source = run.run ? JobSearch{run.run->info.keyword, run.run->info.region} : JobSearch{};
        out.sources += QList<JobSearch>(rows->size(), source);
        out.failedPages += run.run ? run.run->failedPages : 0;
    }
    return out;
}

std::optional<qint64> JournaledRuns::jobMeantByResume(std::optional<qint64> runId, std::optional<qint64> jobId)
{
    // An explicit job wins; otherwise the job is taken from the named run, or from the journal's
    // interrupted runs and jobs.
    if (jobId)
        return jobId;
    if (!open())
        return std::nullopt; // the run's own way of resuming says why
    if (runId) {
        // A run of its own, a run not found or a failed read all yield nullopt.
        const std::optional<RunSummary> run = m_journal->run(*runId);
        return run && run->info.job > 0 ? std::optional<qint64>(run->info.job) : std::nullopt;
    }
    std::optional<RunSummary> newestRun;
    // The first interrupted run the journal lists is taken; if it belongs to a job, that job is
    // meant.
    for (const RunSummary& run : m_journal->runs()) {
        if (run.status == RunStatus::Interrupted) {
            newestRun = run;
            break;
        }
    }
    if (newestRun && newestRun->info.job > 0)
        return newestRun->info.job;
    // A job stopped between two searches has no interrupted run.
    for (const JobSummary& job : m_journal->jobs()) {
        if (job.status != RunStatus::Interrupted)
            continue;
        if (!newestRun || job.started > newestRun->started)
            return job.id;
        break;
    }
    return std::nullopt;
}

std::optional<JobLedger> JournaledRuns::ledgerOf(const QList<qint64>& runs, const LedgerRows& rows, int* passedOver)
{
    if (!open())
        return std::nullopt;
    std::optional<JobLedger> ledger = ReadJobLedger(*m_journal, runs, rows);
    if (!ledger) {
        m_error = m_journal->error();
        return std::nullopt;
    }
    // Counting happens only when passedOver is given, and it adds to the value, so the caller
    // zeroes it first, as Job::resume does.
    for (const qint64 id : passedOver ? runs : QList<qint64>()) {
        if (id <= 0)
            continue;
        *passedOver += int(m_journal->skipped(id).size());
        if (readFailed())
            return std::nullopt;
    }
    return ledger;
}

std::optional<qint64> JournaledRuns::knownCount()
{
    if (!open())
        return std::nullopt;
    const std::optional<qint64> count = m_journal->knownCount();
    // On failure the journal's error is kept in m_error for the caller.
    if (!count)
        m_error = m_journal->error();
    return count;
}

std::optional<qint64> JournaledRuns::forgetKnown(const KnownScope& scope)
{
    if (!open())
        return std::nullopt;
    const std::optional<qint64> forgotten = m_journal->forgetKnown(scope);
    if (!forgotten)
        m_error = m_journal->error();
    return forgotten;
}

std::optional<int> JournaledRuns::passedOver(const QList<qint64>& runs)
{
    if (!open())
        return std::nullopt;
    int count = 0;
    for (const qint64 id : runs) {
        if (id <= 0)
            continue;
        count += int(m_journal->skipped(id).size());
        if (readFailed())
            return std::nullopt;
    }
    return count;
}

JournaledRuns::JobRetry JournaledRuns::retryableRunsOf(qint64 jobId)
{
    const JobPick pick = job(jobId);
    // A job that is missing or unreadable passes its refusal on, and a held job is refused as
    // JobHeld.
    if (!pick.job)
        return {{}, pick.refusal};
    if (pick.job->held)
        return {{}, RunRefusal::JobHeld};
    JobRetry retry;
    for (const qint64 id : pick.job->runs) {
        // Empty slots give a default Pick with no run and are skipped. Only an unreadable run or
        // item count fails the whole call; other refusals just leave the run out.
        const Pick run = id > 0 ? retryable(id) : Pick{};
        if (run.refusal == RunRefusal::Unreadable)
            return {{}, RunRefusal::Unreadable};
        if (!run.run || run.refusal != RunRefusal::None)
            continue;
        const std::optional<int> items = retryItems(id);
        if (!items)
            return {{}, RunRefusal::Unreadable};
        // Only runs with at least one item to retry are returned.
        if (*items > 0)
            retry.runs.append(*run.run);
    }
    return retry;
}

JournaledRuns::Export JournaledRuns::exportRun(qint64 runId)
{
    const Pick pick = run(runId);
    // A run not found reports its refusal with its id; unreadable rows report Unreadable with id
    // 0, and each row gets an empty source.
    if (!pick.run)
        return {{}, false, pick.refusal, runId};
    const std::optional<QList<CollectedRow>> rows = rowsOf(runId);
    if (!rows)
        return {{}, false, RunRefusal::Unreadable, 0};
    Export out;
    for (const CollectedRow& row : *rows)
        out.rows.append({row.record, {}});
    return out;
}

JournaledRuns::Export JournaledRuns::exportJob(qint64 jobId)
{
    const JobPick pick = job(jobId);
    if (!pick.job)
        return {{}, false, pick.refusal, jobId};
    Export out;
    // The job's own withSource is kept; each row is tagged with the search at its run's index, and
    // slots with run id 0 are skipped.
    out.withSource = pick.job->info.withSource;
    for (qsizetype k = 0; k < pick.job->runs.size(); ++k) {
        if (pick.job->runs[k] == 0)
            continue;
        const std::optional<QList<CollectedRow>> rows = rowsOf(pick.job->runs[k]);
        if (!rows)
            return {{}, false, RunRefusal::Unreadable, 0};
        for (const CollectedRow& row : *rows)
            out.rows.append({row.record, pick.job->info.searches[k]});
    }
    return out;
}

JournaledRuns::Export JournaledRuns::exportMerged(const QList<qint64>& runIds, bool withSource)
{
    Export out;
    JobLedger ledger;
    std::optional<qint64> sameJob;
    for (const qint64 id : runIds) {
        const Pick pick = run(id);
        if (!pick.run)
            return {{}, false, pick.refusal, id};
        const std::optional<QList<CollectedRow>> rows = rowsOf(id);
        if (!rows)
            return {{}, false, RunRefusal::Unreadable, 0};
        // A fresh ledger drops companies an earlier run in runIds already wrote, so the first run
        // listing one keeps it. The rows written are renumbered 1, 2, 3 in order.
        for (const CollectedRow& row : *rows) {
            if (!ledger.add(row, id))
                continue;
            ExportRow written{row.record, {pick.run->info.keyword, pick.run->info.region}};
            written.record[ColSerial] = QString::number(out.rows.size() + 1);
            out.rows.append(written);
        }
        // Tracks whether every run shares one job. Jobs 7 then 7 leave 7; 7 then 9 give 0, which
        // stays 0 from then on, and a run of its own gives 0 too.
        sameJob = sameJob.value_or(pick.run->info.job) == pick.run->info.job ? std::optional<qint64>(pick.run->info.job)
                                                                               : 0;
    }
    // Runs of one job are written as the job wrote them.
    out.withSource = withSource;
    // When all runs belong to one job, that job's source setting also applies; a job not found
    // leaves the caller's choice, and an unreadable job fails the export.
    if (sameJob && *sameJob > 0) {
        const JobPick job = this->job(*sameJob);
        if (job.refusal == RunRefusal::Unreadable)
            return {{}, false, RunRefusal::Unreadable, 0};
        out.withSource = withSource || (job.job && job.job->info.withSource);
    }
    return out;
}

} // namespace corvane
