#pragma once

#include "journal/journal_types.h"
#include "session/journaled_runs.h"
#include "workflow/retry_run.h"

#include <QObject>

#include <functional>

class QAction;
class QPoint;
class QWidget;

namespace corvane {

class ResultsModel;
class ResultsView;
class WorkflowController;

// Collecting the failed companies of the run the grid shows again: the grid's context menu, when
// it may be offered, the retry on the worker and the grid redrawn from the journal afterwards.
class RetryFlow : public QObject
{
    Q_OBJECT

public:
    // idle: whether nothing else goes on in the window.
    RetryFlow(QObject* parent, WorkflowController* workflow, ResultsModel* results, std::function<bool()> idle);

    QAction* action() const { return m_action; }
    // The grid's context menu (on its frozen column too) offers the retry.
    void offerOn(ResultsView* grid);
    // Shows the context menu on view, a part of the grid.
    void showMenu(QWidget* view, const QPoint& position);

    // What the grid shows: a run the journal keeps (0: none), and when it ended, its failed fetches.
    void runShown(qint64 runId);
    // The grid shows a job the journal keeps, ended with failedPages; its runs are retried together.
    void jobShown(qint64 jobId, int failedPages);
    void runEnded(int failedPages);
    void gridCleared();
    // Runs and jobs deleted from the journal: the grid no longer shows anything to retry.
    void deleted(qint64 runId, qint64 jobId);

    // A finished run from the journal with something to collect again, and nothing else going on.
    bool canRetry() const;

signals:
    void started();
    void finished(const corvane::RetryResult& result);

private:
    void start();
    void onFinished(const RetryResult& result, const QList<CollectedRow>& rows);
    void onJobFinished(const RetryResult& result, const QList<CollectedRow>& rows, const QList<JobSearch>& sources);

    WorkflowController* m_workflow;
    ResultsModel* m_results;
    ResultsView* m_grid = nullptr;
    std::function<bool()> m_idle;
    QAction* m_action = nullptr;
    qint64 m_runId = 0;
    qint64 m_jobId = 0;
    bool m_ended = false;
    // Also a failed page that left companies uncollected, which has no row to mark.
    int m_failedPages = 0;
};

} // namespace corvane
