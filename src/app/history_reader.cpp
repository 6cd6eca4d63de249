/*
 * Runs the history's journal work on a thread of its own: each public call queues a lambda onto
 * m_context, which lives on m_thread, opens its own JournaledRuns on the path, and posts the
 * answer back to this object's thread, where it emits the matching signal. All tasks go through
 * the one context, so they run one after another in the order queued. m_closing is handed to every
 * JournaledRuns and checked before each answer is emitted, so answers still pending at destruction
 * are dropped.
 */
#include "app/history_reader.h"

#include "app/window_texts.h"
#include "journal/journal_texts.h"
#include "session/journaled_runs.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace corvane {

namespace {

// The history only reads and deletes: nothing here goes on without its journal.
class QuietEvents : public JournalEvents
{
public:
    // Journal notices are ignored; failures reach the window through the error text instead.
    void journalUnusable(const QString&) override {}
    void journalMovedAside(const QString&) override {}
};

// Wraps the journal's own error in the unreadable message.
QString Unreadable(const JournaledRuns& runs)
{
    return texts::kJournalUnreadable.arg(runs.error());
}

// None gives an empty string, which every caller treats as success; a refusal not listed falls
// back to the journal's error.
QString RefusalText(RunRefusal refusal, const JournaledRuns& runs)
{
    switch (refusal) {
    case RunRefusal::None:
        return {};
    case RunRefusal::NoSuchRun:
    case RunRefusal::NoSuchJob:
        return window::kHistoryGone;
    case RunRefusal::Held:
        return window::kHistoryRunHeld;
    case RunRefusal::JobHeld:
        return window::kHistoryJobHeld;
    case RunRefusal::PartOfJob:
        return window::kHistoryRunOfJob;
    case RunRefusal::Completed:
        return window::kHistoryHeld;
    default:
        break;
    }
    return Unreadable(runs);
}

} // namespace

// Linear search of the entry's runs; nothing for 0 or an id not among them.
std::optional<RunSummary> HistoryPick::runOf() const
{
    for (const RunSummary& summary : entry.runs) {
        if (summary.id == run)
            return summary;
    }
    return std::nullopt;
}

HistoryReader::HistoryReader(const QString& journalPath, QObject* parent)
    : QObject(parent)
    , m_path(journalPath)
{
    m_thread.setObjectName(QStringLiteral("history"));
    // Created without a parent so it can be moved to the thread; deleteLater removes it on that
    // thread once the thread finishes.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread.start();
}

HistoryReader::~HistoryReader()
{
    // A wait for a busy journal ends at once; whatever was asked for is dropped.
    m_closing = true;
    // wait blocks until the thread's loop ends, so a task under way, which captures this, finishes
    // before the members go.
    m_thread.quit();
    m_thread.wait();
}

void HistoryReader::run(std::function<void()> task)
{
    // Queued onto m_context, so the task runs on the history thread.
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}

void HistoryReader::post(std::function<void()> answer)
{
    // Queued to this object, so the answer runs on its thread, and only while m_closing is unset.
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::move(answer)] {
            if (!m_closing)
                answer();
        },
        Qt::QueuedConnection);
}

void HistoryReader::list()
{
    run([this] {
        // Reading makes no journal: one that is not there holds no run.
        if (m_path.isEmpty() || !QFileInfo::exists(m_path)) {
            post([this] { emit listed({}, {}); });
            return;
        }
        QuietEvents events;
        JournaledRuns runs(m_path, events, &m_closing);
        const std::optional<QList<HistoryEntry>> entries = ReadHistory(runs);
        const QString error = entries ? QString() : Unreadable(runs);
        // A failed read posts an empty list together with the error.
        post([this, list = entries.value_or(QList<HistoryEntry>()), error] { emit listed(list, error); });
    });
}

void HistoryReader::readRows(const HistoryPick& pick, int purpose)
{
    // purpose is passed through untouched to rowsRead. A job reads its rows and their searches; a
    // single run reads rows only, leaving sources empty.
    run([this, pick, purpose] {
        QuietEvents events;
        JournaledRuns runs(m_path, events, &m_closing);
        QList<CollectedRow> rows;
        QList<JobSearch> sources;
        QString error;
        if (pick.isJob()) {
            const JournaledRuns::JobPick job = runs.job(pick.entry.job);
            const std::optional<JournaledRuns::JobRows> read = job.job ? runs.rowsOfJob(*job.job) : std::nullopt;
            if (read) {
                rows = read->rows;
                sources = read->sources;
            } else {
                // No job found: the refusal says why; a job found but not read uses the journal's
                // error.
                error = job.job ? Unreadable(runs) : RefusalText(job.refusal, runs);
            }
        } else if (const std::optional<QList<CollectedRow>> some = runs.rowsOf(pick.run)) {
            rows = *some;
        } else {
            error = Unreadable(runs);
        }
        post([this, pick, purpose, rows, sources, error] { emit rowsRead(pick, purpose, rows, sources, error); });
    });
}

void HistoryReader::checkResumable(qint64 runId)
{
    run([this, runId] {
        QuietEvents events;
        JournaledRuns runs(m_path, events, &m_closing);
        const JournaledRuns::Pick pick = runs.resumable(runId);
        const QString error = RefusalText(pick.refusal, runs);
        // The run is sent only when the refusal maps to no text.
        const std::optional<RunSummary> run = error.isEmpty() ? pick.run : std::nullopt;
        post([this, run, error] { emit resumable(run, error); });
    });
}

void HistoryReader::exportTo(const HistoryPick& pick, const QString& path, ExportFormat format)
{
    run([this, pick, path, format] {
        QuietEvents events;
        JournaledRuns runs(m_path, events, &m_closing);
        // Read whole before anything is written: a failed read leaves no shortened file.
        const JournaledRuns::Export rows = pick.isJob() ? runs.exportJob(pick.entry.job) : runs.exportRun(pick.run);
        QString error = RefusalText(rows.refusal, runs);
        if (error.isEmpty()) {
            ExportWriter writer;
            const QStringList source = rows.withSource
                                           ? QStringList{window::kSourceKeywordHeader, window::kSourceRegionHeader}
                                           : QStringList{};
            ExportResult result = writer.open(path, format, true, source);
            // Each row is its record's columns, plus keyword and region when withSource; writing
            // stops at the first failure, and commit follows only success.
            for (qsizetype i = 0; result.ok && i < rows.rows.size(); ++i) {
                const ExportRow& row = rows.rows[i];
                QList<QString> cells(row.record.columns.begin(), row.record.columns.end());
                if (rows.withSource)
                    cells << row.source.keyword << row.source.region;
                result = writer.writeRow(cells);
            }
            if (result.ok)
                result = writer.commit();
            error = result.error;
        }
        // count is the rows read, sent even when writing failed.
        post([this, path, count = int(rows.rows.size()), error] { emit exported(path, count, error); });
    });
}

void HistoryReader::remove(const HistoryPick& pick)
{
    run([this, pick] {
        QuietEvents events;
        JournaledRuns runs(m_path, events, &m_closing);
        // A job is deleted whole, otherwise the single picked run.
        const RunRefusal refusal = pick.isJob() ? runs.deleteJob(pick.entry.job) : runs.deleteRun(pick.run);
        const QString error = RefusalText(refusal, runs);
        post([this, pick, error] { emit removed(pick, error); });
    });
}

void HistoryReader::forget(const KnownScope& scope)
{
    run([this, scope] {
        QuietEvents events;
        JournaledRuns runs(m_path, events, &m_closing);
        // Forgetting needs the journal open first; no count means failure and gives the unreadable
        // error.
        const std::optional<qint64> count = runs.open() ? runs.forgetKnown(scope) : std::nullopt;
        const QString error = count ? QString() : Unreadable(runs);
        post([this, count = int(count.value_or(0)), error] { emit forgotten(count, error); });
    });
}

} // namespace corvane
