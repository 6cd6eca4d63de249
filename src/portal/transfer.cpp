/*
 * Runs HTTP GETs over one reusable libcurl easy handle, driven through a multi handle, with
 * re-issues. get() checks the address first, then loops: BeginAttempt sets up the handle, wait()
 * adds it to the multi handle and drive() polls until it is done or a limit is reached,
 * AfterAttempt decides whether the connection is reused, and Classify maps the outcome to Done,
 * Retry, GiveUp or Cancelled. Between attempts the clock waits, possibly for the portal's
 * Retry-After. cancel() sets a flag that every stage checks and wakes both the clock and the poll.
 */
#include "portal/transfer.h"
#include "portal/transfer_attempt.h"
#include "portal/transfer_clock.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace corvane {

using namespace transfer_detail;

namespace {

// An easy handle's time on a multi handle: it leaves on every way out of the scope, so the
// easy handle can be set up again or freed.
class MultiMembership
{
public:
    // The add happens here and its result is kept, so the destructor undoes only an add that
    // succeeded.
    MultiMembership(CURLM* multi, CURL* easy)
        : m_multi(multi), m_easy(easy), m_result(curl_multi_add_handle(multi, easy))
    {
    }
    ~MultiMembership()
    {
        if (m_result == CURLM_OK)
            curl_multi_remove_handle(m_multi, m_easy);
    }
    MultiMembership(const MultiMembership&) = delete;
    MultiMembership& operator=(const MultiMembership&) = delete;

    CURLMcode result() const { return m_result; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    CURLMcode m_result;
};

} // namespace

struct Transfer::Impl
{
    TransferSettings settings;
    // The multi handle first: the easy handle is freed before it.
    MultiHandle multi;
    EasyHandle easy;
    std::shared_ptr<TransferClock> clock;
    // Stays true after cancel() until reset(), so every later get() returns Cancelled before
    // sending.
    std::atomic<bool> cancelled{false};
    std::function<void(qint64)> waitObserver;

    AttemptEnd attempt(const QByteArray& url, const TransferHooks& hooks, TransferResult& result)
    {
        Attempt a;
        // The callbacks reach cancelled, hooks and result through these pointers, so all three
        // must outlive the attempt; they live in Impl and in get()'s frame.
        a.cancelled = &cancelled;
        a.hooks = &hooks;
        a.result = &result;
        BeginAttempt(easy.get(), url, settings, a);
        // Classify reads the flag only after the wait, and a transfer that already finished is
        // judged by its outcome, not by a late cancel.
        const Outcome outcome = wait(a);
        return Classify(outcome, result, settings, cancelled.load());
    }

    // Runs one attempt on the multi handle and leaves the connection fit for the next one.
    Outcome wait(const Attempt& a)
    {
        Outcome outcome;
        const SteadyClock::time_point started = SteadyClock::now();
        {
            const MultiMembership member(multi.get(), easy.get());
            // A failed add becomes addError, which Classify treats as a Retry.
            if (member.result() != CURLM_OK) {
                outcome.addError = QString::fromUtf8(curl_multi_strerror(member.result()));
                return outcome;
            }
            drive(a, started, outcome);
        }
        // Runs after the handle has left the multi handle, so the connection option it sets
        // applies to the next attempt.
        AfterAttempt(easy.get(), outcome, a);
        return outcome;
    }

    // Drives the transfer until it is done, cancelled, idle too long or at the total limit.
    void drive(const Attempt& a, SteadyClock::time_point started, Outcome& outcome)
    {
        while (!outcome.finished) {
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int left = 0;
            // Messages for any other handle are drained and ignored.
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy.get()) {
                    outcome.code = msg->data.result;
                    outcome.finished = true;
                }
            }
            // Checked after the messages, so a transfer that finished just as cancel came still
            // counts as finished.
            if (outcome.finished || cancelled.load())
                break;
            // lastActivity is set by BeginAttempt and by each header or body piece, so the idle
            // limit also covers connecting.
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - a.lastActivity);
            if (idle.count() >= settings.idleTimeoutMs) {
                outcome.idleTimeout = true;
                break;
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
            if (elapsed.count() >= settings.totalTimeoutMs) {
                outcome.totalLimit = true;
                break;
            }
            // The poll lasts at least 1 ms and at most 1 s, so limits are checked again at least
            // once a second. With an idle limit of 30000 ms and 29600 ms idle, the wait is 400 ms.
            const int waitMs = std::max<int>(1, std::min<int>({1000, settings.idleTimeoutMs - int(idle.count()),
                                                                settings.totalTimeoutMs - int(elapsed.count())}));
            curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        }
    }
};

Transfer::Transfer(TransferSettings settings, std::shared_ptr<TransferClock> clock)
    : d(std::make_unique<Impl>())
{
    GlobalInit();
    d->settings = std::move(settings);
    // An injected clock lets tests drive the waits and the Retry-After dates.
    d->clock = clock ? std::move(clock) : std::make_shared<SystemTransferClock>();
    // Either init may return null; get() then reports Failed instead of the constructor throwing.
    d->multi.reset(curl_multi_init());
    d->easy.reset(curl_easy_init());
}

Transfer::~Transfer() = default;

TransferResult Transfer::get(const QString& url, const TransferHooks& hooks)
{
    TransferResult result;
    if (!IsHttpUrl(url)) {
        result.status = TransferStatus::NotHttp;
        return result;
    }
    if (!d->multi || !d->easy) {
        result.status = TransferStatus::Failed;
        result.error = QStringLiteral("libcurl could not be initialised");
        result.errorKind = TransferError::Other;
        return result;
    }
    const QByteArray bytes = url.toUtf8();
    // attemptNo starts at 0, so with retries = 3 the loop makes at most four attempts and stops
    // after attemptNo 3.
    for (int attemptNo = 0;; ++attemptNo) {
        if (d->cancelled.load()) {
            result.status = TransferStatus::Cancelled;
            return result;
        }
        const AttemptEnd end = d->attempt(bytes, hooks, result);
        if (end == AttemptEnd::Done) {
            result.status = TransferStatus::Completed;
            return result;
        }
        if (end == AttemptEnd::Cancelled || d->cancelled.load()) {
            result.status = TransferStatus::Cancelled;
            return result;
        }
        if (end == AttemptEnd::GiveUp || attemptNo >= d->settings.retries) {
            result.status = TransferStatus::Failed;
            return result;
        }
        // result still holds the last attempt's headers, so this reads that response's
        // Retry-After.
        const int retryAfter = RetryAfterMs(result.headerBlock, d->clock->nowUtc());
        const int wait = ReissueWaitMs(d->settings, attemptNo, retryAfter);
        // Only waits the portal asked for are reported: a 429 with no Retry-After at attemptNo 0
        // tells 1000 ms, while a reset connection (status 0, Retry-After -1) waits without
        // telling.
        const bool told = d->waitObserver && wait > 0 && IsRefusal(result.httpStatus, retryAfter);
        if (told)
            d->waitObserver(wait);
        // A cancellation ends the wait at once.
        const bool waited = d->clock->waitFor(std::chrono::milliseconds(wait), d->cancelled);
        if (told)
            d->waitObserver(0);
        // waitFor returning false means the wait was ended by a cancellation.
        if (!waited) {
            result.status = TransferStatus::Cancelled;
            return result;
        }
    }
}

void Transfer::cancel()
{
    d->cancelled.store(true);
    // Both blocking points are woken: the clock between attempts and the multi poll during one.
    d->clock->wake();
    if (d->multi)
        curl_multi_wakeup(d->multi.get());
}

void Transfer::reset()
{
    d->cancelled.store(false);
}

void Transfer::setWaitObserver(std::function<void(qint64 waitMs)> observer)
{
    d->waitObserver = std::move(observer);
}

} // namespace corvane
