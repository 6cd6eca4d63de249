#pragma once

#include "portal/page_rules.h"
#include "portal/transfer_error.h"
#include "workflow/search_input.h"

#include <QString>

namespace corvane {

class PageSource;
struct RunState;

enum class ProbeOutcome {
    Found,     // companies found: remainingCount and pageLimit set
    NoneFound, // no count on the page (or 0)
    Failed,    // the portal could not be read even after re-issuing, or answered with anything but 200,
               // or the count pattern gave up on the page
    Cancelled, // the transfer was aborted (the window is closing)
};

struct ProbeResult
{
    ProbeOutcome outcome = ProbeOutcome::NoneFound;
    int count = 0;
    int minutes = 0;
    QString statusText; // what the status line shows at the end
    QString error;      // why it failed, in the transfer's own words (for logs, --verbose)
    TransferError errorKind = TransferError::None; // why it failed, for FailureReason
    int httpStatus = 0; // the status the portal answered, when errorKind is HttpStatus
};

// What the probe reports while it runs; called on the probe's thread.
class ProbeObserver
{
public:
    virtual ~ProbeObserver() = default;
    // maximum 0: the length is unknown, show a busy indicator.
    virtual void probeProgressRange(int maximum) = 0;
    virtual void probeProgressValue(int value) = 0;
};

// The count probe: fetch the first result page, cut out the count with rules, store what the
// run needs. The caller checks for an empty keyword first and makes sure the page source is not
// left cancelled by an earlier run.
ProbeResult RunCountProbe(const SearchInput& input, PageSource& pages, RunState& state, ProbeObserver* observer,
                          const PageRules& rules = *BuiltInPageRules());

// The count text read as a count: a plain decimal number, anything else is 0.
int ParseCount(const QString& countText);

} // namespace corvane
