#pragma once

#include "portal/page_reader.h"
#include "portal/parallel_reader.h"
#include "portal/transfer.h"

#include <memory>

namespace corvane {

class TransferClock;

// The portal's pages as the program reads them: one connection, exactly as the plain transfer
// does, or up to kMaxConnections through the parallel reader.
class PortalPages final : public CancellablePageSource
{
public:
    explicit PortalPages(int connections = 1, TransferSettings settings = {},
                         std::shared_ptr<TransferClock> clock = {});
    ~PortalPages() override;

    PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) override;
    void Prefetch(const QStringList& urls) override;
    void PrefetchWatching(const QStringList& urls, const QString& watched, ArrivalFn arrived) override;
    void DropPrefetched() override;
    void cancel() override;
    void reset() override;
    // Between runs only.
    void setConnections(int count) override;
    int connections() const { return m_connections; }

    void setLimitObserver(LimitChangeFn observer) { m_observer = std::move(observer); }
    // Between runs only, as setConnections.
    void setWaitObserver(PortalWaitFn observer) override { m_waitObserver = std::move(observer); }

private:
    CancellablePageSource& active();

    TransferSettings m_settings;
    std::shared_ptr<TransferClock> m_clock;
    Transfer m_transfer;
    PageReader m_oneByOne;
    std::unique_ptr<ParallelPageReader> m_parallel;
    int m_connections = 1;
    LimitChangeFn m_observer;
    PortalWaitFn m_waitObserver;
};

} // namespace corvane
