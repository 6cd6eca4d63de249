#include "workflow/count_probe.h"

#include "portal/gbk.h"
#include "portal/search_urls.h"
#include "portal/text_ops.h"
#include "portal/transfer.h"
#include "workflow/run_state.h"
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

ProbeResult RunCountProbe(const ProbeInput& input, Transfer& transfer, RunState& state, ProbeObserver* observer)
{
    const QString url = BuildProbeUrl(input.keyword, input.region);
    int maximum = 0;
    auto progress = [&](int value) {
        if (observer)
            observer->probeProgressValue(maximum > 0 ? std::clamp(value, 0, maximum) : 0);
    };

    GbkBody body;
    TransferHooks hooks;
    hooks.onAttempt = [&] {
        body.restart();
        maximum = 0;
        if (observer)
            observer->probeProgressRange(0);
    };
    hooks.onHeaders = [&](const TransferResult& head) {
        // The bar runs to Content-Length less the header length, when that is above 0.
        bool ok = false;
        const qint64 length = head.contentLength.isEmpty() ? 0 : head.contentLength.toLongLong(&ok);
        const qint64 span = (ok ? length : 0) - head.headerBlock.size();
        maximum = span > 0 && span <= INT_MAX ? static_cast<int>(span) : 0;
        if (observer)
            observer->probeProgressRange(maximum);
        progress(1);
    };
    hooks.onData = [&](QByteArrayView piece) {
        body.append(piece);
        progress(static_cast<int>(std::min<qsizetype>(body.size(), INT_MAX)));
    };

    const TransferResult response = transfer.get(url, hooks);
    ProbeResult result;
    if (response.status == TransferStatus::Cancelled) {
        result.outcome = ProbeOutcome::Cancelled;
        result.statusText = texts::kProbeFailed;
        return result;
    }
    if (response.status != TransferStatus::Completed) {
        result.outcome = ProbeOutcome::Failed;
        result.statusText = texts::kProbeFailed;
        result.error = response.error;
        state.keepRunning = true;
        return result;
    }
    progress(maximum);

    const QString countText = getstr(StrReplace(body.finish()), texts::kCountPattern).value(0);
    const int count = ParseCount(countText);
    if (count > 0) {
        state.remainingCount = count;
        state.pageLimit = count / 30 + 1;
        result.outcome = ProbeOutcome::Found;
        result.count = count;
        result.minutes = EstimateMinutes(count, input.introductionsWanted);
        result.statusText = texts::kFoundBefore + QString::number(count) + texts::kFoundMiddle
                            + QString::number(result.minutes) + texts::kFoundAfter;
    } else {
        result.outcome = ProbeOutcome::NoneFound;
        result.statusText = texts::kNoneFound;
    }
    state.keepRunning = true;
    return result;
}

} // namespace corvane
