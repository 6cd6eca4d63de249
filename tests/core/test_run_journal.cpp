// The run as the journal keeps it: what the front end saw is what the journal holds, and a run
// interrupted anywhere and carried on gives exactly the rows of a run that never stopped.

#include "fake_listing.h"
#include "journal/journal.h"
#include "session/run_journaling.h"
#include "journal/run_recorder.h"
#include "portal/company_pages.h"
#include "session/journal_retry.h"
#include "workflow/collection_run.h"
#include "workflow/run_state.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

class Seen : public RunObserver
{
public:
    QList<CollectedRow> rows;
    QStringList statuses;
    QList<int> values;
    int maximum = -1;
    std::function<void(const CollectedRow&)> onRow;

    void runStatus(StatusLineKind, const QString& text) override { statuses.append(text); }
    void runProgressRange(int max) override { maximum = max; }
    void runProgressValue(int value) override { values.append(value); }
    void runRowAdded(const CollectedRow& row) override
    {
        rows.append(row);
        if (onRow)
            onRow(row);
    }
};

struct Setup
{
    QList<int> perPage;
    int count = 0;
    bool introductions = false;
    QStringList failing; // URLs that fail
    int failTimes = -1;  // that many times (after re-issuing); -1: always
};

// Where a stop comes: "result:N" / "company:N" during the Nth fetch of that kind (the fetch is
// cut short), "row:N" right after the Nth row.
struct StopAt
{
    QString kind;
    int at = 0;
};

RunResult Collect(const Setup& setup, Journal& journal, qint64 runId, const RunStart& start, StopAt stop,
                  Seen& seen, RunState& state, QStringList* requests = nullptr)
{
    FakeListing pages;
    pages.perPage = setup.perPage;
    for (const QString& url : setup.failing)
        pages.failing[url] = setup.failTimes;
    pages.keepRunning = &state.keepRunning;
    int results = 0;
    int companies = 0;
    pages.onFetch = [&](const QString& url) {
        const bool result = url.startsWith(SearchBase());
        const int n = result ? ++results : ++companies;
        if ((stop.kind == u"result" && result && n == stop.at) || (stop.kind == u"company" && !result && n == stop.at))
            state.keepRunning = false;
    };
    seen.onRow = [&](const CollectedRow&) {
        if (stop.kind == u"row" && seen.rows.size() == stop.at)
            state.keepRunning = false;
    };
    RunRecorder recorder(journal.path(), runId);
    JournalingObserver observer(seen, &recorder);
    const RunResult result =
        RunCollection({FakeListing::Keyword(), FakeListing::Region(), setup.introductions}, pages, state, observer, start);
    recorder.finish(result.ending == RunEnding::Completed ? RunStatus::Completed : RunStatus::Interrupted);
    if (requests)
        *requests = pages.requests;
    return result;
}

int Serial(const CollectedRow& row)
{
    return row.record[ColSerial].toInt();
}

void Prepare(RunState& state, const Setup& setup)
{
    state.keepRunning = true;
    state.remainingCount = setup.count;
    state.pageLimit = setup.count / 30 + 1;
}

// The run carried on from where the journal says it stood.
RunResult CollectResumed(Journal& journal, qint64 id, const Setup& how, StopAt stop, Seen& seen)
{
    const RunSummary run = *journal.run(id);
    const ResumePoint point = ResumePointOf(run, journal.rows(id), journal.pages(id));
    RunState state;
    state.keepRunning = true;
    state.remainingCount = point.remainingCount;
    state.pageLimit = run.info.pageLimit;
    return Collect(how, journal, id, point.start, stop, seen, state);
}

// A new run of the journal collected as set up (stopped where stop says); its number.
qint64 CollectNew(Journal& journal, const RunInfo& info, const Setup& setup, StopAt stop = {})
{
    const qint64 id = *journal.createRun(info);
    Seen seen;
    RunState state;
    Prepare(state, setup);
    Collect(setup, journal, id, {}, stop, seen, state);
    return id;
}

} // namespace

class TestRunJournal : public QObject
{
    Q_OBJECT

private slots:
    void journalHoldsWhatWasSeen_data();
    void journalHoldsWhatWasSeen();
    void resumeGivesTheUninterruptedRows_data();
    void resumeGivesTheUninterruptedRows();
    void retryFillsWhatFailed_data();
    void retryFillsWhatFailed();
    void resumedPageThatFailsKeepsItsCompanies();
    void resumedAgainAfterAFailedPage_data();
    void resumedAgainAfterAFailedPage();
    void failedPageCountFollowsTheResume();
    void retryFetchesAFailedPageOnce();
    void passedOverCompaniesStayPassedOver();
};

static void AddRunTable()
{
    QTest::addColumn<QList<int>>("perPage");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("introductions");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("stopKind");
    QTest::addColumn<int>("stopAt");
}

void TestRunJournal::journalHoldsWhatWasSeen_data()
{
    AddRunTable();
    const QStringList failures{FakeListing::ResultUrl(2), FakeListing::ContactUrl(1, 3), FakeListing::ProfileUrl(1, 5)};
    QTest::newRow("a: completed") << QList<int>{30, 12} << 42 << false << QStringList() << "" << 0;
    QTest::newRow("a: failed pages, introductions") << QList<int>{30, 12, 4} << 64 << true << failures << "" << 0;
    QTest::newRow("b: stop during a result page") << QList<int>{30, 12} << 42 << true << failures << "result" << 2;
    QTest::newRow("b: stop at a page's last company") << QList<int>{30, 12} << 42 << false << QStringList() << "row" << 30;
    QTest::newRow("c: stop during a company") << QList<int>{30, 12} << 42 << true << failures << "company" << 21;
    QTest::newRow("c: stop after a row") << QList<int>{30, 12} << 42 << false << failures << "row" << 7;
}

void TestRunJournal::journalHoldsWhatWasSeen()
{
    QFETCH(QList<int>, perPage);
    QFETCH(int, count);
    QFETCH(bool, introductions);
    QFETCH(QStringList, failing);
    QFETCH(QString, stopKind);
    QFETCH(int, stopAt);
    const Setup setup{perPage, count, introductions, failing};

    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 id = *journal.createRun({FakeListing::Keyword(), FakeListing::Region(), introductions, count, count / 30 + 1});
    Seen seen;
    RunState state;
    Prepare(state, setup);
    const RunResult result = Collect(setup, journal, id, {}, {stopKind, stopAt}, seen, state);

    Journal reopened;
    QVERIFY(reopened.open(journal.path()));
    QCOMPARE(reopened.rows(id), seen.rows);
    const RunSummary run = *reopened.run(id);
    QCOMPARE(run.failedPages, result.failedPages);
    QCOMPARE(run.rows, result.companiesAdded);
    QCOMPARE(run.status, result.ending == RunEnding::Completed ? RunStatus::Completed : RunStatus::Interrupted);
    // Marks say what failed; a failed result page leaves one marked placeholder.
    for (const CollectedRow& row : seen.rows) {
        int expected = FailedNothing;
        if (failing.contains(FakeListing::ResultUrl(row.page)))
            expected |= FailedResultPage;
        else if (failing.contains(FakeListing::ContactUrl(row.page, row.position)))
            expected |= FailedContactPage;
        else if (introductions && failing.contains(FakeListing::ProfileUrl(row.page, row.position)))
            expected |= FailedIntroductionPage;
        QCOMPARE(row.failures, expected);
    }
}

void TestRunJournal::resumeGivesTheUninterruptedRows_data()
{
    AddRunTable();
    const QStringList failures{FakeListing::ResultUrl(2), FakeListing::ContactUrl(1, 3), FakeListing::ProfileUrl(3, 1)};
    const QList<int> pages{30, 30, 5};
    QTest::newRow("during a result page") << pages << 65 << true << failures << "result" << 2;
    QTest::newRow("during the first result page") << pages << 65 << false << QStringList() << "result" << 1;
    QTest::newRow("during a company") << pages << 65 << true << failures << "company" << 13;
    QTest::newRow("between pages") << pages << 65 << false << failures << "row" << 30;
    QTest::newRow("at the last company of a page") << pages << 65 << false << QStringList() << "company" << 30;
    QTest::newRow("at the last company of the run") << pages << 65 << false << QStringList() << "company" << 61;
    QTest::newRow("before the last row of the run") << pages << 65 << true << failures << "row" << 35;
}

void TestRunJournal::resumeGivesTheUninterruptedRows()
{
    QFETCH(QList<int>, perPage);
    QFETCH(int, count);
    QFETCH(bool, introductions);
    QFETCH(QStringList, failing);
    QFETCH(QString, stopKind);
    QFETCH(int, stopAt);
    const Setup setup{perPage, count, introductions, failing};
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), introductions, count, count / 30 + 1};

    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));

    // The run that never stopped.
    const qint64 whole = *journal.createRun(info);
    Seen wholeSeen;
    RunState wholeState;
    Prepare(wholeState, setup);
    const RunResult wholeResult = Collect(setup, journal, whole, {}, {}, wholeSeen, wholeState);
    QCOMPARE(wholeResult.ending, RunEnding::Completed);

    // The same run, stopped, then carried on from what the journal holds.
    const qint64 id = *journal.createRun(info);
    Seen first;
    RunState state;
    Prepare(state, setup);
    Collect(setup, journal, id, {}, {stopKind, stopAt}, first, state);
    QVERIFY(first.rows.size() < wholeSeen.rows.size());

    Journal reopened;
    QVERIFY(reopened.open(journal.path()));
    const RunSummary run = *reopened.run(id);
    QCOMPARE(run.status, RunStatus::Interrupted);
    const ResumePoint point = ResumePointOf(run, reopened.rows(id), reopened.pages(id));
    RunState resumed;
    resumed.keepRunning = true;
    resumed.remainingCount = point.remainingCount;
    resumed.pageLimit = run.info.pageLimit;
    Seen second;
    const RunResult result = Collect(setup, reopened, id, point.start, {}, second, resumed);

    QCOMPARE(result.ending, RunEnding::Completed);
    QCOMPARE(reopened.rows(id), reopened.rows(whole)); // no gap, no duplicate, marks kept
    QCOMPARE(first.rows + second.rows, wholeSeen.rows);
    QCOMPARE(result.companiesAdded, wholeResult.companiesAdded);
    QCOMPARE(result.failedPages, wholeResult.failedPages);
    QCOMPARE(result.completionText, wholeResult.completionText);
    QCOMPARE(resumed.remainingCount.load(), wholeState.remainingCount.load());
    // The bar goes on from where it stood, to the probe's count.
    QCOMPARE(second.maximum, count);
    QCOMPARE(second.values.last(), wholeSeen.values.last());
    QCOMPARE(reopened.run(id)->status, RunStatus::Completed);
    QCOMPARE(reopened.run(id)->failedPages, result.failedPages);
}

void TestRunJournal::retryFillsWhatFailed_data()
{
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<bool>("introductions");
    QTest::addColumn<bool>("persist");
    QTest::newRow("contact page") << QStringList{FakeListing::ContactUrl(1, 4)} << false << false;
    QTest::newRow("introduction page") << QStringList{FakeListing::ProfileUrl(2, 0)} << true << false;
    QTest::newRow("result page") << QStringList{FakeListing::ResultUrl(2)} << true << false;
    QTest::newRow("all three") << QStringList{FakeListing::ContactUrl(1, 4), FakeListing::ProfileUrl(3, 2),
                                              FakeListing::ResultUrl(2)}
                               << true << false;
    QTest::newRow("all three, failing on") << QStringList{FakeListing::ContactUrl(1, 4), FakeListing::ProfileUrl(3, 2),
                                                          FakeListing::ResultUrl(2)}
                                           << true << true;
}

// A failure on the first attempt that is gone on the second: after the retry the run holds
// the rows of a run that never failed. One that goes on failing leaves everything as it was.
void TestRunJournal::retryFillsWhatFailed()
{
    QFETCH(QStringList, failing);
    QFETCH(bool, introductions);
    QFETCH(bool, persist);
    const Setup clean{{30, 30, 7}, 67, introductions, {}};
    Setup failed = clean;
    failed.failing = failing;
    failed.failTimes = persist ? -1 : 1;
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), introductions, 67, 3};

    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 good = *journal.createRun(info);
    Seen goodSeen;
    RunState goodState;
    Prepare(goodState, clean);
    Collect(clean, journal, good, {}, {}, goodSeen, goodState);

    // The failing run, and the same source for the retry, so "fail once" has been used up.
    const qint64 id = *journal.createRun(info);
    FakeListing pages;
    pages.perPage = failed.perPage;
    for (const QString& url : failing)
        pages.failing[url] = failed.failTimes;
    RunState state;
    Prepare(state, failed);
    Seen seen;
    {
        RunRecorder recorder(journal.path(), id);
        JournalingObserver observer(seen, &recorder);
        const RunResult result = RunCollection({FakeListing::Keyword(), FakeListing::Region(), introductions}, pages,
                                               state, observer);
        QCOMPARE(result.failedPages, int(failing.size()));
        recorder.finish(RunStatus::Completed);
    }
    const QList<CollectedRow> before = journal.rows(id);
    QCOMPARE(MarkedRows(before), int(failing.size()));

    struct Lines : RetryObserver
    {
        QStringList texts;
        void retryStatus(StatusLineKind, const QString& text) override { texts.append(text); }
    } lines;
    std::atomic<bool> keepRunning{true};
    const RetryResult retry = RetryFailedCompanies(journal, id, pages, *BuiltInPageRules(), keepRunning, &lines);
    QVERIFY(!retry.journalFailed);
    // Its last write waited for the disk; the connection's next ones (a job's next retry) do not.
    QVERIFY(!journal.durable());
    QCOMPARE(lines.texts.first(), u"正在重新采集失败的企业:剩余 %1 个"_s.arg(failing.size()));
    QCOMPARE(lines.texts.size(), failing.size() + 1);
    if (persist) {
        QCOMPARE(retry.succeeded, 0);
        QCOMPARE(retry.stillFailing, int(failing.size()));
        QCOMPARE(lines.texts.last(), u"重新采集完成:成功 0 个,仍然失败 %1 个"_s.arg(failing.size()));
        QCOMPARE(journal.rows(id), before);
        QCOMPARE(journal.run(id)->failedPages, int(failing.size()));
    } else {
        QCOMPARE(retry.succeeded, int(failing.size()));
        QCOMPARE(retry.stillFailing, 0);
        QCOMPARE(lines.texts.last(), u"重新采集完成:成功 %1 个,仍然失败 0 个"_s.arg(failing.size()));
        QCOMPARE(journal.rows(id), journal.rows(good));
        QCOMPARE(journal.run(id)->failedPages, 0);
        QCOMPARE(journal.run(id)->status, RunStatus::Completed);
    }
}

namespace {

// A finished run of kw collected again with a clean source; the requests it made.
QStringList RetryClean(Journal& journal, qint64 id, const QList<int>& perPage, RetryResult* result = nullptr)
{
    FakeListing clean;
    clean.perPage = perPage;
    std::atomic<bool> keepRunning{true};
    const RetryResult retry = RetryFailedCompanies(journal, id, clean, *BuiltInPageRules(), keepRunning, nullptr);
    if (result)
        *result = retry;
    return clean.requests;
}

} // namespace

// Page 2 held 11 of its 30 rows when the run stopped; read again on resume it fails. Its rows
// stay, the page keeps its 30 entries and is marked failed, and the retry collects the 19
// missing companies with one fetch of the page.
void TestRunJournal::resumedPageThatFailsKeepsItsCompanies()
{
    const Setup setup{{30, 30, 5}, 65, false, {}};
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), false, 65, 3};
    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 whole = CollectNew(journal, info, setup);
    const qint64 id = CollectNew(journal, info, setup, {u"row"_s, 41});
    QCOMPARE(journal.rows(id).size(), 41);

    QCOMPARE(ResumePointOf(*journal.run(id), journal.rows(id), journal.pages(id)).start.page, 2);
    Setup failing = setup;
    failing.failing = {FakeListing::ResultUrl(2)};
    Seen second;
    const RunResult result = CollectResumed(journal, id, failing, {}, second);
    QCOMPARE(result.ending, RunEnding::Completed);
    QCOMPARE(result.failedPages, 1);
    QCOMPARE(second.rows.size(), 5); // page 3 only: no placeholder for page 2
    const QList<CollectedRow> rows = journal.rows(id);
    QCOMPARE(rows.size(), 46);
    QCOMPARE(rows.mid(0, 41), journal.rows(whole).mid(0, 41));
    QVERIFY(journal.pages(id).contains(ListedPage{2, 30, true}));
    QCOMPARE(journal.run(id)->failedPages, 1);
    QCOMPARE(RetryItems(rows, journal.pages(id)), 1);

    RetryResult retry;
    const QStringList requests = RetryClean(journal, id, setup.perPage, &retry);
    QCOMPARE(requests.count(FakeListing::ResultUrl(2)), 1);
    QCOMPARE(requests.size(), 1 + 19);
    QCOMPARE(retry.succeeded, 1);
    QCOMPARE(retry.stillFailing, 0);
    QVERIFY(!retry.journalFailed);
    QCOMPARE(journal.rows(id), journal.rows(whole));
    QCOMPARE(journal.run(id)->failedPages, 0);
}

void TestRunJournal::resumedAgainAfterAFailedPage_data()
{
    QTest::addColumn<bool>("stillFailing");
    QTest::newRow("page 2 good again") << false;
    QTest::newRow("page 2 still failing") << true;
}

// Stopped in page 2, resumed with page 2 failing and stopped again in page 3, then resumed once
// more: the run goes on in page 3 (page 2's missing companies are the retry's), collects no
// company twice, and after the retry holds a clean run's rows.
void TestRunJournal::resumedAgainAfterAFailedPage()
{
    QFETCH(bool, stillFailing);
    const Setup setup{{30, 30, 30, 5}, 95, true, {}};
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), true, 95, 4};
    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 whole = CollectNew(journal, info, setup);
    const qint64 id = CollectNew(journal, info, setup, {u"row"_s, 41});
    Setup failing = setup;
    failing.failing = {FakeListing::ResultUrl(2)};
    Seen second;
    CollectResumed(journal, id, failing, {u"row"_s, 11}, second); // 11 rows of page 3
    QCOMPARE(journal.rows(id).size(), 52);

    Seen third;
    const RunResult result = CollectResumed(journal, id, stillFailing ? failing : setup, {}, third);
    QCOMPARE(result.ending, RunEnding::Completed);
    QCOMPARE(third.rows.size(), 19 + 5); // the rest of page 3, and page 4
    const QList<CollectedRow> rows = journal.rows(id);
    QCOMPARE(rows.size(), 76);
    QSet<QPair<int, int>> identities;
    for (const CollectedRow& row : rows)
        identities.insert({row.page, row.position});
    QCOMPARE(identities.size(), rows.size());
    QCOMPARE(Serial(rows.last()), 76);
    QCOMPARE(journal.run(id)->failedPages, result.failedPages);

    RetryResult retry;
    RetryClean(journal, id, setup.perPage, &retry);
    QCOMPARE(retry.stillFailing, 0);
    QCOMPARE(journal.rows(id), journal.rows(whole));
    QCOMPARE(journal.run(id)->failedPages, 0);
}

// A page that failed, read again on resume and good now: the journal's count drops with it,
// as the completion line's does.
void TestRunJournal::failedPageCountFollowsTheResume()
{
    const Setup setup{{30, 12}, 42, false, {FakeListing::ResultUrl(2)}};
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), false, 42, 2};
    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 id = CollectNew(journal, info, setup, {u"result"_s, 2});
    QCOMPARE(journal.run(id)->failedPages, 1);
    QCOMPARE(ResumePointOf(*journal.run(id), journal.rows(id), journal.pages(id)).start.page, 2);
    Seen second;
    const RunResult result = CollectResumed(journal, id, {{30, 12}, 42, false, {}}, {}, second);
    QCOMPARE(result.failedPages, 0);
    QCOMPARE(journal.run(id)->failedPages, 0);
    QCOMPARE(journal.rows(id).size(), 42);
}

// A result page answered with an error but still read: all its rows are marked, and the retry
// fetches the page once, then its companies.
void TestRunJournal::retryFetchesAFailedPageOnce()
{
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), false, 40, 2};
    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 clean = CollectNew(journal, info, Setup{{30, 10}, 40, false, {}});
    const qint64 id = *journal.createRun(info);
    {
        FakeListing pages;
        pages.perPage = {30, 10};
        pages.failingWithBody = {FakeListing::ResultUrl(2)};
        RunState state;
        Prepare(state, Setup{{30, 10}, 40, false, {}});
        Seen seen;
        RunRecorder recorder(journal.path(), id);
        JournalingObserver observer(seen, &recorder);
        RunCollection({FakeListing::Keyword(), FakeListing::Region(), false}, pages, state, observer);
        recorder.finish(RunStatus::Completed);
    }
    QCOMPARE(MarkedRows(journal.rows(id)), 10);
    RetryResult retry;
    const QStringList requests = RetryClean(journal, id, {30, 10}, &retry);
    QCOMPARE(requests.count(FakeListing::ResultUrl(2)), 1);
    QCOMPARE(requests.size(), 11);
    QCOMPARE(retry.succeeded, 10);
    QCOMPARE(journal.rows(id), journal.rows(clean));
}

// Companies a job already has are passed over: never fetched, counted by the bar, and kept by
// the journal, so that a run stopped and carried on passes over the same ones and ends as a run
// that never stopped.
void TestRunJournal::passedOverCompaniesStayPassedOver()
{
    const Setup setup{{30, 30, 5}, 65, false, {}, -1};
    const RunInfo info{FakeListing::Keyword(), FakeListing::Region(), false, 65, 3};
    const QStringList known{FakeListing::ContactUrl(1, 1), FakeListing::ContactUrl(1, 29), FakeListing::ContactUrl(2, 0),
                            FakeListing::ContactUrl(3, 4)};
    RunStart withSkip;
    withSkip.nextSerial = 11; // as the job's earlier searches left it
    withSkip.skip = [&](const ListEntry& entry) { return known.contains(CompanyPageUrls(entry, false).constLast()); };

    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 whole = *journal.createRun(info);
    Seen wholeSeen;
    RunState wholeState;
    Prepare(wholeState, setup);
    QStringList asked;
    QCOMPARE(Collect(setup, journal, whole, withSkip, {}, wholeSeen, wholeState, &asked).ending, RunEnding::Completed);
    QCOMPARE(wholeSeen.rows.size(), 61);
    QCOMPARE(Serial(wholeSeen.rows.first()), 11);
    QCOMPARE(Serial(wholeSeen.rows.last()), 71);
    for (const QString& url : known)
        QVERIFY2(!asked.contains(url), qPrintable(url));
    QCOMPARE(journal.skipped(whole),
             (QList<JournalPosition>{{1, 1}, {1, 29}, {2, 0}, {3, 4}}));
    QCOMPARE(wholeSeen.values.last(), 65); // passed over is done

    // Stopped just before the last company of page 1, which is passed over, then carried on.
    const qint64 id = *journal.createRun(info);
    Seen first;
    RunState state;
    Prepare(state, setup);
    Collect(setup, journal, id, withSkip, {u"row"_s, 27}, first, state);
    ResumePoint point = ResumePointOf(*journal.run(id), journal.rows(id), journal.pages(id), journal.skipped(id));
    point.start.skip = withSkip.skip;
    RunState resumed;
    resumed.keepRunning = true;
    resumed.remainingCount = point.remainingCount;
    resumed.pageLimit = 3;
    Seen second;
    QCOMPARE(Collect(setup, journal, id, point.start, {}, second, resumed, &asked).ending, RunEnding::Completed);
    for (const QString& url : known)
        QVERIFY2(!asked.contains(url), qPrintable(url));
    QCOMPARE(first.rows + second.rows, wholeSeen.rows);
    QCOMPARE(journal.skipped(id), journal.skipped(whole));
    QCOMPARE(second.values.last(), wholeSeen.values.last());
    QCOMPARE(resumed.remainingCount.load(), wholeState.remainingCount.load());
}

QTEST_GUILESS_MAIN(TestRunJournal)
#include "test_run_journal.moc"
