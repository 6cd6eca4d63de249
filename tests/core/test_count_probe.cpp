/*
 * Checks the count probe that runs before a search. A loopback HTTP server, reached through the
 * http_proxy variable, stands in for the portal and answers each request with a fixed status and a
 * GBK-encoded body. RunCountProbe builds the result page URL from a SearchInput, fetches it
 * through PageReader and Transfer, reads the company count with the page rules, and writes a page
 * limit into the shared RunState. The tests cover each outcome, what a failure leaves untouched in
 * that state, the failure reason texts, URLs that are too long to send, progress callbacks and the
 * time estimate.
 */
#include "portal/page_reader.h"
#include "portal/page_rules.h"
#include "portal/search_urls.h"
#include "portal/transfer.h"
#include "loopback_server.h"
#include "scoped_env.h"
#include "workflow/count_probe.h"
#include "workflow/failure_reason.h"
#include "workflow/run_state.h"
#include "workflow/status_lines.h"
#include "workflow/texts.h"

#include <QSet>
#include <QStringEncoder>
#include <QTest>

#include <climits>

using namespace corvane;
using namespace corvane::loopback;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Encodes test pages in GBK, the encoding the probe decodes them from, so the Chinese count text
// survives the round trip.
QByteArray gbk(const QString& s)
{
    QStringEncoder e("GBK");
    return e.encode(s);
}

// Records every progress call in order so a test can check the reported maximum and values after
// the probe returns.
class ProgressRecorder : public ProbeObserver
{
public:
    QList<int> ranges;
    QList<int> values;
    void probeProgressRange(int maximum) override { ranges.append(maximum); }
    void probeProgressValue(int value) override { values.append(value); }
};

} // namespace

class TestCountProbe : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void failedProbeKeepsState();
    void countPatternThatGivesUp();
    void failureReasons();
    void searchTooLongIsNotSent();
    void progressStaysInRange();
    void estimate_data();
    void estimate();
};

// Each row gives the server's status and body, whether introductions are fetched, and the expected
// outcome, status text and page limit.
void TestCountProbe::outcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("intro");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("pageLimit");

    const int found = int(ProbeOutcome::Found);
    const int none = int(ProbeOutcome::NoneFound);
    // The markup mixes tag case (EM, eM), CRLF and LF line ends and spaces around the number, so
    // the count must be found despite all of these.
    const QString head = u"<html>\r\n<div class=\"count\">\n  共找到 <EM>"_s;
    const QString tail = u"</eM>\n 条符合\n</div>"_s;
    // Introductions change only the time estimate: 45 gives 1 minute with them and 0 without, and
    // the page limit is 2 either way.
    QTest::newRow("45 with introductions") << 200 << head + "45" + tail << true << found << u"共找到45条信息!预计花费时间1分钟!"_s << 2;
    QTest::newRow("45 without") << 200 << head + "45" + tail << false << found << u"共找到45条信息!预计花费时间0分钟!"_s << 2;
    QTest::newRow("100 with introductions") << 200 << head + "100" + tail << true << found << u"共找到100条信息!预计花费时间2分钟!"_s << 4;
    // An exact 30 still gets 2 pages; the expected limits fit the count divided by 30, rounded
    // down, plus one: 7 gives 1, 100 gives 4, 123456 gives 4116.
    QTest::newRow("30 gives pageLimit 2") << 200 << head + "30" + tail << false << found << u"共找到30条信息!预计花费时间0分钟!"_s << 2;
    // A count above 32767 must be read in full, not cut to 16 bits.
    QTest::newRow("above 32767") << 200 << head + "123456" + tail << false << found << u"共找到123456条信息!预计花费时间2090分钟!"_s << 4116;
    QTest::newRow("first match wins") << 200 << head + "7" + tail + head + "9" + tail << false << found << u"共找到7条信息!预计花费时间0分钟!"_s << 1;
    // Each "none found" row expects the page limit to stay at the -1 marker, so the probe must not
    // write the limit unless it finds a positive count.
    QTest::newRow("zero") << 200 << head + "0" + tail << false << none << u"共找到0条信息!"_s << -1;
    // A grouping comma makes the number unreadable, which counts as none found and not as a
    // failure.
    QTest::newRow("not a number") << 200 << head + "1,234" + tail << false << none << u"共找到0条信息!"_s << -1;
    QTest::newRow("no count") << 200 << u"<p>nothing</p>"_s << false << none << u"共找到0条信息!"_s << -1;
    QTest::newRow("empty page") << 200 << QString() << false << none << u"共找到0条信息!"_s << -1;
    // Only a 200 is the portal's answer, whatever the body says.
    const int failed = int(ProbeOutcome::Failed);
    QTest::newRow("404 is a failed probe") << 404 << head + "12" + tail << false << failed << u"连接门户网站失败,请稍后重新检测!"_s << -1;
    QTest::newRow("403 is a failed probe") << 403 << head + "12" + tail << false << failed << u"连接门户网站失败,请稍后重新检测!"_s << -1;
}

// Runs one probe against a server that gives the row's answer, then checks the result, the page
// limit and the exact URL the probe asked for.
void TestCountProbe::outcomes()
{
    QFETCH(int, status);
    QFETCH(QString, page);
    QFETCH(bool, intro);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(int, pageLimit);

    // Every request gets the same status and body, whatever its target.
    HttpServer server([&](const HttpRequest&) { return HttpResponse::withStatus(status, gbk(page)); });
    // Points the transfer at the loopback server as an HTTP proxy, so the request target seen
    // there is the full portal URL.
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    RunState state;
    state.pageLimit = -1; // "unchanged" marker
    const ProbeResult r = RunCountProbe({u"手机"_s, u"所有地区"_s, intro}, pages, state, nullptr);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.statusText, message);
    QCOMPARE(state.pageLimit.load(), pageLimit);
    // No outcome, not even a failure, may clear keepRunning.
    QVERIFY(state.keepRunning.load());
    // The keyword and the "all regions" choice both go into this one fixed URL.
    QCOMPARE(server.requests().first().target, QByteArray("http://search.china.alibaba.com/company/k-%CA%D6%BB%FA_n-y.html"));
}

// A probe that fails after all its retries must leave the earlier count and page limit as they
// were and report the last HTTP status as the reason.
void TestCountProbe::failedProbeKeepsState()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::withStatus(503); });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    TransferSettings fast;
    // A 5 ms wait between retries keeps the test fast.
    fast.retryWaitsMs = {5};
    Transfer transfer(fast);
    PageReader pages(transfer);
    RunState state;
    // Values from an earlier run, which the failure must not overwrite.
    state.remainingCount = 77;
    state.pageLimit = 3;
    const ProbeResult r = RunCountProbe({u"手机"_s, u"浙江"_s, false}, pages, state, nullptr);
    QCOMPARE(r.outcome, ProbeOutcome::Failed);
    QCOMPARE(r.statusText, u"连接门户网站失败,请稍后重新检测!"_s);
    QCOMPARE(state.remainingCount.load(), 77);
    QCOMPARE(state.pageLimit.load(), 3);
    QCOMPARE(server.requestCount(), 4); // the first request and three re-issues
    // Why, for the user: the last answer's status.
    QCOMPARE(r.errorKind, TransferError::HttpStatus);
    QCOMPARE(r.httpStatus, 503);
    QCOMPARE(FailureReason(r.errorKind, r.httpStatus), texts::kReasonHttpStatus.arg(503));
}

// A count pattern the engine gives up on fails the probe, with that reason: it is not "none found".
void TestCountProbe::countPatternThatGivesUp()
{
    // A copy of the built-in rules with only the count pattern replaced.
    PageRules rules = *BuiltInPageRules();
    // (?!) can never match, and the doubled alternative makes the engine try very many paths over
    // the 100 trailing dots, so it stops at its match limit instead of returning "no match".
    rules.countPattern = u"共找到<em>((?:.|.){0,40}(?!)>)"_s;
    HttpServer server([](const HttpRequest&) {
        return HttpResponse::withStatus(200, gbk(u"共找到<em>45</em>条符合"_s + QString(100, u'.')));
    });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    RunState state;
    state.keepRunning = true;
    state.pageLimit = 3;
    // The rules are passed in explicitly here instead of the built-in defaults.
    const ProbeResult r = RunCountProbe({u"手机"_s, u"所有地区"_s, false}, pages, state, nullptr, rules);
    QCOMPARE(r.outcome, ProbeOutcome::Failed);
    QCOMPARE(r.statusText, u"无法读取检测页上的企业数量!"_s);
    QCOMPARE(FailureReason(r.errorKind, r.httpStatus), texts::kReasonMatchLimit);
    // Giving up is a failure, so like a transfer failure it leaves the page limit and keepRunning
    // alone.
    QCOMPARE(state.pageLimit.load(), 3);
    QVERIFY(state.keepRunning.load());
}

// Each kind of failure has its own reason, in Chinese, with the details it needs.
void TestCountProbe::failureReasons()
{
    // Every transfer error kind the probe can report.
    const QList<TransferError> kinds{TransferError::Refused,     TransferError::TimedOut, TransferError::HostNotFound,
                                     TransferError::Reset,       TransferError::ProxyFailed, TransferError::TooLarge,
                                     TransferError::HttpStatus,  TransferError::Other,    TransferError::SearchTooLong};
    QSet<QString> seen;
    for (TransferError kind : kinds) {
        // 429 is passed for every kind, so only the HTTP status reason may show it.
        const QString reason = FailureReason(kind, 429);
        QVERIFY2(!reason.isEmpty() && !reason.contains(u'%'), qPrintable(reason));
        // Each reason must start with a Han character, so none begins with a placeholder or Latin
        // text.
        QVERIFY2(reason.front().script() == QChar::Script_Han, qPrintable(reason));
        seen.insert(reason);
    }
    // One distinct text per kind: no two kinds may share a reason.
    QCOMPARE(seen.size(), kinds.size());
    QVERIFY(FailureReason(TransferError::HttpStatus, 429).contains(u"429"_s));
    QVERIFY(FailureReason(TransferError::TooLarge).contains(u"16 MiB"_s));
    // No error falls back to the generic reason.
    QCOMPARE(FailureReason(TransferError::None), FailureReason(TransferError::Other));
}

// A search whose URLs libcurl could not carry is a failed probe that says why, and nothing is
// sent; the longest URL a search may have still reaches the portal whole.
void TestCountProbe::searchTooLongIsNotSent()
{
    HttpServer server([](const HttpRequest&) { return HttpResponse::ok(gbk(u"共找到<em>5</em>条符合"_s)); });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);

    // The keyword is padded with 'a' until the URL is exactly kLongestUrl characters long,
    // measured with INT_MAX as the page number so the widest page number still fits.
    const QString all = QString::fromUtf16(kAllRegions);
    const QString longest = QString(kLongestUrl - BuildResultPageUrl(QString(), all, INT_MAX).size(), u'a');
    const QString url = BuildResultPageUrl(longest, all, INT_MAX);
    QCOMPARE(url.size(), kLongestUrl);
    // The longest allowed URL is fetched and must arrive at the server unchanged.
    const PageResult page = pages.FetchPage(url);
    QVERIFY2(!page.failed, qPrintable(page.error));
    QCOMPARE(server.requests().last().target, url.toLatin1());

    // One character past the limit in the keyword, and a region of 100,000 characters, must both
    // be refused before any request.
    for (const SearchInput& input : {SearchInput{longest + u'a', all, false}, SearchInput{u"阀门"_s, QString(100000, u'省'), false}}) {
        RunState state;
        state.pageLimit = 3;
        const int before = server.requestCount();
        const ProbeResult r = RunCountProbe(input, pages, state, nullptr);
        QCOMPARE(r.outcome, ProbeOutcome::Failed);
        QCOMPARE(r.statusText, texts::kProbeNotSent);
        QCOMPARE(r.errorKind, TransferError::SearchTooLong);
        QCOMPARE(FailureReason(r.errorKind, r.httpStatus), u"关键词或地区过长,网址超出了长度上限"_s);
        // The server's request count is unchanged, so nothing was sent.
        QCOMPARE(server.requestCount(), before);
        QCOMPARE(state.pageLimit.load(), 3);
        QVERIFY(state.keepRunning.load());
    }
}

void TestCountProbe::progressStaysInRange()
{
    // The count sits at the start of a body padded to over 5,000 bytes, so the download spans
    // several progress steps.
    const QByteArray body = gbk(u"共找到<em>5</em>条符合"_s) + QByteArray(5000, 'x');
    HttpServer server([&](const HttpRequest&) {
        // The body is sent in 700-byte pieces, so the transfer sees several partial reads and
        // reports progress more than once.
        HttpResponse r = HttpResponse::ok({});
        for (int i = 0; i < body.size(); i += 700)
            r.pieces.append(body.mid(i, 700));
        return r;
    });
    ScopedEnv proxy("http_proxy", server.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    RunState state;
    ProgressRecorder progress;
    const ProbeResult r = RunCountProbe({u"手机"_s, u"所有地区"_s, false}, pages, state, &progress);
    QCOMPARE(r.outcome, ProbeOutcome::Found);
    QVERIFY(!progress.ranges.isEmpty());
    // The last range reported is the one the values must stay within.
    const int maximum = progress.ranges.last();
    QVERIFY(maximum > 0); // Content-Length less the header length
    QVERIFY(maximum < body.size());
    for (int v : progress.values)
        QVERIFY2(v >= 0 && v <= maximum, qPrintable(QString::number(v)));
    // The first value is 1, not 0, and the last reaches the maximum, so the bar starts moving at
    // once and ends full.
    QCOMPARE(progress.values.first(), 1);
    QCOMPARE(progress.values.last(), maximum);
}

void TestCountProbe::estimate_data()
{
    // Minutes expected from EstimateMinutes for a count, with and without introductions.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("intro");
    QTest::addColumn<int>("minutes");
    QTest::newRow("1") << 1 << true << 0;
    QTest::newRow("45 intro") << 45 << true << 1;
    QTest::newRow("45") << 45 << false << 0;
    QTest::newRow("100 intro") << 100 << true << 2;
    QTest::newRow("100") << 100 << false << 1;
    // The result is rounded down, not toward zero, so -1 gives -1 rather than 0.
    QTest::newRow("-1 floors down") << -1 << false << -1;
}

void TestCountProbe::estimate()
{
    QFETCH(int, count);
    QFETCH(bool, intro);
    QFETCH(int, minutes);
    QCOMPARE(EstimateMinutes(count, intro), minutes);
}

QTEST_GUILESS_MAIN(TestCountProbe)
#include "test_count_probe.moc"
