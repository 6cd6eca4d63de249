#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace corvane::loopback {

struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as in the request line: a path, or an absolute URL when used as a proxy
    QByteArray headers;
    // The path (and query) whether the request came as an origin or a proxy request.
    QByteArray path() const;
    // The host: from an absolute target, else from the Host header.
    QByteArray host() const;
};

// What to answer. The body goes out in pieces, each after pieceDelayMs; stallMs waits before
// anything is sent; dropAfterBytes > 0 closes the connection after that many body bytes.
struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QList<QByteArray> pieces;
    int stallMs = 0;
    int pieceDelayMs = 0;
    qsizetype dropAfterBytes = -1;
    bool sendContentLength = true;
    bool close = false;
    QByteArray statusLine;      // when set, sent instead of "HTTP/1.1 <status> <reason>"
    qint64 contentLength = -1;  // when >= 0, the Content-Length sent, whatever the body's size
    bool endless = false;       // after the pieces, the last piece again and again until the client leaves
    // Called once when the wait before the answer is over (or the connection ends first), just
    // before the answer goes out: the request is no longer in the server's hands.
    std::function<void()> onAnswering;

    static HttpResponse ok(const QByteArray& body, const QByteArray& contentType = "text/html; charset=gbk");
    static HttpResponse withStatus(int status, const QByteArray& body = {});
    // The body one byte at a time, everyMs apart.
    static HttpResponse drip(const QByteArray& body, int everyMs);
    // The body, then more of filler for ever (no Content-Length, the connection closes after).
    static HttpResponse endlessBody(const QByteArray& body, const QByteArray& filler);
    // The body and then, afterMs later, extra bytes that its Content-Length leaves out, on a
    // kept-alive connection: they stand in front of the next answer.
    static HttpResponse overlong(const QByteArray& body, const QByteArray& extra, int afterMs);
    QByteArray body() const;
    HttpResponse& addHeader(const QByteArray& name, const QByteArray& value);
};

// A small HTTP/1.1 server on 127.0.0.1 for the tests and the local portal, port chosen by the system. Keep-alive; one thread per
// connection; stalls end at once when the server stops, so tests never wait them out.
class HttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // port 0 lets the system choose a free one.
    explicit HttpServer(Handler handler, quint16 port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const;  // http://127.0.0.1:PORT
    QString proxyUrl() const; // the same, for http_proxy

    // Requests answered or under way, in arrival order.
    QList<HttpRequest> requests() const;
    int requestCount() const;
    int connectionCount() const; // connections accepted so far
    void clearRequests();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::loopback
