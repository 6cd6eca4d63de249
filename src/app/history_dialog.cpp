/*
 * Builds the history window: a tree with one top-level line per entry and, for a job, one child
 * line per search, plus action buttons and a note whose state follow() recomputes from the
 * selected line. Each line stores its entry's index in m_entries and a run value (-1 for the
 * entry's own line, else the search's run, 0 when it has none). selected() turns these into a
 * HistoryPick, and a button click emits that pick as a request for the owner to carry out.
 * showEntries replaces m_entries and the lines together. setBusy and setWorking only change flags
 * and re-run follow().
 */
#include "app/history_dialog.h"

#include "app/window_texts.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Column indices used for each line's texts; ColRules is last, and showEntries sizes every column
// before it to its contents while the last stretches.
enum Column { ColTime, ColSearch, ColState, ColRows, ColFailed, ColRules };
// Both roles are stored on column 0 of every item and read back by keyOf and selected.
constexpr int kEntryRole = Qt::UserRole;
constexpr int kRunRole = Qt::UserRole + 1; // a search of a job: its run (0: none); -1: the entry's own line
// The searches a job's line names before it gives up.
constexpr int kSearchesNamed = 3;

// One search as keyword and region through the kHistorySearch pattern; used for top-level text,
// child lines and tooltips alike.
QString SearchText(const JobSearch& search)
{
    return window::kHistorySearch.arg(search.keyword, search.region);
}

// Text for a job's search that has no run. NotStarted falls through to the final return, as would
// any value outside the enum.
QString OutcomeText(SearchOutcome outcome)
{
    switch (outcome) {
    case SearchOutcome::NothingFound:
        return window::kSearchNothingFound;
    case SearchOutcome::ProbeFailed:
        return window::kSearchProbeFailed;
    case SearchOutcome::NotStarted:
        break;
    }
    return window::kSearchNotStarted;
}

// An empty list means the built-in rules; otherwise paths get the platform's separators and are
// joined by "; ".
QString RulesText(const QStringList& files)
{
    if (files.isEmpty())
        return window::kHistoryBuiltInRules;
    QStringList shown;
    for (const QString& file : files)
        shown << QDir::toNativeSeparators(file);
    return shown.join(QStringLiteral("; "));
}

// A run whose work ended, by completing or by being cancelled; with failed pages this decides
// whether a retry is offered.
bool Finished(RunStatus status)
{
    return status == RunStatus::Completed || status == RunStatus::Cancelled;
}

// Cancelled counts as both finished and resumable, so a cancelled run with failed pages can offer
// both resume and retry.
bool Resumable(RunStatus status)
{
    return status == RunStatus::Interrupted || status == RunStatus::Abandoned || status == RunStatus::Cancelled;
}

// Counts are right-aligned so their digits line up down the column.
void SetNumbers(QTreeWidgetItem* item, int rows, int failedPages)
{
    item->setText(ColRows, QString::number(rows));
    item->setText(ColFailed, QString::number(failedPages));
    item->setTextAlignment(ColRows, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(ColFailed, Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace

// A status outside the listed ones gives an empty string.
QString HistoryStateText(RunStatus status)
{
    switch (status) {
    case RunStatus::Running:
        return window::kStateRunning;
    case RunStatus::Completed:
        return window::kStateCompleted;
    case RunStatus::Cancelled:
        return window::kStateCancelled;
    case RunStatus::Interrupted:
        return window::kStateInterrupted;
    case RunStatus::Abandoned:
        return window::kStateAbandoned;
    }
    return {};
}

// A lone run (job 0) shows only its first search, or nothing if it has none. A job names at most
// kSearchesNamed searches, adds kHistoryMore past that, and wraps the text with the total; e.g.
// five searches give the first three joined, the more-text, and 5 as the count.
QString HistorySearchText(const HistoryEntry& entry)
{
    if (entry.job == 0)
        return entry.searches.isEmpty() ? QString() : SearchText(entry.searches.first());
    QStringList named;
    for (qsizetype i = 0; i < entry.searches.size() && i < kSearchesNamed; ++i)
        named << SearchText(entry.searches[i]);
    QString text = named.join(window::kHistorySearchSeparator);
    if (entry.searches.size() > kSearchesNamed)
        text += window::kHistoryMore;
    return window::kHistoryJob.arg(entry.searches.size()).arg(text);
}

// busy turns everything off with the busy note. For a job's own line the job's held flag governs
// resume, retry and delete. For a run, the run's own held flag decides, or a Running status inside
// a held job. Forget is offered for a whole job or for any run the entry contains, even while
// held.
HistoryActions ActionsFor(const HistoryEntry& entry, qint64 run, bool busy)
{
    HistoryActions can;
    if (busy) {
        can.note = window::kHistoryBusy;
        return can;
    }
    // Only a job's own line passes run 0; a lone run's line passes entry.run instead.
    const bool wholeJob = entry.job > 0 && run == 0;
    // The known companies are not the run's: forgetting needs no lock.
    can.forget = wholeJob || std::any_of(entry.runs.begin(), entry.runs.end(), [run](const RunSummary& r) { return r.id == run; });
    if (wholeJob) {
        can.view = can.exportRows = !entry.runs.isEmpty();
        // A job resumes whole only when Interrupted; a cancelled or abandoned job is not offered
        // here, though its runs may be.
        can.resume = !entry.held && entry.status == RunStatus::Interrupted;
        can.retry = !entry.held && std::any_of(entry.runs.begin(), entry.runs.end(), [](const RunSummary& r) {
            return Finished(r.status) && r.failedPages > 0;
        });
        can.remove = !entry.held;
        if (entry.held)
            can.note = window::kHistoryHeld;
        return can;
    }
    const auto it = std::find_if(entry.runs.begin(), entry.runs.end(), [run](const RunSummary& r) { return r.id == run; });
    // The search's run id is not among entry.runs: every action stays off, forget included, since
    // the any_of above was false too.
    if (it == entry.runs.end())
        return can; // a search of a job that has no run
    can.view = can.exportRows = true;
    // Only a running program holds what says running; a retry holds a finished run, and is
    // found when the action takes the lock.
    const bool held = it->held || (entry.job > 0 && entry.held && it->status == RunStatus::Running);
    can.resume = !held && Resumable(it->status);
    can.retry = !held && Finished(it->status) && it->failedPages > 0;
    // A run belonging to a job cannot be deleted on its own; only lone runs can.
    can.remove = !held && entry.job == 0;
    if (held)
        can.note = window::kHistoryHeld;
    else if (entry.job > 0)
        can.note = window::kHistoryRunOfJob;
    return can;
}

// Builds the list, the note and the button row, wires each button to emit the selected pick, then
// runs follow() once so the buttons start in step with the empty selection.
HistoryDialog::HistoryDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(window::kHistoryTitle);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setHeaderLabels(window::kHistoryHeaders);
    m_list->setRootIsDecorated(true);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setStretchLastSection(true);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("historyNote"));
    m_note->setWordWrap(true);

    // autoDefault is off so no button becomes the dialog's default when it takes focus.
    auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        // Room for the whole caption in any style, with a margin either side.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + b->fontMetrics().averageCharWidth() * 4);
        return b;
    };
    m_view = button(window::kHistoryView, "historyView");
    m_export = button(window::kHistoryExport, "historyExport");
    m_resume = button(window::kHistoryResume, "historyResume");
    m_retry = button(window::kRetryFailed, "historyRetry");
    m_delete = button(window::kHistoryDelete, "historyDelete");
    m_forget = button(window::kHistoryForget, "historyForget");
    m_forget->setToolTip(window::kHistoryForgetTip);
    QPushButton* close = button(window::kHistoryClose, "historyClose");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_view, m_export, m_resume, m_retry, m_delete, m_forget})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);

    // Turns a signal pointer into a click handler that reads the selection when clicked and emits
    // only when selected() yields a pick, so a run-less search line emits nothing.
    const auto ask = [this](void (HistoryDialog::*request)(const HistoryPick&)) {
        return [this, request] {
            if (const std::optional<HistoryPick> pick = selected())
                emit(this->*request)(*pick);
        };
    };
    connect(m_view, &QPushButton::clicked, this, ask(&HistoryDialog::viewRequested));
    connect(m_export, &QPushButton::clicked, this, ask(&HistoryDialog::exportRequested));
    connect(m_resume, &QPushButton::clicked, this, ask(&HistoryDialog::resumeRequested));
    connect(m_retry, &QPushButton::clicked, this, ask(&HistoryDialog::retryRequested));
    connect(m_delete, &QPushButton::clicked, this, ask(&HistoryDialog::deleteRequested));
    connect(m_forget, &QPushButton::clicked, this, ask(&HistoryDialog::forgetRequested));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &HistoryDialog::follow);
    // A double-click acts as View, but only while follow() has that button enabled.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_view->isEnabled())
            m_view->click();
    });
    // The starting size scales with the font: 150 average characters wide, 28 lines tall.
    resize(fontMetrics().averageCharWidth() * 150, fontMetrics().height() * 28);
    follow();
}

// Existing lines are kept when entries are already shown; the list empties only when nothing has
// been loaded.
void HistoryDialog::showLoading()
{
    m_summary = window::kHistoryLoading;
    if (m_entries.isEmpty())
        m_list->clear();
    follow();
}

// Builds the top-level item and, for a job, one child per search. A search's run id comes from
// searchRuns by position; value() gives 0 where that list is shorter. Such a child, or one whose
// run is not in entry.runs, shows only the search's outcome.
QTreeWidgetItem* HistoryDialog::lineOf(const HistoryEntry& entry, int index)
{
    auto* item = new QTreeWidgetItem;
    item->setText(ColTime, entry.started.toLocalTime().toString(window::kHistoryTimeFormat));
    item->setText(ColSearch, HistorySearchText(entry));
    item->setText(ColState, HistoryStateText(entry.status));
    SetNumbers(item, entry.rows, entry.failedPages);
    item->setText(ColRules, RulesText(entry.rulesFiles));
    item->setData(0, kEntryRole, index);
    // -1 marks the entry's own line, distinct both from a search's run and from 0 for a search
    // without one.
    item->setData(0, kRunRole, -1);
    QStringList all;
    for (const JobSearch& search : entry.searches)
        all << SearchText(search);
    // The tooltip lists every search, one per line, including those the column text leaves out.
    item->setToolTip(ColSearch, all.join(u'\n'));
    if (entry.job == 0)
        return item;
    for (qsizetype k = 0; k < entry.searches.size(); ++k) {
        const qint64 runId = entry.searchRuns.value(k);
        auto* child = new QTreeWidgetItem(item);
        child->setText(ColSearch, window::kHistoryJobSearch.arg(k + 1).arg(SearchText(entry.searches[k])));
        child->setData(0, kEntryRole, index);
        child->setData(0, kRunRole, runId);
        const HistoryPick pick{entry, runId};
        // runOf is tried only for a positive id; it finds nothing when the id is not among the
        // entry's runs.
        if (const std::optional<RunSummary> run = runId > 0 ? pick.runOf() : std::nullopt) {
            child->setText(ColTime, run->started.toLocalTime().toString(window::kHistoryTimeFormat));
            child->setText(ColState, HistoryStateText(run->status));
            SetNumbers(child, run->rows, run->failedPages);
            // A run carries a single rules path; an empty one shows as the built-in rules.
            child->setText(ColRules, RulesText(run->info.rulesPath.isEmpty() ? QStringList() : QStringList{run->info.rulesPath}));
        } else {
            child->setText(ColState, OutcomeText(entry.outcomes.value(k)));
        }
    }
    return item;
}

void HistoryDialog::showEntries(const QList<HistoryEntry>& entries, const QString& error)
{
    // The line selected stays selected when it is still there.
    const QTreeWidgetItem* current = m_list->currentItem();
    // The key must be taken before m_entries is replaced, since keyOf indexes m_entries with the
    // old item's stored index.
    const std::optional<LineKey> before = current ? std::optional<LineKey>(keyOf(current)) : std::nullopt;
    m_entries = entries;
    m_list->clear();
    QList<QTreeWidgetItem*> lines;
    for (qsizetype i = 0; i < entries.size(); ++i)
        lines.append(lineOf(entries[i], int(i)));
    m_list->addTopLevelItems(lines);
    int runs = 0;
    int jobs = 0;
    for (const HistoryEntry& entry : entries)
        ++(entry.job > 0 ? jobs : runs);
    // An error wins over the counts; with no error and no entries the empty text shows.
    m_summary = !error.isEmpty() ? error : entries.isEmpty() ? window::kHistoryEmpty : window::kHistoryCount.arg(runs).arg(jobs);
    // Fitted to the searches' lines too, which come indented when a job is opened.
    m_list->expandAll();
    for (int c = 0; c < ColRules; ++c)
        m_list->resizeColumnToContents(c);
    m_list->collapseAll();
    // The search column is capped at 70 average characters so long job texts do not push the other
    // columns out of view.
    m_list->setColumnWidth(ColSearch, std::min(m_list->columnWidth(ColSearch), fontMetrics().averageCharWidth() * 70));
    QTreeWidgetItem* again = nullptr;
    // Walks every item, children included, for the old key; when it is gone or nothing was
    // selected, the first top-level line is taken.
    for (QTreeWidgetItemIterator it(m_list); *it && before && !again; ++it) {
        if (keyOf(*it) == *before)
            again = *it;
    }
    if (!again && m_list->topLevelItemCount() > 0)
        again = m_list->topLevelItem(0);
    if (again) {
        m_list->setCurrentItem(again);
        m_list->scrollToItem(again);
    }
    follow();
}

// Keyed on the entry's run and job ids plus the line's run role, so a line is found again even if
// its entry's index changes between lists. The item's stored index must be valid in m_entries.
HistoryDialog::LineKey HistoryDialog::keyOf(const QTreeWidgetItem* item) const
{
    const HistoryEntry& entry = m_entries.at(item->data(0, kEntryRole).toInt());
    return {entry.run, entry.job, item->data(0, kRunRole).toLongLong()};
}

std::optional<HistoryPick> HistoryDialog::selected() const
{
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    const int index = items.first()->data(0, kEntryRole).toInt();
    // A stale or out-of-range index gives no selection rather than a wrong entry.
    if (index < 0 || index >= m_entries.size())
        return std::nullopt;
    const HistoryEntry& entry = m_entries[index];
    const qint64 run = items.first()->data(0, kRunRole).toLongLong();
    // The entry's own line: a job acts whole (run 0), a lone run acts on its own id.
    if (run < 0)
        return HistoryPick{entry, entry.job > 0 ? 0 : entry.run};
    // A search of a job without a run: nothing to act on.
    return run > 0 ? std::optional<HistoryPick>(HistoryPick{entry, run}) : std::nullopt;
}

void HistoryDialog::setBusy(bool busy)
{
    m_busy = busy;
    follow();
}

void HistoryDialog::setWorking(bool working)
{
    m_working = working;
    follow();
}

// working overrides everything, busy applies even with no selection, and the note falls back to
// m_summary when no action sets one.
void HistoryDialog::follow()
{
    const std::optional<HistoryPick> pick = selected();
    // A search of a job without a run is a line with nothing to do.
    HistoryActions can;
    if (pick)
        can = ActionsFor(pick->entry, pick->run, m_busy);
    else if (m_busy)
        can.note = window::kHistoryBusy;
    if (m_working)
        can = HistoryActions{false, false, false, false, false, window::kHistoryReading};
    m_view->setEnabled(can.view);
    m_export->setEnabled(can.exportRows);
    m_resume->setEnabled(can.resume);
    m_retry->setEnabled(can.retry);
    m_delete->setEnabled(can.remove);
    m_forget->setEnabled(can.forget);
    m_note->setText(can.note.isEmpty() ? m_summary : can.note);
}

} // namespace corvane
