#include "app/form1.h"

#include "app/auto_size_label.h"
#include "app/export_controller.h"
#include "app/export_notice.h"
#include "app/reminder.h"
#include "app/results_model.h"
#include "app/results_view.h"
#include "app/window_settings.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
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
    // The status line wraps before the export button rather than run under it.
    m_ui.label3->setWrapWidth(m_ui.command3->x() - m_ui.label3->x() - window::Px(60));
    m_gridAtStart = m_ui.msFlexGrid1->geometry();
    for (QWidget* footer : {static_cast<QWidget*>(m_ui.label4), static_cast<QWidget*>(m_ui.label5),
                            static_cast<QWidget*>(m_ui.label6), static_cast<QWidget*>(m_ui.label7),
                            static_cast<QWidget*>(m_ui.label8), static_cast<QWidget*>(m_ui.label9)})
        m_footerTops.append({footer, footer->y()});
    // Beside the completion line, in the progress bar's row.
    m_exportNotice = new ExportNotice(this);
    m_exportNotice->setGeometry(m_ui.progressBar1->geometry());

    if (const auto search = m_settings->lastSearch()) {
        m_ui.text1->setText(search->keyword);
        m_ui.combo1->setEditText(search->region);
        m_ui.check1->setChecked(search->introductionsWanted);
    }
    m_restoredGeometry = restoreGeometry(m_settings->geometry());

    connect(m_ui.command1, &QPushButton::clicked, this, &Form1::onCommand1Clicked);
    connect(m_ui.command2, &QPushButton::clicked, this, &Form1::startRun);
    m_exporter = new ExportController(
        this, m_results, *m_settings, [this] { return m_ui.text1->text(); },
        [this] { return m_ui.combo1->currentText(); });
    connect(m_exporter, &ExportController::exported, this, &Form1::onExported);
    connect(m_ui.text1, &QLineEdit::returnPressed, this, &Form1::onEnterInSearch);
    connect(m_ui.combo1->lineEdit(), &QLineEdit::returnPressed, this, &Form1::onEnterInSearch);
    connect(m_ui.command3, &QPushButton::clicked, this, &Form1::exportRequested);
    connect(this, &Form1::exportRequested, m_exporter, &ExportController::start);
    connect(m_ui.check1, &QCheckBox::clicked, this, &Form1::onCheck1Clicked);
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
    connect(m_workflow, &WorkflowController::journalTrouble, this, &Form1::showJournalTrouble);
    connect(m_workflow, &WorkflowController::journalMovedAside, this, &Form1::showJournalMovedAside);
    connect(m_workflow, &WorkflowController::journalUnreadable, this,
            [this](const QString& reason) { ShowReminder(this, QMessageBox::Warning, texts::kJournalUnreadable.arg(reason)); });
    connect(m_workflow, &WorkflowController::runJournaled, this, [this](qint64 runId) { m_shownRunId = runId; });
    connect(m_workflow, &WorkflowController::interruptedRunFound, this, &Form1::offerResume);
    connect(m_workflow, &WorkflowController::resumeStarted, this, &Form1::onResumeStarted);
    connect(m_workflow, &WorkflowController::resumeRefused, this, &Form1::onResumeRefused);
    connect(m_workflow, &WorkflowController::retryStatus, m_ui.label3, &AutoSizeLabel::setCaption);
    connect(m_workflow, &WorkflowController::retryFinished, this, &Form1::onRetryFinished);

    m_retryFailed = new QAction(window::kRetryFailed, this);
    m_retryFailed->setObjectName(QStringLiteral("retryFailed"));
    connect(m_retryFailed, &QAction::triggered, this, &Form1::startRetry);
    for (QWidget* view : {static_cast<QWidget*>(m_ui.msFlexGrid1), static_cast<QWidget*>(m_ui.msFlexGrid1->frozenColumnView())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& position) { showGridMenu(view, position); });
    }
}

Form1::~Form1()
{
    // The worker must be gone before the controls it reports to.
    m_workflow->shutdown();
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
    m_shownRunId = 0;
    m_shownRunEnded = false;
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
        // Read on the worker: the window shows at once and asks when the answer comes.
        if (!m_workflow->journalPath().isEmpty())
            m_workflow->startLookingForInterruptedRun();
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
    m_ui.msFlexGrid1->setGeometry(m_gridAtStart.adjusted(0, 0, std::max(extra.width(), 0), std::max(extra.height(), 0)));
    for (const auto& [footer, top] : m_footerTops)
        footer->move(footer->x(), top + std::max(extra.height(), 0));
}

void Form1::onCommand1Clicked()
{
    if (m_mode == Mode::Running || m_mode == Mode::Retrying) {
        cancelRun();
        return;
    }
    if (m_runEnded.isValid() && m_runEnded.elapsed() < kLateClickGuardMs)
        return;
    startProbe();
}

void Form1::onEnterInSearch()
{
    // As a click on Command1, but Enter never cancels a run.
    if (m_ui.command1->isEnabled() && m_mode != Mode::Running && m_mode != Mode::Retrying
        && m_mode != Mode::Cancelling)
        m_ui.command1->click();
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
    hideExportNotice();
    parkFocus();
    m_ui.command1->setEnabled(false);
    setSearchInputsEnabled(false);
    // No run may start while the probe is under way.
    m_ui.command2->setEnabled(false);
    m_ui.label3->show();
    m_ui.label3->setCaption(window::kProbing);
    setProgressRange(0);
    m_ui.progressBar1->show();
    m_mode = Mode::Probing;
    m_workflow->startProbe({m_ui.text1->text(), m_ui.combo1->currentText(), m_ui.check1->isChecked()});
}

void Form1::onProbeFinished(const ProbeResult& result)
{
    if (result.outcome == ProbeOutcome::Cancelled) {
        m_mode = Mode::Idle;
        return; // only a closing window cancels a probe
    }
    m_mode = result.outcome == ProbeOutcome::Found ? Mode::ReadyToRun : Mode::Idle;
    m_ui.label3->setCaption(result.statusText);
    if (result.outcome == ProbeOutcome::Found) {
        m_ui.command2->setText(window::kStartRun);
        m_ui.command1->setText(window::kProbeAgain);
        m_ui.command2->show();
    } else {
        m_ui.command2->hide();
        m_ui.command1->setText(window::kProbeAgain);
    }
    m_ui.command1->setEnabled(true);
    setSearchInputsEnabled(true);
    m_ui.command2->setEnabled(true);
    m_ui.progressBar1->hide();
    // On to the next step: the start button, or the keyword to try another.
    if (result.outcome == ProbeOutcome::Found)
        m_ui.command2->setFocus(Qt::OtherFocusReason);
    else
        m_ui.text1->setFocus(Qt::OtherFocusReason);
}

void Form1::startRun()
{
    if (m_mode == Mode::Probing || m_mode == Mode::Running || m_mode == Mode::Cancelling)
        return;
    ResetResultsView();
    showWorkingControls();
    m_mode = Mode::Running;
    m_ui.msFlexGrid1->setFollowNewRows(true);
    const SearchInput input{m_ui.text1->text(), m_ui.combo1->currentText(), m_ui.check1->isChecked()};
    // The start line and the bar show at once; the engine repeats them when it begins.
    const int remaining = m_workflow->runState().remainingCount.load();
    m_ui.label3->setCaption(RunStartLine(remaining, input.introductionsWanted));
    m_ui.progressBar1->show();
    setProgressRange(remaining);
    setProgressValue(1);
    setRunProgressText(true);
    m_workflow->startRun(input);
}

void Form1::offerResume(const RunSummary& run)
{
    // Something started while the journal was being read: the question would come too late.
    if (m_mode != Mode::Idle)
        return;
    auto* box = new QMessageBox(QMessageBox::Question, window::kReminderTitle,
                                window::kResumeQuestion.arg(run.info.keyword, run.info.region).arg(run.rows),
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("resumeQuestion"));
    box->button(QMessageBox::Yes)->setText(window::kYes);
    box->button(QMessageBox::No)->setText(window::kNo);
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this, box, run] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            resume(run);
            return;
        }
        // Declined: never offered again.
        m_workflow->abandonRun(run.id);
    });
    box->show();
}

void Form1::resume(const RunSummary& run)
{
    if (m_mode != Mode::Idle)
        return;
    // The lock is taken on the worker; until it answers nothing else may start.
    m_mode = Mode::Resuming;
    parkFocus();
    m_ui.command1->setEnabled(false);
    m_workflow->startResume(run);
}

void Form1::onResumeRefused(const QString& reason)
{
    m_mode = Mode::Idle;
    m_ui.command1->setEnabled(true);
    takeBackFocus();
    ShowReminder(this, QMessageBox::Warning, reason);
}

void Form1::onResumeStarted(const RunSummary& run)
{
    m_ui.text1->setText(run.info.keyword);
    m_ui.combo1->setEditText(run.info.region);
    m_ui.check1->setChecked(run.info.introductionsWanted);
    ResetResultsView();
    m_ui.command2->setText(window::kStartRun);
    m_ui.command2->show();
    showWorkingControls();
    m_ui.label3->show();
    m_ui.progressBar1->show();
    m_mode = Mode::Running;
    m_ui.msFlexGrid1->setFollowNewRows(true);
    setRunProgressText(true);
}

void Form1::showGridMenu(QWidget* view, const QPoint& position)
{
    m_retryFailed->setEnabled(canRetryFailed());
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_retryFailed);
    menu->popup(view->mapToGlobal(position));
}

// A finished run from the journal with marked rows, and nothing else going on.
bool Form1::canRetryFailed() const
{
    return m_shownRunId > 0 && m_shownRunEnded && (m_results->markedCount() > 0 || m_shownRunFailedPages > 0)
           && (m_mode == Mode::Idle || m_mode == Mode::ReadyToRun);
}

void Form1::startRetry()
{
    if (!canRetryFailed())
        return;
    m_beforeRetry = {m_ui.command1->text(),        m_ui.label3->text(),         m_ui.command1->isEnabled(),
                     m_ui.command2->isVisible(),   m_ui.command3->isVisible(),  m_ui.command3->isEnabled(),
                     m_ui.text1->isEnabled(),      m_ui.label3->isVisible(),    m_ui.progressBar1->isVisible()};
    showWorkingControls();
    m_ui.label3->show();
    m_mode = Mode::Retrying;
    m_workflow->startRetry(m_shownRunId);
}

void Form1::onRetryFinished(const RetryResult& result, const QList<JournalRow>& rows)
{
    const ControlStates& was = m_beforeRetry;
    m_mode = Mode::Idle;
    runEnded();
    m_ui.command1->setText(was.command1Text);
    m_ui.command1->setEnabled(was.command1Enabled);
    m_ui.command2->setVisible(was.command2Visible);
    m_ui.command2->setEnabled(true);
    m_ui.command3->setVisible(was.command3Visible);
    m_ui.command3->setEnabled(was.command3Enabled);
    setSearchInputsEnabled(was.inputsEnabled);
    m_ui.progressBar1->setVisible(was.barVisible);
    if (was.command2Visible)
        m_mode = Mode::ReadyToRun;
    m_ui.label3->show();
    m_ui.label3->setCaption(result.completionText.isEmpty() ? was.label3Text : result.completionText);
    takeBackFocus();
    showWaitingNotice();
    if (rows.isEmpty())
        return;
    // The grid shows the run as the journal now holds it.
    const qint64 runId = m_shownRunId;
    m_results->clear();
    for (const JournalRow& row : rows)
        m_results->appendRecord(row.record, {row.failures, row.page});
    m_results->flush();
    m_shownRunId = runId;
    m_shownRunEnded = true;
    m_shownRunFailedPages = result.failedPages;
}

void Form1::showJournalTrouble(const QString& reason)
{
    ShowReminder(this, QMessageBox::Warning, texts::kJournalUnusable.arg(reason));
}

void Form1::showJournalMovedAside(const QString& copy)
{
    if (std::exchange(m_movedAsideTold, true))
        return;
    ShowReminder(this, QMessageBox::Warning, texts::kJournalMovedAside.arg(copy));
}

// As during a run: Command1 cancels, nothing else can start, the search cannot change.
void Form1::showWorkingControls()
{
    hideExportNotice();
    m_ui.command1->setEnabled(true);
    m_ui.command1->setText(window::kCancel);
    // The cancel button is the one control left to use.
    m_ui.command1->setFocus(Qt::OtherFocusReason);
    m_ui.command2->setEnabled(false);
    setSearchInputsEnabled(false);
}

void Form1::cancelRun()
{
    m_mode = Mode::Cancelling;
    m_workflow->cancel();
    // The run has not ended yet: nothing may start until it reports how it ended.
    parkFocus();
    m_ui.command1->setText(window::kCancelling);
    m_ui.command1->setEnabled(false);
}

void Form1::onRunFinished(const RunResult& result)
{
    m_results->flush();
    m_shownRunEnded = true;
    // Also a failed page that left companies uncollected, which has no row to mark.
    m_shownRunFailedPages = result.failedPages;
    const bool cancelled = m_mode == Mode::Cancelling;
    m_mode = Mode::Idle;
    runEnded();
    setRunProgressText(false);
    m_ui.msFlexGrid1->setFollowNewRows(false);
    if (cancelled) {
        applyCancellation();
        if (result.ending != RunEnding::CancelledAtCompany)
            applyCompletion(result);
    } else {
        applyCompletion(result);
    }
    takeBackFocus();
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
    if (m_mode == Mode::Running || m_mode == Mode::Cancelling || m_mode == Mode::Retrying) {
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

void Form1::applyCancellation()
{
    m_ui.command1->setText(window::kProbeAgain);
    m_ui.command1->setEnabled(true);
    m_ui.command2->hide();
    setSearchInputsEnabled(true);
    m_ui.progressBar1->hide();
    m_ui.label3->hide();
    // The export button follows the rows the run had added when the user asked to stop.
    if (m_workflow->rowsAtCancel() > 0) {
        m_ui.command3->setEnabled(true);
        m_ui.command3->show();
    }
}

void Form1::applyCompletion(const RunResult& result)
{
    m_ui.label3->setCaption(result.completionText);
    m_ui.command1->setText(window::kProbe);
    m_ui.command1->setEnabled(true);
    m_ui.command2->hide();
    m_ui.command3->show();
    m_ui.command3->setEnabled(true);
}

void Form1::onCheck1Clicked(bool checked)
{
    if (checked)
        ShowReminder(this, QMessageBox::Question, window::kIntroductionsWarning);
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

void Form1::setSearchInputsEnabled(bool enabled)
{
    m_ui.text1->setEnabled(enabled);
    m_ui.combo1->setEnabled(enabled);
    m_ui.check1->setEnabled(enabled);
}

} // namespace corvane
