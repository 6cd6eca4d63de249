#include "workflow/collection_run.h"

#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"
#include "workflow/read_ahead.h"
#include "workflow/run_state.h"
#include "workflow/status_lines.h"
#include "workflow/texts.h"

#include <algorithm>

namespace corvane {
RunResult RunCollection(const SearchInput& input, PageSource& pages, RunState& state, RunObserver& observer,
                        const RunStart& start, const PageRules& rules)
{
    const bool intro = input.introductionsWanted;
    const int pageLimit = state.pageLimit.load();
    RunResult result;
    result.failedPages = start.failedPages;
    result.passedOver = start.passedOverSoFar;

    observer.runStatus(StatusLineKind::Start, RunStartLine(state.remainingCount.load(), intro));
    // The bar runs to the count at the start; advances past it are dropped.
    const int maximum = start.progressMaximum >= 0 ? start.progressMaximum : state.remainingCount.load();
    int value = start.progressValue;
    observer.runProgressRange(maximum);
    observer.runProgressValue(maximum > 0 ? std::clamp(value, 0, maximum) : 0);
    auto advance = [&] {
        if (value + 1 <= maximum) {
            ++value;
            observer.runProgressValue(value);
        }
    };
    auto countFailures = [&](int failed) {
        if (failed == 0)
            return;
        result.failedPages += failed;
        observer.runFailedPages(result.failedPages);
    };

    // Past the pages the count fills, an empty list is the end of the listing, not a fault.
    const int listingPages = ListingPages(state.count.load());
    int rowNumber = start.nextSerial;
    // Serials go on from a job's earlier searches; the count is this run's own.
    auto rowsHeld = [&] { return start.rowsSoFar + (rowNumber - start.nextSerial); };
    auto addRow = [&](CollectedRow& row) {
        row.record[ColSerial] = QString::number(rowNumber);
        observer.runRowAdded(row);
        const int remaining = --state.remainingCount;
        observer.runStatus(StatusLineKind::Company, RunCompanyLine(remaining, intro, result.failedPages));
        ++rowNumber;
        advance();
    };
    // Rows from the first of a streak of unrecognised contact pages on wait until a page reads:
    // should the streak stop the run, none of them is given, and a resume collects them again.
    QList<CollectedRow> held;
    int streak = 0;
    int failedBeforeHeld = 0; // a resume fetches everything from the first held row on again

    auto release = [&] {
        for (CollectedRow& row : held)
            addRow(row);
        held.clear();
        streak = 0;
    };
    auto stopForLayout = [&](int page, const QString& why) {
        if (!held.isEmpty() && result.failedPages != failedBeforeHeld) {
            result.failedPages = failedBeforeHeld;
            observer.runFailedPages(result.failedPages);
        }
        observer.runPageEnded(page);
        result.ending = RunEnding::LayoutChanged;
        result.companiesAdded = rowsHeld();
        result.layoutText = texts::kLayoutChanged.arg(why);
        return result;
    };

    // Dropped before it goes: what was fetched ahead tells it of arrivals.
    ReadAhead ahead(pages, {input, rules, pageLimit, listingPages, state.keepRunning, start.skip});
    const DropPrefetchedOnExit dropOnExit{pages};
    int pageNumber = start.page;
    while (pageNumber <= pageLimit && state.keepRunning.load()) {
        const int thisPage = pageNumber;
        const bool resumedPage = thisPage == start.page;
        const QString url = BuildResultPageUrl(input.keyword, input.region, pageNumber);
        ++pageNumber;
        const PageResult page = pages.FetchPage(url);
        // Read when it arrived ahead: its companies are under way already.
        std::optional<ReadAhead::Read> readAhead = ahead.take(thisPage);
        MatchEnd read = MatchEnd::Finished;
        QList<ListEntry> entries;
        if (readAhead) {
            entries = std::move(readAhead->entries);
            read = readAhead->end;
        } else {
            entries = ReadResultList(page.text, rules, &state.keepRunning, &read);
        }
        // A stop while the page is read cuts it short, as one while it is fetched does.
        const bool cancelled = page.cancelled || read == MatchEnd::Cancelled;
        // A pattern that gave up on the page leaves it unread, whatever it lists.
        const bool rulesGaveUp = read == MatchEnd::LimitExceeded;
        // A page that was answered yet lists no company: the end of the listing, or a layout
        // the rules do not know.
        const bool unreadable = !page.failed && !cancelled && !rulesGaveUp && ListsNoCompany(entries);
        if (unreadable && thisPage > listingPages)
            entries.clear();
        else if (unreadable && thisPage == 1)
            return stopForLayout(thisPage, texts::kLayoutFirstPage);
        const bool pageFailed = page.failed || rulesGaveUp || (unreadable && !entries.isEmpty());
        countFailures(pageFailed ? 1 : 0);
        if (!(resumedPage && start.pageAlreadyCounted))
            advance();
        // A page read again on resume that fails now keeps what its first read listed: its
        // placeholder must not stand for the companies still to collect there.
        const bool keepListed = resumedPage && start.pageAlreadyCounted && pageFailed
                                && entries.size() < start.pageEntries;
        if (!cancelled)
            observer.runPageRead(thisPage, keepListed ? start.pageEntries : int(entries.size()), pageFailed,
                                 result.failedPages);
        if (!state.keepRunning.load() || keepListed) {
            observer.runPageEnded(thisPage);
            continue;
        }
        QList<int> passedOver = resumedPage ? start.positionsDone : QList<int>{};
        for (qsizetype position = 0; start.skip && position < entries.size(); ++position) {
            if (start.skip(entries[position]))
                passedOver.append(int(position)); // nothing of it is fetched, not even ahead
        }
        if (!readAhead)
            ahead.queue(thisPage, entries, passedOver);
        const int pageMark = page.failed ? FailedResultPage : pageFailed ? FailedResultList : FailedNothing;
        bool firstOfPage = true;
        for (qsizetype position = 0; position < entries.size(); ++position) {
            if (resumedPage && start.positionsDone.contains(int(position)))
                continue; // collected before the interruption: no request for it
            // A stop that lands between the page's test and its first company counts as
            // noticed at the page, as it would have been an instant earlier.
            if (firstOfPage && !state.keepRunning.load())
                break;
            firstOfPage = false;
            if (!state.keepRunning.load()) {
                release();
                observer.runPageEnded(thisPage);
                result.ending = RunEnding::CancelledAtCompany;
                result.companiesAdded = rowsHeld();
                return result;
            }
            if (start.skip && start.skip(entries[position])) {
                observer.runCompanySkipped(thisPage, int(position));
                ++result.passedOver;
                --state.remainingCount;
                advance();
                continue;
            }
            CollectedRow row;
            row.page = thisPage;
            row.position = int(position);
            row.entry = entries[position];
            CollectedCompany company = CollectCompany(row.entry, intro, pages, rules, &state.keepRunning);
            // Half a company would pass for real data; it is collected again on resume.
            if (company.cancelled)
                continue;
            countFailures(company.failedFetches);
            row.failures = company.failures | pageMark;
            row.record = std::move(company.record);
            // A company whose contact page could not be fetched neither lengthens a streak nor
            // ends it, and neither does a page's placeholder.
            const bool neutral = row.failures & (FailedContactPage | kResultPageMarks);
            if (company.contactUnrecognised || (neutral && !held.isEmpty())) {
                if (held.isEmpty())
                    failedBeforeHeld = result.failedPages - company.failedFetches;
                held.append(std::move(row));
                if (company.contactUnrecognised && ++streak == kUnrecognisedContactsToStop)
                    return stopForLayout(thisPage, texts::kLayoutContactPages.arg(kUnrecognisedContactsToStop));
                continue;
            }
            release();
            addRow(row);
        }
        observer.runPageEnded(thisPage);
    }

    release();
    result.ending = state.keepRunning.load() ? RunEnding::Completed : RunEnding::CancelledAtPage;
    result.companiesAdded = rowsHeld();
    result.completionText = start.onlyNew
                                ? OnlyNewCompletionLine(result.companiesAdded, result.passedOver, result.failedPages)
                                : RunCompletionLine(result.companiesAdded, result.failedPages);
    observer.runStatus(StatusLineKind::Completion, result.completionText);
    return result;
}

} // namespace corvane
