#include "journal/run_retry.h"

#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <bit>

namespace corvane {

namespace {

// Each failure bit stands for one fetch that failed.
int FailedFetches(int failures)
{
    return std::popcount(unsigned(failures));
}

} // namespace

int MarkedRows(const QList<JournalRow>& rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const JournalRow& row) { return row.failures != 0; }));
}

namespace {

// A result page whose failure left positions without a row (it failed when read again on
// resume): those positions are one item to collect, behind one fetch of the page.
QHash<int, int> MissingOnFailedPages(const QList<JournalRow>& rows, const QList<JournalPage>& pages)
{
    QHash<int, int> rowsOnPage;
    for (const JournalRow& row : rows)
        ++rowsOnPage[row.page];
    QHash<int, int> missing;
    for (const JournalPage& page : pages) {
        if (page.failed && rowsOnPage.value(page.page) < page.entries)
            missing.insert(page.page, page.entries - rowsOnPage.value(page.page));
    }
    return missing;
}

// What a retry does, page by page: a page is fetched again (once) when one of its rows was
// listed by a failed read of it or when it has missing positions; otherwise its marked rows are
// collected one by one.
struct RetryGroup
{
    int page = 0;
    bool fetchPage = false;
    QList<JournalRow> marked;
    bool missing = false;
    int items() const { return int(marked.size()) + (missing ? 1 : 0); }
};

QList<RetryGroup> RetryGroups(const QList<JournalRow>& rows, const QList<JournalPage>& pages)
{
    const QHash<int, int> missing = MissingOnFailedPages(rows, pages);
    QMap<int, RetryGroup> groups;
    for (const JournalRow& row : rows) {
        if (row.failures == 0)
            continue;
        RetryGroup& group = groups[row.page];
        group.page = row.page;
        group.marked.append(row);
        group.fetchPage = group.fetchPage || (row.failures & FailedResultPage);
    }
    for (auto it = missing.begin(); it != missing.end(); ++it) {
        RetryGroup& group = groups[it.key()];
        group.page = it.key();
        group.missing = true;
        group.fetchPage = true;
    }
    return groups.values();
}

// The run's failed fetches as the rows and pages now stand: each failure bit is one fetch, and
// a page with missing positions one more.
int FailedFetchesOf(const QList<JournalRow>& rows, const QList<JournalPage>& pages)
{
    int failed = int(MissingOnFailedPages(rows, pages).size());
    for (const JournalRow& row : rows)
        failed += FailedFetches(row.failures);
    return failed;
}

} // namespace

int RetryItems(const QList<JournalRow>& rows, const QList<JournalPage>& pages)
{
    return MarkedRows(rows) + int(MissingOnFailedPages(rows, pages).size());
}

QString RetryProgressLine(int remaining)
{
    return texts::kRetryProgress.arg(remaining);
}

QString RetryCompletionLine(int succeeded, int stillFailing)
{
    return texts::kRetryDone.arg(succeeded).arg(stillFailing);
}

RetryResult RetryFailedCompanies(Journal& journal, qint64 runId, PageSource& pages,
                                 const std::atomic<bool>& keepRunning, RetryObserver* observer)
{
    RetryResult result;
    const std::optional<RunSummary> run = journal.run(runId);
    QList<JournalRow> rows = run ? journal.rows(runId) : QList<JournalRow>();
    const QList<JournalPage> pageList = run && !journal.lastReadFailed() ? journal.pages(runId) : QList<JournalPage>();
    if (!run || journal.lastReadFailed()) {
        result.journalFailed = true;
        return result;
    }
    const RunInfo& info = run->info;
    const QList<RetryGroup> groups = RetryGroups(rows, pageList);
    int serialAbove = 0;
    for (const JournalRow& row : rows)
        serialAbove = std::max(serialAbove, row.serial);

    int total = 0;
    for (const RetryGroup& group : groups)
        total += group.items();
    int remaining = total;
    auto report = [&](StatusLineKind kind, const QString& text) {
        if (observer)
            observer->retryStatus(kind, text);
    };
    auto progress = [&] {
        report(remaining == total ? StatusLineKind::Start : StatusLineKind::Company, RetryProgressLine(remaining));
    };

    for (const RetryGroup& group : groups) {
        if (result.cancelled || result.journalFailed)
            break;
        if (!group.fetchPage) {
            for (const JournalRow& row : group.marked) {
                if (!keepRunning.load()) {
                    result.cancelled = true;
                    break;
                }
                progress();
                CollectedCompany company = CollectCompany(row.entry, info.introductionsWanted, pages);
                if (company.cancelled) {
                    result.cancelled = true;
                    break;
                }
                if (company.failures == FailedNothing) {
                    // As the run stands now: a page refilled before it may have moved its serial.
                    JournalRow good = row;
                    for (const JournalRow& current : rows) {
                        if (current.page == row.page && current.position == row.position)
                            good = current;
                    }
                    for (int column = ColName; column < ColumnCount; ++column)
                        good.record[column] = company.record[column];
                    good.failures = FailedNothing;
                    if (!journal.putRow(runId, good)) {
                        result.journalFailed = true;
                        break;
                    }
                    ++result.succeeded;
                }
                --remaining;
            }
            continue;
        }

        if (!keepRunning.load()) {
            result.cancelled = true;
            break;
        }
        progress();
        const PageResult page = pages.FetchPage(BuildResultPageUrl(info.keyword, info.region, group.page));
        if (page.cancelled) {
            result.cancelled = true;
            break;
        }
        if (page.failed) {
            remaining -= group.items();
            continue;
        }
        // The positions to collect: those without a row and those whose row is marked.
        QHash<int, JournalRow> onPage;
        for (const JournalRow& row : rows) {
            if (row.page == group.page)
                onPage.insert(row.position, row);
        }
        const QList<ListEntry> entries = ReadResultList(page.text);
        QList<JournalRow> fresh;
        for (qsizetype position = 0; position < entries.size(); ++position) {
            const auto existing = onPage.constFind(int(position));
            if (existing != onPage.cend() && existing->failures == FailedNothing)
                continue;
            if (!keepRunning.load()) {
                result.cancelled = true;
                break;
            }
            CollectedCompany company = CollectCompany(entries[position], info.introductionsWanted, pages);
            if (company.cancelled) {
                result.cancelled = true;
                break;
            }
            JournalRow filled;
            filled.page = group.page;
            filled.position = int(position);
            // Kept, or above every other until the renumbering below.
            filled.serial = existing != onPage.cend() ? existing->serial : ++serialAbove;
            filled.record = company.record;
            filled.entry = entries[position];
            filled.failures = company.failures;
            fresh.append(filled);
        }
        // The page's companies go in all together or not at all.
        if (result.cancelled)
            break;
        // The page, its rows and the serials after them change in one transaction, so a kill
        // leaves either the run before the retry or the run after it.
        bool written = journal.begin();
        for (const JournalRow& row : fresh)
            written = written && journal.putRow(runId, row);
        int entryCount = int(entries.size());
        for (auto it = onPage.cbegin(); it != onPage.cend(); ++it)
            entryCount = std::max(entryCount, it.key() + 1);
        written = written && journal.putPage(runId, {group.page, entryCount, false}) && journal.renumber(runId)
                  && journal.commit();
        if (!written) {
            journal.rollback();
            result.journalFailed = true;
            break;
        }
        QHash<int, int> freshFailures;
        for (const JournalRow& row : fresh)
            freshFailures.insert(row.position, row.failures);
        for (const JournalRow& row : group.marked)
            result.succeeded += freshFailures.value(row.position, row.failures) == FailedNothing ? 1 : 0;
        if (group.missing) {
            bool allGood = true;
            for (const JournalRow& row : fresh)
                allGood = allGood && (onPage.contains(row.position) || row.failures == FailedNothing);
            result.succeeded += allGood ? 1 : 0;
        }
        remaining -= group.items();
        rows = journal.rows(runId);
        if (journal.lastReadFailed()) {
            result.journalFailed = true;
            break;
        }
    }

    const QList<JournalRow> after = journal.rows(runId);
    const QList<JournalPage> pagesAfter = journal.pages(runId);
    if (journal.lastReadFailed())
        result.journalFailed = true;
    result.stillFailing = RetryItems(after, pagesAfter);
    result.failedPages = FailedFetchesOf(after, pagesAfter);
    if (!result.journalFailed)
        result.journalFailed = !journal.setFailedPages(runId, result.failedPages);
    result.completionText = RetryCompletionLine(result.succeeded, result.stillFailing);
    report(StatusLineKind::Completion, result.completionText);
    return result;
}

} // namespace corvane
