#pragma once

#include "portal/page_reader.h"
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
    void DropPrefetched() override;
    void cancel() override;
    void reset() override;

    void setLimitObserver(LimitChangeFn observer);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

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
    void DropPrefetched() override;
    void cancel() override;
    void reset() override;
    // Between runs only.
    void setConnections(int count) override;
    int connections() const { return m_connections; }

    void setLimitObserver(LimitChangeFn observer) { m_observer = std::move(observer); }

private:
    CancellablePageSource& active();

    TransferSettings m_settings;
    std::shared_ptr<TransferClock> m_clock;
    Transfer m_transfer;
    PageReader m_oneByOne;
    std::unique_ptr<ParallelPageReader> m_parallel;
    int m_connections = 1;
    LimitChangeFn m_observer;
};

} // namespace corvane
