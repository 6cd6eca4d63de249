#include "portal/page_reader.h"
#include "portal/search_urls.h"
#include "portal/transfer.h"
#include "loopback_server.h"
#include "scoped_env.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTest>

#include <atomic>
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
    s.idleTimeoutMs = 500;
    s.totalTimeoutMs = 5000;
    s.retries = 3;
    s.retryWaitsMs = {10, 20, 40};
    return s;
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
    void retryAfterReplacesWait_data();
    void retryAfterReplacesWait();
    void cancelDuringStallReturnsAtOnce();
    void cancelDuringRetryWait();
    void notHttpSendsNothing();
    void proxyReachesMadeUpHost();
    void keepAliveReusesConnection();
    void headersForProbe();
};

void TestTransfer::bodyInPiecesDecodesSplitCharacter()
{
    // "<p> 手机 </p>" in GBK, cut inside both characters.
    HttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok({});
        r.pieces = {"<p> \xCA", "\xD6\xBB", "\xFA </p>\r\n"};
        r.pieceDelayMs = 30;
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/x");
    QVERIFY(!page.failed);
    QCOMPARE(page.text, u"<p>手机</p>"_s);
}

void TestTransfer::statuses_data()
{
    QTest::addColumn<QList<int>>("statuses"); // answer n uses statuses[min(n, last)]
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("requests");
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
        HttpResponse r = HttpResponse::withStatus(status, status == 204 ? QByteArray() : "body" + QByteArray::number(i + 1));
        if (r.status == 302)
            r.addHeader("Location", "/elsewhere");
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/p");
    QCOMPARE(page.failed, failed);
    QCOMPARE(page.text, text);
    QCOMPARE(server.requestCount(), requests);
}

void TestTransfer::stallIsReissued()
{
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok("late");
        if (n++ == 0)
            r.stallMs = 5000; // far beyond the 500 ms idle timeout
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/s");
    QVERIFY(!page.failed);
    QCOMPARE(page.text, u"late"_s);
    QCOMPARE(server.requestCount(), 2);
}

void TestTransfer::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("lowSpeedSeconds");
    QTest::addColumn<int>("totalTimeoutMs");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("requests");
    QTest::addColumn<qsizetype>("textLength");
    const qsizetype cap = kMaxBodyBytes;
    QTest::newRow("body of exactly the cap") << "cap" << 30 << 20000 << false << 1 << cap;
    QTest::newRow("one byte past the cap, with length") << "cap+1" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("one byte past the cap, no length") << "cap+1 unsized" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("endless body") << "endless" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("claims 500 MB") << "claims 500 MB" << 30 << 20000 << true << 1 << qsizetype(0);
    QTest::newRow("status line not HTTP") << "not HTTP" << 30 << 5000 << true << 4 << qsizetype(0);
    QTest::newRow("connection reset every time") << "reset" << 30 << 5000 << true << 4 << qsizetype(0);
    // 20 bytes a second, with data far more often than the idle timeout: a stall all the same.
    QTest::newRow("drip") << "drip" << 1 << 60000 << true << 4 << qsizetype(0);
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
    HttpServer server([&](const HttpRequest&) {
        if (fault == u"cap" || fault == u"cap+1" || fault == u"cap+1 unsized") {
            HttpResponse r = HttpResponse::ok(QByteArray(kMaxBodyBytes + (fault == u"cap" ? 0 : 1), 'a'));
            r.sendContentLength = fault != u"cap+1 unsized";
            return r;
        }
        if (fault == u"endless")
            return HttpResponse::endlessBody("<p>", QByteArray(64 << 10, 'e'));
        if (fault == u"claims 500 MB") {
            HttpResponse r = HttpResponse::ok("x");
            r.contentLength = 500 << 20;
            return r;
        }
        if (fault == u"not HTTP") {
            HttpResponse r = HttpResponse::ok("body");
            r.statusLine = "HTTQ/1.1 200 OK";
            return r;
        }
        if (fault == u"reset") {
            HttpResponse r = HttpResponse::ok("0123456789");
            r.dropAfterBytes = 4;
            return r;
        }
        if (fault == u"drip")
            return HttpResponse::drip(QByteArray(2000, 'd'), 50);
        HttpResponse r = HttpResponse::ok({}); // "slow": 5000 bytes a second for 4 seconds
        for (int i = 0; i < 200; ++i)
            r.pieces.append(QByteArray(100, 's'));
        r.pieceDelayMs = 20;
        return r;
    });
    TransferSettings settings = fastSettings();
    settings.lowSpeedSeconds = lowSpeedSeconds;
    settings.totalTimeoutMs = totalTimeoutMs;
    Transfer transfer(settings);
    PageReader reader(transfer);
    QElapsedTimer timer;
    timer.start();
    const PageResult page = reader.FetchPage(server.baseUrl() + "/f");
    QCOMPARE(page.failed, failed);
    QCOMPARE(page.text.size(), textLength);
    QCOMPARE(server.requestCount(), requests);
    QVERIFY2(timer.elapsed() < 30000, "the fault was waited out instead of being noticed");
    server.stop();
}

void TestTransfer::overlongBodySpoilsOnlyItsConnection_data()
{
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
    QVERIFY2(requests.contains(server.requestCount() - 1), qPrintable(QString::number(server.requestCount())));
    QCOMPARE(server.connectionCount(), 2);
    // The new connection carries the pages after it.
    QVERIFY(!reader.FetchPage(server.baseUrl() + "/after").failed);
    QCOMPARE(server.connectionCount(), 2);
}

void TestTransfer::brokenOffBodyIsReissued()
{
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok("0123456789");
        if (n++ == 0)
            r.dropAfterBytes = 4;
        return r;
    });
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const PageResult page = reader.FetchPage(server.baseUrl() + "/d");
    QVERIFY(!page.failed);
    QCOMPARE(page.text, u"0123456789"_s);
    QCOMPARE(server.requestCount(), 2);
}

void TestTransfer::retryAfterReplacesWait_data()
{
    QTest::addColumn<bool>("asDate");
    QTest::newRow("seconds") << false;
    QTest::newRow("HTTP date") << true;
}

void TestTransfer::retryAfterReplacesWait()
{
    QFETCH(bool, asDate);
    std::atomic<int> n{0};
    HttpServer server([&](const HttpRequest&) {
        if (n++ == 0) {
            HttpResponse r = HttpResponse::withStatus(503);
            const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(2);
            r.addHeader("Retry-After", asDate ? QLocale::c().toString(at, u"ddd, dd MMM yyyy hh:mm:ss 'GMT'"_s).toLatin1() : "1");
            return r;
        }
        return HttpResponse::ok("ok");
    });
    Transfer transfer(fastSettings()); // its own wait would be 10 ms
    QElapsedTimer timer;
    timer.start();
    const TransferResult r = transfer.get(server.baseUrl() + "/r");
    QCOMPARE(r.status, TransferStatus::Completed);
    QCOMPARE(r.body, QByteArray("ok"));
    QVERIFY2(timer.elapsed() >= 900, "Retry-After: 1 was not honoured");
}

void TestTransfer::cancelDuringStallReturnsAtOnce()
{
    HttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::ok("never");
        r.stallMs = 60000;
        return r;
    });
    TransferSettings settings; // production timeouts: 30 s without data
    Transfer transfer(settings);
    PageReader reader(transfer);
    std::thread canceller([&] {
        QTest::qWait(300);
        transfer.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    const PageResult page = reader.FetchPage(server.baseUrl() + "/stall");
    canceller.join();
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(!page.failed); // a cancellation is not a failure
    QCOMPARE(page.text, QString());

    // Until reset, nothing more is sent.
    const int before = server.requestCount();
    QCOMPARE(transfer.get(server.baseUrl() + "/next").status, TransferStatus::Cancelled);
    QCOMPARE(server.requestCount(), before);
    transfer.reset();
    server.stop();
}

void TestTransfer::cancelDuringRetryWait()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::withStatus(500); });
    TransferSettings settings = fastSettings();
    settings.retryWaitsMs = {60000};
    Transfer transfer(settings);
    std::thread canceller([&] {
        QTest::qWait(300);
        transfer.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    const TransferResult r = transfer.get(server.baseUrl() + "/w");
    canceller.join();
    QCOMPARE(r.status, TransferStatus::Cancelled);
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(server.requestCount(), 1);
}

void TestTransfer::notHttpSendsNothing()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::ok("x"); });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    // Told apart before the request and before a cancellation is looked at, so a placeholder
    // company is neither a failed nor a cancelled fetch, even after a cancel.
    for (bool cancelled : {false, true}) {
        if (cancelled)
            reader.cancel();
        for (const QString& url : {u"0athena/contact/0.html"_s, u"ftp://x/y"_s, u""_s, u"http://"_s,
                                   u"http://host:99999/x"_s, u"http:///x"_s, u"http://a b/x"_s}) {
            const PageResult page = reader.FetchPage(url);
            QVERIFY2(!page.failed, qPrintable(url));
            QVERIFY2(!page.cancelled, qPrintable(url));
            QCOMPARE(page.text, QString());
        }
    }
    QCOMPARE(server.requestCount(), 0);
}

void TestTransfer::proxyReachesMadeUpHost()
{
    HttpServer server([](const HttpRequest& req) { return HttpResponse::ok("host=" + req.host() + " path=" + req.path()); });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer(fastSettings());
    PageReader reader(transfer);
    const QString url = BuildProbeUrl(u"手机"_s, u"所有地区"_s);
    const PageResult page = reader.FetchPage(url);
    QCOMPARE(page.text, "host=" + QString(kSearchHost) + "path=/company/k-%CA%D6%BB%FA_n-y.html");
    QCOMPARE(server.requests().first().target, url.toLatin1()); // absolute form: sent to a proxy
}

void TestTransfer::keepAliveReusesConnection()
{
    HttpServer server([&](const HttpRequest&) { return HttpResponse::ok("x"); });
    Transfer transfer(fastSettings());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(transfer.get(server.baseUrl() + "/k" + QString::number(i)).status, TransferStatus::Completed);
    QCOMPARE(server.requestCount(), 5);
    QCOMPARE(server.connectionCount(), 1);
}

void TestTransfer::headersForProbe()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::ok("abcdef"); });
    Transfer transfer(fastSettings());
    TransferResult seen;
    QByteArray body;
    TransferHooks hooks;
    hooks.onHeaders = [&](const TransferResult& head) { seen = head; };
    hooks.onData = [&](QByteArrayView piece) { body += piece.toByteArray(); };
    const TransferResult r = transfer.get(server.baseUrl() + "/h", hooks);
    QCOMPARE(r.status, TransferStatus::Completed);
    QCOMPARE(seen.httpStatus, 200);
    QCOMPARE(seen.contentLength, QByteArray("6"));
    QVERIFY(seen.headerBlock.startsWith("HTTP/1.1 200"));
    QVERIFY(seen.headerBlock.endsWith("\r\n\r\n"));
    QCOMPARE(body, QByteArray("abcdef"));
}

QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
