// Waits the portal asks for, with several connections: a hold never lasts longer than one
// connection would wait, a run with more connections is never slower than with one, and the
// connections a run opens are kept rather than opened again and again.
#include "company_generator.h"
#include "loopback_server.h"
#include "portal.h"
#include "scoped_env.h"

#include "portal/portal_pages.h"
#include "portal/transfer_clock.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/run_state.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QtTest>

#include <numeric>

using namespace corvane;
using namespace corvane::portal;
using namespace Qt::StringLiterals;
using corvane::loopback::HttpRequest;
using corvane::loopback::HttpResponse;
using corvane::loopback::HttpServer;
using corvane::testing::ScopedEnv;

Q_DECLARE_METATYPE(corvane::portal::PortalOptions)

namespace {

const QString kAll = QString::fromUtf16(kAllRegions);

// A clock that keeps the waits asked of it and lets them pass at once: a run's time on it is
// the real time plus those waits.
class CountingClock final : public TransferClock
{
public:
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    bool waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) override
    {
        waits.append(wait.count());
        return !stop.load();
    }
    void wake() override {}
    qint64 waitedMs() const { return std::accumulate(waits.begin(), waits.end(), qint64(0)); }
    QList<qint64> waits;
};

// Answers by path, one per request: "STATUS[rSECONDS][@MS][xCOUNT]" separated by commas (a
// Retry-After, an answer held back MS ms, COUNT times); after the last, 200.
class ScriptedPortal
{
public:
    explicit ScriptedPortal(const QStringList& scripts)
    {
        static const QRegularExpression format(uR"(^(\d+)(?:r(\d+))?(?:@(\d+))?(?:x(\d+))?$)"_s);
        for (const QString& script : scripts) {
            const QString path = u'/' + script.section(u':', 0, 0);
            for (const QString& token : script.section(u':', 1).split(u',')) {
                const QRegularExpressionMatch m = format.match(token);
                if (!m.hasMatch())
                    qFatal("bad answer %s", qPrintable(token));
                HttpResponse answer = HttpResponse::withStatus(m.captured(1).toInt(), "page " + path.toLatin1());
                if (!m.captured(2).isEmpty())
                    answer.addHeader("Retry-After", m.captured(2).toLatin1());
                answer.stallMs = m.captured(3).toInt();
                for (int i = 0, n = m.captured(4).isEmpty() ? 1 : m.captured(4).toInt(); i < n; ++i)
                    m_answers[path.toLatin1()].append(answer);
            }
            urls.append(m_server.baseUrl() + path);
        }
    }

    // Each request as "path#attempt", in the order they came.
    QStringList requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    QStringList urls; // one per script, in its order

private:
    HttpResponse answer(const HttpRequest& request)
    {
        QMutexLocker lock(&m_mutex);
        const int attempt = m_attempts[request.path()]++;
        m_requests.append(u"%1#%2"_s.arg(QString::fromLatin1(request.path())).arg(attempt + 1));
        const QList<HttpResponse>& answers = m_answers[request.path()];
        return attempt < answers.size() ? answers[attempt] : HttpResponse::ok("page");
    }

    mutable QMutex m_mutex;
    QHash<QByteArray, QList<HttpResponse>> m_answers;
    QHash<QByteArray, int> m_attempts;
    QStringList m_requests;
    HttpServer m_server{[this](const HttpRequest& r) { return answer(r); }};
};

// The real re-issue rules: three re-issues after 1, 2 and 4 s, a Retry-After up to 30 s.
TransferSettings realWaits()
{
    return TransferSettings{};
}

// Fetches every URL as a run does, all announced first; returns the waits told, in ms.
QList<qint64> fetchAll(PortalPages& pages, const QStringList& urls)
{
    QList<qint64> told;
    pages.setWaitObserver([&](qint64 waitMs) { told.append(waitMs); });
    pages.Prefetch(urls);
    for (const QString& url : urls)
        pages.FetchPage(url);
    return told;
}

struct Timed
{
    QStringList rows;
    QStringList lines;
    QString completion;
    qint64 ms = 0; // real time plus the clock's waits
};

class Rows : public RunObserver
{
public:
    QStringList rows;
    QStringList lines;
    void runStatus(StatusLineKind, const QString& text) override { lines.append(text); }
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    void runRowAdded(const CollectedRow& row) override
    {
        rows.append(QStringList(row.record.columns.begin(), row.record.columns.end()).join(u'|'));
    }
};

// A probe and a run through `connections`, on the counting clock.
Timed timedRun(const PortalOptions& options, const QString& keyword, int connections)
{
    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    auto clock = std::make_shared<CountingClock>();
    PortalPages pages(connections, realWaits(), clock);
    RunState state;
    state.keepRunning = true;
    const SearchInput input{keyword, kAll, true};
    Rows rows;
    Timed timed;
    QElapsedTimer timer;
    timer.start();
    if (RunCountProbe(input, pages, state, nullptr).outcome == ProbeOutcome::Found)
        timed.completion = RunCollection(input, pages, state, rows).completionText;
    timed.ms = timer.elapsed() + clock->waitedMs();
    timed.rows = rows.rows;
    timed.lines = rows.lines;
    return timed;
}

} // namespace

class TestPortalWaits : public QObject
{
    Q_OBJECT

private slots:
    void holdAsLongAsOneConnectionWaits_data();
    void holdAsLongAsOneConnectionWaits();
    void burstOfRefusalsIsOneHold();
    void moreConnectionsNeverSlower_data();
    void moreConnectionsNeverSlower();
    void connectionsAreKept();
};

void TestPortalWaits::holdAsLongAsOneConnectionWaits_data()
{
    QTest::addColumn<QStringList>("scripts");
    QTest::addColumn<QList<qint64>>("told");  // the waits told, one connection and four alike
    QTest::addColumn<qint64>("waitedMs");     // what one connection waits in all

    QTest::newRow("503 with Retry-After past 30 s: the re-issue waits; nothing once given up")
        << QStringList{u"a:503r120x4"_s, u"b:200"_s} << QList<qint64>{1000, 0, 2000, 0, 4000, 0} << qint64(7000);
    QTest::newRow("429 with Retry-After: 10: that wait")
        << QStringList{u"a:429r10"_s, u"b:200"_s} << QList<qint64>{10000, 0} << qint64(10000);
    QTest::newRow("Retry-After: 30 is waited, 31 is past the cap")
        << QStringList{u"a:503r30,503r31"_s} << QList<qint64>{30000, 0, 2000, 0} << qint64(32000);
    QTest::newRow("503 and 429 without Retry-After: the re-issue waits")
        << QStringList{u"a:503,429"_s} << QList<qint64>{1000, 0, 2000, 0} << qint64(3000);
    QTest::newRow("a 500 is no refusal: its page waits alone")
        << QStringList{u"a:500"_s, u"b:200"_s} << QList<qint64>{} << qint64(1000);
    QTest::newRow("Retry-After: 0") << QStringList{u"a:503r0"_s, u"b:200"_s} << QList<qint64>{} << qint64(0);
    QTest::newRow("Retry-After on a 200 is an answer")
        << QStringList{u"a:200r120"_s, u"b:200r120"_s, u"c:200r120"_s} << QList<qint64>{} << qint64(0);
}

// The waits told are those one connection waits, whatever the number of connections, and the
// clock is asked for no more than one connection waits.
void TestPortalWaits::holdAsLongAsOneConnectionWaits()
{
    QFETCH(QStringList, scripts);
    QFETCH(QList<qint64>, told);
    QFETCH(qint64, waitedMs);

    for (const int connections : {1, 4}) {
        const ScriptedPortal portal(scripts);
        auto clock = std::make_shared<CountingClock>();
        PortalPages pages(connections, realWaits(), clock);
        QCOMPARE(fetchAll(pages, portal.urls), told);
        // Four connections wait part of it in real time, while other pages are under way.
        const qint64 waited = clock->waitedMs();
        QVERIFY2(waited <= waitedMs && waited >= waitedMs - (connections == 1 ? 0 : 1000),
                 qPrintable(u"%1 connections waited %2 ms"_s.arg(connections).arg(waited)));
    }
}

// Two requests out at once are both refused, the second 300 ms after the first: the second
// refusal does not hold everything back again, so the page that waited behind them goes out
// before the later of the two re-issues.
void TestPortalWaits::burstOfRefusalsIsOneHold()
{
    const ScriptedPortal portal({u"a:503r5"_s, u"b:503r5@300"_s, u"c:200"_s});
    auto clock = std::make_shared<CountingClock>();
    PortalPages pages(4, realWaits(), clock);
    QCOMPARE(fetchAll(pages, portal.urls), (QList<qint64>{5000, 0}));
    const QStringList requests = portal.requests();
    QCOMPARE(requests.size(), 5);
    const qsizetype lastReissue = std::max(requests.indexOf(u"/a#2"_s), requests.indexOf(u"/b#2"_s));
    QVERIFY2(requests.indexOf(u"/c#1"_s) < lastReissue, qPrintable(requests.join(u' ')));
}

void TestPortalWaits::moreConnectionsNeverSlower_data()
{
    QTest::addColumn<PortalOptions>("options");

    PortalOptions readAhead;
    readAhead.failMatch = {u"_p-2_"_s}; // page 2 of acme30, read ahead while page 1 is collected
    readAhead.failTimes = 4;            // up to its last re-issue: given up
    readAhead.failRetryAfter = 120;
    QTest::newRow("a page read ahead refused with Retry-After: 120 up to its last re-issue") << readAhead;
    PortalOptions everyAnswer;
    everyAnswer.okRetryAfter = 120;
    QTest::newRow("Retry-After: 120 on every 200") << everyAnswer;
    PortalOptions companies;
    const QList<Company> listed = CompaniesOnPage(SearchFromBoxes(u"acme30"_s, kAll), 1);
    companies.failMatch = {listed[3].contactUrl, listed[4].introductionUrl, listed[20].contactUrl};
    companies.failRetryAfter = 10;
    QTest::newRow("three company pages refused once with Retry-After: 10") << companies;
}

// 30 companies with introductions through one, two and four connections: the same rows and
// lines, and more connections take at most half as long again as one, plus 2 s.
void TestPortalWaits::moreConnectionsNeverSlower()
{
    QFETCH(PortalOptions, options);

    const Timed one = timedRun(options, u"acme30"_s, 1);
    QVERIFY(one.rows.size() >= 30); // and a row for a page given up
    for (const int connections : {2, 4}) {
        const Timed many = timedRun(options, u"acme30"_s, connections);
        QCOMPARE(many.rows, one.rows);
        QCOMPARE(many.lines, one.lines);
        QCOMPARE(many.completion, one.completion);
        QVERIFY2(many.ms <= one.ms * 3 / 2 + 2000,
                 qPrintable(u"%1 connections: %2 ms, one: %3 ms"_s.arg(connections).arg(many.ms).arg(one.ms)));
    }
}

// Eight connections over a run of 900 companies, 31 result pages: a connection once opened
// carries request after request, however few are in flight at a page's end.
void TestPortalWaits::connectionsAreKept()
{
    Portal portal;
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    TransferSettings settings;
    settings.retryWaitsMs = {1, 1, 1};
    PortalPages pages(8, settings);
    RunState state;
    state.keepRunning = true;
    const SearchInput input{u"acme900"_s, kAll, false};
    QCOMPARE(RunCountProbe(input, pages, state, nullptr).outcome, ProbeOutcome::Found);
    Rows rows;
    RunCollection(input, pages, state, rows);
    QCOMPARE(rows.rows.size(), 900);
    QVERIFY2(portal.connectionCount() <= 2 * 8, qPrintable(u"%1 connections"_s.arg(portal.connectionCount())));
}

QTEST_GUILESS_MAIN(TestPortalWaits)
#include "test_portal_waits.moc"
