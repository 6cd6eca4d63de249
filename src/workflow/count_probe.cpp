#include "workflow/count_probe.h"

#include "portal/page_source.h"
#include "portal/pattern_match.h"
#include "portal/search_urls.h"
#include "workflow/run_state.h"
#include "workflow/status_lines.h"
#include "workflow/texts.h"

#include <algorithm>
#include <climits>

namespace corvane {

int ParseCount(const QString& countText)
{
    if (countText.isEmpty() || countText.size() > 9)
        return 0;
    for (QChar c : countText) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    return countText.toInt();
}

ProbeResult RunCountProbe(const SearchInput& input, PageSource& pages, RunState& state, ProbeObserver* observer,
                          const PageRules& rules)
{
    // libcurl would refuse the address unsent, and the empty page would read as no companies.
    if (!SearchFitsInUrl(input.keyword, input.region)) {
        ProbeResult result;
        result.outcome = ProbeOutcome::Failed;
        result.statusText = texts::kProbeNotSent;
        result.errorKind = TransferError::SearchTooLong;
        state.keepRunning = true;
        return result;
    }
    const QString url = BuildProbeUrl(input.keyword, input.region);
    int maximum = 0;
    auto progress = [&](qint64 value) {
        if (observer)
            observer->probeProgressValue(maximum > 0 ? static_cast<int>(std::clamp<qint64>(value, 0, maximum)) : 0);
    };
    auto onProgress = [&](const FetchProgress& seen) {
        if (!observer)
            return;
        switch (seen.step) {
        case FetchProgress::Step::Attempt:
            maximum = 0;
            observer->probeProgressRange(0);
            break;
        case FetchProgress::Step::Headers: {
            // The bar runs to Content-Length less the header length, when that is above 0.
            const qint64 span = std::max<qint64>(seen.contentLength, 0) - seen.headerBytes;
            maximum = span > 0 && span <= INT_MAX ? static_cast<int>(span) : 0;
            observer->probeProgressRange(maximum);
            progress(1);
            break;
        }
        case FetchProgress::Step::Body:
            // The bar counts the page text in characters, not the bytes that carried it.
            progress(seen.textLength);
            break;
        }
    };

    const PageResult page = pages.FetchPage(url, onProgress);
    ProbeResult result;
    if (page.cancelled) {
        result.outcome = ProbeOutcome::Cancelled;
        result.statusText = texts::kProbeFailed;
        return result;
    }
    if (page.failed) {
        result.outcome = ProbeOutcome::Failed;
        result.statusText = texts::kProbeFailed;
        result.error = page.error;
        result.errorKind = page.errorKind;
        result.httpStatus = page.httpStatus;
        state.keepRunning = true;
        return result;
    }
    progress(maximum);

    // A probe started with keepRunning set (the window, the command line) stops reading the page
    // when it is cleared, as it stops fetching it.
    const std::atomic<bool>* watch = state.keepRunning.load() ? &state.keepRunning : nullptr;
    const Captures counted = CaptureFirst(page.text, rules.countPattern, watch);
    if (counted.end == MatchEnd::Cancelled) {
        result.outcome = ProbeOutcome::Cancelled;
        result.statusText = texts::kProbeFailed;
        return result;
    }
    if (counted.end == MatchEnd::LimitExceeded) {
        // Not "none found": the count is there for rules that can read it.
        result.outcome = ProbeOutcome::Failed;
        result.statusText = texts::kProbeUnreadable;
        result.errorKind = TransferError::MatchLimit;
        state.keepRunning = true;
        return result;
    }
    const QString countText = counted.values.value(0, QStringLiteral("0"));
    const int count = ParseCount(countText);
    if (count > 0) {
        state.remainingCount = count;
        state.count = count;
        state.pageLimit = count / kCompaniesPerPage + 1;
        result.outcome = ProbeOutcome::Found;
        result.count = count;
        result.minutes = EstimateMinutes(count, input.introductionsWanted);
        result.statusText = ProbeFoundLine(count, result.minutes);
    } else {
        result.outcome = ProbeOutcome::NoneFound;
        result.statusText = texts::kNoneFound;
    }
    state.keepRunning = true;
    return result;
}

} // namespace corvane
