#pragma once

#include "real_size_pages.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvane::portal {

// Faults, pacing and page sizes. A URL "matches" a list when it contains one of its texts; the
// URL is the absolute one (proxy requests) or http://<Host header><path> (plain requests).
struct PortalOptions
{
    double failShare = 0.0;  // this share of URLs answers 500 or 503 to its first request
    double dropShare = 0.0;  // this share of URLs breaks the connection mid-body on its first request
    QStringList failAlways;  // matching URLs answer 503 to every request
    int stallMs = 0;         // wait before answering matching URLs...
    QStringList stallMatch;  // ...these (none given: every URL)
    int stallTimes = 0;      // stall only the first N requests of a URL; 0: every request
    QStringList emptyMatch;  // matching URLs answer 200 with an empty body
    int delayMs = 0;         // wait before every answer
    int pieceBytes = 0;      // send bodies in pieces of this many bytes (0: one piece)
    int pieceDelayMs = 0;    // pause between pieces
    // A hostile or broken portal, for matching URLs:
    QStringList failMatch;   // the first failTimes requests of a URL answer 503 with Retry-After: 0
    int failTimes = 1;
    QStringList endlessMatch;   // the page, then filler for ever (no Content-Length)
    QStringList badStatusMatch; // a status line that is not HTTP
    QStringList overlongMatch;  // bytes past the Content-Length, in front of the next answer
    QStringList dripMatch;      // the body one byte every dripMs
    int dripMs = 1000;
    QList<QPair<int, QString>> statusMatch; // URLs containing the text answer that status, with the page
    // Result and company pages padded to the sizes the real portal sends (PadToRealSize).
    bool realSizePages = false;
    int resultPageBytes = kRealResultPageBytes; // with realSizePages: the size of a result page
    // Requests beyond this many in flight at once answer 429 with Retry-After: 1 (0: no limit).
    int maxInFlight = 0;
    // Retry-After, in seconds, on every failure answer (failMatch, failAlways, failShare,
    // maxInFlight); -1: as each says above (none for failAlways and failShare).
    int failRetryAfter = -1;
    // Retry-After, in seconds, on every 200 answer; -1: none.
    int okRetryAfter = -1;
    // Searches whose keywords start with the same character list some of the same companies.
    bool sharedListings = false;
    // Contact pages of both families in the changed layout (ContactLayout::Changed).
    bool changedLayout = false;
    // Some companies' addresses are a city's name only (HasShortAddress).
    bool shortAddresses = false;
};

struct PortalLogEntry
{
    QString url;
    int attempt = 0;  // 1 for the first request of this URL since the last clear
    int status = 0;
    QString outcome;  // "ok", "busy", "fail", "drop", "empty", "endless", "bad-status", "overlong", "drip" or "status"
    int waitMs = 0;   // stall and delay before the answer
};

// One log line: attempt, status, outcome, wait and URL, separated by tabs.
QString FormatLogEntry(const PortalLogEntry& entry);

// The local portal on 127.0.0.1: search result pages and both families of company pages as
// GBK HTML, as a forward proxy (absolute URL in the request line) and as a plain server.
// Control paths on 127.0.0.1: /__portal/log (the log, one FormatLogEntry line each, oldest
// first), /__portal/clear (empties the log and forgets which URLs were requested) and
// /__portal/connections (the connections accepted so far, this one included).
class Portal
{
public:
    explicit Portal(PortalOptions options = {}, quint16 port = 0);
    ~Portal();
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const;  // http://127.0.0.1:PORT
    QString proxyUrl() const; // the value for http_proxy

    QList<PortalLogEntry> log() const;
    QStringList requestedUrls() const; // the log's URLs, in order
    int connectionCount() const;       // connections accepted so far
    void clearLog();

    // Called on the serving thread after each answer is decided (for a verbose console).
    void setObserver(std::function<void(const PortalLogEntry&)> observer);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::portal
