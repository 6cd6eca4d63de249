#pragma once

#include "app/form1_controls.h"
#include "app/workflow_controller.h"
#include "journal/journal_types.h"
#include "workflow/search_input.h"

#include <QObject>
#include <QPointer>

class QPushButton;

namespace corvane {

class BatchDialog;
class PortalWaitLine;
class ResultsModel;
class RetryFlow;
class RunProgress;

// Several searches collected as one job in the main window: the button that opens the batch
// dialog, and the window while the job goes on and at its end: the rows with their searches in
// two more columns, a line as each search starts, the bar counting the job's companies, the
// job's completion line, and the retry of the whole job.
class JobFlow : public QObject
{
    Q_OBJECT

public:
    JobFlow(QWidget* window, const Form1Controls& ui, WorkflowController* workflow, ResultsModel* results,
            RunProgress* progress, PortalWaitLine* waitLine, RetryFlow* retry);

    QPushButton* button() const { return m_button; }
    // The dialog on screen, if any.
    BatchDialog* dialog() const;
    // Whether the window is free to start a job; the button follows it.
    void setIdle(bool idle);
    void openDialog();
    // Collects info's searches as one job; knownCounts (by search, -1 unknown) set the bar.
    void start(const JobInfo& info, const QList<int>& knownCounts = {});

signals:
    // A job starts: the window clears its grid and turns to a run's controls; first names the
    // grid's rows for the export's proposed name.
    void starting(const corvane::SearchInput& first);

private:
    void onSearchStarted(int k);
    void onSearchProbed(int k, const ProbeResult& probe);
    void onRestored(const JobSummary& job, const QList<QList<CollectedRow>>& rows);
    void onRowAdded();
    void onFinished(const JobFinish& finish);
    void showSources();
    void setBarRange();
    QString searchLine(int k) const;

    QWidget* m_window;
    Form1Controls m_ui;
    WorkflowController* m_workflow;
    ResultsModel* m_results;
    RunProgress* m_progress;
    PortalWaitLine* m_waitLine;
    RetryFlow* m_retry;
    QPushButton* m_button = nullptr;
    QPointer<BatchDialog> m_dialog;
    bool m_active = false; // a job goes on
    JobInfo m_info;
    QList<int> m_counts; // of each search, -1 while not known
    int m_failedPages = 0;
};

} // namespace corvane
