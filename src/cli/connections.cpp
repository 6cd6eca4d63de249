/*
 * Two verbose-mode hookups that turn PortalPages observer callbacks into status lines. The lambdas
 * hold status by reference, so it must outlive the pages' use of the observers.
 */
#include "cli/connections.h"

#include "cli/cli_texts.h"
#include "cli/status_lines.h"
#include "portal/portal_pages.h"

namespace corvane {

void TellConnectionChanges(PortalPages& pages, StatusLines& status, bool verbose)
{
    if (!verbose)
        return;
    pages.setLimitObserver([&status](int from, int to, const QString& why) {
        status.line(texts::kCliConnectionsChanged.arg(from).arg(to).arg(why));
    });
}

void TellPortalWaits(PortalPages& pages, StatusLines& status)
{
    pages.setWaitObserver([&status](qint64 waitMs) {
        // The wait is rounded up to whole seconds: 5001 ms is told as 6. Exactly 5000 ms is not
        // told.
        if (waitMs > kTellWaitsAboveMs)
            status.line(texts::kCliPortalWait.arg((waitMs + 999) / 1000));
    });
}

} // namespace corvane
