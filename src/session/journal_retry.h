#pragma once

#include "workflow/retry_run.h"

#include <atomic>

namespace corvane {

class Journal;
class PageSource;

// Collects a finished run of the journal again where it failed (see RetryFailed) and changes the
// run in place: a company that came good in one write, a refilled page together with its rows'
// new serials in one transaction, so a kill leaves the run as before or as after. The run's
// failed-page count is written at the end.
RetryResult RetryFailedCompanies(Journal& journal, qint64 runId, PageSource& pages,
                                 const std::atomic<bool>& keepRunning, RetryObserver* observer);

} // namespace corvane
