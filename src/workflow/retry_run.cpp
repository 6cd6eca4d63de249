/*
 * Retries what a collection run left failed: rows carrying failure marks, and failed result pages
 * whose listing has positions without a row. RetryGroups gathers these by page in ascending order.
 * A group either collects its marked companies again one by one from their stored entries, or
 * fetches its result page once and refills the page's open positions. Each success goes to the
 * RetryStore first and only then into the local rows, so a store that refuses ends the retry with
 * what it holds so far. Progress and completion lines go to the optional observer.
 */
#include "workflow/retry_run.h"

#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"
#include "workflow/texts.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <bit>

namespace corvane {

namespace {

// Each failure bit stands for one fetch that failed.
int FailedFetches(int failures)
{
    // Failures of 5 (two bits set) count as two failed fetches.
    return std::popcount(unsigned(failures));
}

// Failed result pages that left positions without a row: how many are missing on each.
QHash<int, int> MissingOnFailedPages(const QList<CollectedRow>& rows, const QList<ListedPage>& pages)
{
    // Counts rows per page. A failed page listing 10 entries with 7 rows maps to 3; one with all
    // 10 rows is left out.
    QHash<int, int> rowsOnPage;
    for (const CollectedRow& row : rows)
        ++rowsOnPage[row.page];
    QHash<int, int> missing;
    for (const ListedPage& page : pages) {
        if (page.failed && rowsOnPage.value(page.page) < page.entries)
            missing.insert(page.page, page.entries - rowsOnPage.value(page.page));
    }
    return missing;
}

// What a retry does, page by page: a page is fetched again (once) when one of its rows was
// listed by a failed read of it or when it has missing positions; otherwise its marked rows are
// collected one by one from what the page listed.
struct RetryGroup
{
    int page = 0;
    bool fetchPage = false;
    QList<CollectedRow> marked;
    bool missing = false;
    // One item per marked row, and one for all the missing positions of a page together, however
    // many there are.
    int items() const { return int(marked.size()) + (missing ? 1 : 0); }
};

QList<RetryGroup> RetryGroups(const QList<CollectedRow>& rows, const QList<ListedPage>& pages)
{
    // A QMap keyed by page hands its groups back in ascending page order, so the retry goes
    // through pages in order.
    QMap<int, RetryGroup> groups;
    for (const CollectedRow& row : rows) {
        if (row.failures == FailedNothing)
            continue;
        RetryGroup& group = groups[row.page];
        group.page = row.page;
        group.marked.append(row);
        // One row listed by a failed read of its page is enough to fetch the whole page again.
        group.fetchPage = group.fetchPage || (row.failures & kResultPageMarks);
    }
    const QHash<int, int> missing = MissingOnFailedPages(rows, pages);
    for (auto it = missing.begin(); it != missing.end(); ++it) {
        RetryGroup& group = groups[it.key()];
        group.page = it.key();
        group.missing = true;
        // Missing positions can only be filled from the page itself, so such a page is always
        // fetched.
        group.fetchPage = true;
    }
    return groups.values();
}

} // namespace

int MarkedRows(const QList<CollectedRow>& rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const CollectedRow& row) { return row.failures != 0; }));
}

int RetryItems(const QList<CollectedRow>& rows, const QList<ListedPage>& pages)
{
    // A page with missing positions counts once, whatever number is missing.
    return MarkedRows(rows) + int(MissingOnFailedPages(rows, pages).size());
}

int FailedFetchesOf(const QList<CollectedRow>& rows, const QList<ListedPage>& pages)
{
    // Each page with missing positions counts as one failed fetch, added to every failure bit of
    // every row.
    int failed = int(MissingOnFailedPages(rows, pages).size());
    for (const CollectedRow& row : rows)
        failed += FailedFetches(row.failures);
    return failed;
}

QString RetryProgressLine(int remaining)
{
    return texts::kRetryProgress.arg(remaining);
}

QString RetryCompletionLine(int succeeded, int stillFailing)
{
    return texts::kRetryDone.arg(succeeded).arg(stillFailing);
}

RetryResult RetryFailed(const SearchInput& search, int count, QList<CollectedRow> rows,
                        const QList<ListedPage>& pagesIn, PageSource& source, const PageRules& rules,
                        const std::atomic<bool>& keepRunning, RetryStore& store, RetryObserver* observer,
                        const RetrySkip& skip)
{
    RetryResult result;
    const int listingPages = ListingPages(count);
    QList<ListedPage> pages = pagesIn;
    const QList<RetryGroup> groups = RetryGroups(rows, pages);
    // The failed-fetch count as it stands, handed to the store with each success and lowered only
    // once the store accepts.
    int failedNow = FailedFetchesOf(rows, pages);
    int total = 0;
    for (const RetryGroup& group : groups)
        total += group.items();
    int remaining = total;
    auto report = [&](StatusLineKind kind, const QString& text) {
        if (observer)
            observer->retryStatus(kind, text);
    };
    auto progress = [&] {
        // The first report, made while nothing is done yet, is the Start line; later ones are
        // Company lines.
        report(remaining == total ? StatusLineKind::Start : StatusLineKind::Company, RetryProgressLine(remaining));
    };
    // Linear search. The pointer points into rows, so it holds only until rows is reassigned at
    // the end of a page.
    auto rowAt = [&](int page, int position) -> CollectedRow* {
        for (CollectedRow& row : rows) {
            if (row.page == page && row.position == position)
                return &row;
        }
        return nullptr;
    };

    // With several connections everything known now goes out at once; a page's companies
    // follow once it is read. Results are still taken in order.
    const DropPrefetchedOnExit dropOnExit{source};
    // Result pages for groups that fetch their page, company pages for the others; a fetched
    // page's companies are not known until it is read.
    QStringList ahead;
    for (const RetryGroup& group : groups) {
        if (group.fetchPage) {
            ahead += BuildResultPageUrl(search.keyword, search.region, group.page);
            continue;
        }
        for (const CollectedRow& row : group.marked)
            ahead += CompanyPageUrls(row.entry, search.introductionsWanted);
    }
    source.Prefetch(ahead);

    for (const RetryGroup& group : groups) {
        // A cancellation or a refusing store ends the loop; the completion steps below still run.
        if (result.cancelled || result.journalFailed)
            break;
        if (!group.fetchPage) {
            for (const CollectedRow& row : group.marked) {
                if (!keepRunning.load()) {
                    result.cancelled = true;
                    break;
                }
                progress();
                CollectedCompany company = CollectCompany(row.entry, search.introductionsWanted, source, rules, &keepRunning);
                if (company.cancelled) {
                    result.cancelled = true;
                    break;
                }
                if (company.failures == FailedNothing) {
                    // Columns from ColName up take the new values; those below it keep the row's
                    // own.
                    CollectedRow good = row;
                    for (int column = ColName; column < ColumnCount; ++column)
                        good.record[column] = company.record[column];
                    good.failures = FailedNothing;
                    // The store gets the count with this row's failures taken off; the local row
                    // changes only when the store accepts.
                    if (!store.companyCollected(good, failedNow - FailedFetches(row.failures))) {
                        result.journalFailed = true;
                        break;
                    }
                    *rowAt(row.page, row.position) = good;
                    failedNow -= FailedFetches(row.failures);
                    ++result.succeeded;
                }
                // A company that fails again keeps its old row and marks, but still counts as done
                // for the progress line.
                --remaining;
            }
            continue;
        }

        if (!keepRunning.load()) {
            result.cancelled = true;
            break;
        }
        progress();
        const PageResult page = source.FetchPage(BuildResultPageUrl(search.keyword, search.region, group.page));
        if (page.cancelled) {
            result.cancelled = true;
            break;
        }
        MatchEnd read = MatchEnd::Finished;
        QList<ListEntry> entries = ReadResultList(page.text, rules, &keepRunning, &read);
        if (read == MatchEnd::Cancelled) {
            result.cancelled = true;
            break;
        }
        // Answered, yet without a company: past the listing the page's placeholder goes; within
        // it the page still cannot be read, nor can it while a pattern gives up on it.
        const bool rulesGaveUp = read == MatchEnd::LimitExceeded;
        const bool listsNothing = !page.failed && !rulesGaveUp && ListsNoCompany(entries);
        const bool pastListing = listsNothing && group.page > listingPages;
        // Such a page stays as it was: its items count as done for progress and none as succeeded,
        // and nothing is stored.
        if (page.failed || rulesGaveUp || (listsNothing && !pastListing)) {
            remaining -= group.items();
            continue;
        }
        if (pastListing)
            entries.clear();
        // The positions to collect: those without a row and those whose row is marked, less the
        // companies another place of the job holds.
        QList<int> toCollect;
        QList<int> passedOver;
        QStringList companies;
        for (qsizetype position = 0; position < entries.size(); ++position) {
            const CollectedRow* existing = rowAt(group.page, int(position));
            if (existing && existing->failures == FailedNothing)
                continue;
            if (skip && skip(entries[position], group.page, int(position))) {
                passedOver.append(int(position));
                continue;
            }
            toCollect.append(int(position));
            companies += CompanyPageUrls(entries[position], search.introductionsWanted);
        }
        // The page's companies are queued together before the first is collected.
        source.Prefetch(companies);
        QList<CollectedRow> fresh;
        int entryCount = int(entries.size());
        // Never below the highest position already held: a page now listing 8, with rows up to
        // position 9, gets entryCount 10. Past the listing, entryCount stays 0.
        for (const CollectedRow& row : rows) {
            if (row.page == group.page && !pastListing)
                entryCount = std::max(entryCount, row.position + 1);
        }
        for (const int position : toCollect) {
            if (!keepRunning.load()) {
                result.cancelled = true;
                break;
            }
            CollectedCompany company = CollectCompany(entries[position], search.introductionsWanted, source, rules, &keepRunning);
            if (company.cancelled) {
                result.cancelled = true;
                break;
            }
            CollectedRow filled;
            filled.page = group.page;
            filled.position = int(position);
            filled.record = company.record;
            filled.entry = entries[position];
            filled.failures = company.failures;
            fresh.append(filled);
        }
        // The page's companies go in all together or not at all.
        if (result.cancelled)
            break;
        // The run as it will stand, for the failed-page count kept with the page.
        QList<CollectedRow> after = rows;
        // Since entryCount covers every held position, rows are dropped here only past the listing
        // (entryCount 0) or at positions skip passed over.
        after.removeIf([&](const CollectedRow& row) {
            return row.page == group.page && (row.position >= entryCount || passedOver.contains(row.position));
        });
        for (const CollectedRow& row : fresh) {
            const auto it = std::find_if(after.begin(), after.end(), [&](const CollectedRow& r) {
                return r.page == row.page && r.position == row.position;
            });
            if (it != after.end())
                *it = row;
            else
                after.append(row);
        }
        QList<ListedPage> pagesAfter = pages;
        for (ListedPage& listed : pagesAfter) {
            // The page now counts as read, with entryCount entries; a page missing from pages is
            // not added.
            if (listed.page == group.page)
                listed = {group.page, entryCount, false};
        }
        const int failedAfter = FailedFetchesOf(after, pagesAfter);
        // The store is asked before rows and pages change, so a refusal leaves both as they were.
        if (!store.pageCollected(group.page, entryCount, fresh, passedOver, failedAfter)) {
            result.journalFailed = true;
            break;
        }
        failedNow = failedAfter;
        for (const CollectedRow& row : group.marked) {
            const auto it = std::find_if(fresh.begin(), fresh.end(),
                                         [&](const CollectedRow& f) { return f.position == row.position; });
            // A marked row succeeds when its fresh row is clean, or when skip passed its position
            // over and its row was dropped.
            result.succeeded += (it != fresh.end() && it->failures == FailedNothing) || passedOver.contains(row.position);
        }
        // Past the listing nothing is left to collect, so every item of the group counts as
        // succeeded.
        if (pastListing)
            result.succeeded += group.items();
        else if (group.missing) {
            bool allGood = true;
            for (const CollectedRow& row : fresh)
                allGood = allGood && (rowAt(group.page, row.position) || row.failures == FailedNothing);
            result.succeeded += allGood ? 1 : 0;
        }
        rows = after;
        pages = pagesAfter;
        remaining -= group.items();
    }

    // Counted again from the final rows and pages, not taken from the running tallies.
    result.stillFailing = RetryItems(rows, pages);
    result.failedPages = FailedFetchesOf(rows, pages);
    result.completionText = RetryCompletionLine(result.succeeded, result.stillFailing);
    report(StatusLineKind::Completion, result.completionText);
    return result;
}

} // namespace corvane
