/*
 * Runs the simulated portal on a loopback HTTP server, which hands every request to Impl::handle.
 * That handler turns the request into a URL and counts its attempt. It picks one answer in a fixed
 * order: busy, non-GET, failMatch, failAlways or failShare, then the real page. Drop, piece,
 * misbehaviour, Retry-After and stall settings are then layered onto that answer. The log, the
 * per-URL attempt counts and the observer are shared with the public methods under one mutex,
 * while the in-flight count is an atomic. Pages come from PageFor as QStrings and leave here
 * GBK-encoded.
 */
#include "portal.h"

#include "portal_pages.h"
#include "loopback_server.h"

#include <atomic>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringEncoder>

namespace corvane::portal {
namespace {

using loopback::HttpRequest;
using loopback::HttpResponse;

// A fixed fraction in [0, 1) per URL and purpose, so a fault hits the same URLs every run.
double shareOf(const QString& url, const char* purpose)
{
    // FNV-1a over the purpose, a 0x1f separator and the URL's UTF-8 bytes. The separator keeps the
    // purpose "ab" with URL "c" apart from "a" with "bc", and each purpose ("fail", "status",
    // "drop") gives a URL its own independent fraction.
    quint64 h = 1469598103934665603ULL;
    for (char c : QByteArray(purpose) + '\x1f' + url.toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    // Folds the high bits into the low ones before the modulo. h % 1000000 / 1e6 then lies between
    // 0 and 0.999999, so a share of 1.0 selects every URL and 0.0 selects none.
    h ^= h >> 29;
    return static_cast<double>(h % 1000000ULL) / 1000000.0;
}

// Plain case-sensitive substring tests; an empty list never matches.
bool matchesAny(const QString& url, const QStringList& texts)
{
    for (const QString& t : texts) {
        if (url.contains(t))
            return true;
    }
    return false;
}

QByteArray toGbk(const QString& html)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(html);
}

bool isLoopback(const QByteArray& host)
{
    const QByteArray h = host.toLower();
    return h == "127.0.0.1" || h.startsWith("127.0.0.1:") || h == "localhost" || h.startsWith("localhost:");
}

// The status of the first statusMatch entry whose text the URL holds; 0 for none.
int matchedStatus(const QString& url, const QList<QPair<int, QString>>& statusMatch)
{
    for (const auto& [status, text] : statusMatch) {
        if (url.contains(text))
            return status;
    }
    return 0;
}

// Replaces every header the status response carried with a single plain-text Content-Type.
HttpResponse textResponse(int status, const QByteArray& body)
{
    HttpResponse r = HttpResponse::withStatus(status, body);
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return r;
}

} // namespace

QString FormatLogEntry(const PortalLogEntry& e)
{
    return QStringLiteral("%1\t%2\t%3\t%4\t%5").arg(e.attempt).arg(e.status).arg(e.outcome).arg(e.waitMs).arg(e.url);
}

// The state behind Portal. mutex guards log, attempts and observer, which both the serving threads
// and the public methods use.
struct Portal::Impl
{
    PortalOptions options;
    mutable QMutex mutex;
    // Requests seen per URL since the last clear; the first request of a URL counts 1.
    QHash<QString, int> attempts;
    QList<PortalLogEntry> log;
    std::function<void(const PortalLogEntry&)> observer;
    std::atomic<int> inFlight{0}; // requests taken and not yet answered
    std::unique_ptr<loopback::HttpServer> server;

    // Runs under the mutex. Clearing also resets attempts, so the next request of each URL counts
    // as attempt 1 again and re-arms the first-request faults (failShare, dropShare, failTimes,
    // stallTimes).
    HttpResponse control(const QByteArray& path)
    {
        QMutexLocker lock(&mutex);
        if (path == "/__portal/log") {
            QString text;
            for (const PortalLogEntry& e : log)
                text += FormatLogEntry(e) + u'\n';
            return textResponse(200, text.toUtf8());
        }
        if (path == "/__portal/connections")
            return textResponse(200, QByteArray::number(server->connectionCount()) + '\n');
        if (path == "/__portal/clear") {
            log.clear();
            attempts.clear();
            return textResponse(200, "ok\n");
        }
        return textResponse(404, "unknown control path\n");
    }

    // A failure answer's Retry-After: the option's when given, else this one's own.
    QByteArray retryAfter(int own) const
    {
        return QByteArray::number(options.failRetryAfter >= 0 ? options.failRetryAfter : own);
    }

    // The hostile and broken answers; the page's own body goes with each where it can.
    void misbehave(const QString& url, const QByteArray& body, HttpResponse& response, PortalLogEntry& entry) const
    {
        const QList<QPair<QByteArray, QByteArray>> headers = response.headers;
        if (matchesAny(url, options.endlessMatch)) {
            response = HttpResponse::endlessBody(body, toGbk(QStringLiteral("<p>无尽的页面</p>\r\n")).repeated(4096));
            entry.outcome = QStringLiteral("endless");
        } else if (matchesAny(url, options.badStatusMatch)) {
            response.statusLine = "HTTQ/1.1 200 OK";
            entry.outcome = QStringLiteral("bad-status");
        } else if (matchesAny(url, options.overlongMatch)) {
            // Late enough that the next request is already on its way over this connection.
            response = HttpResponse::overlong(body, "XXXX/1.1 999 junk\r\n\r\n", 200);
            entry.outcome = QStringLiteral("overlong");
        } else if (matchesAny(url, options.dripMatch)) {
            response = HttpResponse::drip(body, options.dripMs);
            entry.outcome = QStringLiteral("drip");
        } else if (const int status = matchedStatus(url, options.statusMatch); status > 0) {
            response.status = status;
            entry.outcome = QStringLiteral("status");
            return;
        } else {
            return;
        }
        response.headers = headers;
    }

    HttpResponse handle(const HttpRequest& request)
    {
        const bool absolute = request.target.startsWith("http://") || request.target.startsWith("https://");
        const QByteArray host = request.host();
        const QByteArray path = request.path();
        // Control paths are served only for a loopback Host, so a proxy request for /__portal/ on
        // another host gets a portal page instead. Control requests also skip attempt counting,
        // the log and the in-flight count.
        if (isLoopback(host) && path.startsWith("/__portal/"))
            return control(path);
        const QString url = absolute ? QString::fromLatin1(request.target)
                                     : QStringLiteral("http://") + QString::fromLatin1(host + path);

        PortalLogEntry entry;
        entry.url = url;
        {
            QMutexLocker lock(&mutex);
            // Counted before any branch, so busy and failed answers use up attempts too. With
            // failTimes 2, the third request of a failMatch URL gets its page.
            entry.attempt = ++attempts[url];
        }

        HttpResponse response;
        // Every answer after this point, busy ones included, is released through onAnswering. The
        // count therefore holds a request until the server runs that callback, which includes any
        // stall time.
        const int inFlightNow = ++inFlight;
        if (options.maxInFlight > 0 && inFlightNow > options.maxInFlight) {
            response = HttpResponse::withStatus(
                429, toGbk(QStringLiteral("<html><body><h1>429</h1><p>请求过于频繁</p></body></html>")));
            response.addHeader("Retry-After", retryAfter(1));
            entry.outcome = QStringLiteral("busy");
        } else if (request.method != "GET") {
            response = HttpResponse::withStatus(405, toGbk(QStringLiteral("<html><body>405</body></html>")));
            entry.outcome = QStringLiteral("ok");
        } else if (matchesAny(url, options.failMatch) && entry.attempt <= options.failTimes) {
            response = HttpResponse::withStatus(
                503, toGbk(QStringLiteral("<html><body><h1>503</h1><p>服务器繁忙</p></body></html>")));
            response.addHeader("Retry-After", retryAfter(0));
            entry.outcome = QStringLiteral("fail");
        } else if (matchesAny(url, options.failAlways)
                   || (entry.attempt == 1 && shareOf(url, "fail") < options.failShare)) {
            // failAlways always answers 503. failShare URLs split between 503 and 500 by their own
            // "status" fraction.
            const int status = matchesAny(url, options.failAlways) || shareOf(url, "status") < 0.5 ? 503 : 500;
            response = HttpResponse::withStatus(
                status, toGbk(QStringLiteral("<html><body><h1>%1</h1><p>服务器繁忙</p></body></html>").arg(status)));
            // Unlike failMatch and busy answers, these carry Retry-After only when
            // --fail-retry-after is given.
            if (options.failRetryAfter >= 0)
                response.addHeader("Retry-After", retryAfter(0));
            entry.outcome = QStringLiteral("fail");
        } else {
            const PortalPage page = PageFor(
                host, path, options.changedLayout ? ContactLayout::Changed : ContactLayout::Usual, options.sharedListings,
                options.shortAddresses);
            QByteArray body = toGbk(options.realSizePages ? PadToRealSize(page.html, page.kind, QString::fromLatin1(path),
                                                                          options.resultPageBytes)
                                                          : page.html);
            entry.outcome = QStringLiteral("ok");
            if (matchesAny(url, options.emptyMatch)) {
                body.clear();
                entry.outcome = QStringLiteral("empty");
            }
            response = HttpResponse::withStatus(page.status, body);
            response.headers = {{"Content-Type", "text/html; charset=gbk"}};
            // Only first attempts of URLs with at least 2 body bytes. A 130000-byte body breaks
            // off after 65000 bytes.
            if (entry.attempt == 1 && body.size() >= 2 && shareOf(url, "drop") < options.dropShare) {
                response.dropAfterBytes = body.size() / 2;
                entry.outcome = QStringLiteral("drop");
            }
            // Bodies no longer than pieceBytes go out whole. With pieceBytes 4, a 10-byte body
            // becomes pieces of 4, 4 and 2 bytes.
            if (options.pieceBytes > 0 && body.size() > options.pieceBytes) {
                response.pieces.clear();
                for (qsizetype at = 0; at < body.size(); at += options.pieceBytes)
                    response.pieces.append(body.mid(at, options.pieceBytes));
                response.pieceDelayMs = options.pieceDelayMs;
            }
            misbehave(url, body, response, entry);
            // Added after misbehave, so a statusMatch code other than 200 gets no Retry-After
            // here.
            if (options.okRetryAfter >= 0 && response.status == 200)
                response.addHeader("Retry-After", QByteArray::number(options.okRetryAfter));
        }
        // delayMs applies to every answer, and stallMs is added on top. With delay 100, stall 500
        // and stallTimes 2, attempts 1 and 2 wait 600 ms and attempt 3 waits 100 ms.
        const bool stalls = options.stallMs > 0 && (options.stallMatch.isEmpty() || matchesAny(url, options.stallMatch))
                            && (options.stallTimes <= 0 || entry.attempt <= options.stallTimes);
        response.stallMs = options.delayMs + (stalls ? options.stallMs : 0);
        entry.status = response.status;
        entry.waitMs = response.stallMs;

        // The observer is copied under the lock and called after it is released. An observer that
        // calls log() or setObserver therefore does not lock the mutex it already holds.
        std::function<void(const PortalLogEntry&)> notify;
        {
            QMutexLocker lock(&mutex);
            log.append(entry);
            notify = observer;
        }
        if (notify)
            notify(entry);
        response.onAnswering = [this] { --inFlight; };
        return response;
    }
};

// The options are filled in before the server exists, so the handler can never see them change.
Portal::Portal(PortalOptions options, quint16 port)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->server = std::make_unique<loopback::HttpServer>([this](const HttpRequest& r) { return d->handle(r); }, port);
}

// Stops the server while d and its Impl still exist, since the handler and onAnswering use them.
Portal::~Portal()
{
    stop();
}

bool Portal::isListening() const
{
    return d->server->isListening();
}

quint16 Portal::port() const
{
    return d->server->port();
}

QString Portal::baseUrl() const
{
    return d->server->baseUrl();
}

QString Portal::proxyUrl() const
{
    return d->server->proxyUrl();
}

// Returns a copy taken under the mutex, so callers can read it while requests are still arriving.
QList<PortalLogEntry> Portal::log() const
{
    QMutexLocker lock(&d->mutex);
    return d->log;
}

int Portal::connectionCount() const
{
    return d->server->connectionCount();
}

// Works from a snapshot taken by log(), in the log's order; repeated requests appear once each.
QStringList Portal::requestedUrls() const
{
    QStringList urls;
    for (const PortalLogEntry& e : log())
        urls.append(e.url);
    return urls;
}

// Does the same as /__portal/clear.
void Portal::clearLog()
{
    QMutexLocker lock(&d->mutex);
    d->log.clear();
    d->attempts.clear();
}

void Portal::setObserver(std::function<void(const PortalLogEntry&)> observer)
{
    QMutexLocker lock(&d->mutex);
    d->observer = std::move(observer);
}

void Portal::stop()
{
    d->server->stop();
}

} // namespace corvane::portal
