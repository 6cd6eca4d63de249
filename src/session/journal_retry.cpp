#include "session/journal_retry.h"

#include "journal/journal.h"
#include "session/job_ledger.h"

#include <QHash>

#include <algorithm>

namespace corvane {

namespace {

// Keeps the retry's results in the journal, knowing each row's serial as it stands.
class JournalStore : public RetryStore
{
public:
    JournalStore(Journal& journal, qint64 runId, const QList<CollectedRow>& rows)
        : m_journal(journal)
        , m_runId(runId)
    {
        remember(rows);
    }

    bool companyCollected(const CollectedRow& row, int failedPages) override
    {
        CollectedRow out = row;
        out.record[ColSerial] = QString::number(m_serials.value(key(row.page, row.position)));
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
            CollectedRow out = row;
            // Kept, or above every other until the renumbering below.
            int serial = m_serials.value(key(row.page, row.position), 0);
            if (serial == 0)
                serial = ++above;
            out.record[ColSerial] = QString::number(serial);
            written = written && m_journal.putRow(m_runId, out);
        }
        written = written && m_journal.dropRowsFrom(m_runId, page, entries)
                  && m_journal.putPage(m_runId, {page, entries, false}) && m_journal.renumber(m_runId)
                  && m_journal.setFailedPages(m_runId, failedPages) && transaction.commit();
        if (!written)
            return false;
        const QList<CollectedRow> now = m_journal.rows(m_runId);
        if (m_journal.lastReadFailed())
            return false;
        remember(now);
        return true;
    }

private:
    static qint64 key(int page, int position) { return (qint64(page) << 32) | quint32(position); }

    void remember(const QList<CollectedRow>& rows)
    {
        m_serials.clear();
        m_highest = 0;
        for (const CollectedRow& row : rows) {
            const int serial = row.record[ColSerial].toInt();
            m_serials.insert(key(row.page, row.position), serial);
            m_highest = std::max(m_highest, serial);
        }
    }

    Journal& m_journal;
    qint64 m_runId;
    QHash<qint64, int> m_serials;
    int m_highest = 0;
};

// The last write waits for the disk, and with it the retry's earlier ones; the connection goes
// back to commits that only reach the system, as a job's next retry on it expects.
class DurableWhile
{
public:
    explicit DurableWhile(Journal& journal)
        : m_journal(journal)
    {
        m_journal.setDurable(true);
    }
    ~DurableWhile() { m_journal.setDurable(false); }
    DurableWhile(const DurableWhile&) = delete;
    DurableWhile& operator=(const DurableWhile&) = delete;

private:
    Journal& m_journal;
};

} // namespace

RetryResult RetryFailedCompanies(Journal& journal, qint64 runId, PageSource& pages, const PageRules& rules,
                                 const std::atomic<bool>& keepRunning, RetryObserver* observer)
{
    RetryResult result;
    const std::optional<RunSummary> run = journal.run(runId);
    const QList<CollectedRow> rows = run ? journal.rows(runId) : QList<CollectedRow>();
    const QList<ListedPage> pageList = run && !journal.lastReadFailed() ? journal.pages(runId) : QList<ListedPage>();
    if (!run || journal.lastReadFailed()) {
        result.journalFailed = true;
        return result;
    }
    // A company the job holds elsewhere stays there; the first search to find it keeps it, or
    // the one that collected it before this page came through.
    std::optional<JobLedger> ledger = JobLedger();
    if (run->info.job > 0) {
        const std::optional<JobSummary> job = journal.job(run->info.job);
        ledger = job && !journal.lastReadFailed() ? ReadJobLedger(journal, job->runs) : std::nullopt;
    }
    if (!ledger) {
        result.journalFailed = true;
        return result;
    }
    const RetrySkip skip = [&](const ListEntry& entry, int page, int position) {
        return ledger->holdsElsewhere(entry, runId, page, position);
    };
    JournalStore store(journal, runId, rows);
    const SearchInput search{run->info.keyword, run->info.region, run->info.introductionsWanted};
    result = RetryFailed(search, run->info.count, rows, pageList, pages, rules, keepRunning, store, observer,
                         run->info.job > 0 ? skip : RetrySkip());
    // Touching the run makes sure the last commit has something to write.
    if (!result.journalFailed) {
        const DurableWhile durable(journal);
        JournalTransaction transaction(journal);
        result.journalFailed = !(transaction.begun() && journal.setFailedPages(runId, result.failedPages)
                                 && journal.touchRun(runId) && transaction.commit());
    }
    return result;
}

} // namespace corvane
