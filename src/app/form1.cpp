#include "app/form1.h"

#include "app/auto_size_label.h"
#include "app/control_states.h"
#include "app/export_controller.h"
#include "app/export_notice.h"
#include "app/failed_companies.h"
#include "app/layout_change.h"
#include "app/portal_wait_line.h"
#include "app/job_flow.h"
#include "app/journal_notices.h"
#include "app/reminder.h"
#include "app/results_model.h"
#include "app/results_view.h"
#include "app/resume_offer.h"
#include "app/retry_flow.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "portal/page_rules.h"
#include "workflow/failure_reason.h"
#include "workflow/status_lines.h"
#include "workflow/texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>

#include <utility>

// The icon lives in the app library's resources, which a static library must load itself.
static void initAppResources() { Q_INIT_RESOURCE(resources); }

namespace corvane {

Form1::Form1(CancellablePageSource& pages, const QString& journalPath, const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , m_settings(std::make_unique<WindowSettings>(settingsPath))
    , m_results(new ResultsModel(this))
    , m_workflow(new WorkflowController(pages, journalPath, this))
{
    initAppResources();
    // Read before any page is: a file with a fault is told once and the built-in rules read.
    const QString rulesFile = settingsPath.isEmpty() ? QString() : UserPageRulesPath(settingsPath);
    const PageRulesLoad rules = ChoosePageRules({}, rulesFile);
    m_workflow->setPageRules(rules.rules ? rules.rules : BuiltInPageRules());
    m_rulesRefusal = rules.error;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(window::kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/corvane32.png")));
    Form1Layout::SetDefaultSize(this);
    RegisterSongSubstitutes();
    QFont font(window::kSongFamily);
    font.setPointSizeF(9);
    setFont(font);

    m_ui = BuildForm1Controls(this, m_results);
    m_ui.command1->setFocus();
    // Beside the completion line, in the progress bar's row.
    m_exportNotice = new ExportNotice(this, m_ui.progressBar1);
    m_exportNotice->setGeometry(m_ui.progressBar1->geometry());
    m_layout.start(this, m_ui, m_exportNotice);
    m_progress = RunProgress(m_ui.progressBar1, m_results);

    if (const auto search = m_settings->lastSearch())
        ShowSearch(m_ui, *search);
    m_restoredGeometry = restoreGeometry(m_settings->geometry());
    m_ui.connections->setValue(m_settings->connections());
    m_workflow->setConnections(m_ui.connections->value());
    connect(m_ui.connections, &QSpinBox::valueChanged, this, [this](int count) {
        m_workflow->setConnections(count);
        m_settings->setConnections(count);
    });

    connect(m_ui.command1, &QPushButton::clicked, this, &Form1::onCommand1Clicked);
    connect(m_ui.command2, &QPushButton::clicked, this, &Form1::startRun);
    m_exporter = new ExportController(
        this, m_results, *m_settings,
        [this] { return m_gridSearch ? m_gridSearch->keyword : m_ui.text1->text(); },
        [this] { return m_gridSearch ? m_gridSearch->region : m_ui.combo1->currentText(); });
    // The bar belongs to a run under way; the notice waits for the run's end.
    connect(m_exporter, &ExportController::exported, this,
            [this](const QString& path, int rows) { m_exportNotice->offer(path, rows, IsBusy(m_mode)); });
    m_exporter->setRunUnderWay([this] { return IsBusy(m_mode); });
    connect(m_ui.text1, &QLineEdit::returnPressed, this, &Form1::onEnterInSearch);
    connect(m_ui.combo1->lineEdit(), &QLineEdit::returnPressed, this, &Form1::onEnterInSearch);
    connect(m_ui.command3, &QPushButton::clicked, this, &Form1::exportRequested);
    connect(this, &Form1::exportRequested, m_exporter, &ExportController::start);
    connect(m_ui.check1, &QCheckBox::clicked, this, &Form1::onCheck1Clicked);
    connect(m_ui.text1, &QLineEdit::textChanged, this, &Form1::onSearchEdited);
    connect(m_ui.combo1, &QComboBox::editTextChanged, this, &Form1::onSearchEdited);
    for (AutoSizeLabel* link : {m_ui.label5, m_ui.label6, m_ui.label7, m_ui.label8})
        connect(link, &AutoSizeLabel::clicked, this, &Form1::OpenMakerSite);

    const auto range = [this](int maximum) { m_progress.setRange(maximum); };
    const auto value = [this](int at) { m_progress.setValue(at); };
    connect(m_workflow, &WorkflowController::probeProgressRange, this, range);
    connect(m_workflow, &WorkflowController::probeProgressValue, this, value);
    connect(m_workflow, &WorkflowController::probeFinished, this, &Form1::onProbeFinished);
    m_waitLine = new PortalWaitLine(m_ui.label3, this);
    connect(m_workflow, &WorkflowController::runStatus, m_waitLine, &PortalWaitLine::showLine);
    connect(m_workflow, &WorkflowController::portalWait, m_waitLine, &PortalWaitLine::waitFor);
    connect(m_workflow, &WorkflowController::runProgressRange, this, range);
    connect(m_workflow, &WorkflowController::runProgressValue, this, value);
    connect(m_workflow, &WorkflowController::runRowAdded, m_results, &ResultsModel::appendRecord);
    connect(m_workflow, &WorkflowController::runRowAdded, this, [this] { m_progress.update(); });
    connect(m_workflow, &WorkflowController::runFinished, this, &Form1::onRunFinished);
    new JournalNotices(this, m_workflow);
    connect(m_workflow, &WorkflowController::resumeStarted, this, &Form1::onResumeStarted);
    connect(m_workflow, &WorkflowController::resumeRefused, this, &Form1::onResumeRefused);
    connect(m_workflow, &WorkflowController::retryStatus, m_waitLine, &PortalWaitLine::showLine);

    const auto idle = [this] { return m_mode == WindowMode::Idle || m_mode == WindowMode::ReadyToRun; };
    m_resumeOffer = new ResumeOffer(this, m_workflow, [this] { return m_mode == WindowMode::Idle; });
    connect(m_resumeOffer, &ResumeOffer::accepted, this, &Form1::resume);
    m_retry = new RetryFlow(this, m_workflow, m_results, idle);
    connect(m_retry, &RetryFlow::started, this, &Form1::onRetryStarted);
    connect(m_retry, &RetryFlow::finished, this, &Form1::onRetryFinished);
    m_failed = new FailedCompanies(this, m_ui, m_retry, m_results, m_workflow);
    m_layoutChange = new LayoutChange(this, m_ui, m_workflow, rulesFile);
    connect(m_layoutChange, &LayoutChange::continueRequested, this, [this](qint64 runId) {
        if (m_mode != WindowMode::Idle)
            return;
        parkFocus();
        applyMode(WindowMode::Resuming);
        m_workflow->startResume(runId);
    });
    new OnlyNewChoice(m_ui, m_workflow, *m_settings, this);
    m_jobs = new JobFlow(this, m_ui, m_workflow, m_results, &m_progress, m_waitLine, m_retry);
    connect(m_jobs, &JobFlow::starting, this, [this](const SearchInput& first) {
        m_gridSearch = first;
        ResetResultsView();
        enterWorkingMode(WindowMode::Running);
        m_ui.msFlexGrid1->setFollowNewRows(true);
        m_progress.showCount(true);
    });
    setUpJournalTools();
}

Form1::~Form1()
{
    // The worker must be gone before the controls it reports to.
    m_workflow->shutdown();
}

QAction* Form1::retryFailedAction() const
{
    return m_retry->action();
}

const RunState& Form1::runState() const
{
    return m_workflow->runState();
}

std::shared_ptr<const PageRules> Form1::pageRules() const
{
    return m_workflow->pageRules();
}

void Form1::ResetResultsView()
{
    m_ui.progressBar1->hide();
    m_results->clear();
    m_retry->gridCleared();
    ApplyGridLayout(m_ui.msFlexGrid1);
}

void Form1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the first activation (or first show) prepares the grid; later ones keep its rows.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_resultsPrepared) {
        m_resultsPrepared = true;
        ResetResultsView();
    }
}

void Form1::showEvent(QShowEvent* event)
{
    if (!std::exchange(m_shown, true) && !m_restoredGeometry)
        m_layout.centre();
    QWidget::showEvent(event);
    // Shown means active on a desktop with a window manager; without one the activation may
    // come only with the first click, and the window must not wait for it.
    if (!m_resultsPrepared) {
        m_resultsPrepared = true;
        ResetResultsView();
        if (!m_rulesRefusal.isEmpty())
            ShowReminder(this, QMessageBox::Warning, window::kRulesRefused.arg(m_rulesRefusal));
        if (!m_settings->refusal().isEmpty())
            ShowReminder(this, QMessageBox::Warning, m_settings->refusal());
        // Read on the worker: the window shows at once and asks when the answer comes.
        m_resumeOffer->look();
    }
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Never refused: stop the work, abort the transfer and wait for the worker.
    m_workflow->shutdown();
    m_settings->setGeometry(saveGeometry());
    event->accept();
}

void Form1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_layout.follow();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (m_layout.changesStatusRow(watched, event))
        m_layout.layoutStatusRow();
    return QWidget::eventFilter(watched, event);
}

void Form1::onCommand1Clicked()
{
    if (m_mode == WindowMode::Running || m_mode == WindowMode::Retrying) {
        cancelRun();
        return;
    }
    if (IsBusy(m_mode) || (m_runEnded.isValid() && m_runEnded.elapsed() < m_lateClickGuardMs))
        return;
    startProbe();
}

void Form1::onEnterInSearch()
{
    // As a click on Command1, but Enter never cancels a run.
    if (m_ui.command1->isEnabled() && !IsBusy(m_mode))
        m_ui.command1->click();
}

// The one place the mode changes: every control follows it from the table.
void Form1::applyMode(WindowMode mode)
{
    m_mode = mode;
    historyFollows(mode);
    // Anything that starts takes the status line over.
    if (IsBusy(mode))
        m_retryLineShown = false;
    ApplyControlStates(m_ui, StatesFor(mode, m_outcome, m_workflow->rowsAtCancel() > 0, m_retryLineShown));
    m_failed->refresh();
    m_layoutChange->modeChanged(mode);
    m_jobs->setIdle(!IsBusy(mode));
}

// Command1 cancels; it is the one control left to use. The focus is kept off the controls
// about to be disabled, so Qt does not pass it on to the grid.
void Form1::enterWorkingMode(WindowMode mode)
{
    m_exportNotice->dismiss();
    parkFocus();
    applyMode(mode);
    m_ui.command1->setFocus(Qt::OtherFocusReason);
}

void Form1::parkFocus()
{
    if (QWidget* focus = focusWidget(); focus && isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void Form1::startProbe()
{
    if (m_ui.text1->text().isEmpty()) {
        ShowReminder(this, QMessageBox::Warning, texts::kEmptyKeyword);
        return;
    }
    m_probed = SearchInBoxes(m_ui);
    m_settings->setLastSearch(m_probed);
    m_progress.showCount(false);
    m_exportNotice->dismiss();
    parkFocus();
    applyMode(WindowMode::Probing);
    m_ui.label3->setCaption(window::kProbing);
    m_progress.setRange(0);
    m_workflow->startProbe(m_probed);
}

void Form1::onProbeFinished(const ProbeResult& result)
{
    m_waitLine->stop();
    if (result.outcome == ProbeOutcome::Cancelled) {
        applyMode(WindowMode::Idle);
        return; // only a closing window cancels a probe
    }
    // A failure says why, in words the user can act on; the status line wraps to take it.
    m_ui.label3->setCaption(result.outcome == ProbeOutcome::Failed
                                ? window::kProbeFailedWithReason.arg(result.statusText,
                                                                     FailureReason(result.errorKind, result.httpStatus))
                                : result.statusText);
    m_probedCount = result.count;
    const bool found = result.outcome == ProbeOutcome::Found;
    m_outcome = found ? LastOutcome::Found : LastOutcome::NothingFound;
    applyMode(found ? WindowMode::ReadyToRun : WindowMode::Idle);
    m_exportNotice->showHeld();
    // On to the next step: the start button, or the keyword to try another.
    if (result.outcome == ProbeOutcome::Found)
        m_ui.command2->setFocus(Qt::OtherFocusReason);
    else
        m_ui.text1->setFocus(Qt::OtherFocusReason);
}

void Form1::startRun()
{
    if (IsBusy(m_mode))
        return;
    ResetResultsView();
    enterWorkingMode(WindowMode::Running);
    m_ui.msFlexGrid1->setFollowNewRows(true);
    const SearchInput input = SearchInBoxes(m_ui);
    m_gridSearch = input;
    // The start line and the bar show at once; the engine repeats them when it begins.
    const int remaining = m_workflow->runState().remainingCount.load();
    m_ui.label3->setCaption(RunStartLine(remaining, input.introductionsWanted));
    m_progress.setRange(remaining);
    m_progress.setValue(1);
    m_progress.showCount(true);
    m_workflow->startRun(input);
}

void Form1::resume(const RunSummary& run)
{
    if (IsBusy(m_mode))
        return;
    // The lock is taken on the worker; until it answers nothing else may start.
    parkFocus();
    applyMode(WindowMode::Resuming);
    m_workflow->startResume(run);
}

void Form1::onResumeRefused(const QString& reason)
{
    applyMode(WindowMode::Idle);
    takeBackFocus();
    ShowReminder(this, QMessageBox::Warning, reason);
}

void Form1::onResumeStarted(const RunSummary& run)
{
    m_gridSearch = SearchInput{run.info.keyword, run.info.region, run.info.introductionsWanted};
    ShowSearch(m_ui, *m_gridSearch);
    ResetResultsView();
    m_retry->runShown(run.id);
    enterWorkingMode(WindowMode::Running);
    m_ui.msFlexGrid1->setFollowNewRows(true);
    m_progress.showCount(true);
}

void Form1::onRetryStarted()
{
    m_modeBeforeRetry = m_mode;
    m_labelBeforeRetry = m_ui.label3->text();
    enterWorkingMode(WindowMode::Retrying);
}

void Form1::onRetryFinished(const RetryResult& result)
{
    runEnded();
    m_retryLineShown = true;
    applyMode(m_modeBeforeRetry);
    m_ui.label3->setCaption(result.completionText.isEmpty() ? m_labelBeforeRetry : result.completionText);
    takeBackFocus();
    m_exportNotice->showHeld();
}

void Form1::cancelRun()
{
    m_workflow->cancel();
    parkFocus();
    applyMode(WindowMode::Cancelling);
}

void Form1::onRunFinished(const RunResult& result)
{
    m_results->flush();
    m_retry->runEnded(result.failedPages);
    const bool cancelled = m_mode == WindowMode::Cancelling;
    runEnded();
    m_ui.msFlexGrid1->setFollowNewRows(false);
    // Pages the rules cannot read leave the controls as a cancel noticed at a page does.
    const bool layoutChanged = result.ending == RunEnding::LayoutChanged;
    if (!cancelled && !layoutChanged)
        m_outcome = LastOutcome::Completed;
    else if (result.ending == RunEnding::CancelledAtCompany)
        m_outcome = LastOutcome::CancelledAtCompany;
    else
        m_outcome = LastOutcome::CancelledAtPage;
    applyMode(WindowMode::Idle);
    if (layoutChanged) {
        m_progress.showCount(false);
        m_ui.label3->setCaption(result.layoutText);
    } else if (cancelled) {
        m_progress.showCount(false);
        m_ui.label3->setCaption(window::kCancelledLine.arg(m_results->recordCount()));
    } else {
        // The bar keeps its final count: the companies collected against the probe's count.
        m_progress.update();
        m_ui.label3->setCaption(m_failed->completionLine(result.completionText, result.failedPages));
    }
    takeBackFocus();
    if (layoutChanged)
        m_layoutChange->stopped(result.layoutText);
    m_exportNotice->showHeld();
}

void Form1::takeBackFocus()
{
    if (focusWidget() == this || !focusWidget())
        m_ui.command1->setFocus(Qt::OtherFocusReason);
}

void Form1::runEnded()
{
    m_waitLine->stop();
    m_runEnded.start();
}

} // namespace corvane
