#include "portal/transfer_clock.h"

namespace corvane {

QDateTime SystemTransferClock::nowUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

bool SystemTransferClock::waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop)
{
    std::unique_lock lock(m_mutex);
    return !m_woken.wait_for(lock, wait, [&] { return stop.load(); });
}

void SystemTransferClock::wake()
{
    // Taking the lock orders this after a waiter's look at `stop`, or before it: a wake that
    // came between the look and the sleep would otherwise be lost.
    { std::lock_guard lock(m_mutex); }
    m_woken.notify_all();
}

} // namespace corvane
