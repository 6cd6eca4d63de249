/*
 * Drives RunCollection against a FakeListing portal and a Recorder observer, with no network and
 * no child process. Each test first sets a RunState as a finished probe would leave it, then
 * shapes the listing: companies per result page, contact pages hidden or failing, and sometimes a
 * callback that clears keepRunning at a chosen fetch or row to act as a stop. After the call
 * returns, the tests check the RunResult's ending, counts and texts against what the Recorder saw:
 * rows in listing order with serials 1..n, pages read, status lines and progress values.
 */
#include "fake_listing.h"
#include "portal/page_source.h"
#include "portal/search_urls.h"
#include "workflow/collection_run.h"
#include "workflow/run_state.h"

#include <QTest>

#include <algorithm>
#include <functional>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

using corvane::testing::FakeListing;

// Keeps everything the run reports to its observer, in the order it arrives. maximum stays -1
// until a range is set. onRow runs after the row is stored, so rows.size() inside it already
// counts the new row.
class Recorder : public RunObserver
{
public:
    QStringList statuses;
    QList<CompanyRecord> rows;
    int maximum = -1;
    QList<int> values;
    std::function<void(const CompanyRecord&)> onRow;

    void runStatus(StatusLineKind, const QString& text) override { statuses.append(text); }
    void runProgressRange(int max) override { maximum = max; }
    void runProgressValue(int value) override { values.append(value); }
    QList<CollectedRow> collected;
    // One entry per runPageRead call: the page, the entries it gave and whether it failed. The
    // defaulted == lets QCOMPARE compare whole lists.
    struct PageRead
    {
        int page, entries;
        bool failed;
        bool operator==(const PageRead&) const = default;
    };
    QList<PageRead> pagesRead;
    void runRowAdded(const CollectedRow& row) override
    {
        rows.append(row.record);
        collected.append(row);
        if (onRow)
            onRow(row.record);
    }
    // The fourth argument is ignored.
    void runPageRead(int page, int entries, bool failed, int) override { pagesRead.append({page, entries, failed}); }
};

// As a probe that found count companies leaves it.
void Probed(RunState& state, int count)
{
    // The page limit allows one page beyond the full pages of 30: a count of 25 gives 1, 59 gives
    // 2, 60 and 30 give 3 and 2. This is why a count of 60 fetches a third, empty page.
    state.keepRunning = true;
    state.remainingCount = count;
    state.count = count;
    state.pageLimit = count / 30 + 1;
}

bool isResultPage(const QString& url)
{
    // Any other URL the fake fetches is counted as a company's page.
    return url.startsWith(SearchBase());
}

} // namespace

class TestCollectionRun : public QObject
{
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void unreadablePages_data();
    void unreadablePages();
    void statusLines_data();
    void statusLines();
    void failedPagesAreCounted();
    void progressNeverPassesMaximum();
};

void TestCollectionRun::endings_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("perPage");
    // Fetches are counted separately for result pages and company pages, so "company:5" is the
    // fifth company page asked for, and "row:N" stops once the Nth row has arrived.
    QTest::addColumn<QString>("cancelAt"); // "": never; "result:N", "company:N" (Nth fetch of that kind), "row:N"
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("resultPagesFetched");

    // Endings are kept as int because the data columns hold them that way.
    const int a = int(RunEnding::Completed);
    const int b = int(RunEnding::CancelledAtPage);
    const int c = int(RunEnding::CancelledAtCompany);
    QTest::newRow("25: page 1 only") << 25 << QList<int>{25} << "" << a << 25 << 1;
    QTest::newRow("59: pages 1 and 2") << 59 << QList<int>{30, 29} << "" << a << 59 << 2;
    // The page past a listing that fills its pages lists nothing: no made-up row.
    QTest::newRow("60: page 3 lists nothing") << 60 << QList<int>{30, 30, 0} << "" << a << 60 << 3;
    QTest::newRow("30: page 2 lists nothing") << 30 << QList<int>{30} << "" << a << 30 << 2;
    // Stopping while page 2 is fetched keeps all 30 rows of page 1.
    QTest::newRow("cancel during a result page's fetch") << 59 << QList<int>{30, 29} << "result:2" << b << 30 << 2;
    QTest::newRow("cancel during the first result page") << 59 << QList<int>{30, 29} << "result:1" << b << 0 << 1;
    // The company whose fetch the stop cut short gets no row.
    QTest::newRow("cancel during a company's fetch") << 59 << QList<int>{30, 29} << "company:5" << c << 4 << 1;
    // The company cut short is the last of the page, so the ending counts as a stop at a page,
    // with 29 rows.
    QTest::newRow("cancel during the last company of a page") << 59 << QList<int>{30, 29} << "company:30" << b << 29 << 1;
    QTest::newRow("cancel at a company (after its row)") << 59 << QList<int>{30, 29} << "row:7" << c << 7 << 1;
    // Stopping after the last row of page 1 also ends at a page, and page 2 is never fetched.
    QTest::newRow("cancel at the last company of a page") << 59 << QList<int>{30, 29} << "row:30" << b << 30 << 1;
    QTest::newRow("cancel at the very last company") << 59 << QList<int>{30, 29} << "row:59" << b << 59 << 2;
}

void TestCollectionRun::endings()
{
    QFETCH(int, count);
    QFETCH(QList<int>, perPage);
    QFETCH(QString, cancelAt);
    QFETCH(int, ending);
    QFETCH(int, rows);
    QFETCH(int, resultPagesFetched);

    RunState state;
    Probed(state, count);
    FakeListing portal;
    portal.perPage = perPage;
    portal.keepRunning = &state.keepRunning;
    Recorder recorder;

    // For "" both parts are empty, at is 0, and neither callback ever clears keepRunning.
    const QString kind = cancelAt.section(':', 0, 0);
    const int at = cancelAt.section(':', 1).toInt();
    int resultFetches = 0;
    int companyFetches = 0;
    // Clears keepRunning from inside the chosen fetch, as a stop arriving while that page is
    // loading would.
    portal.onFetch = [&](const QString& url) {
        const bool result = isResultPage(url);
        const int n = result ? ++resultFetches : ++companyFetches;
        if ((kind == "result" && result && n == at) || (kind == "company" && !result && n == at))
            state.keepRunning = false;
    };
    recorder.onRow = [&](const CompanyRecord&) {
        if (kind == "row" && recorder.rows.size() == at)
            state.keepRunning = false;
    };

    // The search holds the keyword, the region and whether to collect introductions.
    const RunResult result = RunCollection({u"kw"_s, u"所有地区"_s, false}, portal, state, recorder);
    QCOMPARE(int(result.ending), ending);
    QCOMPARE(recorder.rows.size(), rows);
    QCOMPARE(result.companiesAdded, rows);
    QCOMPARE(resultFetches, resultPagesFetched);
    for (int i = 0; i < recorder.rows.size(); ++i)
        QCOMPARE(recorder.rows[i][ColSerial], QString::number(i + 1));
    // Every row added takes one from the remaining count.
    QCOMPARE(state.remainingCount.load(), count - rows);
    // Only a stop at a company leaves no completion text; any other ending reports completion as
    // the last status line.
    if (ending == int(RunEnding::CancelledAtCompany)) {
        QVERIFY(result.completionText.isEmpty());
        QVERIFY(!recorder.statuses.last().startsWith(u"采集完成"_s));
    } else {
        QCOMPARE(result.completionText, u"采集完成,共采集到企业数:"_s + QString::number(rows));
        QCOMPARE(recorder.statuses.last(), result.completionText);
    }
    // None of these listings has a failing page, so no row may be marked as failed.
    QVERIFY(std::none_of(recorder.collected.begin(), recorder.collected.end(),
                         [](const CollectedRow& row) { return row.failures != FailedNothing; }));
}

// Pages answered yet unreadable: a result page without companies within the count, and contact
// pages without any field. rows: the positions that got a row, as "page.position".
void TestCollectionRun::unreadablePages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("perPage");
    QTest::addColumn<QStringList>("hidden"); // contact pages without fields, as "page.position"
    QTest::addColumn<QStringList>("failing"); // contact pages that cannot be fetched
    QTest::addColumn<bool>("stops");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("failedPages");
    QTest::addColumn<QList<Recorder::PageRead>>("pagesRead");

    using P = QList<Recorder::PageRead>;
    // One hidden member among readable ones still gets its row and breaks no run.
    QTest::newRow("one hidden member among others") << 25 << QList<int>{25} << QStringList{"1.3"} << QStringList{}
                                                    << false << 25 << 0 << P{{1, 25, false}};
    QTest::newRow("four in a row, then a readable one")
        << 25 << QList<int>{25} << QStringList{"1.3", "1.4", "1.5", "1.6"} << QStringList{} << false << 25 << 0
        << P{{1, 25, false}};
    QTest::newRow("four in a row at the end") << 25 << QList<int>{25} << QStringList{"1.21", "1.22", "1.23", "1.24"}
                                              << QStringList{} << false << 25 << 0 << P{{1, 25, false}};
    // Positions start at 0: the streak starts at position 3, so only positions 0 to 2 have rows
    // when the fifth hidden page stops the run.
    QTest::newRow("five in a row stop; the streak gets no row")
        << 25 << QList<int>{25} << QStringList{"1.3", "1.4", "1.5", "1.6", "1.7"} << QStringList{} << true << 3 << 0
        << P{{1, 25, false}};
    // Its failure is not counted: the resume fetches it again.
    QTest::newRow("a failed fetch neither counts nor breaks the streak")
        << 25 << QList<int>{25} << QStringList{"1.3", "1.4", "1.6", "1.7", "1.8"} << QStringList{"1.5"} << true << 3
        << 0 << P{{1, 25, false}};
    // A failed fetch before the streak keeps its row, marked as a failed contact page, and counts
    // as one failed page.
    QTest::newRow("a failed fetch before the streak keeps its row")
        << 25 << QList<int>{25} << QStringList{"1.3", "1.4", "1.5", "1.6", "1.7"} << QStringList{"1.2"} << true << 3
        << 1 << P{{1, 25, false}};
    // The streak goes on from the end of page 1 into page 2, so 27 rows are kept across both
    // pages.
    QTest::newRow("a streak across pages") << 40 << QList<int>{30, 10} << QStringList{"1.27", "1.28", "1.29", "2.0", "2.1"}
                                           << QStringList{} << true << 27 << 0 << P{{1, 30, false}, {2, 10, false}};
    // A page within the count that lists nothing is read as one entry, a failed result page with a
    // single placeholder row.
    QTest::newRow("page 2 of 2 lists nothing: a marked placeholder")
        << 59 << QList<int>{30, 0} << QStringList{} << QStringList{} << false << 31 << 1
        << P{{1, 30, false}, {2, 1, true}};
    // An empty first page stops the run at once with no row and no page reported as read.
    QTest::newRow("page 1 lists nothing: stop, no row") << 59 << QList<int>{0, 29} << QStringList{} << QStringList{}
                                                       << true << 0 << 0 << P{};
}

void TestCollectionRun::unreadablePages()
{
    QFETCH(int, count);
    QFETCH(QList<int>, perPage);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, failing);
    QFETCH(bool, stops);
    QFETCH(int, rows);
    QFETCH(int, failedPages);
    QFETCH(QList<Recorder::PageRead>, pagesRead);

    // Turns "page.position" into the fake's contact URL for that listing place.
    auto contact = [](const QString& at) {
        return FakeListing::ContactUrl(at.section(u'.', 0, 0).toInt(), at.section(u'.', 1).toInt());
    };
    RunState state;
    Probed(state, count);
    FakeListing portal;
    portal.perPage = perPage;
    for (const QString& at : hidden)
        portal.hiddenContacts.append(contact(at));
    for (const QString& at : failing)
        portal.failAlways(contact(at));
    Recorder recorder;
    const RunResult result = RunCollection({u"kw"_s, u"所有地区"_s, false}, portal, state, recorder);

    // Every stop in these cases is a layout stop; otherwise the run completes.
    QCOMPARE(result.ending, stops ? RunEnding::LayoutChanged : RunEnding::Completed);
    QCOMPARE(recorder.rows.size(), rows);
    QCOMPARE(result.companiesAdded, rows);
    QCOMPARE(result.failedPages, failedPages);
    QCOMPARE(recorder.pagesRead, pagesRead);
    for (int i = 0; i < recorder.collected.size(); ++i) {
        const CollectedRow& row = recorder.collected[i];
        QCOMPARE(row.record[ColSerial], QString::number(i + 1));
        // Rows come in listing order; a hidden member's row is no failure.
        if (i > 0)
            QVERIFY(std::pair(row.page, row.position) > std::pair(recorder.collected[i - 1].page,
                                                                  recorder.collected[i - 1].position));
        const QString at = u"%1.%2"_s.arg(row.page).arg(row.position);
        // A failed fetch marks its row as a failed contact page, a row from a page that listed
        // nothing as a failed result list, and any other row carries no failure.
        const int expected = failing.contains(at) ? FailedContactPage
                             : perPage.value(row.page - 1) == 0 ? FailedResultList
                                                                : FailedNothing;
        QCOMPARE(row.failures, expected);
    }
    if (stops) {
        QVERIFY(result.completionText.isEmpty());
        QVERIFY(result.layoutText.startsWith(u"门户网站的页面格式可能已经改变:"_s));
        QVERIFY(result.layoutText.endsWith(u"。请更新页面规则后继续采集。"_s));
        // An empty first page and a streak of five contact pages give different reasons within the
        // same frame.
        QVERIFY(result.layoutText.contains(rows == 0 ? u"第 1 页企业列表无法识别"_s : u"连续 5 家企业的联系方式页面无法识别"_s));
        // No company after the streak's fifth is asked for.
        if (!hidden.isEmpty())
            QCOMPARE(portal.requests.last(), contact(hidden.last()));
    } else {
        QVERIFY(result.layoutText.isEmpty());
        QCOMPARE(state.remainingCount.load(), count - rows);
    }
}

void TestCollectionRun::statusLines_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("intro");
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("start");
    // The first status line comes before any company, the second after the first company, and the
    // last checked line after the last company.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("100 with introductions") << 100 << true << 100 << u"正在采集...剩余企业数:100,离结束还有:2分钟"_s
                                            << u"剩余企业数:99,还需要时间:2分钟"_s << u"剩余企业数:0,还需要时间:0分钟"_s;
    QTest::newRow("100 without") << 100 << false << 100 << u"正在采集...剩余企业数:100,离结束还有间:1分钟"_s
                                 << u"剩余企业数:99,还需要时间:1分钟"_s << u"剩余企业数:0,还需要时间:0分钟"_s;
    // Listing two where one was counted sends both the remaining count and the minutes to -1
    // instead of stopping them at zero.
    QTest::newRow("one more than counted") << 1 << false << 2 << u"正在采集...剩余企业数:1,离结束还有间:0分钟"_s
                                           << u"剩余企业数:0,还需要时间:0分钟"_s << u"剩余企业数:-1,还需要时间:-1分钟"_s;
    // 40000 is beyond a signed 16-bit value (32767), so the counts must not wrap; only 30 are
    // listed to keep the run short.
    QTest::newRow("above the 16-bit range") << 40000 << true << 30 << u"正在采集...剩余企业数:40000,离结束还有:958分钟"_s
                                            << u"剩余企业数:39999,还需要时间:957分钟"_s << u"剩余企业数:39970,还需要时间:957分钟"_s;
}

void TestCollectionRun::statusLines()
{
    QFETCH(int, count);
    QFETCH(bool, intro);
    QFETCH(int, listed);
    QFETCH(QString, start);
    QFETCH(QString, first);
    QFETCH(QString, last);
    RunState state;
    state.keepRunning = true;
    state.remainingCount = count;
    // A single result page is read, so the run ends after the `listed` companies.
    state.pageLimit = 1; // one page, listing `listed` companies
    FakeListing portal;
    portal.perPage = {listed};
    Recorder recorder;
    RunCollection({u"kw"_s, u"所有地区"_s, intro}, portal, state, recorder);
    QCOMPARE(recorder.statuses.first(), start);
    QCOMPARE(recorder.statuses.at(1), first);
    // The last line is the completion line; the one before it is the status after the last
    // company.
    QCOMPARE(recorder.statuses.at(recorder.statuses.size() - 2), last);
    // Introductions cost one more request per company, made before the contact page.
    QCOMPARE(portal.requests.size(), 1 + listed * (intro ? 2 : 1));
    if (intro) {
        QVERIFY(portal.requests.at(1).contains("athena/companyprofile/"));
        QVERIFY(portal.requests.at(2).contains("athena/contact/"));
    }
}

void TestCollectionRun::failedPagesAreCounted()
{
    RunState state;
    state.keepRunning = true;
    state.remainingCount = 35;
    state.pageLimit = 2;
    FakeListing portal;
    portal.perPage = {30, 5};
    // The failed page 2 reads as if it listed nothing, giving one placeholder row and one failed
    // page.
    portal.failAlways(BuildResultPageUrl(u"kw"_s, u"所有地区"_s, 2)); // reads as empty: one placeholder row
    // This contact page fails on every fetch, yet its company still gets a row; 30 + 1 placeholder
    // = 31 rows.
    portal.failAlways(u"http://p1c3.cn.example/athena/contact/p1c3.html"_s);
    Recorder recorder;
    const RunResult result = RunCollection({u"kw"_s, u"所有地区"_s, false}, portal, state, recorder);
    QCOMPARE(result.ending, RunEnding::Completed);
    QCOMPARE(result.failedPages, 2);
    QCOMPARE(recorder.rows.size(), 31); // the company whose page failed still has its row
    QCOMPARE(result.completionText, u"采集完成,共采集到企业数:31,读取失败页面数:2"_s);
    // The per-company line shows the failures from the company on which they happen.
    QCOMPARE(recorder.statuses.at(3), u"剩余企业数:32,还需要时间:0分钟"_s);
    // The fourth company's line is the first to show a failed page, and the count stays until the
    // placeholder adds the second.
    QCOMPARE(recorder.statuses.at(4), u"剩余企业数:31,还需要时间:0分钟,读取失败页面数:1"_s);
    QCOMPARE(recorder.statuses.at(30), u"剩余企业数:5,还需要时间:0分钟,读取失败页面数:1"_s);
    QCOMPARE(recorder.statuses.at(31), u"剩余企业数:4,还需要时间:0分钟,读取失败页面数:2"_s);
}

void TestCollectionRun::progressNeverPassesMaximum()
{
    RunState state;
    state.keepRunning = true;
    // Only one company is counted while three are listed, so the range is 1.
    state.remainingCount = 1;
    state.pageLimit = 1;
    FakeListing portal;
    portal.perPage = {3};
    Recorder recorder;
    RunCollection({u"kw"_s, u"所有地区"_s, false}, portal, state, recorder);
    QCOMPARE(recorder.maximum, 1);
    QCOMPARE(recorder.values, QList<int>{1}); // Value 1 equals Max; every advance is dropped

    RunState big;
    big.keepRunning = true;
    big.remainingCount = 10;
    big.pageLimit = 1;
    Recorder r2;
    FakeListing p2;
    p2.perPage = {10};
    RunCollection({u"kw"_s, u"所有地区"_s, false}, p2, big, r2);
    QCOMPARE(r2.values.last(), 10); // pages and companies advance it; it stops at Max
    // Ten values ending at 10: no value above the range is ever reported.
    QCOMPARE(r2.values.size(), 10);
}

// No application object is made: each RunCollection call is checked after it returns, with no
// event loop running.
QTEST_APPLESS_MAIN(TestCollectionRun)
#include "test_collection_run.moc"
