#pragma once

#include "app/control_states.h"
#include "app/form1_controls.h"
#include "app/only_new_choice.h"
#include "app/form1_layout.h"
#include "app/run_progress.h"
#include "journal/journal_types.h"
#include "workflow/retry_run.h"
#include "workflow/run_state.h"
#include "workflow/search_input.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QAction;

namespace corvane {

class CancellablePageSource;
class ExportController;
class ExportNotice;
class FailedCompanies;
class LayoutChange;
class PastRuns;
struct HistoryPick;
class JobFlow;
class PortalWaitLine;
class ResumeOffer;
class RetryFlow;
class WindowSettings;
class ResultsModel;
class WorkflowController;
struct PageRules;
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
    // settingsPath: where the window remembers the last search, its place and size and the
    // last export's folder (nothing is remembered when empty).
    explicit Form1(CancellablePageSource& pages, const QString& journalPath = {}, const QString& settingsPath = {},
                   QWidget* parent = nullptr);
    ~Form1() override;

    // The grid's rows, for the export.
    ResultsModel* results() const { return m_results; }
    ExportController* exporter() const { return m_exporter; }
    // The grid's context-menu entry that collects the failed companies again.
    QAction* retryFailedAction() const;
    // Several searches as one job: the batch button and dialog.
    JobFlow* jobs() const { return m_jobs; }
    const RunState& runState() const;
    // The page rules every page of this window is read with: the user's file, or the built-in
    // rules when there is none or it was refused.
    std::shared_ptr<const PageRules> pageRules() const;

    // A click on Command1 this soon after a run ends is ignored: it was meant for the cancel
    // button the run has just taken away.
    void setLateClickGuardMs(int ms) { m_lateClickGuardMs = ms; }
    // The window's size as laid out at start; it can grow from there, never shrink.
    static QSize DefaultSize() { return Form1Layout::DefaultSize(); }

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
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCommand1Clicked();
    void startProbe();
    void onProbeFinished(const ProbeResult& result);
    void startRun();
    void applyMode(WindowMode mode);
    void enterWorkingMode(WindowMode mode);
    void resume(const RunSummary& run);
    void onResumeStarted(const RunSummary& run);
    void onResumeRefused(const QString& reason);
    void onRetryStarted();
    void onRetryFinished(const RetryResult& result);
    void cancelRun();
    void onRunFinished(const RunResult& result);
    void onCheck1Clicked(bool checked);
    void onSearchEdited();
    void onEnterInSearch();
    // Keeps the focus off controls about to be disabled, so Qt does not pass it on to the grid.
    void parkFocus();
    void runEnded();
    void takeBackFocus();
    // form1_history.cpp: the grid's retry menu, the history of past runs and what it shows.
    void setUpJournalTools();
    void historyFollows(WindowMode mode);
    void showPastRows(const HistoryPick& pick, const QList<CollectedRow>& rows, const QList<JobSearch>& sources,
                      bool retry);

    std::unique_ptr<WindowSettings> m_settings;
    ResultsModel* m_results = nullptr;
    WorkflowController* m_workflow = nullptr;
    ExportController* m_exporter = nullptr;
    Form1Controls m_ui;
    bool m_resultsPrepared = false;
    bool m_shown = false;
    WindowMode m_mode = WindowMode::Idle;
    LastOutcome m_outcome = LastOutcome::None;
    ResumeOffer* m_resumeOffer = nullptr;
    RetryFlow* m_retry = nullptr;
    PastRuns* m_history = nullptr;
    JobFlow* m_jobs = nullptr;
    WindowMode m_modeBeforeRetry = WindowMode::Idle;
    QString m_labelBeforeRetry;
    int m_lateClickGuardMs = 600;
    ExportNotice* m_exportNotice = nullptr;
    PortalWaitLine* m_waitLine = nullptr;
    bool m_restoredGeometry = false;
    QElapsedTimer m_runEnded; // since Command1 stopped being the cancel button
    Form1Layout m_layout;
    RunProgress m_progress{nullptr, nullptr};
    bool m_retryLineShown = false; // the status line holds the last retry's line
    // The search the last probe counted, and the count; the search the grid's rows came from.
    SearchInput m_probed;
    int m_probedCount = 0;
    std::optional<SearchInput> m_gridSearch; // none before the first run or resume
    QString m_rulesRefusal; // why the user's page rules file was not used, told once shown
    FailedCompanies* m_failed = nullptr;
    LayoutChange* m_layoutChange = nullptr;
};

} // namespace corvane
