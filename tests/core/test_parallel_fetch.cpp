// Several requests in flight: the limit that follows the portal, the parallel reader against the
// local portal, and the run's rows, which must be those of one connection whatever the number.
#include "company_generator.h"
#include "fake_listing.h"
#include "portal.h"
#include "portal_stop.h"
#include "scoped_env.h"

#include "portal/fetch_limit.h"
#include "portal/portal_pages.h"
#include "portal/search_urls.h"
#include "portal/transfer_clock.h"
#include "session/journaled_runs.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/run_state.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

using namespace corvane;
using namespace corvane::portal;
using namespace Qt::StringLiterals;
using corvane::testing::FakeListing;
using corvane::testing::ScopedEnv;

Q_DECLARE_METATYPE(corvane::portal::PortalOptions)

namespace {

// Region string used in every SearchInput here, built from the kAllRegions UTF-16 constant.
const QString kAll = QString::fromUtf16(kAllRegions);

// Each re-issue waits 1 ms, so runs against a portal that fails or drops requests don't stall on
// real re-issue waits.
TransferSettings fastReissues()
{
    TransferSettings settings;
    settings.retryWaitsMs = {1, 1, 1};
    return settings;
}

// Everything a run tells, so that two runs can be compared whole.
class RunRecord : public RunObserver
{
public:
    // Each status line as "kind text", with the kind as its integer value.
    QStringList lines;
    // Ranges and values share one list (a range stored negated), so the order in which they arrive
    // is compared too.
    QList<int> bar;
    QStringList rows;
    QStringList pagesRead;
    QList<int> failedCounts;
    // Called after each row with the number of rows seen so far; interruptedAndResumedAsOneRun
    // uses it to stop a run at a chosen row.
    std::function<void(int rows)> afterRow;

    void runStatus(StatusLineKind kind, const QString& text) override { lines.append(u"%1 %2"_s.arg(int(kind)).arg(text)); }
    void runProgressRange(int maximum) override { bar.append(-maximum); }
    void runProgressValue(int value) override { bar.append(value); }
    void runRowAdded(const CollectedRow& row) override
    {
        // A row reads "page/position failures col|col|…"; tests match the "1/i " prefix, or drop
        // the first two space-separated fields to keep only the columns.
        rows.append(u"%1/%2 %3 %4"_s.arg(row.page)
                        .arg(row.position)
                        .arg(row.failures)
                        .arg(QStringList(row.record.columns.begin(), row.record.columns.end()).join(u'|')));
        if (afterRow)
            afterRow(int(rows.size()));
    }
    void runPageRead(int page, int entries, bool failed, int failedPages) override
    {
        // A page reads "page:entries:failed:failedPages", for example "1:30:0:0" for a first page
        // of 30 entries that did not fail.
        pagesRead.append(u"%1:%2:%3:%4"_s.arg(page).arg(entries).arg(failed).arg(failedPages));
    }
    void runFailedPages(int failedPages) override { failedCounts.append(failedPages); }
};

// A run's record and result. The result keeps its default value when the probe finds nothing.
struct Outcome
{
    RunRecord record;
    RunResult result;
};

// A probe and a run against a local portal with these options, through connections requests.
Outcome collect(const PortalOptions& options, const QString& keyword, bool introductions, int connections,
                int* turnedAway = nullptr)
{
    // http_proxy points at the local portal and no_proxy is emptied, so every request of the probe
    // and the run goes through the portal.
    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    ScopedEnv noProxy("no_proxy", QByteArray());
    // The connections argument sets how many requests may be in flight at once; the rest of the
    // setup is the same for every count.
    PortalPages pages(connections, fastReissues());
    RunState state;
    // Without keepRunning set, the probe and the run would stop before their first request.
    state.keepRunning = true;
    const SearchInput input{keyword, kAll, introductions};
    Outcome outcome;
    // The collection runs only when the probe finds the listing. Otherwise the record stays empty,
    // which rowsAsWithOneConnection checks before it compares.
    const ProbeResult probe = RunCountProbe(input, pages, state, nullptr);
    if (probe.outcome == ProbeOutcome::Found)
        outcome.result = RunCollection(input, pages, state, outcome.record);
    // Counts the 429 answers in the portal's log once the run is over.
    if (turnedAway) {
        *turnedAway = 0;
        for (const PortalLogEntry& entry : portal.log())
            *turnedAway += entry.status == 429 ? 1 : 0;
    }
    return outcome;
}

// A clock that keeps the waits asked of it and lets them pass at once.
class CountingClock final : public TransferClock
{
public:
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    // Records the wait in milliseconds and returns at once. It returns false when stop is already
    // set, as a wait cut short would.
    bool waitFor(std::chrono::milliseconds wait, const std::atomic<bool>& stop) override
    {
        waits.append(int(wait.count()));
        return !stop.load();
    }
    // Nothing to wake, since waitFor never blocks.
    void wake() override {}
    QList<int> waits;
};

// A run's own events for the journal; none expected.
class NoEvents : public JournalEvents
{
public:
    // Any report that the journal cannot be used fails the test at once.
    void journalUnusable(const QString& reason) override { QFAIL(qPrintable(reason)); }
    void journalMovedAside(const QString&) override {}
};

// A page source over FakeListing that fetches what it is told ahead on threads of its own,
// each after a delay of its own, and tells in which order they finished.
class DelayedAhead : public PageSource
{
public:
    // delayMs gives each URL its own delay in milliseconds before the worker fetches it.
    explicit DelayedAhead(FakeListing& listing, std::function<int(const QString&)> delayMs)
        : m_listing(listing), m_delayMs(std::move(delayMs))
    {
    }
    // Joins every worker still pending, so none outlives the listing, the mutex or the map.
    ~DelayedAhead() override { DropPrefetched(); }

    // A URL never prefetched is read at once from the listing. A prefetched one waits for its
    // worker, hands over that page, joins the thread and records the order in which the run took
    // it.
    PageResult FetchPage(const QString& url, const FetchProgressFn& = {}) override
    {
        std::unique_lock lock(m_mutex);
        auto it = m_ahead.find(url);
        if (it == m_ahead.end())
            return m_listing.FetchPage(url);
        // The worker sets ready and notifies while it holds the mutex and releases it only as its
        // lambda ends. So once the wait returns here, the worker is finishing and the join below
        // cannot wait on the lock held here.
        m_done.wait(lock, [&] { return it->second.ready; });
        PageResult page = it->second.page;
        it->second.thread.join();
        m_ahead.erase(it);
        released.append(url);
        return page;
    }
    // Starts one thread per URL while holding the mutex, so no worker can touch the map before its
    // entry exists.
    void Prefetch(const QStringList& urls) override
    {
        std::lock_guard lock(m_mutex);
        for (const QString& url : urls) {
            Ahead& ahead = m_ahead[url];
            ahead.thread = std::thread([this, url] {
                // Sleeps outside the lock so the delays overlap. The fetch itself runs under the
                // lock, so only one thread reads the listing at a time.
                std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs(url)));
                std::lock_guard lock(m_mutex);
                Ahead& mine = m_ahead[url];
                mine.page = m_listing.FetchPage(url);
                mine.ready = true;
                finished.append(url);
                m_done.notify_all();
            });
        }
    }
    // Waits until each pending fetch is ready, then joins it with the mutex released, so workers
    // still sleeping can take the lock and finish.
    void DropPrefetched() override
    {
        std::unique_lock lock(m_mutex);
        for (auto& [url, ahead] : m_ahead) {
            m_done.wait(lock, [&] { return ahead.ready; });
            lock.unlock();
            ahead.thread.join();
            lock.lock();
        }
        m_ahead.clear();
    }

    QStringList finished; // in the order the fetches ended
    QStringList released; // in the order the run took them

private:
    // One fetch started ahead: its thread, the page it got, and whether that page is there yet.
    struct Ahead
    {
        std::thread thread;
        PageResult page;
        // Set by the worker under m_mutex; FetchPage and DropPrefetched wait on it through m_done.
        bool ready = false;
    };
    FakeListing& m_listing;
    std::function<int(const QString&)> m_delayMs;
    std::mutex m_mutex;
    std::condition_variable m_done;
    // Keyed by URL. std::map nodes stay where they are while other URLs are added, so a worker's
    // reference to its entry and FetchPage's iterator stay valid.
    std::map<QString, Ahead> m_ahead;
};

} // namespace

// Tests of the fetch limit's rules, then of whole runs through the parallel reader against the
// local portal.
class TestParallelFetch : public QObject
{
    Q_OBJECT

private slots:
    void limitFollowsAnswers_data();
    void limitFollowsAnswers();
    void pauseFollowsRetryAfter_data();
    void pauseFollowsRetryAfter();
    void burstOfRefusalsHoldsOnce();
    void rowsAsWithOneConnection_data();
    void rowsAsWithOneConnection();
    void rowsReleasedInListingOrder();
    void interruptedAndResumedAsOneRun_data();
    void interruptedAndResumedAsOneRun();
    void nextPageGoesOutBeforePageEnds();
    void busyPortalIsFollowed();
    void cancelStopsEveryTransfer();
    void pageGivenUpHoldsNothingBack();
};

// Answers as "STATUS[@MS][rSECONDS][xCOUNT]": status, answer time (100 ms unless given), a
// Retry-After, and how many such answers in a row.
void TestParallelFetch::limitFollowsAnswers_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("answers");
    // Each expected change reads "from>to", in the order onChange reported them.
    QTest::addColumn<QStringList>("changes");

    // 19 clean answers and then 1 more make 20, so 2>3. Twenty more give 3>4, and the last 100
    // cannot pass the maximum of 4.
    QTest::newRow("starts at two, one more per 20 clean answers, up to N")
        << 4 << QStringList{u"200x19"_s, u"200x1"_s, u"200x20"_s, u"200x100"_s} << QStringList{u"2>3"_s, u"3>4"_s};
    QTest::newRow("N of 2 never rises") << 2 << QStringList{u"200x100"_s} << QStringList{};
    // With a maximum of 1, neither refusals nor clean answers change the limit.
    QTest::newRow("N of 1 is left alone") << 1 << QStringList{u"429r1x5"_s, u"200x50"_s} << QStringList{};
    // Twenty clean answers raise 2 to 3; the 429 then halves 3, rounded up, to 2.
    QTest::newRow("a 429 halves (rounded up) at once, after a raise too")
        << 8 << QStringList{u"200x20"_s, u"429r1"_s} << QStringList{u"2>3"_s, u"3>2"_s};
    // Sixty clean answers climb 2>3>4>5. The four 429s and three 503s that follow give only the
    // one halving 5>3.
    QTest::newRow("a burst of refusals is one halving")
        << 8 << QStringList{u"200x60"_s, u"429r1x4"_s, u"503x3"_s} << QStringList{u"2>3"_s, u"3>4"_s, u"4>5"_s, u"5>3"_s};
    // After 5>3, the 19 errors and the 503 make 20 answers, and that 503 halves 3 to 2.
    QTest::newRow("refused again 20 answers later halves again")
        << 8 << QStringList{u"200x60"_s, u"429r1"_s, u"500x19"_s, u"503"_s} << QStringList{u"2>3"_s, u"3>4"_s, u"4>5"_s, u"5>3"_s, u"3>2"_s};
    QTest::newRow("a Retry-After on a 200 halves too")
        << 4 << QStringList{u"200x20"_s, u"200r2"_s} << QStringList{u"2>3"_s, u"3>2"_s};
    QTest::newRow("errors never raise the number") << 4 << QStringList{u"500x100"_s, u"0x100"_s, u"404x50"_s}
                                                   << QStringList{};
    // The 429 halves 2 to 1. The 39 clean answers, the 5 errors and the final clean answer make 40
    // clean ones, so errors between them neither count toward the climb nor reset it.
    QTest::newRow("two halve to one; climbing back takes 40 clean answers")
        << 4 << QStringList{u"429r0"_s, u"200x39"_s, u"500x5"_s, u"200"_s} << QStringList{u"2>1"_s, u"1>2"_s};
    // The first refusal at 3 makes the climb back take 40 clean answers (39+1); the second refusal
    // at 3 makes it take 80 (79+1).
    QTest::newRow("each refusal at a number doubles the climb back to it")
        << 4 << QStringList{u"200x20"_s, u"429r1"_s, u"200x39"_s, u"200"_s, u"429r1"_s, u"200x79"_s, u"200"_s}
        << QStringList{u"2>3"_s, u"3>2"_s, u"2>3"_s, u"3>2"_s, u"2>3"_s};
    // Refused at 5 and halved to 3. The first two groups of 20 clean answers give 3>4 and 4>5; the
    // third group raises nothing.
    QTest::newRow("below the refused number the climb stays at 20")
        << 8 << QStringList{u"200x60"_s, u"429r1"_s, u"200x20"_s, u"200x20"_s, u"200x20"_s}
        << QStringList{u"2>3"_s, u"3>4"_s, u"4>5"_s, u"5>3"_s, u"3>4"_s, u"4>5"_s};
    // Answers of 0 or 1 ms count as clean ones: the 60 answers give 2>3 after 20 and 3>4 after 40.
    QTest::newRow("sub-millisecond answers are no slow-down")
        << 4 << QStringList{u"200@0x20"_s, u"200@1x40"_s} << QStringList{u"2>3"_s, u"3>4"_s};
    // Sixty answers at 100 ms reach 5. Twenty at 250 ms, more than twice the first speed, take it
    // to 4.
    QTest::newRow("twice as slow as at the start takes one off")
        << 8 << QStringList{u"200@100x60"_s, u"200@250x20"_s} << QStringList{u"2>3"_s, u"3>4"_s, u"4>5"_s, u"5>4"_s};
    // Forty clean answers reach 4. The 40 fast 500s change nothing, and one more clean answer at
    // the old speed leaves it there.
    QTest::newRow("fast error pages do not count as speed")
        << 8 << QStringList{u"200@100x40"_s, u"500@1x40"_s, u"200@100x1"_s} << QStringList{u"2>3"_s, u"3>4"_s};
    // Twenty fast answers give 2>3. The lasting slowness then takes it down to 1, and 200 slow
    // answers never raise it again.
    QTest::newRow("slow for good: no saw-tooth")
        << 8 << QStringList{u"200@100x20"_s, u"200@300x200"_s} << QStringList{u"2>3"_s, u"3>2"_s, u"2>1"_s};
}

// Each token is fed its count of times at one fixed time point; the limit must stay within
// 1..maximum after every answer, and the changes must match the expected list.
void TestParallelFetch::limitFollowsAnswers()
{
    QFETCH(int, maximum);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, changes);

    FetchLimit limit(maximum);
    QStringList seen;
    limit.onChange = [&](int from, int to, const QString& why) {
        QVERIFY(!why.isEmpty());
        seen.append(u"%1>%2"_s.arg(from).arg(to));
    };
    // Captures, in order: status, answer time in ms, Retry-After in seconds, repeat count.
    const QRegularExpression format(uR"(^(\d+)(?:@(\d+))?(?:r(\d+))?(?:x(\d+))?$)"_s);
    // Every answer shares this one time point, so nothing in this test depends on time passing.
    FetchLimit::Clock::time_point now{};
    for (const QString& token : answers) {
        const QRegularExpressionMatch m = format.match(token);
        QVERIFY2(m.hasMatch(), qPrintable(token));
        AnswerSeen answer;
        answer.httpStatus = m.captured(1).toInt();
        answer.answerMs = m.captured(2).isEmpty() ? 100 : m.captured(2).toInt();
        // -1 means no Retry-After; seconds become milliseconds.
        answer.retryAfterMs = m.captured(3).isEmpty() ? -1 : m.captured(3).toInt() * 1000;
        answer.reissueWaitMs = 1000;
        const int times = m.captured(4).isEmpty() ? 1 : m.captured(4).toInt();
        for (int i = 0; i < times; ++i) {
            limit.answered(answer, now);
            QVERIFY(limit.current() >= 1 && limit.current() <= maximum);
        }
    }
    QCOMPARE(seen, changes);
}

void TestParallelFetch::pauseFollowsRetryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("retryAfterMs");
    QTest::addColumn<int>("reissueWaitMs"); // as the transfer's rules make it; 0: given up
    QTest::addColumn<int>("pauseMs");       // -1: nothing held back

    // In every row, a 429 or 503 with a re-issue wait above zero is held for that re-issue wait
    // and not for its Retry-After; every other row holds nothing.
    QTest::newRow("429 re-issued after its Retry-After: 1") << 429 << 1000 << 1000 << 1000;
    // A Retry-After of 600 s is far past the cap, so the hold is the 2000 ms re-issue wait.
    QTest::newRow("Retry-After past the cap: the re-issue wait") << 429 << 600000 << 2000 << 2000;
    QTest::newRow("503 without: the re-issue wait") << 503 << -1 << 2000 << 2000;
    QTest::newRow("503 on a request given up: no hold") << 503 << -1 << 0 << -1;
    QTest::newRow("429 given up: no hold, whatever its Retry-After") << 429 << 3000 << 0 << -1;
    QTest::newRow("Retry-After: 0") << 503 << 0 << 0 << -1;
    QTest::newRow("a 500 is no reason to pause") << 500 << -1 << 2000 << -1;
    // A 200 is an answer, so even a two-minute Retry-After holds nothing back.
    QTest::newRow("a 200 with Retry-After is an answer") << 200 << 120000 << 0 << -1;
}

// One answer, sent 100 ms before now and answered in 100 ms. pausedUntil must then lie before now,
// or exactly pauseMs after it.
void TestParallelFetch::pauseFollowsRetryAfter()
{
    QFETCH(int, status);
    QFETCH(int, retryAfterMs);
    QFETCH(int, reissueWaitMs);
    QFETCH(int, pauseMs);

    FetchLimit limit(4);
    const FetchLimit::Clock::time_point now = FetchLimit::Clock::now();
    limit.answered({status, retryAfterMs, reissueWaitMs, 100, now - std::chrono::milliseconds(100)}, now);
    if (pauseMs < 0)
        QVERIFY(limit.pausedUntil() < now);
    else
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(limit.pausedUntil() - now).count(), pauseMs);
}

// Refusals of requests sent before a hold began do not hold again; the first refusal of a
// request sent after it does.
void TestParallelFetch::burstOfRefusalsHoldsOnce()
{
    using std::chrono::milliseconds;
    FetchLimit limit(8);
    const FetchLimit::Clock::time_point sent = FetchLimit::Clock::now();
    const auto at = [&](int ms) { return sent + milliseconds(ms); };
    // How far pausedUntil lies past the moment ms milliseconds after sent.
    const auto heldFor = [&](int ms) {
        return std::chrono::duration_cast<milliseconds>(limit.pausedUntil() - at(ms)).count();
    };
    // The first refusal holds every request: 5000 ms from 100 ms, so until 5100 ms.
    limit.answered({503, 5000, 5000, 100, sent}, at(100));
    QCOMPARE(heldFor(100), 5000);
    // A 429 for a request sent before the hold began, even one asking for 20 s, leaves the hold at
    // 5100 ms.
    limit.answered({429, 20000, 20000, 100, sent}, at(3000));
    // Sent at 50 ms, also before the hold began at 100 ms, so again no new hold.
    limit.answered({503, -1, 4000, 100, at(50)}, at(4000));
    QCOMPARE(heldFor(100), 5000);
    // Sent at 5200 ms, after the hold began, so it sets a hold of its own: 2000 ms from 5300 ms.
    limit.answered({503, -1, 2000, 100, at(5200)}, at(5300));
    QCOMPARE(heldFor(5300), 2000);
}

void TestParallelFetch::rowsAsWithOneConnection_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("introductions");
    QTest::addColumn<PortalOptions>("options");

    QTest::newRow("59 companies with introductions") << u"acme59"_s << true << PortalOptions{};
    QTest::newRow("59 companies, contact pages only") << u"acme59"_s << false << PortalOptions{};
    // At 30 entries a page, 60 fills two pages exactly, and the run reads one page more past the
    // listing.
    QTest::newRow("60: the page past the listing") << u"acme60"_s << true << PortalOptions{};
    PortalOptions reissued;
    // Shares of requests the portal fails or drops, so pages have to be re-issued.
    reissued.failShare = 0.3;
    reissued.dropShare = 0.2;
    QTest::newRow("pages re-issued") << u"acme75"_s << true << reissued;
    PortalOptions failing;
    // These pages fail however often they are re-issued: the contact pages of companies 3 and 40,
    // and one profile page.
    failing.failAlways = {testing::ContactUrlOfCompany(u"acme75"_s, 3), testing::ContactUrlOfCompany(u"acme75"_s, 40),
                          u"companyprofile/acme75m62"_s};
    QTest::newRow("pages that still fail") << u"acme75"_s << true << failing;
    PortalOptions failedList;
    // Any URL containing "_p-2_" always fails: the second result page.
    failedList.failAlways = {u"_p-2_"_s};
    QTest::newRow("a failed result page") << u"acme75"_s << true << failedList;
    // Six pages, read ahead across each page's end: re-issues everywhere, companies that fail
    // on several pages, a result page that fails, and the page past the listing.
    PortalOptions several;
    several.failShare = 0.2;
    several.failAlways = {testing::ContactUrlOfCompany(u"acme150"_s, 29), testing::ContactUrlOfCompany(u"acme150"_s, 30),
                          testing::ContactUrlOfCompany(u"acme150"_s, 121), u"_p-4_"_s};
    QTest::newRow("several pages with failures") << u"acme150"_s << true << several;
}

// The same portal options are run once with one connection and once with four; every row, line,
// bar value, page report and result must match.
void TestParallelFetch::rowsAsWithOneConnection()
{
    QFETCH(QString, keyword);
    QFETCH(bool, introductions);
    QFETCH(PortalOptions, options);

    const Outcome one = collect(options, keyword, introductions, 1);
    const Outcome four = collect(options, keyword, introductions, 4);
    // Makes sure the probe found the listing, so the comparisons below are not between two empty
    // runs.
    QVERIFY(!one.record.rows.isEmpty());
    QCOMPARE(four.record.rows, one.record.rows);
    QCOMPARE(four.record.lines, one.record.lines);
    QCOMPARE(four.record.bar, one.record.bar);
    QCOMPARE(four.record.pagesRead, one.record.pagesRead);
    QCOMPARE(four.record.failedCounts, one.record.failedCounts);
    QCOMPARE(int(four.result.ending), int(one.result.ending));
    QCOMPARE(four.result.failedPages, one.result.failedPages);
    QCOMPARE(four.result.completionText, one.result.completionText);
}

void TestParallelFetch::rowsReleasedInListingOrder()
{
    FakeListing listing;
    // The first page has 12 entries and the second 5. pageLimit 1 below keeps the run to the first
    // page's 12 rows.
    listing.perPage = {12, 5};
    // Later companies of a page finish first; the next result page last of all.
    DelayedAhead pages(listing, [](const QString& url) {
        // Result pages take 120 ms, longer than any company page, so the next result page ends
        // last.
        if (url.startsWith(SearchBase()))
            return 120;
        // The number after the URL's last 'c' is the company's index. Company 0 waits 60 ms and
        // company 11 waits 5 ms, so later companies finish first.
        const int index = url.section(u'c', -1).section(u'.', 0, 0).toInt();
        return 5 * (12 - index);
    });
    RunState state;
    state.keepRunning = true;
    // No probe here, so the state is filled in by hand: 17 entries in all (12+5), one page to
    // read.
    state.remainingCount = 17;
    state.pageLimit = 1;
    RunRecord record;
    const RunResult result = RunCollection({FakeListing::Keyword(), FakeListing::Region(), true}, pages, state, record);

    QCOMPARE(int(result.ending), int(RunEnding::Completed));
    QCOMPARE(record.rows.size(), 12);
    // Row i must be page 1, position i, whatever order the fetches ended in.
    for (int i = 0; i < record.rows.size(); ++i)
        QVERIFY2(record.rows[i].startsWith(u"1/%1 "_s.arg(i)), qPrintable(record.rows[i]));
    // The fetches did end out of order, and each row came from pages taken in listing order.
    QVERIFY(pages.finished != pages.released);
    // 24 pages: a profile and a contact page for each of the 12 companies.
    QCOMPARE(pages.released.size(), 24);
    for (int i = 0; i < 12; ++i) {
        // Each company's profile page is taken before its contact page, company after company.
        QCOMPARE(pages.released[2 * i], FakeListing::ProfileUrl(1, i));
        QCOMPARE(pages.released[2 * i + 1], FakeListing::ContactUrl(1, i));
    }
}

void TestParallelFetch::interruptedAndResumedAsOneRun_data()
{
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("resumeWith");

    // At 30 entries a page, 37 stops seven rows into the second page; 30 stops exactly at the
    // first page's end.
    QTest::newRow("stopped mid-page, resumed with 4") << 37 << 4;
    QTest::newRow("stopped mid-page, resumed with 1") << 37 << 1;
    QTest::newRow("stopped at a page's end, resumed with 3") << 30 << 3;
    QTest::newRow("stopped after the first row, resumed with 8") << 1 << 8;
}

// A run stopped with four connections and carried on with any number gives the rows of a run
// that was never stopped.
void TestParallelFetch::interruptedAndResumedAsOneRun()
{
    QFETCH(int, stopAfter);
    QFETCH(int, resumeWith);

    const QString keyword = u"acme75"_s;
    PortalOptions options;
    options.failShare = 0.2;
    // The reference: one connection, never stopped, 75 rows.
    const Outcome whole = collect(options, keyword, true, 1);
    QCOMPARE(whole.record.rows.size(), 75);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    ScopedEnv noProxy("no_proxy", QByteArray());
    NoEvents events;
    // The runs are kept in an SQLite file in the temporary directory, so the stopped run can be
    // picked up again.
    JournaledRuns runs(dir.filePath(u"runs.sqlite"_s), events);
    QVERIFY(runs.open());
    const SearchInput input{keyword, kAll, true};
    // A completed run counts as completed; any other ending is kept as interrupted.
    const auto status = [](const RunResult& r) {
        return r.ending == RunEnding::Completed ? RunStatus::Completed : RunStatus::Interrupted;
    };

    {
        PortalPages pages(4, fastReissues());
        RunState state;
        state.keepRunning = true;
        QCOMPARE(RunCountProbe(input, pages, state, nullptr).outcome, ProbeOutcome::Found);
        RunRecord first;
        // At the stopAfter-th row the run is told to stop, and the transfers still in flight are
        // cancelled.
        first.afterRow = [&](int rows) {
            if (rows == stopAfter) {
                state.keepRunning = false;
                pages.cancel();
            }
        };
        // The stopped run is journalled as a new run expecting 75 companies.
        const RunResult stopped = runs.collectNew(input, 75, pages, *BuiltInPageRules(), state, first, status);
        QVERIFY(stopped.ending != RunEnding::Completed);
        // Exactly stopAfter rows: no row reaches the observer after the stop.
        QCOMPARE(first.rows.size(), stopAfter);
    }

    // With no run named, this picks the interrupted run just journalled.
    const JournaledRuns::Pick pick = runs.resumable(std::nullopt);
    QVERIFY(pick.run);
    PortalPages pages(resumeWith, fastReissues());
    RunState state;
    state.keepRunning = true;
    RunRecord rest;
    QStringList restored;
    RunResult resumed;
    // The callback gets the rows restored from the journal, which must be the stopAfter rows
    // already kept.
    const RunRefusal refusal = runs.collectResumed(
        *pick.run, pages, *BuiltInPageRules(), state, rest,
        [&](const QList<CollectedRow>& rows) { QCOMPARE(rows.size(), stopAfter); }, status, &resumed);
    QCOMPARE(int(refusal), int(RunRefusal::None));
    QCOMPARE(int(resumed.ending), int(RunEnding::Completed));
    // Every row kept for the run, those restored and those collected on resuming, in the journal's
    // order.
    const std::optional<QList<CollectedRow>> kept = runs.rowsOf(pick.run->id);
    QVERIFY(kept);
    QStringList keptRows;
    for (const CollectedRow& row : *kept)
        keptRows.append(QStringList(row.record.columns.begin(), row.record.columns.end()).join(u'|'));
    QStringList wholeRows;
    // Drops the "page/position failures" prefix, since only the columns are compared with the kept
    // rows.
    for (const QString& row : whole.record.rows)
        wholeRows.append(row.section(u' ', 2));
    QCOMPARE(keptRows, wholeRows);
    QCOMPARE(resumed.failedPages, whole.result.failedPages);
}

// The last company of a page is held up: the next page's companies go out all the same, and its
// rows still wait for it.
void TestParallelFetch::nextPageGoesOutBeforePageEnds()
{
    const QString keyword = u"acme75"_s;
    // Portal options that hold back company 29, so the first page cannot finish.
    Portal portal(testing::StopBeforeCompany(keyword, 29));
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    ScopedEnv noProxy("no_proxy", QByteArray());
    PortalPages pages(4, fastReissues());
    RunState state;
    state.keepRunning = true;
    const SearchInput input{keyword, kAll, true};
    QCOMPARE(RunCountProbe(input, pages, state, nullptr).outcome, ProbeOutcome::Found);
    RunRecord record;
    // The run goes on its own thread, so this thread can watch the portal's log while it waits.
    std::future<RunResult> run = std::async(std::launch::async, [&] { return RunCollection(input, pages, state, record); });
    // Company 31 is on the second result page.
    const QString nextPageCompany = testing::ContactUrlOfCompany(keyword, 31);
    const auto asked = [&] {
        const QList<PortalLogEntry> log = portal.log();
        return std::any_of(log.begin(), log.end(), [&](const PortalLogEntry& e) { return e.url.contains(nextPageCompany); });
    };
    // Waits up to a minute for a request for that second-page company to reach the portal.
    QTRY_VERIFY_WITH_TIMEOUT(asked(), 60000);
    state.keepRunning = false;
    pages.cancel();
    QVERIFY(run.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    const RunResult result = run.get();
    // The 29 rows before the held company, and only the first page reported: nothing from page two
    // was released ahead of it.
    QCOMPARE(int(result.ending), int(RunEnding::CancelledAtPage));
    QCOMPARE(record.rows.size(), 29);
    QCOMPARE(record.pagesRead, QStringList{u"1:30:0:0"_s});
}

// The portal turns away every request beyond two in flight: four connections still bring every
// page, and few requests are turned away.
void TestParallelFetch::busyPortalIsFollowed()
{
    PortalOptions options;
    options.maxInFlight = 2;
    // Only two requests may be in flight, each taking 20 ms, so four connections are bound to be
    // turned away at first.
    options.delayMs = 20;
    int turnedAway = 0;
    const Outcome four = collect(options, u"acme60"_s, true, 4, &turnedAway);
    // The reference: a portal that turns nothing away, one connection.
    const Outcome one = collect(PortalOptions{}, u"acme60"_s, true, 1);
    QCOMPARE(four.record.rows, one.record.rows);
    QCOMPARE(four.result.failedPages, 0);
    // 1 probe, 3 result pages, 60 companies with two pages each.
    const int requests = 1 + 3 + 120;
    // Requests sent include each turned-away one again. So this holds turned-away requests to at
    // most a quarter of all sent: 3t ≤ 124, that is at most 41.
    QVERIFY2(turnedAway * 4 <= requests + turnedAway, qPrintable(u"%1 turned away"_s.arg(turnedAway)));
}

// Four transfers stalled for a minute end as soon as the run is cancelled.
void TestParallelFetch::cancelStopsEveryTransfer()
{
    PortalOptions options;
    // Every page stalls for a minute, far longer than the test waits.
    options.stallMs = 60000; // every page
    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    ScopedEnv noProxy("no_proxy", QByteArray());
    // Eight contact pages, twice the four connections, so some are still queued when the cancel
    // comes.
    const QList<Company> companies = CompaniesOnPage(SearchFromBoxes(u"acme30"_s, kAll), 1);
    QStringList urls;
    for (int i = 0; i < 8; ++i)
        urls.append(companies[i].contactUrl);

    ParallelPageReader reader(4, fastReissues());
    QList<PageResult> pages;
    QElapsedTimer timer;
    // Runs on its own thread, since each FetchPage blocks on a stalled transfer.
    std::future<void> fetching = std::async(std::launch::async, [&] {
        reader.Prefetch(urls);
        for (const QString& url : urls)
            pages.append(reader.FetchPage(url));
    });
    // Cancelled once the portal holds some of them.
    QTRY_VERIFY_WITH_TIMEOUT(portal.log().size() >= 2, 30000);
    timer.start();
    reader.cancel();
    QVERIFY(fetching.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
    // The cancel must end the stalled transfers well before their minute is up.
    QVERIFY2(timer.elapsed() < 30000, "the stalled transfers were waited out");
    // Every URL returns a page marked cancelled, those never sent included.
    QCOMPARE(pages.size(), urls.size());
    for (const PageResult& page : pages)
        QVERIFY(page.cancelled);
    // Nothing more goes out after the cancel.
    const int asked = int(portal.log().size());
    // At most the four requests in flight reached the portal; none of the queued ones went out
    // after the cancel.
    QVERIFY(asked <= 4);
    reader.reset();
    reader.DropPrefetched();
}

// A 503 holds every request back for its re-issue wait; once the page is given up there is no
// re-issue to wait for, and the next page goes out at once.
void TestParallelFetch::pageGivenUpHoldsNothingBack()
{
    const QList<Company> companies = CompaniesOnPage(SearchFromBoxes(u"acme5"_s, kAll), 1);
    PortalOptions options;
    // The first company's contact page always fails.
    options.failAlways = {companies[0].contactUrl};
    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    ScopedEnv noProxy("no_proxy", QByteArray());
    TransferSettings settings;
    // One re-issue after a 3000 ms wait; the counting clock records the wait and does not sleep.
    settings.retries = 1;
    settings.retryWaitsMs = {3000};
    auto clock = std::make_shared<CountingClock>();
    // Four connections, with the counting clock in place of real time.
    ParallelPageReader reader(4, settings, clock);

    const PageResult failed = reader.FetchPage(companies[0].contactUrl);
    QVERIFY(failed.failed);
    // The one re-issue was waited for (the hold that goes with it ends with it)...
    QVERIFY(std::accumulate(clock->waits.begin(), clock->waits.end(), 0) > 0);
    // The number of waits once the failed page was given up.
    const qsizetype waits = clock->waits.size();
    // ...and nothing more is.
    const PageResult next = reader.FetchPage(companies[1].contactUrl);
    QVERIFY(!next.failed);
    // The next page goes out without one more wait: giving up the failed page left no hold behind.
    QCOMPARE(clock->waits.size(), waits);
}

QTEST_GUILESS_MAIN(TestParallelFetch)
#include "test_parallel_fetch.moc"
