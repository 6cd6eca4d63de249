// The worker's jobs of several searches: probing them all, collecting them as one job, carrying
// an interrupted job on and collecting its failed companies again.

#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "app/workflow_reports.h"
#include "journal/journal_texts.h"
#include "workflow/texts.h"

#include <algorithm>

namespace corvane {

// Probes each search in order on the worker thread. Each result is posted as probeAllItem with the
// search's index in searches. Once the loop ends or stops, probeAllFinished clears m_busy on the
// GUI thread and passes on whether the probes were cancelled.
void WorkflowController::startProbeAll(const QList<JobSearch>& searches, bool introductionsWanted)
{
    m_state.keepRunning = true;
    // The task reads the rules through the m_rules value captured when it was queued, so it does
    // not follow a later assignment to m_rules.
    startTask([this, searches, introductionsWanted, rules = m_rules] {
        // A probe the main window made still stands for its start button.
        const int remaining = m_state.remainingCount.load();
        const int pageLimit = m_state.pageLimit.load();
        bool cancelled = false;
        for (qsizetype k = 0; k < searches.size(); ++k) {
            // The probe sets keepRunning again at its end; the cancel lasts in m_cancelled.
            if (m_cancelled || m_closing) {
                cancelled = true;
                break;
            }
            const SearchInput input{searches[k].keyword, searches[k].region, introductionsWanted};
            const ProbeResult result = RunCountProbe(input, m_pages, m_state, nullptr, *rules);
            // A probe that completed but finds m_cancelled set is still treated as cancelled, so
            // its result is not posted.
            if (result.outcome == ProbeOutcome::Cancelled || m_cancelled) {
                cancelled = true;
                break;
            }
            // k is narrowed to int for the signal. The index is the search's position in searches,
            // so the window can match each result to its row.
            post([this, k = int(k), result] { emit probeAllItem(k, result); });
        }
        // Both values are restored after the last probe, and also after a cancel, so these probes
        // do not replace the values the main window's own probe left behind.
        m_state.remainingCount = remaining;
        m_state.pageLimit = pageLimit;
        post([this, cancelled] {
            m_busy = false;
            emit probeAllFinished(cancelled);
        });
    });
}

void WorkflowController::startJob(const JobInfo& info)
{
    // These counters are reset before the task starts, because Observer increments m_rowsCollected
    // on the worker for every row it reports.
    m_rowsCollected = 0;
    m_rowsAtCancel = 0;
    m_troubleTold = false;
    m_state.keepRunning = true;
    // The box 只采集新企业 applies to a job as to a run.
    JobInfo withMode = info;
    // The job takes onlyNew from m_onlyNew once, at its start, so it keeps that mode for its whole
    // length.
    withMode.onlyNew = m_onlyNew;
    startTask([this, info = withMode, rules = m_rules] {
        Observer observer(this, true);
        Events events(this);
        JournaledRuns runs(m_journalPath, events, &m_closing);
        Job job(runs, m_pages, *rules, m_state, observer, [this](const RunResult& r) { return endStatus(r); },
                [this] { return m_closing.load() || m_cancelled.load(); });
        const JobEnd done = job.collect(info, false);
        finishJob(done, observer, info.onlyNew);
    });
}

void WorkflowController::resumeJob(const RunSummary& run)
{
    startTask([this, run, rules = m_rules] {
        Observer observer(this, true);
        Events events(this);
        JournaledRuns runs(m_journalPath, events, &m_closing);
        const JournaledRuns::JobPick pick =
            runs.open() ? runs.holdJob(run.info.job) : JournaledRuns::JobPick{std::nullopt, RunRefusal::Unreadable};
        JobEnd done;
        if (pick.refusal == RunRefusal::None) {
            // These are set before resume, so that jobRestored can post them to the window
            // together with the restored rows.
            observer.resumed = run;
            observer.restoredJob = *pick.job;
            Job job(runs, m_pages, *rules, m_state, observer, [this](const RunResult& r) { return endStatus(r); },
                    [this] { return m_closing.load() || m_cancelled.load(); });
            done = job.resume(*pick.job);
            if (done.refusal == RunRefusal::None) {
                finishJob(done, observer, pick.job->info.onlyNew);
                return;
            }
        }
        // A refusal from holding the job comes first; otherwise the refusal from the resume is
        // used.
        const RunRefusal refusal = pick.refusal != RunRefusal::None ? pick.refusal : done.refusal;
        // Held, JobHeld and JobCompleted mean the job is taken and give the kResumeTaken text.
        // Every other refusal is reported as an unreadable journal.
        const bool taken = refusal == RunRefusal::JobHeld || refusal == RunRefusal::Held
                           || refusal == RunRefusal::JobCompleted;
        const QString reason = taken ? window::kResumeTaken : texts::kJournalUnreadable.arg(runs.error());
        // Refused after its rows were shown: the window ends the job it had started showing.
        const bool started = observer.restoredTold;
        post([this, reason, started, run = done.run] {
            m_busy = false;
            if (started) {
                emit runFinished(run);
                emit jobFinished({0, false, 0, 0, 0, true});
            }
            emit resumeRefused(reason);
        });
    });
}

void WorkflowController::finishJob(const JobEnd& done, const Observer& observer, bool onlyNew)
{
    JobFinish finish;
    finish.onlyNew = onlyNew;
    finish.jobId = done.jobId;
    finish.reachedEnd = done.reachedEnd;
    finish.skipped = observer.skipped;
    finish.failedPages = observer.failedPages;
    // This counts the searches that ended NothingFound. For example, three searches of which two
    // found nothing give 2.
    finish.nothingFound = int(std::count(done.endings.begin(), done.endings.end(), SearchEnding::NothingFound));
    // runFinished and jobFinished are emitted in one posted call, so the window always sees the
    // run end before the job does.
    post([this, run = done.run, finish] {
        m_busy = false;
        emit runFinished(run);
        emit jobFinished(finish);
    });
}

} // namespace corvane
