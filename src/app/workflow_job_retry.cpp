// The retry of a whole job from the window, as corvane-collect --retry-failed --job N does it:
// each finished run of the job with something to collect again, in the job's order.

#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "journal/journal_texts.h"
#include "session/journaled_runs.h"

namespace corvane {

void WorkflowController::startJobRetry(qint64 jobId)
{
    m_troubleTold = false;
    m_state.keepRunning = true;
    startTask([this, jobId, rules = m_rules] {
        // The runs' lines, and the journal's trouble, as a retry of one run tells them.
        struct Lines : RetryObserver, JournalEvents
        {
            WorkflowController* controller;
            void retryStatus(StatusLineKind, const QString& text) override
            {
                controller->post([c = controller, text] { emit c->retryStatus(text); });
            }
            void journalUnusable(const QString& reason) override
            {
                controller->post([c = controller, reason] { emit c->retryNotKept(reason); });
            }
            void journalMovedAside(const QString& copy) override
            {
                controller->post([c = controller, copy] { emit c->journalMovedAside(copy); });
            }
        } lines;
        lines.controller = this;
        JournaledRuns runs(m_journalPath, lines, &m_closing);
        RetryResult total;
        const JournaledRuns::JobRetry retry =
            runs.openOrTell() ? runs.retryableRunsOf(jobId) : JournaledRuns::JobRetry{{}, RunRefusal::Unreadable};
        bool told = retry.refusal == RunRefusal::Unreadable;
        if (retry.refusal == RunRefusal::JobHeld) {
            total.cancelled = true;
            total.completionText = window::kRetryHeld;
        } else if (told) {
            total.journalFailed = true;
            if (runs.keeping() && !runs.error().isEmpty())
                lines.journalUnusable(runs.error());
        }
        for (const RunSummary& run : retry.runs) {
            if (!m_state.keepRunning.load())
                break;
            RetryResult one;
            const RunRefusal refusal = runs.retry(run, m_pages, *rules, m_state.keepRunning, &lines, &one, nullptr);
            if (refusal == RunRefusal::Held) {
                total.cancelled = true;
                total.completionText = window::kRetryHeld;
                break;
            }
            if (refusal != RunRefusal::None || one.journalFailed) {
                total.journalFailed = true;
                if (refusal != RunRefusal::None)
                    lines.journalUnusable(runs.error());
                break;
            }
            total.succeeded += one.succeeded;
            total.stillFailing += one.stillFailing;
            total.cancelled = total.cancelled || one.cancelled;
        }
        // The job as the journal now holds it, for the grid: its rows and its failed fetches.
        const JournaledRuns::JobPick job = runs.job(jobId);
        const JournaledRuns::JobRows held =
            (job.job ? runs.rowsOfJob(*job.job) : std::nullopt).value_or(JournaledRuns::JobRows{});
        const QList<CollectedRow> rows = held.rows;
        const QList<JobSearch> sources = held.sources;
        total.failedPages += held.failedPages;
        if (total.completionText.isEmpty() && !retry.runs.isEmpty())
            total.completionText = RetryCompletionLine(total.succeeded, total.stillFailing);
        post([this, total, rows, sources] {
            m_busy = false;
            emit jobRetryFinished(total, rows, sources);
        });
    });
}

} // namespace corvane
