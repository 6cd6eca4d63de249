#include "journal/run_retry.h"

#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"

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
    if (!run) {
        result.journalFailed = true;
        return result;
    }
    const RunInfo& info = run->info;
    QList<JournalRow> marked;
    for (const JournalRow& row : journal.rows(runId)) {
        if (row.failures != 0)
            marked.append(row);
    }

    int remaining = int(marked.size());
    bool pagesRefilled = false;
    auto report = [&](StatusLineKind kind, const QString& text) {
        if (observer)
            observer->retryStatus(kind, text);
    };
    for (const JournalRow& row : marked) {
        if (!keepRunning.load()) {
            result.cancelled = true;
            break;
        }
        report(remaining == marked.size() ? StatusLineKind::Start : StatusLineKind::Company,
               RetryProgressLine(remaining));
        bool written = true;
        if (row.failures & FailedResultPage) {
            const PageResult page = pages.FetchPage(BuildResultPageUrl(info.keyword, info.region, row.page));
            if (page.cancelled) {
                result.cancelled = true;
                break;
            }
            if (!page.failed) {
                // The page's companies take the placeholder's place, all of them or none.
                const QList<ListEntry> entries = ReadResultList(page.text);
                QList<JournalRow> fresh;
                for (qsizetype position = 0; position < entries.size() && keepRunning.load(); ++position) {
                    CollectedCompany company = CollectCompany(entries[position], info.introductionsWanted, pages);
                    if (company.cancelled)
                        break;
                    JournalRow filled;
                    filled.page = row.page;
                    filled.position = int(position);
                    filled.serial = row.serial;
                    filled.record = company.record;
                    filled.entry = entries[position];
                    filled.failures = company.failures;
                    fresh.append(filled);
                }
                if (fresh.size() < entries.size()) {
                    result.cancelled = true;
                    break;
                }
                written = journal.begin();
                for (const JournalRow& filled : fresh)
                    written = written && journal.putRow(runId, filled);
                written = written && journal.putPage(runId, {row.page, int(entries.size()), false})
                          && journal.commit();
                pagesRefilled = true;
                ++result.succeeded;
            }
        } else {
            CollectedCompany company = CollectCompany(row.entry, info.introductionsWanted, pages);
            if (company.cancelled) {
                result.cancelled = true;
                break;
            }
            if (company.failures == FailedNothing) {
                JournalRow good = row;
                for (int column = ColName; column < ColumnCount; ++column)
                    good.record[column] = company.record[column];
                good.failures = FailedNothing;
                written = journal.putRow(runId, good);
                ++result.succeeded;
            }
        }
        if (!written) {
            journal.rollback();
            result.journalFailed = true;
            break;
        }
        --remaining;
    }

    if (pagesRefilled && !result.journalFailed)
        result.journalFailed = !journal.renumber(runId);
    const QList<JournalRow> rows = journal.rows(runId);
    result.stillFailing = MarkedRows(rows);
    for (const JournalRow& row : rows)
        result.failedPages += FailedFetches(row.failures);
    if (!result.journalFailed)
        result.journalFailed = !journal.setFailedPages(runId, result.failedPages);
    result.completionText = RetryCompletionLine(result.succeeded, result.stillFailing);
    report(StatusLineKind::Completion, result.completionText);
    return result;
}

} // namespace corvane
