/*
 * Qt Test cases for the HTTP layer: Transfer issues requests through libcurl with re-issues,
 * timeouts, a body cap and cancellation, and PageReader and ParallelPageReader turn its results
 * into page text. A loopback HttpServer, scripted per request, plays portals that answer well,
 * fail, stall, trickle, overrun or break the protocol. The tests then compare the page's failure,
 * text and error kind with the requests and connections the server saw. fastSettings keeps limits
 * short, and FakeClock records the re-issue waits without waiting, so the schedule and Retry-After
 * handling can be checked exactly. WatchedClock waits for real but signals when a wait starts, so
 * a cancel can land inside it. failureKindOfEachCode calls transfer_detail::Classify directly for
 * the libcurl codes and internal limits the loopback cannot bring about.
 */
#include "portal/page_reader.h"
#include "portal/parallel_reader.h"
#include "portal/search_urls.h"
#include "portal/transfer.h"
#include "portal/transfer_attempt.h"
#include "portal/transfer_clock.h"
#include "loopback_server.h"
#include "scoped_env.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

using namespace corvane;
using namespace corvane::loopback;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Short timeouts and waits so failures and re-issues run in milliseconds.
TransferSettings fastSettings()
{
    TransferSettings s;
    // The idle limit makes a stalled answer fail in half a second; the total limit bounds any
    // single fetch.
    s.idleTimeoutMs = 500;
    s.totalTimeoutMs = 5000;
    // Three re-issues mean at most four requests per page, which the statuses and faults tables
    // rely on.
    s.retries = 3;
    s.retryWaitsMs = {10, 20, 40};
    return s;
}

// For tests of the re-issue schedule: records each wait asked for and returns at once, its wall
// clock moved on by the wait as if it had been waited.
class FakeClock final : public TransferClock
{
public:
    QDateTime nowUtc() const override { return m_now; }
    bool waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) override
    {
        // Each wait is recorded in milliseconds, in the order asked, for reissueWaits and
        // retryAfterReplacesWait to compare.
        waits.append(int(wait.count()));
        // Moving the clock on by each wait lets a Retry-After date be read against the time of
        // each later answer.
        m_now = m_now.addMSecs(wait.count());
        // Reports the wait as done unless stop is already set, as a real clock does after a full
        // wait.
        return !stop.load();
    }
    // Nothing to interrupt, since every wait returns at once.
    void wake() override {}

    QList<int> waits;

private:
    // A fixed start makes the HTTP-date rows exact offsets from it.
    QDateTime m_now = QDateTime::fromString(u"2024-01-01T00:00:00Z"_s, Qt::ISODate); // a Monday
};

// The real clock, telling when a wait begins, so a test can cancel while it is under way.
class WatchedClock final : public TransferClock
{
public:
    QDateTime nowUtc() const override { return m_real.nowUtc(); }
    bool waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) override
    {
        // Released before waiting, so the canceller thread knows the wait has begun; the semaphore
        // starts at zero, so it blocks until then.
        waiting.release();
        return m_real.waitFor(wait, stop);
    }
    void wake() override { m_real.wake(); }

    // Acquired by cancelDuringRetryWait; it starts empty.
    std::binary_semaphore waiting{0};

private:
    SystemTransferClock m_real;
};

// A server answering request n with statuses[n] and, unless empty, Retry-After: retryAfter[n]
// (each list's last entry for the requests after it).
HttpServer::Handler scriptedAnswers(const QList<int>& statuses, const QList<QByteArray>& retryAfter = {})
{
    // The counter is owned by the lambda through a shared_ptr, so it outlives this function and
    // every copy of the handler counts on the same value.
    return [n = std::make_shared<std::atomic<int>>(0), statuses, retryAfter](const HttpRequest&) {
        const int i = (*n)++;
        // Requests past a list's end reuse its last entry. Bodies are numbered from 1, so "body3"
        // shows the third answer reached the page.
        HttpResponse r = HttpResponse::withStatus(statuses.at(std::min<int>(i, statuses.size() - 1)),
                                                  "body" + QByteArray::number(i + 1));
        if (!retryAfter.isEmpty()) {
            // An empty entry sends no header for that request, so its own scheduled wait applies.
            if (const QByteArray value = retryAfter.at(std::min<int>(i, retryAfter.size() - 1)); !value.isEmpty())
                r.addHeader("Retry-After", value);
        }
        return r;
    };
}

// The answer to every request of a faulty portal, by the fault's name: the body and status
// faults of faults() and failureKinds(); anything else is a plain 200.
HttpResponse faultyAnswer(const QString& fault)
{
    // Three bodies around the cap: exactly kMaxBodyBytes, and one byte more with or without
    // Content-Length, so both the announced size and the counted size are exercised.
    if (fault == u"cap" || fault == u"cap+1" || fault == u"cap+1 unsized") {
        HttpResponse r = HttpResponse::ok(QByteArray(kMaxBodyBytes + (fault == u"cap" ? 0 : 1), 'a'));
        r.sendContentLength = fault != u"cap+1 unsized";
        return r;
    }
    if (fault == u"endless")
        return HttpResponse::endlessBody("<p>", QByteArray(64 << 10, 'e'));
    // Announces 524,288,000 bytes but sends one, so the announced length alone must trip the cap.
    if (fault == u"claims 500 MB") {
        HttpResponse r = HttpResponse::ok("x");
        r.contentLength = 500 << 20;
        return r;
    }
    if (fault == u"reset") {
        HttpResponse r = HttpResponse::ok("0123456789");
        // The connection is dropped after 4 of the 10 body bytes.
        r.dropAfterBytes = 4;
        return r;
    }
    if (fault == u"drip")
        return HttpResponse::drip(QByteArray(2000, 'd'), 50);
    if (fault == u"slow") { // 5000 bytes a second for 4 seconds
        HttpResponse r = HttpResponse::ok({});
        for (int i = 0; i < 200; ++i)
            r.pieces.append(QByteArray(100, 's'));
        r.pieceDelayMs = 20;
        return r;
    }
    // toInt turns the fault's name into its status.
    if (fault == u"503" || fault == u"404")
        return HttpResponse::withStatus(fault.toInt(), "busy");
    HttpResponse r = HttpResponse::ok("body");
    // A malformed status line makes the answer not HTTP, although the body is sent.
    if (fault == u"not HTTP")
        r.statusLine = "HTTQ/1.1 200 OK";
    if (fault == u"stall")
        r.stallMs = 5000; // far beyond fastSettings()' 500 ms idle timeout
    return r;
}

} // namespace

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    void bodyInPiecesDecodesSplitCharacter();
    void statuses_data();
    void statuses();
    void stallIsReissued();
    void faults_data();
    void faults();
    void overlongBodySpoilsOnlyItsConnection_data();
    void overlongBodySpoilsOnlyItsConnection();
    void brokenOffBodyIsReissued();
    void reissueWaits_data();
    void reissueWaits();
    void retryAfterReplacesWait_data();
    void retryAfterReplacesWait();
    void systemClockWaits();
    void cancelDuringStallReturnsAtOnce();
    void cancelDuringRetryWait();
    void notHttpSendsNothing();
    void proxyReachesMadeUpHost();
    void keepAliveReusesConnection();
    void headersForProbe();
    void failureKinds_data();
    void failureKinds();
    void failureKindOfEachCode_data();
    void failureKindOfEachCode();
};

void TestTransfer::bodyInPiecesDecodesSplitCharacter()
{
    // "<p> 手机 </p>" in GBK, cut inside both characters.
    HttpServer server([](const HttpRequest&) {
        // The body is left empty here and carried entirely by the pieces.
        HttpResponse r = HttpResponse::ok({});
        r.pieces = {"<p> \xCA", "\xD6\xBB", "\xFA </p>\r\n"};
        r.pieceDelayMs = 30;
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/x");
    QVERIFY(!page.failed);
    // The spaces and the CRLF are gone from the page text, and both split characters are joined.
    QCOMPARE(page.text, u"<p>手机</p>"_s);
}

void TestTransfer::statuses_data()
{
    // Each row gives the answers in turn, whether the page fails, its text, and how many requests
    // the server must see.
    QTest::addColumn<QList<int>>("statuses"); // answer n uses statuses[min(n, last)]
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("requests");
    // Statuses 500, 503, 429 and 408 are re-issued. "always 500" uses up all four requests and
    // leaves no text, while a final status keeps its body.
    QTest::newRow("200") << QList<int>{200} << false << "body1" << 1;
    QTest::newRow("500 then 200") << QList<int>{500, 200} << false << "body2" << 2;
    QTest::newRow("503, 429, 408 then 200") << QList<int>{503, 429, 408, 200} << false << "body4" << 4;
    QTest::newRow("always 500") << QList<int>{500} << true << "" << 4;
    // Any other final answer than 200 fails the page, but its body is still the text.
    QTest::newRow("404 fails, body read") << QList<int>{404} << true << "body1" << 1;
    QTest::newRow("403 fails, body read") << QList<int>{403} << true << "body1" << 1;
    QTest::newRow("204 fails, empty") << QList<int>{204} << true << "" << 1;
    QTest::newRow("302 fails, not followed") << QList<int>{302} << true << "body1" << 1;
    QTest::newRow("503 then 404") << QList<int>{503, 404} << true << "body2" << 2;
}

void TestTransfer::statuses()
{
    QFETCH(QList<int>, statuses);
    QFETCH(bool, failed);
    QFETCH(QString, text);
    QFETCH(int, requests);
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        const int i = n++;
        const int status = statuses.at(std::min<int>(i, statuses.size() - 1));
        // A 204 is sent with no body, so that row's text is empty.
        HttpResponse r = HttpResponse::withStatus(status, status == 204 ? QByteArray() : "body" + QByteArray::number(i + 1));
        if (r.status == 302)
            r.addHeader("Location", "/elsewhere");
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/p");
    // Because bodies are numbered, the text shows which answer was kept: "500 then 200" must give
    // "body2".
    QCOMPARE(page.failed, failed);
    QCOMPARE(page.text, text);
    QCOMPARE(server.requestCount(), requests);
}

void TestTransfer::stallIsReissued()
{
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok("late");
        // Only the first answer stalls; the re-issue on the second request must deliver the body.
        if (n++ == 0)
            r.stallMs = 5000; // far beyond the 500 ms idle timeout
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/s");
    QVERIFY(!page.failed);
    QCOMPARE(page.text, u"late"_s);
    // Exactly two requests: the stalled one, abandoned at the idle limit, and its re-issue.
    QCOMPARE(server.requestCount(), 2);
}

void TestTransfer::faults_data()
{
    QTest::addColumn<QString>("fault");
    // Each row sets the low-speed window in seconds and the total limit, then gives the expected
    // failure, request count and text length.
    QTest::addColumn<int>("lowSpeedSeconds");
    QTest::addColumn<int>("totalTimeoutMs");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("requests");
    QTest::addColumn<qsizetype>("textLength");
    const qsizetype cap = kMaxBodyBytes;
    // A body of exactly the cap passes in full; one byte more fails with no text and is not
    // re-issued.
    QTest::newRow("body of exactly the cap") << "cap" << 30 << 20000 << false << 1 << cap;
    QTest::newRow("one byte past the cap, with length") << "cap+1" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("one byte past the cap, no length") << "cap+1 unsized" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("endless body") << "endless" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("claims 500 MB") << "claims 500 MB" << 30 << 20000 << true << 1 << qsizetype(0);
    // A malformed status line and a connection reset are re-issued until the four requests are
    // used up.
    QTest::newRow("status line not HTTP") << "not HTTP" << 30 << 5000 << true << 4 << qsizetype(0);
    QTest::newRow("connection reset every time") << "reset" << 30 << 5000 << true << 4 << qsizetype(0);
    // 20 bytes a second, with data far more often than the idle timeout: a stall all the same.
    QTest::newRow("drip") << "drip" << 1 << 60000 << true << 4 << qsizetype(0);
    // The slow answer needs about 4 s, so the 1 s total limit ends it, and that end is not
    // re-issued.
    QTest::newRow("still running at the total limit") << "slow" << 30 << 1000 << true << 1 << qsizetype(0);
}

void TestTransfer::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, lowSpeedSeconds);
    QFETCH(int, totalTimeoutMs);
    QFETCH(bool, failed);
    QFETCH(int, requests);
    QFETCH(qsizetype, textLength);
    // The handler captures fault by reference; the server is declared after it, so the server is
    // destroyed first.
    HttpServer server([&](const HttpRequest&) { return faultyAnswer(fault); });
    TransferSettings settings = fastSettings();
    settings.lowSpeedSeconds = lowSpeedSeconds;
    settings.totalTimeoutMs = totalTimeoutMs;
    // No row here is about the idle limit, and a busy machine can pause a 16 MiB answer longer
    // than the fast one: a pause must not count as a fault.
    settings.idleTimeoutMs = 10000;
    Transfer transfer(settings);
    PageReader reader(transfer);
    QElapsedTimer timer;
    timer.start();
    const PageResult page = reader.FetchPage(server.baseUrl() + "/f");
    QCOMPARE(page.failed, failed);
    // A failed fault row must leave no text at all, not a partial body.
    QCOMPARE(page.text.size(), textLength);
    QCOMPARE(server.requestCount(), requests);
    QVERIFY2(timer.elapsed() < 30000, "the fault was waited out instead of being noticed");
    server.stop();
}

void TestTransfer::overlongBodySpoilsOnlyItsConnection_data()
{
    // Each row sets when the extra bytes after the first body are sent, and lists the request
    // counts allowed for the next page.
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<QList<int>>("requests"); // how many requests the next page may take
    // Bytes already there when the next request comes: libcurl finds the connection unusable.
    QTest::newRow("extra bytes at once") << 0 << QList<int>{1, 2};
    // Bytes that come later: the next request reads them as its answer and is re-issued.
    QTest::newRow("extra bytes late") << 300 << QList<int>{2};
}

void TestTransfer::overlongBodySpoilsOnlyItsConnection()
{
    QFETCH(int, afterMs);
    QFETCH(QList<int>, requests);
    HttpServer server([&](const HttpRequest& request) {
        // /long answers "page" and then junk bytes beyond its Content-Length, sent afterMs later.
        if (request.path() == "/long")
            return HttpResponse::overlong("page", "XXXX/1.1 999 junk\r\n\r\n", afterMs);
        return HttpResponse::ok("next");
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult first = reader.FetchPage(server.baseUrl() + "/long");
    QVERIFY(!first.failed);
    QCOMPARE(first.text, u"page"_s); // read up to its Content-Length
    const PageResult next = reader.FetchPage(server.baseUrl() + "/next");
    QVERIFY(!next.failed); // not counted: the re-issue on a new connection got it
    QCOMPARE(next.text, u"next"_s);
    // One request is subtracted for /long, so the count covers /next alone and must be one of the
    // row's allowed values.
    QVERIFY2(requests.contains(server.requestCount() - 1), qPrintable(QString::number(server.requestCount())));
    // Two connections: the one spoiled by the extra bytes and the fresh one that replaced it.
    QCOMPARE(server.connectionCount(), 2);
    // The new connection carries the pages after it.
    QVERIFY(!reader.FetchPage(server.baseUrl() + "/after").failed);
    // Still two, so /after reused the fresh connection instead of opening a third.
    QCOMPARE(server.connectionCount(), 2);
}

void TestTransfer::brokenOffBodyIsReissued()
{
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok("0123456789");
        // Only the first answer is cut, after 4 of its 10 bytes.
        if (n++ == 0)
            r.dropAfterBytes = 4;
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/d");
    QVERIFY(!page.failed);
    // The text is the second answer's body alone; the four bytes from the cut answer are not kept
    // in front of it.
    QCOMPARE(page.text, u"0123456789"_s);
    QCOMPARE(server.requestCount(), 2);
}

void TestTransfer::reissueWaits_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<int>>("retryWaitsMs");
    QTest::addColumn<QList<int>>("statuses"); // answer n uses statuses[min(n, last)]
    QTest::addColumn<TransferStatus>("status");
    QTest::addColumn<QList<int>>("waits");    // the waits asked for, in order
    // A default TransferSettings supplies the product's re-issue count and waits: 1 s, 2 s and 4
    // s.
    const TransferSettings product;
    QTest::newRow("product: 1 s, 2 s, 4 s, then given up")
        << product.retries << product.retryWaitsMs << QList<int>{503} << TransferStatus::Failed
        << QList<int>{1000, 2000, 4000};
    QTest::newRow("product: answered on the third request")
        << product.retries << product.retryWaitsMs << QList<int>{500, 429, 200} << TransferStatus::Completed
        << QList<int>{1000, 2000};
    // At this level a 404 is Completed; only the page reader counts a non-200 final answer as
    // failed.
    QTest::newRow("product: a final answer is not waited after")
        << product.retries << product.retryWaitsMs << QList<int>{404} << TransferStatus::Completed << QList<int>{};
    // When re-issues outnumber the listed waits, the last wait is used again: five re-issues wait
    // 1, 2, 4, 4 and 4 s.
    QTest::newRow("more re-issues than waits: the last one again")
        << 5 << QList<int>{1000, 2000, 4000} << QList<int>{500} << TransferStatus::Failed
        << QList<int>{1000, 2000, 4000, 4000, 4000};
    // An empty wait list still makes one wait call per re-issue, each of zero length.
    QTest::newRow("no waits: at once") << 2 << QList<int>{} << QList<int>{500} << TransferStatus::Failed
                                       << QList<int>{0, 0};
    QTest::newRow("no re-issues") << 0 << QList<int>{1000} << QList<int>{500} << TransferStatus::Failed
                                  << QList<int>{};
}

void TestTransfer::reissueWaits()
{
    QFETCH(int, retries);
    QFETCH(QList<int>, retryWaitsMs);
    QFETCH(QList<int>, statuses);
    QFETCH(TransferStatus, status);
    QFETCH(QList<int>, waits);
    HttpServer server(scriptedAnswers(statuses));
    TransferSettings settings; // the product's timeouts: the server answers at once
    settings.retries = retries;
    settings.retryWaitsMs = retryWaitsMs;
    // FakeClock makes the product's multi-second waits take no time while recording them.
    const auto clock = std::make_shared<FakeClock>();
    Transfer transfer(settings, clock);
    const TransferResult r = transfer.get(server.baseUrl() + "/w");
    QCOMPARE(r.status, status);
    QCOMPARE(clock->waits, waits);
    // Each re-issue is preceded by exactly one wait, so attempts and requests are one more than
    // the number of waits.
    QCOMPARE(r.attempts, waits.size() + 1);
    QCOMPARE(server.requestCount(), waits.size() + 1);
}

void TestTransfer::retryAfterReplacesWait_data()
{
    // Each row gives the answers, the Retry-After value for each, and the waits that must be asked
    // for.
    QTest::addColumn<QList<int>>("statuses");         // answer n uses statuses[min(n, last)]
    QTest::addColumn<QList<QByteArray>>("retryAfter"); // likewise; empty: no Retry-After
    QTest::addColumn<QList<int>>("waits");
    // FakeClock's wall clock starts at Mon, 01 Jan 2024 00:00:00 GMT.
    const QList<int> then200{503, 200};
    // A whole number of seconds from 0 to 30 replaces the scheduled wait.
    QTest::newRow("seconds") << then200 << QList<QByteArray>{"1"} << QList<int>{1000};
    QTest::newRow("zero seconds") << then200 << QList<QByteArray>{"0"} << QList<int>{0};
    QTest::newRow("30 s, the longest honoured") << then200 << QList<QByteArray>{"30"} << QList<int>{30000};
    // Beyond 30 s, the scheduled wait of 1000 ms is used instead.
    QTest::newRow("31 s: own wait instead") << then200 << QList<QByteArray>{"31"} << QList<int>{1000};
    // Values that overflow, are negative or cannot be read are ignored in the same way.
    QTest::newRow("far too many seconds") << then200 << QList<QByteArray>{"99999999999"} << QList<int>{1000};
    QTest::newRow("negative") << then200 << QList<QByteArray>{"-5"} << QList<int>{1000};
    QTest::newRow("unreadable") << then200 << QList<QByteArray>{"soon"} << QList<int>{1000};
    QTest::newRow("with 429") << QList<int>{429, 200} << QList<QByteArray>{"5"} << QList<int>{5000};
    // The second 503 carries no header, so its wait is the schedule's second, 2000 ms.
    QTest::newRow("only where given") << QList<int>{503, 503, 200} << QList<QByteArray>{"7", ""}
                                      << QList<int>{7000, 2000};
    QTest::newRow("on every answer") << QList<int>{503} << QList<QByteArray>{"3"} << QList<int>{3000, 3000, 3000};
    // A date is turned into the time left from the clock's now: 2 s after the start gives 2000 ms,
    // and a date already passed gives 0.
    QTest::newRow("HTTP date") << then200 << QList<QByteArray>{"Mon, 01 Jan 2024 00:00:02 GMT"} << QList<int>{2000};
    QTest::newRow("HTTP date 30 s on") << then200 << QList<QByteArray>{"Mon, 01 Jan 2024 00:00:30 GMT"}
                                       << QList<int>{30000};
    QTest::newRow("HTTP date 31 s on: own wait instead")
        << then200 << QList<QByteArray>{"Mon, 01 Jan 2024 00:00:31 GMT"} << QList<int>{1000};
    QTest::newRow("HTTP date passed: at once") << then200 << QList<QByteArray>{"Sun, 31 Dec 2023 23:59:00 GMT"}
                                               << QList<int>{0};
    // The date is read against the time of each answer: once waited out, it asks for no more.
    QTest::newRow("same HTTP date on every answer") << QList<int>{503}
                                                    << QList<QByteArray>{"Mon, 01 Jan 2024 00:00:03 GMT"}
                                                    << QList<int>{3000, 0, 0};
    QTest::newRow("with a final answer: no wait") << QList<int>{404} << QList<QByteArray>{"5"} << QList<int>{};
}

void TestTransfer::retryAfterReplacesWait()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QList<QByteArray>, retryAfter);
    QFETCH(QList<int>, waits);
    HttpServer server(scriptedAnswers(statuses, retryAfter));
    const auto clock = std::make_shared<FakeClock>();
    // The product's settings, so waits not set by Retry-After follow its 1 s, 2 s, 4 s schedule.
    Transfer transfer(TransferSettings{}, clock); // the product's 1 s, 2 s, 4 s and 30 s at most
    const TransferResult r = transfer.get(server.baseUrl() + "/r");
    QCOMPARE(clock->waits, waits);
    QCOMPARE(server.requestCount(), waits.size() + 1);
    // Only rows whose script ends in 503 are still failing after the re-issues; the rest end
    // Completed.
    QCOMPARE(r.status, statuses.last() == 503 ? TransferStatus::Failed : TransferStatus::Completed);
}

void TestTransfer::systemClockWaits()
{
    SystemTransferClock clock;
    std::atomic<bool> stop{false};
    QElapsedTimer timer;
    timer.start();
    // waitFor returns true when the full wait ran out without a stop.
    QVERIFY(clock.waitFor(std::chrono::milliseconds(50), stop));
    QVERIFY2(timer.elapsed() >= 50, "returned before the time asked for");
    // A zero-length wait also completes and returns true.
    QVERIFY(clock.waitFor(std::chrono::milliseconds(0), stop));

    // Stopped before it begins: it does not wait at all.
    stop = true;
    timer.restart();
    QVERIFY(!clock.waitFor(std::chrono::seconds(60), stop));
    // A stop already set makes waitFor return false without waiting; the 30 s bound only separates
    // "at once" from a 60 s wait.
    QVERIFY(timer.elapsed() < 30000);

    // Stopped while it waits: a wake ends it at once.
    stop = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // stop is set before wake, so the woken wait sees it and returns false instead of going
        // back to sleep.
        stop = true;
        clock.wake();
    });
    timer.restart();
    const bool waited = clock.waitFor(std::chrono::seconds(60), stop);
    stopper.join();
    QVERIFY(!waited);
    QVERIFY(timer.elapsed() < 30000);
}

void TestTransfer::cancelDuringStallReturnsAtOnce()
{
    HttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok("never");
        r.stallMs = 60000;
        return r;
    });
    // Production settings, so the idle limit alone would take 30 s; the 10 s bound below shows it
    // was the cancel that ended the fetch.
    TransferSettings settings; // production timeouts: 30 s without data
    Transfer transfer(settings);
    PageReader reader(transfer);
    std::thread canceller([&] {
        QTest::qWait(300);
        // Cancelled from another thread while the fetch is blocked on the stalled answer.
        transfer.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    const PageResult page = reader.FetchPage(server.baseUrl() + "/stall");
    canceller.join();
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(!page.failed); // a cancellation is not a failure
    // The cancelled page carries no text.
    QCOMPARE(page.text, QString());

    // Until reset, nothing more is sent.
    const int before = server.requestCount();
    // After a cancel the transfer stays cancelled: get returns Cancelled at once and the server
    // sees no new request.
    QCOMPARE(transfer.get(server.baseUrl() + "/next").status, TransferStatus::Cancelled);
    QCOMPARE(server.requestCount(), before);
    // reset clears the cancelled state.
    transfer.reset();
    server.stop();
}

void TestTransfer::cancelDuringRetryWait()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::withStatus(500); });
    TransferSettings settings = fastSettings();
    // One 60 s wait, so only a cancel can end the test within the bounds below.
    settings.retryWaitsMs = {60000};
    const auto clock = std::make_shared<WatchedClock>(); // waits for real
    Transfer transfer(settings, clock);
    std::thread canceller([&] {
        // Cancels once the wait is under way (or at last, should it never begin).
        if (clock->waiting.try_acquire_for(std::chrono::seconds(30)))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        transfer.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    const TransferResult r = transfer.get(server.baseUrl() + "/w");
    canceller.join();
    QCOMPARE(r.status, TransferStatus::Cancelled);
    QVERIFY(timer.elapsed() < 30000);
    // One request: the cancelled wait must not be followed by a re-issue.
    QCOMPARE(server.requestCount(), 1);
}

void TestTransfer::notHttpSendsNothing()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::ok("x"); });
    // The proxy points at the server, so any request that did go out would be counted there.
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    // Told apart before the request and before a cancellation is looked at, so a placeholder
    // company is neither a failed nor a cancelled fetch, even after a cancel.
    for (bool cancelled : {false, true}) {
        if (cancelled)
            reader.cancel();
        // URLs with no scheme, a scheme other than http, no host, a port out of range, an empty
        // host or a space in the host.
        for (const QString& url : {u"0athena/contact/0.html"_s, u"ftp://x/y"_s, u""_s, u"http://"_s,
                                   u"http://host:99999/x"_s, u"http:///x"_s, u"http://a b/x"_s}) {
            const PageResult page = reader.FetchPage(url);
            QVERIFY2(!page.failed, qPrintable(url));
            QVERIFY2(!page.cancelled, qPrintable(url));
            QCOMPARE(page.text, QString());
        }
    }
    // None of these URLs may reach the server, before or after the cancel.
    QCOMPARE(server.requestCount(), 0);
}

void TestTransfer::proxyReachesMadeUpHost()
{
    // The handler echoes the Host header and path it received, so the test sees what the proxy was
    // asked for.
    HttpServer server([](const HttpRequest& req) { return HttpResponse::ok("host=" + req.host() + " path=" + req.path()); });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const QString url = BuildProbeUrl(u"手机"_s, u"所有地区"_s);
    const PageResult page = reader.FetchPage(url);
    // The expected text has no space before "path=" because page text drops whitespace. The path
    // shows the keyword percent-encoded from its GBK bytes.
    QCOMPARE(page.text, "host=" + QString(kSearchHost) + "path=/company/k-%CA%D6%BB%FA_n-y.html");
    // The request target is the full URL, as a request to a proxy must be.
    QCOMPARE(server.requests().first().target, url.toLatin1()); // absolute form: sent to a proxy
}

void TestTransfer::keepAliveReusesConnection()
{
    HttpServer server([&](const HttpRequest&) { return HttpResponse::ok("x"); });
    Transfer transfer(fastSettings());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(transfer.get(server.baseUrl() + "/k" + QString::number(i)).status, TransferStatus::Completed);
    QCOMPARE(server.requestCount(), 5);
    // Five requests on one connection: keep-alive reuses it between gets.
    QCOMPARE(server.connectionCount(), 1);
}

void TestTransfer::headersForProbe()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::ok("abcdef"); });
    Transfer transfer(fastSettings());
    TransferResult seen;
    QByteArray body;
    TransferHooks hooks;
    // onHeaders gets a result holding the status line and headers once they have arrived, before
    // the body.
    hooks.onHeaders = [&](const TransferResult& head) { seen = head; };
    // onData receives each body piece as it comes; the pieces are appended here.
    hooks.onData = [&](QByteArrayView piece) { body += piece.toByteArray(); };
    const TransferResult r = transfer.get(server.baseUrl() + "/h", hooks);
    QCOMPARE(r.status, TransferStatus::Completed);
    QCOMPARE(seen.httpStatus, 200);
    // contentLength holds the header's raw bytes, not a number.
    QCOMPARE(seen.contentLength, QByteArray("6"));
    QVERIFY(seen.headerBlock.startsWith("HTTP/1.1 200"));
    // The header block runs from the status line through the blank line that ends the headers.
    QVERIFY(seen.headerBlock.endsWith("\r\n\r\n"));
    QCOMPARE(body, QByteArray("abcdef"));
}

// What a failed fetch says it was, the same through one connection and through the parallel
// reader: both judge an attempt's end in one place.
void TestTransfer::failureKinds_data()
{
    // Each row gives a fault, the error kind both readers must report, and the HTTP status the
    // page must carry.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<TransferError>("kind");
    // httpStatus is non-zero only for the HttpStatus kind; every other failure reports 0.
    QTest::addColumn<int>("httpStatus");
    QTest::newRow("answered") << "ok" << TransferError::None << 0;
    QTest::newRow("closed port") << "closed port" << TransferError::Refused << 0;
    QTest::newRow("proxy not listening") << "closed proxy" << TransferError::Refused << 0;
    QTest::newRow("no answer") << "stall" << TransferError::TimedOut << 0;
    QTest::newRow("connection broken off") << "reset" << TransferError::Reset << 0;
    QTest::newRow("past the cap") << "endless" << TransferError::TooLarge << 0;
    QTest::newRow("503 after the re-issues") << "503" << TransferError::HttpStatus << 503;
    QTest::newRow("404 at once") << "404" << TransferError::HttpStatus << 404;
    QTest::newRow("status line not HTTP") << "not HTTP" << TransferError::Other << 0;
}

void TestTransfer::failureKinds()
{
    QFETCH(QString, fault);
    QFETCH(TransferError, kind);
    QFETCH(int, httpStatus);
    HttpServer server([&](const HttpRequest&) { return faultyAnswer(fault); });
    QString url = server.baseUrl() + "/f";
    std::optional<ScopedEnv> proxy;
    if (fault == u"closed port" || fault == u"closed proxy") {
        // A second server is started and stopped so that its address has nothing listening, for a
        // target or proxy that refuses.
        HttpServer gone([](const HttpRequest&) { return HttpResponse::ok("x"); });
        if (fault == u"closed port")
            url = gone.baseUrl() + "/f";
        else
            proxy.emplace("http_proxy", gone.proxyUrl().toLatin1());
        gone.stop();
    }

    Transfer transfer(fastSettings());
    PageReader one(transfer);
    // Four at once, with its own copy of the fast settings.
    ParallelPageReader several(4, fastSettings());
    // Both readers are used through the PageSource interface and must give the same judgement.
    for (PageSource* reader : {static_cast<PageSource*>(&one), static_cast<PageSource*>(&several)}) {
        const PageResult page = reader->FetchPage(url);
        QCOMPARE(page.failed, kind != TransferError::None);
        QCOMPARE(page.errorKind, kind);
        QCOMPARE(page.httpStatus, httpStatus);
        QCOMPARE(page.error.isEmpty(), kind == TransferError::None); // the transfer's own words stay
    }
}

// The codes the loopback cannot bring about without leaving 127.0.0.1 (a name lookup), and our
// own limits, judged as one attempt's end.
void TestTransfer::failureKindOfEachCode_data()
{
    // Each row is one attempt's ending code, the error kind it must give, and whether Classify
    // re-issues it.
    QTest::addColumn<int>("code"); // a CURLcode; -1: our idle limit, -2: our total limit, -3: the cap
    QTest::addColumn<TransferError>("kind");
    QTest::addColumn<bool>("reissued");
    QTest::newRow("refused") << int(CURLE_COULDNT_CONNECT) << TransferError::Refused << true;
    // These codes need a failed name lookup, which the loopback tests cannot bring about.
    QTest::newRow("host not found") << int(CURLE_COULDNT_RESOLVE_HOST) << TransferError::HostNotFound << true;
    QTest::newRow("proxy not found") << int(CURLE_COULDNT_RESOLVE_PROXY) << TransferError::ProxyFailed << true;
    QTest::newRow("proxy handshake") << int(CURLE_PROXY) << TransferError::ProxyFailed << true;
    QTest::newRow("trickle") << int(CURLE_OPERATION_TIMEDOUT) << TransferError::TimedOut << true;
    QTest::newRow("reset while receiving") << int(CURLE_RECV_ERROR) << TransferError::Reset << true;
    QTest::newRow("reset while sending") << int(CURLE_SEND_ERROR) << TransferError::Reset << true;
    QTest::newRow("closed before answering") << int(CURLE_GOT_NOTHING) << TransferError::Reset << true;
    QTest::newRow("body cut short") << int(CURLE_PARTIAL_FILE) << TransferError::Reset << true;
    QTest::newRow("not HTTP") << int(CURLE_WEIRD_SERVER_REPLY) << TransferError::Other << true;
    QTest::newRow("idle limit") << -1 << TransferError::TimedOut << true;
    // Our idle limit is re-issued; the total limit, the cap and an announced length past the cap
    // give up.
    QTest::newRow("total limit") << -2 << TransferError::TimedOut << false;
    QTest::newRow("past the cap") << -3 << TransferError::TooLarge << false;
    QTest::newRow("Content-Length past the cap") << int(CURLE_FILESIZE_EXCEEDED) << TransferError::TooLarge << false;
}

void TestTransfer::failureKindOfEachCode()
{
    QFETCH(int, code);
    QFETCH(TransferError, kind);
    QFETCH(bool, reissued);
    using namespace transfer_detail;
    Outcome outcome;
    // Only real CURLcodes count as a finished libcurl call; the negative rows stand for our own
    // limits and leave code at CURLE_OK.
    outcome.finished = code >= 0;
    outcome.code = code >= 0 ? CURLcode(code) : CURLE_OK;
    outcome.idleTimeout = code == -1;
    outcome.totalLimit = code == -2;
    // As AfterAttempt judges it.
    outcome.capped = code == -3 || code == int(CURLE_FILESIZE_EXCEEDED);
    TransferResult result;
    // Classify fills in the error kind and text in result and returns whether to re-issue or give
    // up.
    const AttemptEnd end = Classify(outcome, result, fastSettings(), false);
    QCOMPARE(end, reissued ? AttemptEnd::Retry : AttemptEnd::GiveUp);
    QCOMPARE(result.errorKind, kind);
    // Every ending, including our own limits, must leave a non-empty error text.
    QVERIFY(!result.error.isEmpty());
}

// Creates a QCoreApplication without a GUI before running the slots.
QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
