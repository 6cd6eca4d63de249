#include "app/form1.h"

#include "app/auto_size_label.h"
#include "app/control_states.h"
#include "app/export_controller.h"
#include "app/export_notice.h"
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
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>

#include <algorithm>
#include <utility>

// The icon lives in the app library's resources, which a static library must load itself.
static void initAppResources()
{
    Q_INIT_RESOURCE(resources);
}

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
    const PageRulesLoad rules = ChoosePageRules({}, settingsPath.isEmpty() ? QString() : UserPageRulesPath(settingsPath));
    SetPageRulesInForce(rules.rules);
    m_rulesRefusal = rules.error;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(window::kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/corvane32.png")));
    // Larger sizes give the grid more room; below the default the layout would not fit.
    setMinimumSize(DefaultSize());
    resize(DefaultSize());
    RegisterSongSubstitutes();
    QFont font(window::kSongFamily);
    font.setPointSizeF(9);
    setFont(font);

    m_ui = BuildForm1Controls(this, m_results);
    m_ui.command1->setFocus();
    m_gridAtStart = m_ui.msFlexGrid1->geometry();
    for (QWidget* footer : {static_cast<QWidget*>(m_ui.label4), static_cast<QWidget*>(m_ui.label5),
                            static_cast<QWidget*>(m_ui.label6), static_cast<QWidget*>(m_ui.label7),
                            static_cast<QWidget*>(m_ui.label8), static_cast<QWidget*>(m_ui.label9),
                            static_cast<QWidget*>(m_ui.connections), static_cast<QWidget*>(m_ui.connectionsLabel)})
        m_footerTops.append({footer, footer->y()});
    // Beside the completion line, in the progress bar's row.
    m_exportNotice = new ExportNotice(this);
    m_exportNotice->setGeometry(m_ui.progressBar1->geometry());
    // The status line's room changes as its neighbours come and go, and with its own text.
    for (QWidget* watched : {static_cast<QWidget*>(m_ui.label3), static_cast<QWidget*>(m_ui.command3),
                             static_cast<QWidget*>(m_ui.progressBar1), static_cast<QWidget*>(m_exportNotice)})
        watched->installEventFilter(this);
    layoutStatusRow();

    if (const auto search = m_settings->lastSearch()) {
        m_ui.text1->setText(search->keyword);
        m_ui.combo1->setEditText(search->region);
        m_ui.check1->setChecked(search->introductionsWanted);
    }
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
    connect(m_exporter, &ExportController::exported, this, &Form1::onExported);
    connect(m_ui.text1, &QLineEdit::returnPressed, this, &Form1::onEnterInSearch);
    connect(m_ui.combo1->lineEdit(), &QLineEdit::returnPressed, this, &Form1::onEnterInSearch);
    connect(m_ui.command3, &QPushButton::clicked, this, &Form1::exportRequested);
    connect(this, &Form1::exportRequested, m_exporter, &ExportController::start);
    connect(m_ui.check1, &QCheckBox::clicked, this, &Form1::onCheck1Clicked);
    connect(m_ui.text1, &QLineEdit::textChanged, this, &Form1::onSearchEdited);
    connect(m_ui.combo1, &QComboBox::editTextChanged, this, &Form1::onSearchEdited);
    for (AutoSizeLabel* link : {m_ui.label5, m_ui.label6, m_ui.label7, m_ui.label8})
        connect(link, &AutoSizeLabel::clicked, this, &Form1::OpenMakerSite);

    connect(m_workflow, &WorkflowController::probeProgressRange, this, &Form1::setProgressRange);
    connect(m_workflow, &WorkflowController::probeProgressValue, this, &Form1::setProgressValue);
    connect(m_workflow, &WorkflowController::probeFinished, this, &Form1::onProbeFinished);
    connect(m_workflow, &WorkflowController::runStatus, m_ui.label3, &AutoSizeLabel::setCaption);
    connect(m_workflow, &WorkflowController::runProgressRange, this, &Form1::setProgressRange);
    connect(m_workflow, &WorkflowController::runProgressValue, this, &Form1::setProgressValue);
    connect(m_workflow, &WorkflowController::runRowAdded, m_results, &ResultsModel::appendRecord);
    connect(m_workflow, &WorkflowController::runRowAdded, this, &Form1::updateRunProgressText);
    connect(m_workflow, &WorkflowController::runFinished, this, &Form1::onRunFinished);
    new JournalNotices(this, m_workflow);
    connect(m_workflow, &WorkflowController::resumeStarted, this, &Form1::onResumeStarted);
    connect(m_workflow, &WorkflowController::resumeRefused, this, &Form1::onResumeRefused);
    connect(m_workflow, &WorkflowController::retryStatus, m_ui.label3, &AutoSizeLabel::setCaption);

    const auto idle = [this] { return m_mode == WindowMode::Idle || m_mode == WindowMode::ReadyToRun; };
    m_resumeOffer = new ResumeOffer(this, m_workflow, [this] { return m_mode == WindowMode::Idle; });
    connect(m_resumeOffer, &ResumeOffer::accepted, this, &Form1::resume);
    m_retry = new RetryFlow(this, m_workflow, m_results, idle);
    connect(m_retry, &RetryFlow::started, this, &Form1::onRetryStarted);
    connect(m_retry, &RetryFlow::finished, this, &Form1::onRetryFinished);
    for (QWidget* view : {static_cast<QWidget*>(m_ui.msFlexGrid1), static_cast<QWidget*>(m_ui.msFlexGrid1->frozenColumnView())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& position) { m_retry->showMenu(view, position); });
    }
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

QSize Form1::DefaultSize()
{
    return {window::Px(14775), window::Px(8670)};
}

void Form1::ResetResultsView()
{
    m_ui.progressBar1->hide();
    m_results->clear();
    m_retry->gridCleared();
    ApplyGridLayout(m_ui.msFlexGrid1);
}

void Form1::OpenMakerSite()
{
    // Without a browser the click would otherwise do nothing at all.
    if (!QDesktopServices::openUrl(QUrl(window::kMakerAddress)))
        ShowReminder(this, QMessageBox::Warning, window::kCannotOpenAddress.arg(window::kMakerAddress));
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
    if (!m_shown) {
        m_shown = true;
        const QScreen* target = m_restoredGeometry ? nullptr : screen();
        if (target) {
            QRect frame = frameGeometry();
            frame.moveCenter(target->availableGeometry().center());
            move(frame.topLeft());
        }
    }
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
    // The grid takes what the window gains; the footer keeps to the bottom; the rest stays.
    const QSize extra = size() - DefaultSize();
    for (const auto& [footer, top] : m_footerTops)
        footer->move(footer->x(), top + std::max(extra.height(), 0));
    layoutStatusRow();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide || (watched == m_ui.label3 && type == QEvent::Resize))
        layoutStatusRow();
    return QWidget::eventFilter(watched, event);
}

// The status line wraps where its row's room ends: before the first of the export button, the
// bar and the export notice that shows, else before the window's edge. A line that wraps pushes
// the grid down rather than run under it.
void Form1::layoutStatusRow()
{
    if (m_layingOutStatusRow || !m_exportNotice)
        return;
    m_layingOutStatusRow = true;
    QLabel* status = m_ui.label3;
    int roomEnds = width();
    for (QWidget* neighbour : {static_cast<QWidget*>(m_ui.command3), static_cast<QWidget*>(m_ui.progressBar1),
                               static_cast<QWidget*>(m_exportNotice)}) {
        if (neighbour->isVisibleTo(this) && neighbour->x() > status->x())
            roomEnds = std::min(roomEnds, neighbour->x());
    }
    m_ui.label3->setWrapWidth(roomEnds - status->x() - window::Px(60));

    const QSize extra = size() - DefaultSize();
    QRect grid = m_gridAtStart.adjusted(0, 0, std::max(extra.width(), 0), std::max(extra.height(), 0));
    if (status->isVisibleTo(this) && !status->text().isEmpty())
        grid.setTop(std::max(grid.top(), status->geometry().bottom() + window::Px(60)));
    m_ui.msFlexGrid1->setGeometry(grid);
    m_layingOutStatusRow = false;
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

void Form1::applyMode(WindowMode mode)
{
    m_mode = mode;
    ApplyControlStates(m_ui, StatesFor(mode, m_outcome, m_workflow->rowsAtCancel() > 0));
    // Fixed for the length of whatever fetches; free between runs, retries included.
    m_ui.connections->setEnabled(!IsBusy(mode));
}

// Command1 cancels; it is the one control left to use. The focus is kept off the controls
// about to be disabled, so Qt does not pass it on to the grid.
void Form1::enterWorkingMode(WindowMode mode)
{
    hideExportNotice();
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
    m_settings->setLastSearch({m_ui.text1->text(), m_ui.combo1->currentText(), m_ui.check1->isChecked()});
    m_probed = {m_ui.text1->text(), m_ui.combo1->currentText(), m_ui.check1->isChecked()};
    setRunProgressText(false);
    hideExportNotice();
    parkFocus();
    applyMode(WindowMode::Probing);
    m_ui.label3->setCaption(window::kProbing);
    setProgressRange(0);
    m_workflow->startProbe({m_ui.text1->text(), m_ui.combo1->currentText(), m_ui.check1->isChecked()});
}

void Form1::onProbeFinished(const ProbeResult& result)
{
    if (result.outcome == ProbeOutcome::Cancelled) {
        m_mode = WindowMode::Idle;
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
    showWaitingNotice();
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
    const SearchInput input{m_ui.text1->text(), m_ui.combo1->currentText(), m_ui.check1->isChecked()};
    m_gridSearch = input;
    // The start line and the bar show at once; the engine repeats them when it begins.
    const int remaining = m_workflow->runState().remainingCount.load();
    m_ui.label3->setCaption(RunStartLine(remaining, input.introductionsWanted));
    setProgressRange(remaining);
    setProgressValue(1);
    setRunProgressText(true);
    m_workflow->startRun(input);
}

void Form1::resume(const RunSummary& run)
{
    if (m_mode != WindowMode::Idle)
        return;
    // The lock is taken on the worker; until it answers nothing else may start.
    parkFocus();
    applyMode(WindowMode::Resuming);
    m_workflow->startResume(run);
}

void Form1::onResumeRefused(const QString& reason)
{
    m_mode = WindowMode::Idle;
    m_ui.command1->setEnabled(true);
    takeBackFocus();
    ShowReminder(this, QMessageBox::Warning, reason);
}

void Form1::onResumeStarted(const RunSummary& run)
{
    m_ui.text1->setText(run.info.keyword);
    m_ui.combo1->setEditText(run.info.region);
    m_ui.check1->setChecked(run.info.introductionsWanted);
    m_gridSearch = SearchInput{run.info.keyword, run.info.region, run.info.introductionsWanted};
    ResetResultsView();
    m_retry->runShown(run.id);
    enterWorkingMode(WindowMode::Running);
    m_ui.msFlexGrid1->setFollowNewRows(true);
    setRunProgressText(true);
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
    applyMode(m_modeBeforeRetry);
    m_ui.command2->setEnabled(true);
    m_ui.label3->show();
    m_ui.label3->setCaption(result.completionText.isEmpty() ? m_labelBeforeRetry : result.completionText);
    takeBackFocus();
    showWaitingNotice();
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
        setRunProgressText(false);
        m_ui.label3->setCaption(result.layoutText);
    } else if (cancelled) {
        setRunProgressText(false);
        m_ui.label3->setCaption(window::kCancelledLine.arg(m_results->recordCount()));
    } else {
        // The bar keeps its final count: the companies collected against the probe's count.
        updateRunProgressText();
        m_ui.label3->setCaption(result.completionText);
    }
    takeBackFocus();
    if (layoutChanged)
        ShowReminder(this, QMessageBox::Warning, result.layoutText);
    showWaitingNotice();
}

void Form1::takeBackFocus()
{
    if (focusWidget() == this || !focusWidget())
        m_ui.command1->setFocus(Qt::OtherFocusReason);
}

void Form1::showWaitingNotice()
{
    if (const auto waiting = std::exchange(m_noticeWaiting, std::nullopt))
        onExported(waiting->first, waiting->second);
}

void Form1::runEnded()
{
    m_runEnded.start();
}

void Form1::onExported(const QString& path, int rows)
{
    // The bar belongs to a run under way; the notice waits for the run's end.
    if (IsBusy(m_mode)) {
        m_noticeWaiting = std::make_pair(path, rows);
        return;
    }
    m_noticeWaiting.reset();
    // After a run the bar only holds its last value; the notice takes its place.
    m_ui.progressBar1->hide();
    m_exportNotice->showExport(path, rows);
}

void Form1::hideExportNotice()
{
    m_noticeWaiting.reset();
    m_exportNotice->hide();
}

void Form1::setRunProgressText(bool shown)
{
    m_runProgressText = shown;
    QProgressBar* bar = m_ui.progressBar1;
    bar->setTextVisible(shown);
    if (shown)
        updateRunProgressText();
}

void Form1::updateRunProgressText()
{
    // Companies collected against the probe's count; the bar's value also counts pages.
    if (m_runProgressText)
        m_ui.progressBar1->setFormat(QStringLiteral("%1/%2").arg(m_results->recordCount()).arg(m_ui.progressBar1->maximum()));
}

void Form1::onCheck1Clicked(bool checked)
{
    // The count still applies; only its time estimate follows the box.
    if (m_mode == WindowMode::ReadyToRun)
        m_ui.label3->setCaption(ProbeFoundLine(m_probedCount, EstimateMinutes(m_probedCount, checked)));
    if (checked)
        ShowReminder(this, QMessageBox::Question, window::kIntroductionsWarning);
}

void Form1::onSearchEdited()
{
    // The probe counted another search: starting would collect this one with its page limit.
    // Editing back does not bring the start button back; only a probe does.
    if (m_mode != WindowMode::ReadyToRun)
        return;
    if (m_ui.text1->text() == m_probed.keyword && m_ui.combo1->currentText() == m_probed.region)
        return;
    m_outcome = LastOutcome::SearchChanged;
    applyMode(WindowMode::Idle);
}

void Form1::setProgressRange(int maximum)
{
    // A length that is not known, or not above 0, shows as a busy bar.
    m_ui.progressBar1->setRange(0, std::max(maximum, 0));
    updateRunProgressText();
}

void Form1::setProgressValue(int value)
{
    QProgressBar* bar = m_ui.progressBar1;
    if (bar->maximum() > 0)
        bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

} // namespace corvane
