/*
 * A loopback HTTP/1.1 server for tests. An accept thread hands each connection to a worker thread
 * of its own. The worker parses request heads, records them, asks the handler for an HttpResponse
 * and writes it with whatever stall, delay, truncation or endless body it asks for. The
 * HttpResponse factories build those behaviours as a list of body pieces. One byte on a self-pipe,
 * written by stop(), wakes every poll; stop() then shuts client sockets and joins every thread
 * before closing the listener.
 */
#include "loopback_server.h"

#include <QMutex>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <algorithm>
#include <vector>

namespace corvane::loopback {
namespace {

// A code not listed gets the generic reason, e.g. 418 gives "HTTP/1.1 418 Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray HttpRequest::path() const
{
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const int schemeEnd = target.indexOf("://") + 3;
        const int slash = target.indexOf('/', schemeEnd);
        return slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    return target;
}

// Absolute targets give the text between the scheme and the next slash, port included. Otherwise
// it is the first Host header, matched case-insensitively and trimmed, so the trailing \r left by
// splitting on \n goes too. Empty when neither exists.
QByteArray HttpRequest::host() const
{
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const int schemeEnd = target.indexOf("://") + 3;
        const int slash = target.indexOf('/', schemeEnd);
        return target.mid(schemeEnd, slash < 0 ? -1 : slash - schemeEnd);
    }
    for (const QByteArray& line : headers.split('\n')) {
        if (line.toLower().startsWith("host:"))
            return line.mid(5).trimmed();
    }
    return {};
}

HttpResponse HttpResponse::ok(const QByteArray& body, const QByteArray& contentType)
{
    HttpResponse r;
    r.headers.append({"Content-Type", contentType});
    r.pieces.append(body);
    return r;
}

HttpResponse HttpResponse::withStatus(int status, const QByteArray& body)
{
    HttpResponse r = ok(body);
    r.status = status;
    return r;
}

// One piece per byte. ok({}) leaves an empty first piece that sends nothing, and the delay only
// comes once bytes have gone out, so a 5-byte body waits 4 times everyMs.
HttpResponse HttpResponse::drip(const QByteArray& body, int everyMs)
{
    HttpResponse r = ok({});
    for (char c : body)
        r.pieces.append(QByteArray(1, c));
    r.pieceDelayMs = everyMs;
    return r;
}

// The body goes out first, then filler with no Content-Length, which also forces Connection:
// close. The loop after the pieces keeps resending the last piece, the filler.
HttpResponse HttpResponse::endlessBody(const QByteArray& body, const QByteArray& filler)
{
    HttpResponse r = ok(body);
    r.pieces.append(filler);
    r.endless = true;
    r.sendContentLength = false;
    return r;
}

// Content-Length announces only body; with a non-empty body, extra follows after afterMs, beyond
// what the client was told to expect.
HttpResponse HttpResponse::overlong(const QByteArray& body, const QByteArray& extra, int afterMs)
{
    HttpResponse r = ok(body);
    r.pieces.append(extra);
    r.pieceDelayMs = afterMs;
    r.contentLength = body.size();
    return r;
}

HttpResponse& HttpResponse::addHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append(qMakePair(name, value));
    return *this;
}

QByteArray HttpResponse::body() const
{
    QByteArray all;
    for (const QByteArray& p : pieces)
        all += p;
    return all;
}

// The mutex guards workers, clientFds and requests; stopping and connections are atomics read
// without it.
struct HttpServer::Impl
{
    Handler handler;
    int listenFd = -1;
    // stop() writes one byte and nothing reads it, so the read end stays readable and every later
    // poll on it returns at once.
    int stopPipe[2] = {-1, -1};
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::thread acceptThread;
    QMutex mutex;
    std::vector<std::thread> workers;
    std::vector<int> clientFds;
    QList<HttpRequest> requests;

    // Waits up to ms for fd to be readable; false when the server stops first.
    bool waitReadable(int fd, int ms)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        const int n = ::poll(fds, 2, ms);
        // A byte on the stop pipe wins even when fd is also ready. Hang-up and error count as
        // readable, so the following recv sees the end or the error.
        return n > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
    }

    // Sleeps up to ms; false when the server stops first.
    bool sleepUnlessStopping(int ms)
    {
        if (ms <= 0)
            return !stopping.load();
        pollfd fd{stopPipe[0], POLLIN, 0};
        // poll returns 0 only on timeout; a stop byte or a poll error ends the sleep as false.
        return ::poll(&fd, 1, ms) == 0;
    }

    bool sendAll(int fd, const char* data, qsizetype size)
    {
        while (size > 0) {
            // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test process.
            // A short send is continued; zero or an error gives up.
            const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    void serveConnection(int fd)
    {
        QByteArray buffer;
        while (!stopping.load()) {
            // Requests on one connection are served in turn; any bytes after a head stay in buffer
            // as the start of the next head.
            int headerEnd = buffer.indexOf("\r\n\r\n");
            while (headerEnd < 0) {
                // 60 seconds without data ends the connection, as does a stop.
                if (!waitReadable(fd, 60000))
                    return;
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    return;
                buffer.append(chunk, n);
                // More than 1 MiB without a blank line ends the connection.
                if (buffer.size() > 1 << 20)
                    return;
                headerEnd = buffer.indexOf("\r\n\r\n");
            }
            const QByteArray head = buffer.left(headerEnd);
            buffer.remove(0, headerEnd + 4);
            HttpRequest request;
            // The request line is split on spaces, method first and target second; headers keep
            // their CRLFs.
            const int lineEnd = head.indexOf("\r\n");
            const QList<QByteArray> parts = head.left(lineEnd < 0 ? head.size() : lineEnd).split(' ');
            request.method = parts.value(0);
            request.target = parts.value(1);
            request.headers = lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2);
            {
                // Recorded before the handler runs, so a test sees the request even while its
                // response stalls.
                QMutexLocker lock(&mutex);
                requests.append(request);
            }
            const HttpResponse response = handler(request);
            {
                // The guard runs onAnswering when this scope ends, whether the stall ran out or a
                // stop cut it short with the early return.
                struct Answering
                {
                    const std::function<void()>& call;
                    ~Answering()
                    {
                        if (call)
                            call();
                    }
                } answering{response.onAnswering};
                if (!sleepUnlessStopping(response.stallMs))
                    return;
            }
            const QByteArray body = response.body();
            // A non-empty statusLine replaces the whole first line, status and reason included.
            QByteArray out = response.statusLine.isEmpty()
                                 ? "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status)
                                 : response.statusLine;
            out += "\r\n";
            for (const auto& h : response.headers)
                out += h.first + ": " + h.second + "\r\n";
            if (response.sendContentLength)
                out += "Content-Length: "
                       + QByteArray::number(response.contentLength >= 0 ? response.contentLength : body.size()) + "\r\n";
            // Without a Content-Length the client can find the end of the body only by the
            // connection closing.
            const bool close = response.close || !response.sendContentLength;
            out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
            if (!sendAll(fd, out.constData(), out.size()))
                return;
            qsizetype sent = 0;
            for (const QByteArray& piece : response.pieces) {
                if (sent > 0 && !sleepUnlessStopping(response.pieceDelayMs))
                    return;
                qsizetype n = piece.size();
                // dropAfterBytes counts body bytes only. With 10 and pieces of 6 and 6, it sends
                // 6, then 4 of the second, and closes the connection.
                if (response.dropAfterBytes >= 0 && sent + n > response.dropAfterBytes)
                    n = response.dropAfterBytes - sent;
                if (n > 0 && !sendAll(fd, piece.constData(), n))
                    return;
                sent += n;
                if (response.dropAfterBytes >= 0 && sent >= response.dropAfterBytes)
                    return; // break the connection mid-body
            }
            // Until the client gives up (the send fails) or the server stops.
            while (response.endless && !response.pieces.isEmpty() && !stopping.load()) {
                if (!sleepUnlessStopping(response.pieceDelayMs)
                    || !sendAll(fd, response.pieces.last().constData(), response.pieces.last().size()))
                    return;
            }
            if (close)
                return;
        }
    }

    void acceptLoop()
    {
        while (!stopping.load()) {
            // Polls the listener for up to a second at a time, so the stop check runs even with no
            // clients.
            if (!waitReadable(listenFd, 1000))
                continue;
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            QMutexLocker lock(&mutex);
            // A connection accepted after stop() began is closed unserved, instead of getting a
            // worker.
            if (stopping.load()) {
                ::close(fd);
                break;
            }
            clientFds.push_back(fd);
            // Counts accepted connections and is never decremented, so connectionCount() tells how
            // many the client opened over the server's life.
            ++connections;
            workers.emplace_back([this, fd] {
                serveConnection(fd);
                // The worker removes its fd under the mutex before closing it, so stop(), which
                // shuts down listed fds under the same mutex, never touches a descriptor number
                // that may already be reused.
                QMutexLocker lock(&mutex);
                std::erase(clientFds, fd);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            });
        }
    }
};

// Port 0 lets the system choose, and the chosen port is read back with getsockname. On any failure
// listenFd stays -1, no accept thread starts and isListening() is false.
HttpServer::HttpServer(Handler handler, quint16 port)
    : d(std::make_unique<Impl>())
{
    d->handler = std::move(handler);
    if (::pipe(d->stopPipe) != 0)
        return;
    d->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(d->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(d->listenFd, 64) != 0) {
        ::close(d->listenFd);
        d->listenFd = -1;
        return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    d->port = ntohs(addr.sin_port);
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
}

HttpServer::~HttpServer()
{
    stop();
    // stop() has joined every thread, so nothing polls the pipe when it closes.
    if (d->stopPipe[0] >= 0) {
        ::close(d->stopPipe[0]);
        ::close(d->stopPipe[1]);
    }
}

void HttpServer::stop()
{
    // exchange lets only the first call do the work; the destructor's later call returns at once.
    if (d->stopping.exchange(true))
        return;
    if (d->stopPipe[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(d->stopPipe[1], &c, 1);
    }
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    std::vector<std::thread> workers;
    {
        QMutexLocker lock(&d->mutex);
        // Shutting the sockets wakes workers blocked in recv or send; those in poll also see the
        // stop byte.
        for (int fd : d->clientFds)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(d->workers);
    }
    for (auto& t : workers)
        t.join();
    if (d->listenFd >= 0)
        ::close(d->listenFd);
    d->listenFd = -1;
}

bool HttpServer::isListening() const
{
    return d->listenFd >= 0 && !d->stopping.load();
}

quint16 HttpServer::port() const
{
    return d->port;
}

QString HttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QString HttpServer::proxyUrl() const
{
    // The same address serves as an HTTP proxy, since path() and host() accept the absolute
    // targets a client sends to a proxy.
    return baseUrl();
}

QList<HttpRequest> HttpServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

int HttpServer::requestCount() const
{
    QMutexLocker lock(&d->mutex);
    return int(d->requests.size());
}

int HttpServer::connectionCount() const
{
    return d->connections.load();
}

void HttpServer::clearRequests()
{
    // Only the request list is cleared; connectionCount() keeps its count.
    QMutexLocker lock(&d->mutex);
    d->requests.clear();
}

} // namespace corvane::loopback
