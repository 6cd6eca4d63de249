#pragma once

#include "workflow/retry_run.h"

#include <QObject>

class QProgressBar;
class QPushButton;

namespace corvane {

class AutoSizeLabel;
class ResultsModel;
class RetryFlow;
class WorkflowController;
struct Form1Controls;

// What a run that left companies out tells in the window: how many are missing on its
// completion line, a button in the run column that collects them again for as long as the retry
// can be had (the grid's context menu offers the same), and after the retry the companies the
// grid then holds, on the line and on the bar.
class FailedCompanies : public QObject
{
    Q_OBJECT

public:
    FailedCompanies(QObject* parent, const Form1Controls& controls, RetryFlow* retry, ResultsModel* results,
                    WorkflowController* workflow);

    QPushButton* button() const { return m_button; }
    // The completion line with the missing companies added when pages failed.
    QString completionLine(const QString& line, int failedPages) const;
    // After anything in the window changed what may start: the button follows the retry's offer.
    void refresh();

private:
    // After the retry's line is shown and the grid redrawn from the journal.
    void retried(const RetryResult& result);

    RetryFlow* m_retry;
    ResultsModel* m_results;
    WorkflowController* m_workflow;
    AutoSizeLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_button;
};

} // namespace corvane
