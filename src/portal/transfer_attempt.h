#pragma once

// The pieces of one HTTP attempt that the single transfer and the parallel reader share: the
// handle owners, libcurl's callbacks, the options and how an attempt's end is judged. Internal
// to the portal code.

#include "portal/transfer.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QDateTime>

#include <atomic>
#include <chrono>
#include <memory>

namespace corvane::transfer_detail {

// Limits within an attempt are kept against libcurl's polling, so in real time.
using SteadyClock = std::chrono::steady_clock;

// Owners of libcurl's handles, so that every way out of a function or a constructor frees
// each of them exactly once.
struct EasyCleanup
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup
{
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

// curl_global_init is not thread-safe on older libcurl; done once.
void GlobalInit();

// An absolute http(s) URL with a host and a valid port that libcurl's own parser takes too;
// anything else is never sent.
bool IsHttpUrl(const QString& url);

bool IsRetryableStatus(int status);

// An answer by which the portal turns requests away: 429, 503, or any with a Retry-After.
bool IsRefusal(int httpStatus, int retryAfterMs);

QByteArray HeaderValue(const QByteArray& headerBlock, const char* name);

// Retry-After as seconds or as an HTTP date, in ms from `now`: -1 when absent or unreadable.
int RetryAfterMs(const QByteArray& headerBlock, const QDateTime& now);

// The wait before re-issue number attemptNo + 1: the schedule's, or a Retry-After up to the
// settings' cap.
int ReissueWaitMs(const TransferSettings& settings, int attemptNo, int retryAfterMs);

// One attempt's state, touched by libcurl's callbacks.
struct Attempt
{
    CURL* easy = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    const TransferHooks* hooks = nullptr;
    TransferResult* result = nullptr;
    QByteArray headers;
    bool headersDone = false;
    SteadyClock::time_point lastActivity;
    qsizetype bodyBytes = 0;
    bool capped = false; // the body went past kMaxBodyBytes
};

// Clears the result for a new attempt, counts it and tells the hooks; then sets the easy
// handle up for it.
void BeginAttempt(CURL* easy, const QByteArray& url, const TransferSettings& settings, Attempt& a);

// GiveUp: failed in a way a re-issue would only repeat (too long a body or too long a time).
enum class AttemptEnd { Done, Retry, GiveUp, Cancelled };

// How the wait for one attempt ended.
struct Outcome
{
    bool finished = false;    // curl reported the transfer done, with `code`
    bool idleTimeout = false; // nothing arrived for the idle timeout
    bool totalLimit = false;  // still running at the total limit
    bool capped = false;      // the body went past kMaxBodyBytes
    CURLcode code = CURLE_OK;
    QString addError;         // the handle could not join the multi handle
};

// The kind of a failure libcurl reports with code.
TransferError ErrorKindOf(CURLcode code);

// How an attempt ended; sets the result's error and its kind when it failed.
AttemptEnd Classify(const Outcome& outcome, TransferResult& result, const TransferSettings& settings,
                    bool cancelled);

// After an attempt: a connection that went bad (an error, a response left half-read, bytes
// beyond the answer) must not carry the next request.
void AfterAttempt(CURL* easy, Outcome& outcome, const Attempt& a);

} // namespace corvane::transfer_detail
