/*
 * Drives the history dialog against a HistoryReader. Each dialog button marks the dialog working
 * and calls a reader method. Each reader reply clears that mark, reports any error through tell,
 * and then either reads the list again or closes the dialog and emits a signal to the window. The
 * dialog is made on first use and held in a QPointer, so callbacks that may arrive after it is
 * gone can check it. m_busy mirrors the window's running state: it keeps read rows out of the grid
 * and, when a run ends, triggers a fresh list.
 */
#include "app/past_runs.h"

#include "app/export_controller.h"
#include "app/history_dialog.h"
#include "app/reminder.h"
#include "app/window_texts.h"
#include "export/export_name.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {

PastRuns::PastRuns(QWidget* window, const QString& journalPath, ExportController* exporter)
    : QObject(window)
    , m_window(window)
    , m_exporter(exporter)
    , m_reader(new HistoryReader(journalPath, this))
{
    // The list can arrive after the dialog is gone; the QPointer check drops it then.
    connect(m_reader, &HistoryReader::listed, this, [this](const QList<HistoryEntry>& entries, const QString& error) {
        if (m_dialog)
            m_dialog->showEntries(entries, error);
    });
    connect(m_reader, &HistoryReader::rowsRead, this, &PastRuns::onRowsRead);
    // A failed check keeps the dialog open and reads the list again, so it shows the run as the
    // journal now has it. A resumable run closes the dialog before the window takes it.
    connect(m_reader, &HistoryReader::resumable, this, [this](const std::optional<RunSummary>& run, const QString& error) {
        m_dialog->setWorking(false);
        if (!run) {
            tell(error);
            m_reader->list();
            return;
        }
        m_dialog->close();
        emit resumeRun(*run);
    });
    connect(m_reader, &HistoryReader::exported, this, [this](const QString& path, int rows, const QString& error) {
        m_dialog->setWorking(false);
        if (!error.isEmpty()) {
            tell(error);
            return;
        }
        emit exported(path, rows);
    });
    // Both outcomes read the list again. deleted() carries zero for the id that does not apply: a
    // job pick gives (0, job) and a run pick gives (run, 0).
    connect(m_reader, &HistoryReader::removed, this, [this](const HistoryPick& pick, const QString& error) {
        m_dialog->setWorking(false);
        if (!error.isEmpty())
            tell(error);
        else
            emit deleted(pick.isJob() ? 0 : pick.run, pick.isJob() ? pick.entry.job : 0);
        m_reader->list();
    });
    // The count of forgotten entries goes into the message. The box sits over the dialog while it
    // is visible and over the window otherwise, the same choice tell makes.
    connect(m_reader, &HistoryReader::forgotten, this, [this](int count, const QString& error) {
        m_dialog->setWorking(false);
        if (!error.isEmpty())
            tell(error);
        else
            ShowReminder(m_dialog && m_dialog->isVisible() ? static_cast<QWidget*>(m_dialog) : m_window,
                         QMessageBox::Information, window::kHistoryForgotten.arg(count));
    });
}

void PastRuns::ensureDialog()
{
    // The dialog is created only once, and its connections are made only here, so they are never
    // doubled.
    if (m_dialog)
        return;
    m_dialog = new HistoryDialog(m_window);
    // A dialog made during a run starts busy, taking the state stored before it existed.
    m_dialog->setBusy(m_busy);
    connect(m_dialog, &HistoryDialog::viewRequested, this, [this](const HistoryPick& pick) {
        m_dialog->setWorking(true);
        m_reader->readRows(pick, View);
    });
    connect(m_dialog, &HistoryDialog::retryRequested, this, [this](const HistoryPick& pick) {
        m_dialog->setWorking(true);
        m_reader->readRows(pick, Retry);
    });
    connect(m_dialog, &HistoryDialog::resumeRequested, this, [this](const HistoryPick& pick) {
        if (pick.isJob()) {
            // The whole job is carried on under its lock, taken on the worker; the run only
            // names the search the window shows first.
            RunSummary run = pick.entry.runs.isEmpty() ? RunSummary{} : pick.entry.runs.last();
            // A job pick with no runs yet starts from an empty summary, whose keyword, region and
            // introductions then come from the job's first search. The job id is set in every
            // case.
            run.info.job = pick.entry.job;
            if (pick.entry.runs.isEmpty() && !pick.entry.searches.isEmpty()) {
                run.info.keyword = pick.entry.searches.first().keyword;
                run.info.region = pick.entry.searches.first().region;
                run.info.introductionsWanted = pick.entry.introductionsWanted;
            }
            m_dialog->close();
            emit resumeRun(run);
            return;
        }
        // Looked at again under the journal as it is now: another program may have taken it.
        m_dialog->setWorking(true);
        // The answer comes back through the resumable handler in the constructor.
        m_reader->checkResumable(pick.run);
    });
    connect(m_dialog, &HistoryDialog::exportRequested, this, &PastRuns::exportPick);
    connect(m_dialog, &HistoryDialog::deleteRequested, this, &PastRuns::confirmDelete);
    connect(m_dialog, &HistoryDialog::forgetRequested, this, &PastRuns::confirmForget);
}

// The dialog shows its loading state until the list arrives through listed. raise and
// activateWindow bring an already open dialog to the front.
void PastRuns::open()
{
    ensureDialog();
    m_dialog->showLoading();
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    m_reader->list();
}

void PastRuns::setBusy(bool busy)
{
    // ended is true only on a change from busy to idle; idle to idle, or any change to busy,
    // leaves it false. So only the end of a run reads the list again, and only while the dialog is
    // shown.
    const bool ended = m_busy && !busy;
    m_busy = busy;
    // With no dialog yet, the value is only stored, for ensureDialog to apply later.
    if (!m_dialog)
        return;
    m_dialog->setBusy(busy);
    if (ended && m_dialog->isVisible())
        m_reader->list();
}

void PastRuns::tell(const QString& text)
{
    ShowReminder(m_dialog && m_dialog->isVisible() ? static_cast<QWidget*>(m_dialog) : m_window, QMessageBox::Warning,
                 text);
}

// purpose is the Purpose handed to readRows, so retry is emitted as true only for a Retry request.
void PastRuns::onRowsRead(const HistoryPick& pick, int purpose, const QList<CollectedRow>& rows,
                          const QList<JobSearch>& sources, const QString& error)
{
    m_dialog->setWorking(false);
    if (!error.isEmpty()) {
        tell(error);
        m_reader->list();
        return;
    }
    // A run may have started meanwhile: the grid is its own then.
    if (m_busy)
        return;
    m_dialog->close();
    emit showRows(pick, rows, sources, purpose == Retry);
}

void PastRuns::exportPick(const HistoryPick& pick)
{
    // The name an export of the grid would propose, with the time the run or job started.
    QString name;
    // For a job, the name uses every search's keyword and region. For a run, they come from its
    // summary. A run pick with no summary leaves the name empty.
    if (pick.isJob()) {
        QStringList keywords;
        QStringList regions;
        for (const JobSearch& search : pick.entry.searches) {
            keywords << search.keyword;
            regions << search.region;
        }
        name = ProposedJobExportName(keywords, regions, pick.entry.started.toLocalTime());
    } else if (const std::optional<RunSummary> run = pick.runOf()) {
        name = ProposedExportName(run->info.keyword, run->info.region, run->started.toLocalTime());
    }
    // The file is chosen first. The export starts only if the dialog still exists when the choice
    // comes back.
    m_exporter->chooseFile(m_dialog, name, [this, pick](const QString& path, ExportFormat format) {
        if (!m_dialog)
            return;
        m_dialog->setWorking(true);
        m_reader->exportTo(pick, path, format);
    });
}

void PastRuns::confirmDelete(const HistoryPick& pick)
{
    // A run's question names its first search through value(0), which yields an empty search
    // rather than failing when the list is empty.
    const QString question =
        pick.isJob() ? window::kHistoryDeleteJob.arg(pick.entry.searches.size()).arg(pick.entry.rows)
                     : window::kHistoryDeleteRun.arg(pick.entry.searches.value(0).keyword, pick.entry.searches.value(0).region)
                           .arg(pick.entry.rows);
    // The box is window-modal over the dialog and deletes itself when closed. No is the default,
    // so Enter does not delete.
    auto* box = new QMessageBox(QMessageBox::Question, window::kReminderTitle, question, QMessageBox::Yes | QMessageBox::No,
                                m_dialog);
    box->setObjectName(QStringLiteral("historyDeleteQuestion"));
    box->button(QMessageBox::Yes)->setText(window::kYes);
    box->button(QMessageBox::No)->setText(window::kNo);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, pick] {
        // Anything but Yes cancels the delete. So does a dialog that has gone, or a run that began
        // while the box was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || !m_dialog || m_dialog->busy())
            return;
        m_dialog->setWorking(true);
        m_reader->remove(pick);
    });
    box->open();
}

void PastRuns::confirmForget(const HistoryPick& pick)
{
    const QString question = pick.isJob()
                                 ? window::kHistoryForgetJob.arg(pick.entry.searches.size())
                                 : window::kHistoryForgetRun.arg(pick.runOf() ? pick.runOf()->info.keyword : QString(),
                                                                 pick.runOf() ? pick.runOf()->info.region : QString());
    // Of the three buttons, Cancel is both the default and the escape button, so Enter or Esc
    // forgets nothing.
    auto* box = new QMessageBox(QMessageBox::Question, window::kReminderTitle, question, QMessageBox::NoButton, m_dialog);
    box->setObjectName(QStringLiteral("historyForgetQuestion"));
    QPushButton* these = box->addButton(window::kHistoryForgetThese, QMessageBox::AcceptRole);
    QPushButton* all = box->addButton(window::kHistoryForgetAll, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(window::kHistoryForgetCancel, QMessageBox::RejectRole);
    these->setObjectName(QStringLiteral("forgetThese"));
    all->setObjectName(QStringLiteral("forgetAll"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, pick, these, all] {
        QAbstractButton* clicked = box->clickedButton();
        if ((clicked != these && clicked != all) || !m_dialog || m_dialog->busy())
            return;
        // The "all" button passes a default-constructed KnownScope. The "these" button passes a
        // job or run scope taken from the pick.
        KnownScope scope;
        if (clicked == these)
            scope = pick.isJob() ? KnownScope{KnownScope::Of::Job, pick.entry.job} : KnownScope{KnownScope::Of::Run, pick.run};
        m_dialog->setWorking(true);
        m_reader->forget(scope);
    });
    box->open();
}

} // namespace corvane
