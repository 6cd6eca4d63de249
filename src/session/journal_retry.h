#pragma once

#include "portal/page_rules.h"
#include "workflow/retry_run.h"

#include <atomic>

namespace corvane {

class Journal;
class PageSource;

// Collects a finished run of the journal again where it failed (see RetryFailed), reading pages
// with rules, and changes the run in place: a company that came good in one write, a refilled
// page together with its rows' new serials in one transaction, so a kill leaves the run as
// before or as after. A run of a job passes over the companies the job holds elsewhere. The
// run's failed-page count is written at the end, and that write waits for the disk; the
// connection's later writes do not.
RetryResult RetryFailedCompanies(Journal& journal, qint64 runId, PageSource& pages, const PageRules& rules,
                                 const std::atomic<bool>& keepRunning, RetryObserver* observer);

} // namespace corvane
