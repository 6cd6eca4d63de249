#pragma once

#include "portal/transfer_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace corvane {

class TransferClock;

// The largest body read; a longer one is cut off and the fetch fails. It also bounds any
// buffer sized from a Content-Length, so a hostile portal cannot make us reserve gigabytes.
inline constexpr qsizetype kMaxBodyBytes = qsizetype(16) << 20;

// Timeouts, re-issues and waits, in milliseconds so tests can run them fast.
struct TransferSettings
{
    int idleTimeoutMs = 30000;   // no connection, no answer or no data for this long fails
    int totalTimeoutMs = 300000; // a response not complete by then fails, without a re-issue
    // Slower than this many bytes a second, averaged over lowSpeedSeconds, is a stall: a
    // trickle must not hold a run for the whole total limit.
    int lowSpeedBytesPerSecond = 100;
    int lowSpeedSeconds = 30;
    int retries = 3;             // re-issues after the first attempt
    QList<int> retryWaitsMs{1000, 2000, 4000};
    int maxRetryAfterMs = 30000; // a Retry-After up to this replaces the wait
};

enum class TransferStatus {
    Completed, // a whole response arrived (any status but 408, 429 and 5xx)
    Failed,    // still failing after the last re-issue, or cut off (size cap, total limit)
    Cancelled, // cancel() ended it, or it was cancelled before it began
    NotHttp,   // not an absolute http(s) URL that parses: nothing was sent
};

struct TransferResult
{
    TransferStatus status = TransferStatus::Failed;
    int httpStatus = 0;
    QByteArray headerBlock;   // the final response's header block, as received
    QByteArray contentLength; // its Content-Length value; empty when absent
    QByteArray body;          // the body, when no onData hook takes it
    QString error;            // why the last attempt failed, in libcurl's words or ours
    TransferError errorKind = TransferError::None; // the same as a kind
    int attempts = 0;         // requests sent
};

// Hooks of one get(); all run on the calling thread.
struct TransferHooks
{
    std::function<void()> onAttempt;                      // a request is about to be sent
    std::function<void(const TransferResult&)> onHeaders; // status and headers are in
    std::function<void(QByteArrayView)> onData;           // a piece of the body
};

// One HTTP connection to the portal (libcurl; keep-alive, http_proxy honoured, redirects not
// followed). One get() at a time; cancel() may come from any thread.
class Transfer
{
public:
    // Without a clock the transfer keeps its own SystemTransferClock.
    explicit Transfer(TransferSettings settings = {}, std::shared_ptr<TransferClock> clock = {});
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // GET with the re-issue policy. After a cancellation every get() returns Cancelled at once
    // without sending anything, until reset().
    TransferResult get(const QString& url, const TransferHooks& hooks = {});

    void cancel();
    void reset();
    // Told before a wait the portal asked for (a re-issue after 429, 503 or a Retry-After),
    // with its length in ms, and with 0 after it. Not while a get() runs.
    void setWaitObserver(std::function<void(qint64 waitMs)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane
