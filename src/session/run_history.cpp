// The history both front ends can show, and the deletions it offers: what a run or a job is
// made of is settled here, so the window never reaches the journal itself.

#include "session/run_history.h"

#include "journal/journal.h"
#include "journal/run_lock.h"
#include "session/journaled_runs.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace corvane {

// Both checks are needed: the list comes back from the journal either way, and only readFailed()
// decides whether it is complete enough to hand on.
std::optional<QList<JobSummary>> JournaledRuns::jobs()
{
    if (!open())
        return std::nullopt;
    QList<JobSummary> list = m_journal->jobs();
    if (readFailed())
        return std::nullopt;
    return list;
}

// Refusals come in a fixed order: a run that cannot be picked gives the pick's own reason, then
// one that belongs to a job, then one that is held. Only then is it deleted, with the RunLock
// still in scope until the journal's delete returns; a failed delete reports unreadable().
RunRefusal JournaledRuns::deleteRun(qint64 runId)
{
    const Pick pick = run(runId);
    if (!pick.run)
        return pick.refusal;
    // A job number above 0 marks a run as one of a job's searches; such runs go only through
    // deleteJob.
    if (pick.run->info.job > 0)
        return RunRefusal::PartOfJob;
    RunLock lock(m_path, runId);
    // The summary's held flag short-circuits before any lock is tried; tryHold then refuses a lock
    // another program holds now.
    if (pick.run->held || !lock.tryHold())
        return RunRefusal::Held;
    return m_journal->deleteRun(runId) ? RunRefusal::None : unreadable();
}

RunRefusal JournaledRuns::deleteJob(qint64 jobId)
{
    const JobPick pick = job(jobId);
    if (!pick.job)
        return pick.refusal;
    RunLock jobLock(m_path, jobId, RunLock::Of::Job);
    if (pick.job->held || !jobLock.tryHold())
        return RunRefusal::JobHeld;
    // Each run's lock too: a retry or a resume of one search holds only its run.
    std::vector<std::unique_ptr<RunLock>> locks;
    // The vector keeps every lock taken alive until the journal's delete returns. An id of 0 or
    // less is a search that never got a run, so there is nothing to lock; an early return destroys
    // the locks taken so far.
    for (const qint64 id : pick.job->runs) {
        if (id <= 0)
            continue;
        locks.push_back(std::make_unique<RunLock>(m_path, id));
        if (!locks.back()->tryHold())
            return RunRefusal::JobHeld;
    }
    return m_journal->deleteJob(jobId) ? RunRefusal::None : unreadable();
}

namespace {

// An empty path means the built-in rules and is left out; a path already listed is not added
// again, so each file appears once, in first-seen order.
void AddRulesFile(HistoryEntry& entry, const QString& path)
{
    if (!path.isEmpty() && !entry.rulesFiles.contains(path))
        entry.rulesFiles.append(path);
}

// One outcome for the one search keeps runs, searchRuns and outcomes at one item each, as a job's
// entry has one per search.
HistoryEntry EntryOfRun(const RunSummary& run)
{
    HistoryEntry entry;
    entry.run = run.id;
    entry.started = run.started;
    entry.searches = {{run.info.keyword, run.info.region}};
    entry.status = run.status;
    entry.held = run.held;
    entry.introductionsWanted = run.info.introductionsWanted;
    entry.rows = run.rows;
    entry.failedPages = run.failedPages;
    AddRulesFile(entry, run.info.rulesPath);
    entry.runs = {run};
    entry.searchRuns = {run.id};
    entry.outcomes = {SearchOutcome::NotStarted};
    return entry;
}

// Totals rows and failed pages over the job's runs that were read, and marks the entry held if the
// job or any of them is. Example: job.runs {5, 0, 7}, with run 5 at 10 rows and run 7 at 4, gives
// two runs, rows 14 and a searchRuns of three.
HistoryEntry EntryOfJob(const JobSummary& job, const QHash<qint64, RunSummary>& runs)
{
    HistoryEntry entry;
    entry.job = job.id;
    entry.started = job.started;
    entry.searches = job.info.searches;
    entry.status = job.status;
    entry.held = job.held;
    entry.introductionsWanted = job.info.introductionsWanted;
    entry.withSource = job.info.withSource;
    entry.searchRuns = job.runs;
    entry.outcomes = job.outcomes;
    for (const qint64 id : job.runs) {
        const auto it = runs.constFind(id);
        if (id <= 0 || it == runs.constEnd())
            continue;
        entry.runs.append(*it);
        entry.rows += it->rows;
        entry.failedPages += it->failedPages;
        entry.held = entry.held || it->held;
        AddRulesFile(entry, it->info.rulesPath);
    }
    return entry;
}

} // namespace

std::optional<QList<HistoryEntry>> ReadHistory(JournaledRuns& journal)
{
    const std::optional<QList<RunSummary>> runs = journal.runs();
    if (!runs)
        return std::nullopt;
    const std::optional<QList<JobSummary>> jobs = journal.jobs();
    if (!jobs)
        return std::nullopt;
    // Runs of a job are kept by id for EntryOfJob; the others each become an entry of their own.
    QHash<qint64, RunSummary> ofJobs;
    QList<HistoryEntry> entries;
    for (const RunSummary& run : *runs) {
        if (run.info.job > 0)
            ofJobs.insert(run.id, run);
        else
            entries.append(EntryOfRun(run));
    }
    for (const JobSummary& job : *jobs)
        entries.append(EntryOfJob(job, ofJobs));
    // Newest first; the journal's numbers settle a tie, as both count up.
    std::stable_sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        // A later start comes first.
        if (a.started != b.started)
            return a.started > b.started;
        // One of run and job is always 0, so the max is the entry's own number. Example: run 12
        // and job 9 with the same start put run 12 first.
        return std::max(a.run, a.job) > std::max(b.run, b.job);
    });
    return entries;
}

} // namespace corvane
