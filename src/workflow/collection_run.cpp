#include "workflow/collection_run.h"

#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"
#include "workflow/run_state.h"
#include "workflow/texts.h"

namespace corvane {

QString RunStartLine(int remaining, bool introductionsWanted)
{
    return texts::kRunStart + QString::number(remaining)
           + (introductionsWanted ? texts::kRunStartWithIntro : texts::kRunStartWithoutIntro)
           + QString::number(EstimateMinutes(remaining, introductionsWanted)) + texts::kMinutes;
}

QString RunCompanyLine(int remaining, bool introductionsWanted)
{
    return texts::kRemaining + QString::number(remaining) + texts::kTimeNeeded
           + QString::number(EstimateMinutes(remaining, introductionsWanted)) + texts::kMinutes;
}

QString RunCompletionLine(int companies, int failedPages)
{
    QString line = texts::kDone + QString::number(companies);
    if (failedPages > 0)
        line += texts::kFailedPages + QString::number(failedPages);
    return line;
}

RunResult RunCollection(const RunInput& input, PageSource& pages, RunState& state, RunObserver& observer)
{
    const bool intro = input.introductionsWanted;
    const int pageLimit = state.pageLimit.load();
    RunResult result;

    observer.runStatus(RunStartLine(state.remainingCount.load(), intro));
    // The bar runs to the count at the start; advances past it are dropped.
    const int maximum = state.remainingCount.load();
    int value = 1;
    observer.runProgressRange(maximum);
    observer.runProgressValue(maximum > 0 ? std::min(value, maximum) : 0);
    auto advance = [&] {
        if (value + 1 <= maximum) {
            ++value;
            observer.runProgressValue(value);
        }
    };

    int pageNumber = 1;
    int rowNumber = 1;
    while (pageNumber <= pageLimit && state.keepRunning.load()) {
        const QString url = BuildResultPageUrl(input.keyword, input.region, pageNumber);
        ++pageNumber;
        const PageResult page = pages.FetchPage(url);
        if (page.failed)
            ++result.failedPages;
        advance();
        const QList<ListEntry> entries = ReadResultList(page.text);
        if (!state.keepRunning.load())
            continue;
        bool firstOfPage = true;
        for (const ListEntry& entry : entries) {
            // A stop that lands between the page's test and its first company counts as
            // noticed at the page, as it would have been an instant earlier.
            if (firstOfPage && !state.keepRunning.load())
                break;
            firstOfPage = false;
            if (!state.keepRunning.load()) {
                result.ending = RunEnding::CancelledAtCompany;
                result.companiesAdded = rowNumber - 1;
                return result;
            }
            CollectedCompany company = CollectCompany(entry, intro, pages);
            result.failedPages += company.failedFetches;
            company.record[ColSerial] = QString::number(rowNumber);
            observer.runRowAdded(company.record);
            const int remaining = --state.remainingCount;
            observer.runStatus(RunCompanyLine(remaining, intro));
            ++rowNumber;
            advance();
        }
    }

    result.ending = state.keepRunning.load() ? RunEnding::Completed : RunEnding::CancelledAtPage;
    result.companiesAdded = rowNumber - 1;
    result.completionText = RunCompletionLine(result.companiesAdded, result.failedPages);
    observer.runStatus(result.completionText);
    return result;
}

} // namespace corvane
