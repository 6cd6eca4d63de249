/*
 * Turns a keyword box and a region checklist into searches through SearchesOf, and recounts them
 * on every edit. Probe All hands the list to the WorkflowController, and each probeAllItem signal
 * fills one table row by index until probeAllFinished. While probing, the inputs are locked, and
 * both the probe button and closing only cancel the worker. The dialog closes once the worker
 * reports finished. Start emits the searches with the last probe's counts, if the boxes still make
 * those same searches.
 */
#include "app/batch_dialog.h"

#include "app/window_texts.h"
#include "app/workflow_controller.h"
#include "session/search_list.h"
#include "workflow/failure_reason.h"
#include "workflow/status_lines.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace corvane {

// A line that names its own region gives one search and ignores the checklist. Otherwise the line
// gives one search per checked region, in checklist order. For example, a keyword with two regions
// checked gives two searches, but with a tab and a region it gives one. With no region checked, a
// bare keyword gives nothing.
QList<JobSearch> SearchesOf(const QString& keywordLines, const QStringList& regions)
{
    QList<JobSearch> searches;
    for (QString line : keywordLines.split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        const QString keyword = fields[0].trimmed();
        if (keyword.isEmpty())
            continue;
        // A region cell that is blank after trimming falls back to the checklist; fields past the
        // second are dropped.
        const QString region = fields.size() > 1 ? fields[1].trimmed() : QString();
        if (!region.isEmpty()) {
            searches.append({keyword, region});
            continue;
        }
        for (const QString& checked : regions)
            searches.append({keyword, checked});
    }
    return searches;
}

BatchDialog::BatchDialog(QWidget* parent, WorkflowController* workflow, bool introductionsWanted)
    : QDialog(parent)
    , m_workflow(workflow)
{
    setObjectName(QStringLiteral("batchDialog"));
    setWindowTitle(window::kBatchTitle);
    setAttribute(Qt::WA_WindowPropagation); // the window's Song face
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_keywords = new QPlainTextEdit(this);
    m_keywords->setObjectName(QStringLiteral("batchKeywords"));
    m_keywords->setTabChangesFocus(true); // a pasted tab still arrives
    m_keywords->setPlaceholderText(window::kBatchKeywordsHint);
    auto* import = new QPushButton(window::kBatchImport, this);
    import->setObjectName(QStringLiteral("batchImport"));

    m_regions = new QListWidget(this);
    m_regions->setObjectName(QStringLiteral("batchRegions"));
    // The all-regions item comes first and starts checked, so a fresh dialog makes one search per
    // keyword line.
    for (const QString& region : QStringList{window::kAllRegionsItem} + window::kRegions) {
        auto* item = new QListWidgetItem(region, m_regions);
        // Checkable but not selectable: only the check state decides the regions.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(region == window::kAllRegionsItem ? Qt::Checked : Qt::Unchecked);
    }
    auto* all = new QPushButton(window::kSelectAll, this);
    all->setObjectName(QStringLiteral("batchSelectAll"));
    auto* none = new QPushButton(window::kSelectNone, this);
    none->setObjectName(QStringLiteral("batchSelectNone"));

    m_introductions = new QCheckBox(window::kCheck1, this);
    m_introductions->setObjectName(QStringLiteral("batchIntroductions"));
    m_introductions->setChecked(introductionsWanted);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("batchCount"));
    m_probe = new QPushButton(window::kProbeAll, this);
    m_probe->setObjectName(QStringLiteral("batchProbe"));

    // Four columns: keyword, region, the count or failure mark, and the estimate or failure
    // reason, as onProbed fills them.
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("batchTable"));
    m_table->setHorizontalHeaderLabels(window::kProbeTableHeaders);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 150);
    m_table->setColumnWidth(1, 90);
    m_table->setColumnWidth(2, 80);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("batchTotal"));
    m_line = new QLabel(this);
    m_line->setObjectName(QStringLiteral("batchLine"));
    m_line->setWordWrap(true);
    m_line->setStyleSheet(QStringLiteral("color: #%1").arg(window::kStatusRgb, 6, 16, QChar(u'0')));
    m_start = new QPushButton(window::kStartRun, this);
    m_start->setObjectName(QStringLiteral("batchStart"));
    m_start->setDefault(true);
    auto* close = new QPushButton(window::kClose, this);
    close->setObjectName(QStringLiteral("batchClose"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(window::kBatchKeywords, this), 0, 0);
    grid->addWidget(new QLabel(window::kBatchRegions, this), 0, 1);
    grid->addWidget(m_keywords, 1, 0);
    grid->addWidget(m_regions, 1, 1);
    auto* keywordButtons = new QHBoxLayout;
    keywordButtons->addWidget(import);
    keywordButtons->addStretch();
    grid->addLayout(keywordButtons, 2, 0);
    auto* regionButtons = new QHBoxLayout;
    regionButtons->addWidget(all);
    regionButtons->addWidget(none);
    regionButtons->addStretch();
    grid->addLayout(regionButtons, 2, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    auto* probeRow = new QHBoxLayout;
    probeRow->addWidget(m_introductions);
    probeRow->addStretch();
    probeRow->addWidget(m_count);
    probeRow->addWidget(m_probe);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_start);
    bottom->addWidget(close);
    // The boxes take 3 parts of the height and the table 4.
    auto* column = new QVBoxLayout(this);
    column->addLayout(grid, 3);
    column->addLayout(probeRow);
    column->addWidget(m_table, 4);
    column->addWidget(m_total);
    column->addWidget(m_line);
    column->addLayout(bottom);
    resize(720, 640);

    connect(import, &QPushButton::clicked, this, &BatchDialog::chooseFile);
    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    // Any typed text or changed check recounts the searches.
    connect(m_keywords, &QPlainTextEdit::textChanged, this, &BatchDialog::searchesEdited);
    connect(m_regions, &QListWidget::itemChanged, this, &BatchDialog::searchesEdited);
    connect(m_probe, &QPushButton::clicked, this, &BatchDialog::probeAll);
    connect(m_start, &QPushButton::clicked, this, &BatchDialog::start);
    connect(close, &QPushButton::clicked, this, &BatchDialog::reject);
    // The controller's probe signals reach this dialog; onProbed and onProbesFinished ignore them
    // while this dialog is not probing.
    connect(m_workflow, &WorkflowController::probeAllItem, this, &BatchDialog::onProbed);
    connect(m_workflow, &WorkflowController::probeAllFinished, this, &BatchDialog::onProbesFinished);
    // Shows the count for the empty box at once.
    searchesEdited();
}

QList<JobSearch> BatchDialog::searches() const
{
    QStringList regions;
    for (int i = 0; i < m_regions->count(); ++i) {
        if (m_regions->item(i)->checkState() == Qt::Checked)
            regions.append(m_regions->item(i)->text());
    }
    return SearchesOf(m_keywords->toPlainText(), regions);
}

bool BatchDialog::introductionsWanted() const
{
    return m_introductions->isChecked();
}

void BatchDialog::chooseFile()
{
    // Window-modal and deleted on close; only an accepted file reaches importFile.
    auto* dialog = new QFileDialog(this, window::kBatchImportTitle, QString(), window::kBatchImportFilter);
    dialog->setObjectName(QStringLiteral("batchImportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { importFile(path); });
    dialog->open();
}

bool BatchDialog::importFile(const QString& path)
{
    // The whole file is read first, and any fault refuses all of it. The line then shows the path
    // with the faults, one per line.
    const SearchList list = ReadSearchFile(path);
    if (!list.errors.isEmpty()) {
        // A refusal is not the boxes' line, so later edits leave it in place.
        m_boxesLine.clear();
        m_line->setText(window::kImportRefused.arg(path, list.errors.join(u'\n')));
        return false;
    }
    // Each line names its region, so the checklist does not multiply what the file says.
    QStringList lines;
    for (const JobSearch& search : list.searches)
        lines.append(search.keyword.trimmed() + u'\t' + search.region.trimmed());
    // Both lines are cleared before setPlainText. The textChanged it fires then writes the boxes'
    // own line afresh through searchesEdited.
    m_line->clear();
    m_boxesLine.clear();
    QString text = m_keywords->toPlainText();
    // Imported lines start on a fresh line, so the last typed keyword does not merge with the
    // first imported one.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    m_keywords->setPlainText(text + lines.join(u'\n'));
    return true;
}

void BatchDialog::checkAll(bool checked)
{
    for (int i = 0; i < m_regions->count(); ++i)
        m_regions->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void BatchDialog::searchesEdited()
{
    // The count covers every search, even past the limit.
    const qsizetype count = searches().size();
    m_count->setText(window::kSearchCount.arg(count));
    // Only the boxes' own lines follow them; an import's faults stay until the next import.
    const bool boxesLine = m_line->text() == m_boxesLine;
    // If the line showed the too-many message and the count falls to the limit, m_boxesLine
    // becomes empty and the line clears.
    m_boxesLine = count > window::kMaxWindowSearches ? window::kTooManySearches.arg(count) : QString();
    if (boxesLine || !m_boxesLine.isEmpty())
        m_line->setText(m_boxesLine);
}

bool BatchDialog::acceptable(const QList<JobSearch>& searches)
{
    // The empty case is stored as the boxes' line, so the next edit clears it. The too-many
    // message was already stored by searchesEdited.
    if (searches.isEmpty()) {
        m_boxesLine = window::kNoSearches;
        m_line->setText(m_boxesLine);
        return false;
    }
    if (searches.size() > window::kMaxWindowSearches) {
        m_line->setText(window::kTooManySearches.arg(searches.size()));
        return false;
    }
    return true;
}

void BatchDialog::probeAll()
{
    // While probing, the same button stops the probe. It marks the stop, cancels the worker and
    // disables itself until setProbing re-enables it.
    if (m_probing) {
        m_stopped = true;
        m_workflow->cancel();
        m_probe->setEnabled(false);
        return;
    }
    const QList<JobSearch> list = searches();
    if (!acceptable(list) || m_workflow->isBusy())
        return;
    // The probed searches are frozen with -1 counts. knownCounts compares against them later, and
    // showTotal sums only what arrived.
    m_probed = list;
    m_counts = QList<int>(list.size(), -1);
    m_failed = QList<bool>(list.size(), false);
    m_done = 0;
    m_stopped = false;
    m_table->setRowCount(int(list.size()));
    for (int k = 0; k < list.size(); ++k) {
        m_table->setItem(k, 0, new QTableWidgetItem(list[k].keyword));
        m_table->setItem(k, 1, new QTableWidgetItem(list[k].region));
        m_table->setItem(k, 2, new QTableWidgetItem(window::kProbeWaiting));
        m_table->setItem(k, 3, new QTableWidgetItem());
    }
    setProbing(true);
    showTotal();
    m_workflow->startProbeAll(list, introductionsWanted());
}

// Locks everything that would change the searches or the introduction choice, and re-enables the
// probe button a stop disabled.
void BatchDialog::setProbing(bool probing)
{
    m_probing = probing;
    m_probe->setText(probing ? window::kStopProbing : window::kProbeAll);
    m_probe->setEnabled(true);
    m_start->setEnabled(!probing);
    m_keywords->setReadOnly(probing);
    m_regions->setEnabled(!probing);
    m_introductions->setEnabled(!probing);
}

void BatchDialog::onProbed(int k, const ProbeResult& result)
{
    // Results are matched by index into m_probed. A result arriving outside probing, or beyond the
    // list, is dropped.
    if (!m_probing || k >= m_probed.size())
        return;
    // m_done follows the last index reported, not a tally of results.
    m_done = k + 1;
    // A failure leaves the count at -1. The reason goes in the fourth cell and the status text and
    // error in its tooltip.
    if (result.outcome == ProbeOutcome::Failed) {
        m_failed[k] = true;
        m_table->item(k, 2)->setText(window::kProbeFailedCell);
        m_table->item(k, 3)->setText(FailureReason(result.errorKind, result.httpStatus));
        m_table->item(k, 2)->setForeground(QColor::fromRgb(window::kStatusRgb));
        m_table->item(k, 3)->setToolTip(result.statusText + u'\n' + result.error);
    } else {
        m_counts[k] = result.count;
        m_table->item(k, 2)->setText(QString::number(result.count));
        // A counted search shows its count and the minutes estimated for it under the current
        // introduction choice.
        m_table->item(k, 3)->setText(window::kMinutes.arg(EstimateMinutes(result.count, introductionsWanted())));
    }
    m_table->scrollToItem(m_table->item(k, 0));
    showTotal();
}

void BatchDialog::onProbesFinished(bool cancelled)
{
    if (!m_probing)
        return;
    setProbing(false);
    // A cancel the worker reports, or one the dialog asked for, shows as stopped.
    m_stopped = m_stopped || cancelled;
    showTotal();
    if (m_closeWhenDone)
        QDialog::reject();
}

void BatchDialog::showTotal()
{
    int companies = 0;
    // Failed and uncounted searches add 0: counts 120, -1 and 30 give 150 companies, with the
    // minutes estimated for 150.
    for (int count : m_counts)
        companies += std::max(count, 0);
    const int failed = int(std::count(m_failed.begin(), m_failed.end(), true));
    QString text = window::kProbeTotal.arg(m_probed.size())
                       .arg(m_done)
                       .arg(companies)
                       .arg(EstimateMinutes(companies, introductionsWanted()));
    if (failed > 0)
        text += window::kProbeTotalFailed.arg(failed);
    // The stopped note appears only after probing has ended.
    if (m_stopped && !m_probing)
        text += window::kProbeCancelled;
    m_total->setText(text);
}

QList<int> BatchDialog::knownCounts() const
{
    const QList<JobSearch> now = searches();
    // Counts are reused only when the boxes make exactly the probed searches, in the same order,
    // with no probe running. Otherwise each is -1, so checking one more region discards every
    // count.
    return now == m_probed && !m_probing ? m_counts : QList<int>(now.size(), -1);
}

void BatchDialog::start()
{
    const QList<JobSearch> list = searches();
    if (m_probing || !acceptable(list) || m_workflow->isBusy())
        return;
    // Counts are read before accept() hides the dialog.
    const QList<int> counts = knownCounts();
    accept();
    // The window shows where each company came from, so the job keeps it.
    emit startRequested({list, introductionsWanted(), true}, counts);
}

// During probing, Escape or Close only asks the worker to cancel. onProbesFinished then closes the
// dialog.
void BatchDialog::reject()
{
    // The worker must be idle before the window may start anything else.
    if (m_probing) {
        m_closeWhenDone = true;
        m_stopped = true;
        m_workflow->cancel();
        m_probe->setEnabled(false);
        return;
    }
    QDialog::reject();
}

} // namespace corvane
