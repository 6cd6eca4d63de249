#include "portal/transfer.h"
#include "portal/transfer_clock.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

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
struct UrlCleanup
{
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

// An easy handle's time on a multi handle: it leaves on every way out of the scope, so the
// easy handle can be set up again or freed.
class MultiMembership
{
public:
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

// curl_global_init is not thread-safe on older libcurl; do it once.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An absolute http(s) URL with a host and a valid port that libcurl's own parser takes too;
// anything else is never sent. Decided here, before the request, so that every error libcurl
// reports later is a failed transfer and never passes for a bad address.
bool isHttpUrl(const QString& url)
{
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const UrlHandle handle(curl_url());
    return handle && curl_url_set(handle.get(), CURLUPART_URL, url.toUtf8().constData(), 0) == CURLUE_OK;
}

bool isRetryableStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

QByteArray headerValue(const QByteArray& headerBlock, const char* name);

// Retry-After as seconds or as an HTTP date, in ms from `now`: -1 when absent or unreadable.
int retryAfterMs(const QByteArray& headerBlock, const QDateTime& now)
{
    const QByteArray value = headerValue(headerBlock, "Retry-After");
    if (value.isEmpty())
        return -1;
    bool ok = false;
    const long long seconds = value.toLongLong(&ok);
    if (ok)
        return seconds >= 0 && seconds < 1000000 ? static_cast<int>(seconds * 1000) : -1;
    QString date = QString::fromLatin1(value);
    if (date.endsWith(QLatin1String(" GMT"))) // HTTP dates say GMT; Qt's parser wants an offset
        date = date.chopped(4) + QLatin1String(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    const qint64 ms = now.msecsTo(when);
    return ms < 0 ? 0 : static_cast<int>(std::min<qint64>(ms, 1000000000));
}

QByteArray headerValue(const QByteArray& headerBlock, const char* name)
{
    const QByteArray wanted = QByteArray(name).toLower();
    for (const QByteArray& line : headerBlock.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == wanted)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

struct Transfer::Impl
{
    TransferSettings settings;
    // The multi handle first: the easy handle is freed before it.
    MultiHandle multi;
    EasyHandle easy;
    std::shared_ptr<TransferClock> clock;
    std::atomic<bool> cancelled{false};

    // One attempt's state, touched by the curl callbacks.
    struct Attempt
    {
        Impl* impl = nullptr;
        const TransferHooks* hooks = nullptr;
        TransferResult* result = nullptr;
        QByteArray headers;
        bool headersDone = false;
        SteadyClock::time_point lastActivity;
        qsizetype bodyBytes = 0;
        bool capped = false; // the body went past kMaxBodyBytes
    };

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* a = static_cast<Attempt*>(user);
        const size_t n = size * count;
        a->lastActivity = SteadyClock::now();
        const QByteArray line(data, static_cast<qsizetype>(n));
        if (line.startsWith("HTTP/")) {
            // A new status line (an interim 1xx response came first): start the block again.
            a->headers.clear();
            a->headersDone = false;
        }
        a->headers += line;
        if ((line == "\r\n" || line == "\n") && !a->headersDone) {
            long code = 0;
            curl_easy_getinfo(a->impl->easy.get(), CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) {
                a->headersDone = true;
                a->result->httpStatus = static_cast<int>(code);
                a->result->headerBlock = a->headers;
                a->result->contentLength = headerValue(a->headers, "Content-Length");
                if (a->hooks->onHeaders && !isRetryableStatus(static_cast<int>(code)))
                    a->hooks->onHeaders(*a->result);
            }
        }
        return n;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* a = static_cast<Attempt*>(user);
        const size_t n = size * count;
        a->lastActivity = SteadyClock::now();
        if (a->impl->cancelled.load())
            return 0; // ends the transfer (CURLE_WRITE_ERROR)
        if (qsizetype(n) > kMaxBodyBytes - a->bodyBytes) {
            a->capped = true;
            return 0;
        }
        a->bodyBytes += qsizetype(n);
        // The body of a response that will be re-issued is not handed on.
        if (isRetryableStatus(a->result->httpStatus))
            return n;
        if (a->hooks->onData)
            a->hooks->onData(QByteArrayView(data, static_cast<qsizetype>(n)));
        else
            a->result->body.append(data, static_cast<qsizetype>(n));
        return n;
    }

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

    AttemptEnd attempt(const QByteArray& url, const TransferHooks& hooks, TransferResult& result)
    {
        result.httpStatus = 0;
        result.headerBlock.clear();
        result.contentLength.clear();
        result.body.clear();
        result.error.clear();
        ++result.attempts;
        if (hooks.onAttempt)
            hooks.onAttempt();

        Attempt a;
        a.impl = this;
        a.hooks = &hooks;
        a.result = &result;
        a.lastActivity = SteadyClock::now();
        setUp(url, a);
        const Outcome outcome = wait(a);
        return classify(outcome, result);
    }

    void setUp(const QByteArray& url, Attempt& a)
    {
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
        curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // A cancel or timeout must not wait for a slow name lookup to finish.
        curl_easy_setopt(easy.get(), CURLOPT_QUICK_EXIT, 1L);
#endif
        curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.idleTimeoutMs));
        // The total limit is kept by wait(): libcurl would report it with the same code as a
        // trickle, and the two are handled differently.
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.lowSpeedBytesPerSecond));
        curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedSeconds));
        // Refuses a Content-Length past the cap before any of the body comes.
        curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
        curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &a);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &a);
    }

    // Runs one attempt on the multi handle and leaves the connection fit for the next one.
    Outcome wait(const Attempt& a)
    {
        Outcome outcome;
        const SteadyClock::time_point started = SteadyClock::now();
        {
            const MultiMembership member(multi.get(), easy.get());
            if (member.result() != CURLM_OK) {
                outcome.addError = QString::fromUtf8(curl_multi_strerror(member.result()));
                return outcome;
            }
            drive(a, started, outcome);
        }
        outcome.capped = a.capped || (outcome.finished && outcome.code == CURLE_FILESIZE_EXCEEDED);
        // A connection that went bad (an error, a response left half-read, bytes beyond the
        // answer) must not carry the next request: libcurl closes it, and the next attempt
        // asks for a new one in any case.
        const bool clean = outcome.finished && outcome.code == CURLE_OK;
        curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, clean ? 0L : 1L);
        return outcome;
    }

    // Drives the transfer until it is done, cancelled, idle too long or at the total limit.
    void drive(const Attempt& a, SteadyClock::time_point started, Outcome& outcome)
    {
        while (!outcome.finished) {
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy.get()) {
                    outcome.code = msg->data.result;
                    outcome.finished = true;
                }
            }
            if (outcome.finished || cancelled.load())
                break;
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
            const int waitMs = std::max<int>(1, std::min<int>({1000, settings.idleTimeoutMs - int(idle.count()),
                                                                settings.totalTimeoutMs - int(elapsed.count())}));
            curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        }
    }

    AttemptEnd classify(const Outcome& outcome, TransferResult& result) const
    {
        if (!outcome.addError.isEmpty()) {
            result.error = outcome.addError;
            return AttemptEnd::Retry;
        }
        if (!outcome.finished && cancelled.load())
            return AttemptEnd::Cancelled;
        if (outcome.capped) {
            result.error = QStringLiteral("body longer than %1 bytes").arg(kMaxBodyBytes);
            return AttemptEnd::GiveUp;
        }
        if (outcome.totalLimit) {
            result.error = QStringLiteral("not complete after %1 ms").arg(settings.totalTimeoutMs);
            return AttemptEnd::GiveUp;
        }
        if (outcome.idleTimeout) {
            result.error = QStringLiteral("no data for %1 ms").arg(settings.idleTimeoutMs);
            return AttemptEnd::Retry;
        }
        // The address was checked before the request, so every error here is the transfer's:
        // a status line that is not HTTP, a reset connection, a body cut short, a trickle.
        if (outcome.code != CURLE_OK) {
            result.error = QString::fromUtf8(curl_easy_strerror(outcome.code));
            return AttemptEnd::Retry;
        }
        if (isRetryableStatus(result.httpStatus)) {
            result.error = QStringLiteral("HTTP %1").arg(result.httpStatus);
            return AttemptEnd::Retry;
        }
        return AttemptEnd::Done;
    }
};

Transfer::Transfer(TransferSettings settings, std::shared_ptr<TransferClock> clock)
    : d(std::make_unique<Impl>())
{
    globalInit();
    d->settings = std::move(settings);
    d->clock = clock ? std::move(clock) : std::make_shared<SystemTransferClock>();
    d->multi.reset(curl_multi_init());
    d->easy.reset(curl_easy_init());
}

Transfer::~Transfer() = default;

TransferResult Transfer::get(const QString& url, const TransferHooks& hooks)
{
    TransferResult result;
    if (!isHttpUrl(url)) {
        result.status = TransferStatus::NotHttp;
        return result;
    }
    if (!d->multi || !d->easy) {
        result.status = TransferStatus::Failed;
        result.error = QStringLiteral("libcurl could not be initialised");
        return result;
    }
    const QByteArray bytes = url.toUtf8();
    for (int attemptNo = 0;; ++attemptNo) {
        if (d->cancelled.load()) {
            result.status = TransferStatus::Cancelled;
            return result;
        }
        const Impl::AttemptEnd end = d->attempt(bytes, hooks, result);
        if (end == Impl::AttemptEnd::Done) {
            result.status = TransferStatus::Completed;
            return result;
        }
        if (end == Impl::AttemptEnd::Cancelled || d->cancelled.load()) {
            result.status = TransferStatus::Cancelled;
            return result;
        }
        if (end == Impl::AttemptEnd::GiveUp || attemptNo >= d->settings.retries) {
            result.status = TransferStatus::Failed;
            return result;
        }
        const QList<int>& waits = d->settings.retryWaitsMs;
        int wait = waits.isEmpty() ? 0 : waits.at(std::min<qsizetype>(attemptNo, waits.size() - 1));
        const int retryAfter = retryAfterMs(result.headerBlock, d->clock->nowUtc());
        if (retryAfter >= 0 && retryAfter <= d->settings.maxRetryAfterMs)
            wait = retryAfter;
        // A cancellation ends the wait at once.
        if (!d->clock->waitFor(std::chrono::milliseconds(wait), d->cancelled)) {
            result.status = TransferStatus::Cancelled;
            return result;
        }
    }
}

void Transfer::cancel()
{
    d->cancelled.store(true);
    d->clock->wake();
    if (d->multi)
        curl_multi_wakeup(d->multi.get());
}

void Transfer::reset()
{
    d->cancelled.store(false);
}

} // namespace corvane
