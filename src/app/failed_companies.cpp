/*
 * Ties the retry offer to the window. The constructor adds a hidden button to the run column that
 * fires the retry action, and listens for both kinds of retry ending. completionLine() appends the
 * count of missing companies to a run's line. retried() shows the grid's total on the status line
 * and bar after a retry, then refresh() shows the button only while the retry flow can retry.
 */
#include "app/failed_companies.h"

#include "app/auto_size_label.h"
#include "app/enter_clicks.h"
#include "app/form1_controls.h"
#include "app/results_model.h"
#include "app/retry_flow.h"
#include "app/run_progress.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace corvane {

FailedCompanies::FailedCompanies(QObject* parent, const Form1Controls& controls, RetryFlow* retry,
                                 ResultsModel* results, WorkflowController* workflow)
    : QObject(parent)
    , m_retry(retry)
    , m_results(results)
    , m_workflow(workflow)
    , m_status(controls.label3)
    , m_bar(controls.progressBar1)
    , m_button(new QPushButton(window::kRetryFailed))
{
    m_button->setObjectName(QStringLiteral("retryFailedButton"));
    // Stays hidden until refresh() finds a retry to offer.
    m_button->hide();
    AddRunControl(controls, m_button);
    ClickOnEnter(m_button);
    // Button and context menu go through the one action.
    connect(m_button, &QPushButton::clicked, retry->action(), &QAction::trigger);
    // Connected after the retry flow's own handler, which redraws the grid first.
    connect(workflow, &WorkflowController::retryFinished, this,
            [this](const RetryResult& result) { retried(result); });
    connect(workflow, &WorkflowController::jobRetryFinished, this,
            [this](const RetryResult& result) { retried(result); });
}

QString FailedCompanies::completionLine(const QString& line, int failedPages) const
{
    // Nothing failed and nothing marked: the line is returned unchanged.
    if (failedPages <= 0 && m_results->markedCount() == 0)
        return line;
    // The probe's count less the rows that came whole: rows whose pages failed, and companies on
    // result pages that could not be read.
    const int whole = m_results->recordCount() - m_results->markedCount();
    // The larger count wins: with a probe count of 50 and 45 records, 3 of them marked, whole is
    // 42 and 50 - 42 = 8 beats 3.
    const int missing = std::max(m_workflow->runState().count.load() - whole, m_results->markedCount());
    return missing > 0 ? line + window::kMissingCompanies.arg(missing) : line;
}

void FailedCompanies::refresh()
{
    m_button->setVisible(m_retry->canRetry());
}

void FailedCompanies::retried(const RetryResult& result)
{
    // A retry with no line, or one whose journal failed, leaves line and bar as they were.
    if (!result.completionText.isEmpty() && !result.journalFailed) {
        const int total = m_results->recordCount();
        m_status->setCaption(result.completionText + window::kRetryTotal.arg(total));
        RunProgress progress(m_bar, m_results);
        progress.setRange(total);
        progress.setValue(total);
        progress.showCount(true);
        m_bar->show();
    }
    refresh();
}

} // namespace corvane
