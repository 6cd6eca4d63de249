/*
 * Drives a batch job in the main window. A button opens one BatchDialog at a time, whose start
 * request fills m_info and the per-search counts, switches the results to source columns and
 * starts the job on the workflow. The workflow's job signals then set the source of new rows, the
 * wait line and the progress bar, whose range is the sum of the known search counts. m_active
 * gates the handlers other than onRestored, which rebuilds the same state from a job read back, so
 * job signals are ignored while no job is shown here.
 */
#include "app/job_flow.h"

#include "app/auto_size_label.h"
#include "app/batch_dialog.h"
#include "app/portal_wait_line.h"
#include "app/results_model.h"
#include "app/form1_controls.h"
#include "app/results_view.h"
#include "app/retry_flow.h"
#include "app/run_progress.h"
#include "app/window_texts.h"
#include "export/columns.h"
#include "workflow/failure_reason.h"
#include "workflow/texts.h"

#include <QCheckBox>
#include <QPushButton>

namespace corvane {

JobFlow::JobFlow(QWidget* window, const Form1Controls& ui, WorkflowController* workflow, ResultsModel* results,
                 RunProgress* progress, PortalWaitLine* waitLine, RetryFlow* retry)
    : QObject(window)
    , m_window(window)
    , m_ui(ui)
    , m_workflow(workflow)
    , m_results(results)
    , m_progress(progress)
    , m_waitLine(waitLine)
    , m_retry(retry)
{
    // The button joins the run controls; setIdle later enables or disables it.
    m_button = new QPushButton(window::kBatchButton);
    m_button->setObjectName(QStringLiteral("batchButton"));
    m_button->setToolTip(window::kBatchButtonTip);
    AddRunControl(ui, m_button);
    connect(m_button, &QPushButton::clicked, this, &JobFlow::openDialog);

    connect(m_workflow, &WorkflowController::jobSearchStarted, this, &JobFlow::onSearchStarted);
    connect(m_workflow, &WorkflowController::jobSearchProbed, this, &JobFlow::onSearchProbed);
    connect(m_workflow, &WorkflowController::jobRestored, this, &JobFlow::onRestored);
    connect(m_workflow, &WorkflowController::jobFinished, this, &JobFlow::onFinished);
    connect(m_workflow, &WorkflowController::runRowAdded, this, &JobFlow::onRowAdded);
}

BatchDialog* JobFlow::dialog() const
{
    return m_dialog;
}

void JobFlow::setIdle(bool idle)
{
    m_button->setEnabled(idle);
}

void JobFlow::openDialog()
{
    // An open dialog is raised instead of a second one opening.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    // Nothing opens while the button is disabled or the workflow is busy; the dialog deletes
    // itself on close and is window-modal.
    if (!m_button->isEnabled() || m_workflow->isBusy())
        return;
    auto* dialog = new BatchDialog(m_window, m_workflow, m_ui.check1->isChecked());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &BatchDialog::startRequested, this,
            [this](const JobInfo& info, const QList<int>& counts) { start(info, counts); });
    m_dialog = dialog;
    dialog->open();
}

void JobFlow::start(const JobInfo& info, const QList<int>& knownCounts)
{
    // An empty job or a busy workflow is ignored without any signal.
    if (info.searches.isEmpty() || m_workflow->isBusy())
        return;
    m_info = info;
    // Known counts are used only when there is one per search; otherwise each starts at -1,
    // unknown.
    m_counts = knownCounts.size() == info.searches.size() ? knownCounts : QList<int>(info.searches.size(), -1);
    m_failedPages = 0;
    const JobSearch& first = info.searches.first();
    // starting carries the first search, before the job is handed to the workflow.
    emit starting({first.keyword, first.region, info.introductionsWanted});
    m_active = true;
    showSources();
    m_waitLine->showLine(searchLine(0));
    setBarRange();
    m_workflow->startJob(info);
}

void JobFlow::showSources()
{
    m_results->setSourceColumns(true);
    SizeSourceColumns(m_ui.msFlexGrid1);
}

QString JobFlow::searchLine(int k) const
{
    // value(k) gives an empty search for an out-of-range k; searches are numbered from 1, so k 0
    // of 3 reads as 1 of 3.
    const JobSearch& search = m_info.searches.value(k);
    return window::kJobSearchLine.arg(k + 1).arg(m_info.searches.size()).arg(search.keyword, search.region);
}

// The companies the searches reported, as far as they are known, against the rows collected.
void JobFlow::setBarRange()
{
    int total = 0;
    for (int count : m_counts)
        total += std::max(count, 0);
    m_progress->setRange(total);
    m_progress->setValue(m_results->recordCount());
}

void JobFlow::onSearchStarted(int k)
{
    if (!m_active)
        return;
    m_results->setNewRowSource(m_info.searches.value(k));
    m_waitLine->showLine(searchLine(k));
}

void JobFlow::onSearchProbed(int k, const ProbeResult& probe)
{
    if (!m_active)
        return;
    // A search found takes its reported count; any other outcome counts 0, and k beyond the list
    // is skipped.
    if (k < m_counts.size())
        m_counts[k] = probe.outcome == ProbeOutcome::Found ? probe.count : 0;
    setBarRange();
    // A failed probe shows its status text with the failure reason; otherwise the status text
    // alone.
    const QString result = probe.outcome == ProbeOutcome::Failed
                               ? window::kProbeFailedWithReason.arg(probe.statusText,
                                                                    FailureReason(probe.errorKind, probe.httpStatus))
                               : probe.statusText;
    m_waitLine->showLine(window::kJobSearchProbed.arg(searchLine(k), result));
}

void JobFlow::onRestored(const JobSummary& job, const QList<QList<CollectedRow>>& rows)
{
    // Unlike start, this sets m_active without checking the workflow, as the job is already under
    // way there.
    m_info = job.info;
    m_counts = QList<int>(job.info.searches.size(), -1);
    m_failedPages = 0;
    m_active = true;
    showSources();
    // The searches done count what they collected; the rest are counted as they are probed.
    for (qsizetype k = 0; k < rows.size() && k < m_info.searches.size(); ++k) {
        m_results->setNewRowSource(m_info.searches[k]);
        for (const CollectedRow& row : rows[k])
            m_results->appendRecord(row.record, {row.failures, row.page});
        if (!rows[k].isEmpty())
            m_counts[k] = int(rows[k].size());
    }
    m_retry->runShown(0);
    setBarRange();
}

void JobFlow::onRowAdded()
{
    if (m_active)
        m_progress->setValue(m_results->recordCount());
}

void JobFlow::onFinished(const JobFinish& finish)
{
    if (!m_active)
        return;
    m_active = false;
    // A refused job ends here without telling the retry flow.
    if (finish.refused)
        return;
    // Retry learns the job and its failed pages before the checks that follow.
    m_retry->jobShown(finish.jobId, finish.failedPages);
    // A cancel or a changed page layout has said so already.
    if (!finish.reachedEnd)
        return;
    // Duplicates passed over never became rows: the bar ends full at the job's companies.
    m_progress->setRange(m_results->recordCount());
    m_progress->setValue(m_results->recordCount());
    const QString& line = finish.onlyNew ? texts::kJobDoneNew : window::kJobDone;
    m_ui.label3->setCaption(line.arg(m_results->recordCount()).arg(finish.skipped).arg(finish.nothingFound));
}

} // namespace corvane
