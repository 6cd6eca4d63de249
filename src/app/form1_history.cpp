// The window's side of the history of past runs: its button in the run column, and a past
// run or job put into the grid as a finished run shows it.

#include "app/form1.h"

#include "app/auto_size_label.h"
#include "app/export_notice.h"
#include "app/form1_controls.h"
#include "app/past_runs.h"
#include "app/reminder.h"
#include "app/results_model.h"
#include "app/results_view.h"
#include "app/retry_flow.h"
#include "app/window_texts.h"
#include "app/workflow_controller.h"

#include <QAction>
#include <QPushButton>

namespace corvane {

void Form1::setUpJournalTools()
{
    m_retry->offerOn(m_ui.msFlexGrid1);
    auto* button = new QPushButton(window::kHistoryButton, this);
    button->setObjectName(QStringLiteral("historyButton"));
    button->setToolTip(window::kHistoryTip);
    AddRunControl(m_ui, button);
    m_history = new PastRuns(this, m_workflow->journalPath(), m_exporter);
    m_history->setBusy(IsBusy(m_mode));
    connect(button, &QPushButton::clicked, m_history, &PastRuns::open);
    connect(m_history, &PastRuns::showRows, this, &Form1::showPastRows);
    connect(m_history, &PastRuns::resumeRun, this, &Form1::resume);
    connect(m_history, &PastRuns::exported, this,
            [this](const QString& path, int rows) { m_exportNotice->offer(path, rows, IsBusy(m_mode)); });
    connect(m_history, &PastRuns::deleted, m_retry, &RetryFlow::deleted);
}

void Form1::historyFollows(WindowMode mode)
{
    if (m_history)
        m_history->setBusy(IsBusy(mode));
}

void Form1::showPastRows(const HistoryPick& pick, const QList<CollectedRow>& rows, const QList<JobSearch>& sources,
                         bool retry)
{
    if (IsBusy(m_mode))
        return;
    ResetResultsView();
    m_results->setSourceColumns(pick.isJob());
    if (pick.isJob())
        SizeSourceColumns(m_ui.msFlexGrid1);
    m_results->showRows(rows, sources);
    const HistoryEntry& entry = pick.entry;
    const std::optional<RunSummary> run = pick.runOf();
    QString line;
    if (pick.isJob()) {
        // The grid's own export proposes the name the history's does, but for the time.
        QStringList keywords;
        QStringList regions;
        for (const JobSearch& search : entry.searches) {
            keywords << search.keyword;
            regions << search.region;
        }
        keywords.removeDuplicates();
        regions.removeDuplicates();
        m_gridSearch = SearchInput{keywords.join(window::kHistorySearchSeparator),
                                   regions.join(window::kHistorySearchSeparator), entry.introductionsWanted};
        m_retry->jobShown(entry.job, entry.failedPages);
        line = window::kHistoryShownJob.arg(entry.searches.size()).arg(rows.size());
    } else if (run) {
        m_gridSearch = SearchInput{run->info.keyword, run->info.region, run->info.introductionsWanted};
        m_retry->runShown(run->id);
        // Only a finished run is collected again; an interrupted one is carried on.
        if (run->status == RunStatus::Completed || run->status == RunStatus::Cancelled)
            m_retry->runEnded(run->failedPages);
        line = window::kHistoryShownRun.arg(run->info.keyword, run->info.region).arg(rows.size());
    }
    // As after a run: the export button, and a new search can be typed at once.
    m_outcome = LastOutcome::Completed;
    m_retryLineShown = false;
    m_exportNotice->dismiss();
    applyMode(WindowMode::Idle);
    m_ui.label3->setCaption(line);
    m_ui.label3->show();
    m_ui.msFlexGrid1->scrollToTop();
    if (retry && m_retry->canRetry())
        m_retry->action()->trigger();
}

} // namespace corvane
