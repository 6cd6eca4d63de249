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

} // namespace corvane
