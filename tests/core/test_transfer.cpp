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
    QTest::newRow("404 is a page") << QList<int>{404} << false << "body1" << 1;
    QTest::newRow("empty body") << QList<int>{204} << false << "" << 1;
    QTest::newRow("302 is not followed") << QList<int>{302} << false << "body1" << 1;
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
    for (const QString& url : {u"0athena/contact/0.html"_s, u"ftp://x/y"_s, u""_s, u"http://"_s,
                               u"http://host:99999/x"_s, u"http:///x"_s}) {
        const PageResult page = reader.FetchPage(url);
        QVERIFY2(!page.failed, qPrintable(url));
        QCOMPARE(page.text, QString());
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
