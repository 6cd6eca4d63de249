#include "portal/transfer_attempt.h"

#include <QUrl>

#include <mutex>

namespace corvane::transfer_detail {
namespace {

struct UrlCleanup
{
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

size_t onHeader(char* data, size_t size, size_t count, void* user)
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
        curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) {
            a->headersDone = true;
            a->result->httpStatus = static_cast<int>(code);
            a->result->headerBlock = a->headers;
            a->result->contentLength = HeaderValue(a->headers, "Content-Length");
            if (a->hooks->onHeaders && !IsRetryableStatus(static_cast<int>(code)))
                a->hooks->onHeaders(*a->result);
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* a = static_cast<Attempt*>(user);
    const size_t n = size * count;
    a->lastActivity = SteadyClock::now();
    if (a->cancelled->load())
        return 0; // ends the transfer (CURLE_WRITE_ERROR)
    if (qsizetype(n) > kMaxBodyBytes - a->bodyBytes) {
        a->capped = true;
        return 0;
    }
    a->bodyBytes += qsizetype(n);
    // The body of a response that will be re-issued is not handed on.
    if (IsRetryableStatus(a->result->httpStatus))
        return n;
    if (a->hooks->onData)
        a->hooks->onData(QByteArrayView(data, static_cast<qsizetype>(n)));
    else
        a->result->body.append(data, static_cast<qsizetype>(n));
    return n;
}

} // namespace

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Decided here, before the request, so that every error libcurl reports later is a failed
// transfer and never passes for a bad address.
bool IsHttpUrl(const QString& url)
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

bool IsRetryableStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

bool IsRefusal(int httpStatus, int retryAfterMs)
{
    return httpStatus == 429 || httpStatus == 503 || (httpStatus != 0 && retryAfterMs >= 0);
}

QByteArray HeaderValue(const QByteArray& headerBlock, const char* name)
{
    const QByteArray wanted = QByteArray(name).toLower();
    for (const QByteArray& line : headerBlock.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == wanted)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

int RetryAfterMs(const QByteArray& headerBlock, const QDateTime& now)
{
    const QByteArray value = HeaderValue(headerBlock, "Retry-After");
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

int ReissueWaitMs(const TransferSettings& settings, int attemptNo, int retryAfterMs)
{
    const QList<int>& waits = settings.retryWaitsMs;
    const int wait = waits.isEmpty() ? 0 : waits.at(std::min<qsizetype>(attemptNo, waits.size() - 1));
    return retryAfterMs >= 0 && retryAfterMs <= settings.maxRetryAfterMs ? retryAfterMs : wait;
}

void BeginAttempt(CURL* easy, const QByteArray& url, const TransferSettings& settings, Attempt& a)
{
    TransferResult& result = *a.result;
    result.httpStatus = 0;
    result.headerBlock.clear();
    result.contentLength.clear();
    result.body.clear();
    result.error.clear();
    result.errorKind = TransferError::None;
    ++result.attempts;
    if (a.hooks->onAttempt)
        a.hooks->onAttempt();

    a.easy = easy;
    a.headers.clear();
    a.headersDone = false;
    a.bodyBytes = 0;
    a.capped = false;
    a.lastActivity = SteadyClock::now();

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cancel or timeout must not wait for a slow name lookup to finish.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.idleTimeoutMs));
    // The total limit is kept by the caller: libcurl would report it with the same code as a
    // trickle, and the two are handled differently.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.lowSpeedBytesPerSecond));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedSeconds));
    // Refuses a Content-Length past the cap before any of the body comes.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &a);
}

void AfterAttempt(CURL* easy, Outcome& outcome, const Attempt& a)
{
    outcome.capped = a.capped || (outcome.finished && outcome.code == CURLE_FILESIZE_EXCEEDED);
    // libcurl closes such a connection, and the next attempt asks for a new one in any case.
    const bool clean = outcome.finished && outcome.code == CURLE_OK;
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, clean ? 0L : 1L);
}

TransferError ErrorKindOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return TransferError::None;
    case CURLE_COULDNT_CONNECT:
        return TransferError::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferError::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return TransferError::HostNotFound;
    case CURLE_COULDNT_RESOLVE_PROXY:
#if LIBCURL_VERSION_NUM >= 0x074900
    case CURLE_PROXY:
#endif
        return TransferError::ProxyFailed;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return TransferError::Reset;
    case CURLE_FILESIZE_EXCEEDED:
        return TransferError::TooLarge;
    default:
        return TransferError::Other;
    }
}

AttemptEnd Classify(const Outcome& outcome, TransferResult& result, const TransferSettings& settings, bool cancelled)
{
    auto fail = [&](TransferError kind, QString why, AttemptEnd end) {
        result.errorKind = kind;
        result.error = std::move(why);
        return end;
    };
    if (!outcome.addError.isEmpty())
        return fail(TransferError::Other, outcome.addError, AttemptEnd::Retry);
    if (!outcome.finished && cancelled)
        return AttemptEnd::Cancelled;
    if (outcome.capped)
        return fail(TransferError::TooLarge, QStringLiteral("body longer than %1 bytes").arg(kMaxBodyBytes),
                    AttemptEnd::GiveUp);
    if (outcome.totalLimit)
        return fail(TransferError::TimedOut, QStringLiteral("not complete after %1 ms").arg(settings.totalTimeoutMs),
                    AttemptEnd::GiveUp);
    if (outcome.idleTimeout)
        return fail(TransferError::TimedOut, QStringLiteral("no data for %1 ms").arg(settings.idleTimeoutMs),
                    AttemptEnd::Retry);
    // The address was checked before the request, so every error here is the transfer's:
    // a status line that is not HTTP, a reset connection, a body cut short, a trickle.
    if (outcome.code != CURLE_OK)
        return fail(ErrorKindOf(outcome.code), QString::fromUtf8(curl_easy_strerror(outcome.code)), AttemptEnd::Retry);
    if (IsRetryableStatus(result.httpStatus))
        return fail(TransferError::HttpStatus, QStringLiteral("HTTP %1").arg(result.httpStatus), AttemptEnd::Retry);
    return AttemptEnd::Done;
}

} // namespace corvane::transfer_detail
