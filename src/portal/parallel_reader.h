#pragma once

#include "portal/page_source.h"
#include "portal/transfer.h"

#include <functional>
#include <memory>

namespace corvane {

class TransferClock;

inline constexpr int kMaxConnections = 8;

// Told when the number of requests in flight changes: before, after, and why.
using LimitChangeFn = std::function<void(int from, int to, const QString& why)>;

// Pages fetched several at a time on one libcurl multi handle, each with the single transfer's
// re-issue rules, while a FetchLimit keeps the number in flight to what the portal takes.
// Everything but cancel() and reset() runs on one thread, which drives the transfers while it
// waits for a page.
class ParallelPageReader final : public CancellablePageSource
{
public:
    ParallelPageReader(int maximum, TransferSettings settings = {}, std::shared_ptr<TransferClock> clock = {});
    ~ParallelPageReader() override;

    PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) override;
    void Prefetch(const QStringList& urls) override;
    void PrefetchWatching(const QStringList& urls, const QString& watched, ArrivalFn arrived) override;
    void DropPrefetched() override;
    void cancel() override;
    void reset() override;

    void setLimitObserver(LimitChangeFn observer);
    void setWaitObserver(PortalWaitFn observer) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
