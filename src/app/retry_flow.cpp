/*
 * Tracks which journaled run or job the grid shows and whether it has ended, and offers collecting
 * its failures again through one context-menu action. runShown and jobShown set the current id and
 * zero the other. runEnded records the failed pages, while gridCleared and deleted reset
 * everything. canRetry is checked when the menu opens and again when the action fires. start hands
 * the id to the workflow, and its finished signals refill the model from the journal's rows.
 */
#include "app/retry_flow.h"

#include "app/results_model.h"
#include "app/form1_controls.h"
#include "app/results_view.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"

#include <QAction>
#include <QAbstractScrollArea>
#include <QMenu>
#include <QWidget>

namespace corvane {

RetryFlow::RetryFlow(QObject* parent, WorkflowController* workflow, ResultsModel* results, std::function<bool()> idle)
    : QObject(parent)
    , m_workflow(workflow)
    , m_results(results)
    , m_idle(std::move(idle))
{
    m_action = new QAction(window::kRetryFailed, this);
    m_action->setObjectName(QStringLiteral("retryFailed"));
    connect(m_action, &QAction::triggered, this, &RetryFlow::start);
    connect(m_workflow, &WorkflowController::runJournaled, this, &RetryFlow::runShown);
    connect(m_workflow, &WorkflowController::retryFinished, this, &RetryFlow::onFinished);
    connect(m_workflow, &WorkflowController::jobRetryFinished, this, &RetryFlow::onJobFinished);
}

void RetryFlow::offerOn(ResultsView* grid)
{
    m_grid = grid;
    // The frozen view lies over column 0, so it gets the same menu, and a right-click there still
    // offers the retry.
    for (QWidget* view : {static_cast<QWidget*>(grid), static_cast<QWidget*>(grid->frozenColumnView())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& position) { showMenu(view, position); });
    }
}

void RetryFlow::showMenu(QWidget* view, const QPoint& position)
{
    // Computed at each opening, because idleness, marks and the run's state change between
    // openings.
    m_action->setEnabled(canRetry());
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_action);
    // A table reports the position in its viewport's coordinates, below the header.
    const auto* area = qobject_cast<QAbstractScrollArea*>(view);
    menu->popup((area ? area->viewport() : view)->mapToGlobal(position));
}

void RetryFlow::runShown(qint64 runId)
{
    // A run and a job are never current together: setting one zeroes the other.
    m_runId = runId;
    m_jobId = 0;
}

void RetryFlow::jobShown(qint64 jobId, int failedPages)
{
    m_runId = 0;
    m_jobId = jobId;
    // A job is reported already ended, so its failed pages are recorded at once.
    runEnded(failedPages);
}

void RetryFlow::deleted(qint64 runId, qint64 jobId)
{
    // Id 0 means none, so the > 0 checks stop a deletion with no job from matching a grid that
    // shows no job. For example, deleted(5, 0) while job 7 is shown changes nothing.
    if ((runId > 0 && runId == m_runId) || (jobId > 0 && jobId == m_jobId))
        gridCleared();
}

void RetryFlow::runEnded(int failedPages)
{
    m_ended = true;
    m_failedPages = failedPages;
}

void RetryFlow::gridCleared()
{
    m_runId = 0;
    m_jobId = 0;
    m_ended = false;
    m_failedPages = 0;
}

bool RetryFlow::canRetry() const
{
    // Example: run 12 has ended with no marked rows and 2 failed pages, so this is true if idle.
    // With 0 marks and 0 failed pages it is false, since nothing is left to collect.
    return (m_runId > 0 || m_jobId > 0) && m_ended && (m_results->markedCount() > 0 || m_failedPages > 0) && m_idle();
}

void RetryFlow::start()
{
    if (!canRetry())
        return;
    emit started();
    // The job id is checked first; if both ids were 0, canRetry has already returned.
    if (m_jobId > 0)
        m_workflow->startJobRetry(m_jobId);
    else
        m_workflow->startRetry(m_runId);
}

void RetryFlow::onFinished(const RetryResult& result, const QList<CollectedRow>& rows)
{
    emit finished(result);
    // finished is emitted even without rows, so listeners learn the outcome while the grid stays
    // as it is.
    if (rows.isEmpty())
        return;
    // The grid shows the run as the journal now holds it.
    m_results->clear();
    m_results->showRows(rows);
    // The retry's own failed pages, together with the marks showRows restores, decide whether
    // another retry is offered.
    m_failedPages = result.failedPages;
}

} // namespace corvane

namespace corvane {

void RetryFlow::onJobFinished(const RetryResult& result, const QList<CollectedRow>& rows,
                              const QList<JobSearch>& sources)
{
    emit finished(result);
    if (rows.isEmpty())
        return;
    // The grid shows the job as the journal now holds it, each row with its search.
    m_results->clear();
    // Source columns are switched on before the rows arrive. Sizing them needs the grid registered
    // by offerOn.
    m_results->setSourceColumns(true);
    if (m_grid)
        SizeSourceColumns(m_grid);
    m_results->showRows(rows, sources);
    m_failedPages = result.failedPages;
}

} // namespace corvane
