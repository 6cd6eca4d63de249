#pragma once

#include <QString>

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

// Where pages come from: the portal over HTTP in the program, a fake in tests.
class PageSource
{
public:
    virtual ~PageSource() = default;
    // progress, when set, is called on the fetching thread at every step of every attempt.
    virtual PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) = 0;
};

// A page source that another thread can stop: what the window runs its work on. After cancel()
// the fetch under way and every later one end as cancelled, until reset().
class CancellablePageSource : public PageSource
{
public:
    virtual void cancel() = 0; // thread-safe
    virtual void reset() = 0;
};

} // namespace corvane
