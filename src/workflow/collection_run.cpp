#include "workflow/collection_run.h"

#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"
#include "workflow/run_state.h"
#include "workflow/status_lines.h"

#include <algorithm>

namespace corvane {
namespace {

// What a page's collection will ask for, in order: its companies' pages, with the next result
// page after the first company, so that it is read by the time this page's companies are done.
QStringList PagesAhead(const SearchInput& input, const QList<ListEntry>& entries, const QList<int>& done,
                       int nextPage)
{
    QStringList urls;
    for (qsizetype position = 0; position < entries.size(); ++position) {
        if (done.contains(int(position)))
            continue;
        urls += CompanyPageUrls(entries[position], input.introductionsWanted);
        if (nextPage > 0) {
            urls += BuildResultPageUrl(input.keyword, input.region, nextPage);
            nextPage = 0;
        }
    }
    return urls;
}

} // namespace

RunResult RunCollection(const SearchInput& input, PageSource& pages, RunState& state, RunObserver& observer,
                        const RunStart& start)
{
    const bool intro = input.introductionsWanted;
    const int pageLimit = state.pageLimit.load();
    RunResult result;
    result.failedPages = start.failedPages;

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

    const DropPrefetchedOnExit dropOnExit{pages};
    int pageNumber = start.page;
    int rowNumber = start.nextSerial;
    while (pageNumber <= pageLimit && state.keepRunning.load()) {
        const int thisPage = pageNumber;
        const bool resumedPage = thisPage == start.page;
        const QString url = BuildResultPageUrl(input.keyword, input.region, pageNumber);
        ++pageNumber;
        const PageResult page = pages.FetchPage(url);
        countFailures(page.failed ? 1 : 0);
        if (!(resumedPage && start.pageAlreadyCounted))
            advance();
        const QList<ListEntry> entries = ReadResultList(page.text);
        // A page read again on resume that fails now keeps what its first read listed: its
        // placeholder must not stand for the companies still to collect there.
        const bool keepListed = resumedPage && start.pageAlreadyCounted && page.failed
                                && entries.size() < start.pageEntries;
        if (!page.cancelled)
            observer.runPageRead(thisPage, keepListed ? start.pageEntries : int(entries.size()), page.failed,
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
        pages.Prefetch(PagesAhead(input, entries, passedOver, thisPage < pageLimit ? thisPage + 1 : 0));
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
                observer.runPageEnded(thisPage);
                result.ending = RunEnding::CancelledAtCompany;
                result.companiesAdded = rowNumber - 1;
                return result;
            }
            if (start.skip && start.skip(entries[position])) {
                observer.runCompanySkipped(thisPage, int(position));
                --state.remainingCount;
                advance();
                continue;
            }
            CollectedRow row;
            row.page = thisPage;
            row.position = int(position);
            row.entry = entries[position];
            CollectedCompany company = CollectCompany(row.entry, intro, pages);
            // Half a company would pass for real data; it is collected again on resume.
            if (company.cancelled)
                continue;
            countFailures(company.failedFetches);
            row.failures = company.failures | (page.failed ? FailedResultPage : FailedNothing);
            row.record = std::move(company.record);
            row.record[ColSerial] = QString::number(rowNumber);
            observer.runRowAdded(row);
            const int remaining = --state.remainingCount;
            observer.runStatus(StatusLineKind::Company, RunCompanyLine(remaining, intro, result.failedPages));
            ++rowNumber;
            advance();
        }
        observer.runPageEnded(thisPage);
    }

    result.ending = state.keepRunning.load() ? RunEnding::Completed : RunEnding::CancelledAtPage;
    result.companiesAdded = rowNumber - 1;
    result.completionText = RunCompletionLine(result.companiesAdded, result.failedPages);
    observer.runStatus(StatusLineKind::Completion, result.completionText);
    return result;
}

} // namespace corvane
