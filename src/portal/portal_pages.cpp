/*
 * Each page call goes to whichever reader is active: the plain PageReader over this object's own
 * Transfer while one connection is set, or a ParallelPageReader while more are. setConnections
 * builds or drops the parallel reader. Observers are forwarded through lambdas that read the
 * stored callbacks when called, so they may be set after the readers exist.
 */
#include "portal/portal_pages.h"

#include <algorithm>

namespace corvane {

// Members are built in declaration order, so settings and clock are copied into m_settings and
// m_clock before being moved into m_transfer.
PortalPages::PortalPages(int connections, TransferSettings settings, std::shared_ptr<TransferClock> clock)
    : m_settings(settings)
    , m_clock(clock)
    , m_transfer(std::move(settings), std::move(clock))
    , m_oneByOne(m_transfer)
{
    m_oneByOne.setWaitObserver([this](qint64 waitMs) {
        if (m_waitObserver)
            m_waitObserver(waitMs);
    });
    setConnections(connections);
}

PortalPages::~PortalPages() = default;

CancellablePageSource& PortalPages::active()
{
    if (m_parallel)
        return *m_parallel;
    return m_oneByOne;
}

PageResult PortalPages::FetchPage(const QString& url, const FetchProgressFn& progress)
{
    return active().FetchPage(url, progress);
}

void PortalPages::Prefetch(const QStringList& urls)
{
    active().Prefetch(urls);
}

void PortalPages::PrefetchWatching(const QStringList& urls, const QString& watched, ArrivalFn arrived)
{
    active().PrefetchWatching(urls, watched, std::move(arrived));
}

void PortalPages::DropPrefetched()
{
    active().DropPrefetched();
}

void PortalPages::cancel()
{
    m_oneByOne.cancel();
    if (m_parallel)
        m_parallel->cancel();
}

void PortalPages::reset()
{
    m_oneByOne.reset();
    if (m_parallel)
        m_parallel->reset();
}

void PortalPages::setConnections(int count)
{
    count = std::clamp(count, 1, kMaxConnections);
    // With the clamped count unchanged and the reader kind matching, nothing is rebuilt; the
    // constructor's count 1 returns here.
    if (count == m_connections && (count == 1) == !m_parallel)
        return;
    m_connections = count;
    // Any change replaces the parallel reader; a count of 1 leaves it null, so active() picks
    // m_oneByOne.
    m_parallel.reset();
    if (count > 1) {
        m_parallel = std::make_unique<ParallelPageReader>(count, m_settings, m_clock);
        m_parallel->setLimitObserver([this](int from, int to, const QString& why) {
            if (m_observer)
                m_observer(from, to, why);
        });
        m_parallel->setWaitObserver([this](qint64 waitMs) {
            if (m_waitObserver)
                m_waitObserver(waitMs);
        });
    }
}

} // namespace corvane
