#pragma once

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {

// The time a transfer reads and waits between re-issues. Apart so that tests can follow the
// re-issue schedule without sleeping through it. Timeouts inside an attempt are not here: they
// are kept against libcurl's own polling, which runs in real time.
class TransferClock
{
public:
    virtual ~TransferClock() = default;

    // Now, for a Retry-After given as a date.
    virtual QDateTime nowUtc() const = 0;

    // Waits `wait`, or less: returns false at once, or as soon as woken, once `stop` is set.
    virtual bool waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) = 0;

    // `stop` was just set: a waitFor() under way must look at it now. Any thread.
    virtual void wake() = 0;
};

// The real clock; one per transfer, so a wake reaches only that transfer's wait.
class SystemTransferClock final : public TransferClock
{
public:
    QDateTime nowUtc() const override;
    bool waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) override;
    void wake() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
};

} // namespace corvane
