#pragma once

#include "workflow/collection_run.h"
#include "workflow/search_input.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

namespace corvane {

class PageSource;

// The rows of a run that carry a failure mark: a company with a failed page, or the placeholder
// of a result page that could not be read.
int MarkedRows(const QList<CollectedRow>& rows);
// What a retry has to do: the marked rows, and one item for each failed result page that left
// positions without a row (it failed when a resume read it again).
int RetryItems(const QList<CollectedRow>& rows, const QList<ListedPage>& pages);
// The run's failed fetches as its rows and pages stand: each failure bit is one fetch, and a
// page with missing positions one more.
int FailedFetchesOf(const QList<CollectedRow>& rows, const QList<ListedPage>& pages);

struct RetryResult
{
    int succeeded = 0;    // items that came good
    int stillFailing = 0; // items that failed again, or were not reached
    int failedPages = 0;  // the run's failed fetches afterwards
    bool cancelled = false;
    bool journalFailed = false; // the results could not be kept: nothing more was changed
    QString completionText;
};

// Told as the retry goes; called on the retrying thread.
class RetryObserver
{
public:
    virtual ~RetryObserver() = default;
    // The first progress line is a Start line, later ones Company lines, the last Completion.
    virtual void retryStatus(StatusLineKind kind, const QString& text) = 0;
};

// Where a retry's results go as they come; each call is kept whole or not at all. False stops
// the retry.
class RetryStore
{
public:
    virtual ~RetryStore() = default;
    // A marked company whose pages all came through: cells 1 to 10 replace the row's, its mark
    // goes. failedPages: the run's failed fetches with this change, kept with it.
    virtual bool companyCollected(const CollectedRow& row, int failedPages) = 0;
    // A failed result page that came through: these rows (with no serial yet) take their
    // positions, the page now lists entries (rows at later positions go), the passed-over
    // positions lose their rows, and the run's rows are numbered anew in page order.
    virtual bool pageCollected(int page, int entries, const QList<CollectedRow>& rows, const QList<int>& passedOver,
                               int failedPages) = 0;
};

// Collects a finished run's failed parts again. A company whose pages all come through this
// time is handed to the store; one that still fails stays as it was. A failed result page is
// fetched once; when it comes through, its marked and missing positions are collected from it
// and handed over together; one past the pages the probe's count fills that lists nothing loses
// its placeholder. Pages are read with rules. keepRunning going false stops it before the next
// item. rows and pages are the run as it stands, rows in serial order.
// A company another place already holds, in a job of several searches: passed over when a
// refilled page lists it.
using RetrySkip = std::function<bool(const ListEntry& entry, int page, int position)>;

RetryResult RetryFailed(const SearchInput& search, int count, QList<CollectedRow> rows,
                        const QList<ListedPage>& pages, PageSource& source, const PageRules& rules,
                        const std::atomic<bool>& keepRunning, RetryStore& store, RetryObserver* observer,
                        const RetrySkip& skip = {});

QString RetryProgressLine(int remaining);
QString RetryCompletionLine(int succeeded, int stillFailing);

} // namespace corvane
