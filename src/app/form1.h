#pragma once

#include "app/form1_controls.h"
#include "journal/journal_types.h"
#include "journal/run_retry.h"
#include "workflow/run_state.h"

#include <QWidget>

class QAction;

namespace corvane {

class CancellablePageSource;
class ExportController;
class ResultsModel;
class WorkflowController;
struct ProbeResult;
struct RunResult;

// The main window. It wires its controls to the workflow controller and applies what the
// probe and the run report; the work itself runs on the controller's worker thread.
class Form1 : public QWidget
{
    Q_OBJECT

public:
    // pages: where the work fetches from; it must outlive the window. journalPath: the run
    // journal (none when empty); an interrupted run found there is offered for resuming.
    explicit Form1(CancellablePageSource& pages, const QString& journalPath = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // The grid's rows, for the export.
    ResultsModel* results() const { return m_results; }
    ExportController* exporter() const { return m_exporter; }
    // The grid's context-menu entry that collects the failed companies again.
    QAction* retryFailedAction() const { return m_retryFailed; }
    const RunState& runState() const;

signals:
    // A click on the export button.
    void exportRequested();

public slots:
    void ResetResultsView();
    void OpenMakerSite();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the window is doing; Command1's click and the run's ending depend on it.
    enum class Mode { Idle, Probing, ReadyToRun, Running, Cancelling, Retrying };

    void onCommand1Clicked();
    void startProbe();
    void onProbeFinished(const ProbeResult& result);
    void startRun();
    // At start: offers the journal's newest run when it was interrupted.
    void offerResume();
    void resume(const RunSummary& run);
    void showJournalTrouble(const QString& reason);
    void showGridMenu(QWidget* view, const QPoint& position);
    bool canRetryFailed() const;
    void startRetry();
    void onRetryFinished(const RetryResult& result, const QList<JournalRow>& rows);
    void cancelRun();
    void onRunFinished(const RunResult& result);
    void applyCancellation();
    void applyCompletion(const RunResult& result);
    void onCheck1Clicked(bool checked);
    void setProgressRange(int maximum);
    void setProgressValue(int value);
    void setSearchInputsEnabled(bool enabled);

    ResultsModel* m_results = nullptr;
    WorkflowController* m_workflow = nullptr;
    ExportController* m_exporter = nullptr;
    Form1Controls m_ui;
    bool m_resultsPrepared = false;
    bool m_shown = false;
    Mode m_mode = Mode::Idle;
    QAction* m_retryFailed = nullptr;
    qint64 m_shownRunId = 0;    // the journal's number of the run the grid shows; 0: none
    bool m_shownRunEnded = false;
    // The controls as they were before a retry, to put back after it.
    struct ControlStates
    {
        QString command1Text, label3Text;
        bool command1Enabled, command2Visible, command3Visible, command3Enabled, inputsEnabled, label3Visible,
            barVisible;
    } m_beforeRetry{};
};

} // namespace corvane
