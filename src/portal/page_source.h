#pragma once

#include "portal/transfer_error.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace corvane {

// One page as the collection sees it: the compacted text, and whether the fetch failed or was
// cancelled. A page fails when it is still failing after its re-issues or cut off (it then reads
// as empty), or when it is answered with anything but 200 (its body is still the text); the
// caller counts the failure once.
struct PageResult
{
    QString text;
    bool failed = false;
    bool cancelled = false;
    QString error = {}; // why it failed, for logs
    TransferError errorKind = TransferError::None; // why it failed, for the user
    int httpStatus = 0; // the status it was answered with, when errorKind is HttpStatus
};

// How far a fetch has come, for a progress bar. A new attempt starts again from nothing.
struct FetchProgress
{
    enum class Step { Attempt, Headers, Body };
    Step step = Step::Attempt; // what just happened: a request sent, headers in, a piece in
    qint64 contentLength = -1; // the answer's Content-Length; -1 until known or when absent
    qint64 headerBytes = 0;    // the size of the answer's header block
    qint64 bodyBytes = 0;      // body bytes received so far
    qint64 textLength = 0;     // characters those bytes decoded to so far
};
using FetchProgressFn = std::function<void(const FetchProgress&)>;

// Told that a page fetched ahead has arrived.
using ArrivalFn = std::function<void(const PageResult&)>;

// Where pages come from: the portal over HTTP in the program, a fake in tests.
class PageSource
{
public:
    virtual ~PageSource() = default;
    // progress, when set, is called on the fetching thread at every step of every attempt.
    virtual PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) = 0;
    // These pages will be asked for next, in this order: a source that fetches several at once
    // starts them now and keeps each result until FetchPage asks for it. Others ignore it.
    virtual void Prefetch(const QStringList& urls) {}
    // As Prefetch; once `watched` (one of urls) has arrived, and was not cancelled, arrived is
    // told it on the fetching thread, from inside a later FetchPage, and may queue more. Sources
    // that cannot tell arrivals only prefetch.
    virtual void PrefetchWatching(const QStringList& urls, const QString& watched, ArrivalFn arrived)
    {
        Prefetch(urls);
    }
    // Forgets what was started ahead and not asked for, stopping what is still under way.
    virtual void DropPrefetched() {}
};

// Pages started ahead and not asked for are dropped when the scope ends, however it ends.
struct DropPrefetchedOnExit
{
    PageSource& pages;
    ~DropPrefetchedOnExit() { pages.DropPrefetched(); }
};

// Told when the portal's wait holds back every new request: for how many ms from now, then 0
// once it is over. Called on the fetching thread.
using PortalWaitFn = std::function<void(qint64 waitMs)>;

// A page source that another thread can stop: what the window runs its work on. After cancel()
// the fetch under way and every later one end as cancelled, until reset().
class CancellablePageSource : public PageSource
{
public:
    virtual void cancel() = 0; // thread-safe
    virtual void reset() = 0;
    // How many requests may be in flight from the next run on; 1 is one after another.
    virtual void setConnections(int count) {}
    // Between runs only.
    virtual void setWaitObserver(PortalWaitFn observer) {}
};

} // namespace corvane
