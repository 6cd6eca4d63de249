/*
 * Runs each probe, collection run, resume and retry as a queued call on a context object that
 * lives on one worker thread, and brings results back to the GUI thread through post, which drops
 * any report that arrives after shutdown. startTask is the common entry: it marks the controller
 * busy, clears the cancel flag and sets up the page source while the worker is idle. Each task
 * opens its own JournaledRuns (and a Job, where one is needed) on the worker. It ends by posting a
 * report that clears m_busy and emits the matching finish signal. cancel only flips flags and
 * aborts the fetch; shutdown also waits for the worker's queue to drain and stops the thread.
 */
#include "app/workflow_controller.h"

#include "app/window_texts.h"
#include "app/workflow_reports.h"
#include "journal/journal_texts.h"
#include "session/job.h"
#include "session/journaled_runs.h"

#include <QMetaObject>

namespace corvane {

WorkflowController::WorkflowController(CancellablePageSource& pages, const QString& journalPath, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
    , m_journalPath(journalPath)
{
    m_thread.setObjectName(QStringLiteral("workflow"));
    // Created without a parent so it can move to the worker thread; the finished connection
    // deletes it there once the thread's loop ends.
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread.start();
    // The page source may report waits from the worker, so the signal goes through post to be
    // emitted on the GUI thread.
    m_pages.setWaitObserver([this](qint64 waitMs) { post([this, waitMs] { emit portalWait(waitMs); }); });
}

WorkflowController::~WorkflowController()
{
    shutdown();
}

void WorkflowController::post(std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            // Checked on the GUI thread when the report runs, so a report queued before shutdown
            // but delivered after it is discarded.
            if (!m_shutDown)
                report();
        },
        Qt::QueuedConnection);
}

void WorkflowController::startTask(std::function<void()> task)
{
    // Precondition: no task in flight, so the source can be reset and reconfigured without a fetch
    // racing it.
    Q_ASSERT(!m_busy && !m_shutDown);
    m_busy = true;
    m_cancelled = false;
    m_pages.reset();
    // Only here: the worker is idle, so nothing fetches through the source being set up.
    m_pages.setConnections(m_connections);
    // Queued calls run in the worker's event loop one at a time, in the order they were posted.
    QMetaObject::invokeMethod(m_workerContext, std::move(task), Qt::QueuedConnection);
}

void WorkflowController::startProbe(const SearchInput& input)
{
    m_state.keepRunning = true;
    // The rules pointer is copied into the task, so a later setPageRules leaves a task already
    // under way on its old rules.
    startTask([this, input, rules = m_rules] {
        Observer observer(this);
        const ProbeResult result = RunCountProbe(input, m_pages, m_state, &observer, *rules);
        post([this, result] {
            // m_busy is only cleared here, on the GUI thread, after the worker has finished with
            // the task.
            m_busy = false;
            emit probeFinished(result);
        });
    });
}

RunStatus WorkflowController::endStatus(const RunResult& result) const
{
    // For example, a Cancelled ending while the window closes (m_closing set) becomes Interrupted,
    // and the same ending from the user's cancel stays Cancelled.
    if (result.ending == RunEnding::Completed)
        return RunStatus::Completed;
    // A run stopped by pages it cannot read is to be resumed once the rules are fixed.
    return m_closing || result.ending == RunEnding::LayoutChanged ? RunStatus::Interrupted : RunStatus::Cancelled;
}

void WorkflowController::finishRun(const RunResult& result)
{
    post([this, result] {
        m_busy = false;
        emit runFinished(result);
    });
}

void WorkflowController::startRun(const SearchInput& input)
{
    m_rowsCollected = 0;
    m_rowsAtCancel = 0;
    m_troubleTold = false;
    m_state.keepRunning = true;
    // Read on the GUI thread before queuing, so the run collects the count as it stood when it was
    // started.
    const int count = m_state.remainingCount.load();
    startTask([this, input, count, rules = m_rules, onlyNew = m_onlyNew] {
        Observer observer(this);
        Events events(this);
        JournaledRuns runs(m_journalPath, events, &m_closing);
        Job job(runs, m_pages, *rules, m_state, observer, [this](const RunResult& r) { return endStatus(r); },
                [this] { return m_closing.load(); });
        const JobEnd done =
            job.collect({{{input.keyword, input.region}}, input.introductionsWanted, false, onlyNew}, true, count);
        finishRun(done.run);
    });
}

void WorkflowController::startLookingForInterruptedRun()
{
    // Not a task: a probe asked for meanwhile waits behind it on the worker, and the window
    // drops the answer once something has started.
    QMetaObject::invokeMethod(m_workerContext, [this] {
        Events events(this);
        JournaledRuns runs(m_journalPath, events, &m_closing);
        // A journal that cannot be opened is told when a run starts, if it still cannot be used.
        const bool opened = runs.open();
        // A journal that failed to open yields an empty Pick, which leads to lookingDone below.
        const JournaledRuns::Pick pick = opened ? runs.newestInterrupted() : JournaledRuns::Pick{};
        const bool unreadable = pick.refusal == RunRefusal::Unreadable;
        const QString reason = runs.error();
        post([this, pick, unreadable, reason] {
            if (unreadable)
                emit journalUnreadable(reason);
            if (pick.run)
                emit interruptedRunFound(*pick.run);
            else
                emit lookingDone();
        });
    }, Qt::QueuedConnection);
}

void WorkflowController::startResume(const RunSummary& run)
{
    startResumeOf(run, 0);
}

void WorkflowController::startResume(qint64 runId)
{
    startResumeOf(std::nullopt, runId);
}

void WorkflowController::startResumeOf(std::optional<RunSummary> given, qint64 runId)
{
    m_rowsCollected = 0;
    m_rowsAtCancel = 0;
    m_troubleTold = false;
    m_state.keepRunning = true;
    // A run that belongs to a job (job > 0) is carried on as its whole job instead of as a single
    // run.
    if (given && given->info.job > 0) {
        resumeJob(*given);
        return;
    }
    startTask([this, given, runId, rules = m_rules] {
        Observer observer(this);
        Events events(this);
        JournaledRuns runs(m_journalPath, events, &m_closing);
        Job job(runs, m_pages, *rules, m_state, observer, [this](const RunResult& r) { return endStatus(r); },
                [this] { return m_closing.load(); });
        // A summary passed in is taken as it stands; otherwise the run is read and checked on the
        // worker by its number.
        const JournaledRuns::Pick pick = given ? JournaledRuns::Pick{given, RunRefusal::None} : runs.resumable(runId);
        const JobEnd done = pick.run ? job.resume(*pick.run) : JobEnd{.refusal = pick.refusal};
        if (done.refusal == RunRefusal::None) {
            finishRun(done.run);
            return;
        }
        // Held, or taken and finished elsewhere meanwhile; or the journal cannot be read.
        const QString reason = done.refusal != RunRefusal::Unreadable ? window::kResumeTaken
                                                                       : texts::kJournalUnreadable.arg(runs.error());
        post([this, reason] {
            m_busy = false;
            emit resumeRefused(reason);
        });
    });
}

void WorkflowController::startRetry(qint64 runId)
{
    m_troubleTold = false;
    m_state.keepRunning = true;
    startTask([this, runId, rules = m_rules] {
        // Forwards the retry's lines to the GUI thread.
        struct Lines : RetryObserver
        {
            WorkflowController* controller;
            void retryStatus(StatusLineKind, const QString& text) override
            {
                controller->post([c = controller, text] { emit c->retryStatus(text); });
            }
        } lines;
        lines.controller = this;
        Events events(this, true);
        JournaledRuns runs(m_journalPath, events, &m_closing);
        RetryResult result;
        QList<CollectedRow> rows;
        std::optional<RunSummary> run;
        // openOrTell reports an open failure itself, which is why journalUnusable below is raised
        // only when the journal did open.
        const bool opened = runs.openOrTell(); // a journal that cannot be opened is told there
        if (opened)
            run = runs.run(runId).run;
        const RunRefusal refusal =
            run ? runs.retry(*run, m_pages, *rules, m_state.keepRunning, &lines, &result, &rows) : RunRefusal::Unreadable;
        // A run held elsewhere is shown as a cancelled retry with its own line, not as a journal
        // failure.
        if (refusal == RunRefusal::Held) {
            result.cancelled = true;
            result.completionText = window::kRetryHeld;
        } else if (refusal != RunRefusal::None && !result.journalFailed) {
            result.journalFailed = true;
            if (opened)
                events.journalUnusable(runs.error());
        }
        post([this, result, rows] {
            m_busy = false;
            emit retryFinished(result, rows);
        });
    });
}

void WorkflowController::abandonRun(qint64 runId)
{
    // Bypasses startTask: it neither marks the controller busy nor resets the page source, and
    // waits behind any task already queued.
    QMetaObject::invokeMethod(
        m_workerContext,
        [this, runId] {
            Events events(this);
            JournaledRuns runs(m_journalPath, events, &m_closing);
            runs.abandon(runId);
        },
        Qt::QueuedConnection);
}

void WorkflowController::reportJournalTrouble(const QString& reason)
{
    // exchange lets only the first caller through; the flag is cleared again when a run, resume or
    // retry starts.
    if (m_troubleTold.exchange(true))
        return;
    post([this, reason] { emit journalTrouble(reason); });
}

void WorkflowController::cancel()
{
    // Snapshot taken before the flags change, so rows still in flight to the GUI thread are
    // counted.
    m_rowsAtCancel = m_rowsCollected.load();
    m_cancelled = true;
    m_state.keepRunning = false;
    m_pages.cancel();
}

void WorkflowController::shutdown()
{
    // Idempotent, because the destructor calls it again after any explicit shutdown.
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_closing = true;
    cancel();
    // Whatever was handed to the worker still runs (a declined run must stay declined).
    QMetaObject::invokeMethod(m_workerContext, [] {}, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Cleared after the worker has stopped, so later waits no longer post to this controller.
    m_pages.setWaitObserver({});
    m_busy = false;
}

} // namespace corvane
