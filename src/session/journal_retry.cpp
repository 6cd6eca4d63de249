#include "session/journal_retry.h"

#include "journal/journal.h"
#include "portal/company_identity.h"
#include "session/run_journaling.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {

// Where a job holds a company.
struct JournalPlace
{
    qint64 run = 0;
    int page = 0;
    int position = 0;
};

// The companies every run of the run's job holds, by identity; none for a run of its own.
std::optional<QHash<QString, JournalPlace>> CompaniesOfJob(Journal& journal, const RunSummary& run)
{
    QHash<QString, JournalPlace> held;
    if (run.info.job <= 0)
        return held;
    const std::optional<JobSummary> job = journal.job(run.info.job);
    if (!job || journal.lastReadFailed())
        return std::nullopt;
    for (const qint64 id : job->runs) {
        if (id <= 0)
            continue;
        const QList<JournalRow> rows = journal.rows(id);
        if (journal.lastReadFailed())
            return std::nullopt;
        for (const JournalRow& row : rows) {
            const QString identity = CompanyIdentity(row.entry);
            if (!identity.isEmpty() && !held.contains(identity))
                held.insert(identity, {id, row.page, row.position});
        }
    }
    return held;
}

// Keeps the retry's results in the journal, knowing each row's serial as it stands.
class JournalStore : public RetryStore
{
public:
    JournalStore(Journal& journal, qint64 runId, const QList<JournalRow>& rows)
        : m_journal(journal)
        , m_runId(runId)
    {
        remember(rows);
    }

    bool companyCollected(const CollectedRow& row, int failedPages) override
    {
        JournalRow out = ToJournalRow(row);
        out.serial = m_serials.value(key(row.page, row.position));
        out.record[ColSerial] = QString::number(out.serial);
        // The row and the run's count together: a kill leaves them agreeing.
        JournalTransaction transaction(m_journal);
        return transaction.begun() && m_journal.putRow(m_runId, out) && m_journal.setFailedPages(m_runId, failedPages)
               && transaction.commit();
    }

    bool pageCollected(int page, int entries, const QList<CollectedRow>& rows, const QList<int>& passedOver,
                       int failedPages) override
    {
        JournalTransaction transaction(m_journal);
        bool written = transaction.begun();
        for (const int position : passedOver) {
            written = written && m_journal.dropRow(m_runId, {page, position})
                      && m_journal.putSkipped(m_runId, {page, position});
        }
        int above = m_highest;
        for (const CollectedRow& row : rows) {
            JournalRow out = ToJournalRow(row);
            // Kept, or above every other until the renumbering below.
            out.serial = m_serials.value(key(row.page, row.position), 0);
            if (out.serial == 0)
                out.serial = ++above;
            written = written && m_journal.putRow(m_runId, out);
        }
        written = written && m_journal.dropRowsFrom(m_runId, page, entries)
                  && m_journal.putPage(m_runId, {page, entries, false}) && m_journal.renumber(m_runId)
                  && m_journal.setFailedPages(m_runId, failedPages) && transaction.commit();
        if (!written)
            return false;
        const QList<JournalRow> now = m_journal.rows(m_runId);
        if (m_journal.lastReadFailed())
            return false;
        remember(now);
        return true;
    }

private:
    static qint64 key(int page, int position) { return (qint64(page) << 32) | quint32(position); }

    void remember(const QList<JournalRow>& rows)
    {
        m_serials.clear();
        m_highest = 0;
        for (const JournalRow& row : rows) {
            m_serials.insert(key(row.page, row.position), row.serial);
            m_highest = std::max(m_highest, row.serial);
        }
    }

    Journal& m_journal;
    qint64 m_runId;
    QHash<qint64, int> m_serials;
    int m_highest = 0;
};

} // namespace

RetryResult RetryFailedCompanies(Journal& journal, qint64 runId, PageSource& pages,
                                 const std::atomic<bool>& keepRunning, RetryObserver* observer)
{
    RetryResult result;
    const std::optional<RunSummary> run = journal.run(runId);
    const QList<JournalRow> rows = run ? journal.rows(runId) : QList<JournalRow>();
    const QList<JournalPage> pageList = run && !journal.lastReadFailed() ? journal.pages(runId) : QList<JournalPage>();
    if (!run || journal.lastReadFailed()) {
        result.journalFailed = true;
        return result;
    }
    JournalStore store(journal, runId, rows);
    const SearchInput search{run->info.keyword, run->info.region, run->info.introductionsWanted};
    const std::optional<QHash<QString, JournalPlace>> held = CompaniesOfJob(journal, *run);
    if (!held) {
        result.journalFailed = true;
        return result;
    }
    // A company the job holds elsewhere stays there; the first search to find it keeps it, or
    // the one that collected it before this page came through.
    const RetrySkip skip = [&](const ListEntry& entry, int page, int position) {
        const auto it = held->constFind(CompanyIdentity(entry));
        return it != held->constEnd() && !(it->run == runId && it->page == page && it->position == position);
    };
    result = RetryFailed(search, run->info.count, ToCollectedRows(rows), ToListedPages(pageList), pages, keepRunning,
                         store, observer, run->info.job > 0 ? skip : RetrySkip());
    // The last write waits for the disk, and with it the retry's earlier ones; touching the run
    // makes sure it has something to write.
    if (!result.journalFailed) {
        journal.setDurable(true);
        JournalTransaction transaction(journal);
        result.journalFailed = !(transaction.begun() && journal.setFailedPages(runId, result.failedPages)
                                 && journal.touchRun(runId) && transaction.commit());
    }
    return result;
}

} // namespace corvane
