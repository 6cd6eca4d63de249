#pragma once

// The worker's reports on their way to the GUI thread; shared by the files that start work.

#include "app/workflow_controller.h"
#include "session/job.h"
#include "session/journaled_runs.h"

#include <QMetaObject>

namespace corvane {

// Forwards the engine's reports from the worker to the GUI thread.
class WorkflowController::Observer : public ProbeObserver, public JobObserver
{
public:
    // job: the work is a job of several searches, whose bar counts the job's companies.
    explicit Observer(WorkflowController* controller, bool job = false)
        : m_controller(controller)
        , m_job(job)
    {
    }

    void probeProgressRange(int maximum) override
    {
        m_controller->post([c = m_controller, maximum] { emit c->probeProgressRange(maximum); });
    }
    void probeProgressValue(int value) override
    {
        m_controller->post([c = m_controller, value] { emit c->probeProgressValue(value); });
    }
    void runStatus(StatusLineKind, const QString& text) override
    {
        m_controller->post([c = m_controller, text] { emit c->runStatus(text); });
    }
    void runProgressRange(int maximum) override
    {
        if (m_job)
            return;
        m_controller->post([c = m_controller, maximum] { emit c->runProgressRange(maximum); });
    }
    void runProgressValue(int value) override
    {
        if (m_job)
            return;
        m_controller->post([c = m_controller, value] { emit c->runProgressValue(value); });
    }
    void runRowAdded(const CollectedRow& row) override
    {
        ++m_controller->m_rowsCollected;
        m_controller->post([c = m_controller, record = row.record, mark = RowMark{row.failures, row.page}] {
            emit c->runRowAdded(record, mark);
        });
    }
    void runNumbered(int, qint64 runId) override
    {
        // A job is retried whole, not by its last run.
        if (m_job)
            return;
        m_controller->post([c = m_controller, runId] { emit c->runJournaled(runId); });
    }
    // A run carried on: the window takes its search, then its rows so far.
    void runRestored(const RunSummary& run, const QList<CollectedRow>& rows) override
    {
        m_controller->post([c = m_controller, run] {
            emit c->resumeStarted(run);
            emit c->runJournaled(run.id);
        });
        for (const CollectedRow& row : rows)
            runRowAdded(row);
    }

    void runCompanySkipped(int, int) override { ++skipped; }
    void searchEnded(int, const RunResult& run) override { failedPages += run.failedPages; }
    void searchStarted(int k) override
    {
        if (m_job)
            m_controller->post([c = m_controller, k] { emit c->jobSearchStarted(k); });
    }
    void searchProbed(int k, const ProbeResult& probe) override
    {
        if (m_job)
            m_controller->post([c = m_controller, k, probe] { emit c->jobSearchProbed(k, probe); });
    }
    // A job carried on: the window takes the search that was under way, then the job's rows.
    void jobRestored(const QList<QList<CollectedRow>>& rows, int passedOver) override
    {
        skipped += passedOver;
        restoredTold = true;
        for (const QList<CollectedRow>& search : rows)
            m_controller->m_rowsCollected += int(search.size());
        m_controller->post([c = m_controller, run = resumed, job = restoredJob, rows] {
            emit c->resumeStarted(run);
            emit c->jobRestored(job, rows);
        });
    }

    int skipped = 0; // read once the work is over
    int failedPages = 0;
    RunSummary resumed; // a job carried on: the run the user was asked about
    JobSummary restoredJob;
    bool restoredTold = false;

private:
    WorkflowController* m_controller;
    bool m_job = false;
};

// The journal's reports, passed to the GUI thread.
class WorkflowController::Events : public JournalEvents
{
public:
    // forRetry: a retry does not go on without its journal, so it is told as stopped.
    explicit Events(WorkflowController* controller, bool forRetry = false)
        : m_controller(controller)
        , m_forRetry(forRetry)
    {
    }
    void journalUnusable(const QString& reason) override
    {
        if (m_forRetry)
            m_controller->post([c = m_controller, reason] { emit c->retryNotKept(reason); });
        else
            m_controller->reportJournalTrouble(reason);
    }
    void journalMovedAside(const QString& copy) override
    {
        m_controller->post([c = m_controller, copy] { emit c->journalMovedAside(copy); });
    }

private:
    WorkflowController* m_controller;
    bool m_forRetry = false;
};

} // namespace corvane
