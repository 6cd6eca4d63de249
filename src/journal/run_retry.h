#pragma once

#include "journal/journal_types.h"
#include "workflow/collection_run.h"

#include <QString>

#include <atomic>

namespace corvane {

class Journal;
class PageSource;

// The rows of a run that carry a failure mark: a company with a failed page, or the placeholder
// of a result page that could not be read.
int MarkedRows(const QList<JournalRow>& rows);
// What a retry has to do: the marked rows, and one item for each failed result page that left
// positions without a row.
int RetryItems(const QList<JournalRow>& rows, const QList<JournalPage>& pages);

struct RetryResult
{
    int succeeded = 0;    // marked rows that came good
    int stillFailing = 0; // marked rows that failed again, or were not reached
    int failedPages = 0;  // the run's failed fetches afterwards
    bool cancelled = false;
    bool journalFailed = false; // the journal could not be written: nothing more was changed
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

// Collects a finished run's failed parts again and changes the run in place. A company whose
// pages all come through this time gets new cells 1 to 10 and loses its mark; one that still
// fails stays as it was. A failed result page is fetched once; when it comes through, its
// marked and missing positions are collected from it (all of them or none) and the run's rows
// are numbered anew in page order, in the same transaction. keepRunning going false stops it
// before the next item.
RetryResult RetryFailedCompanies(Journal& journal, qint64 runId, PageSource& pages,
                                 const std::atomic<bool>& keepRunning, RetryObserver* observer);

QString RetryProgressLine(int remaining);
QString RetryCompletionLine(int succeeded, int stillFailing);

} // namespace corvane
