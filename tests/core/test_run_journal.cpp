// The run as the journal keeps it: what the front end saw is what the journal holds, and a run
// interrupted anywhere and carried on gives exactly the rows of a run that never stopped.

#include "fake_listing.h"
#include "journal/journal.h"
#include "journal/run_journaling.h"
#include "journal/run_recorder.h"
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
    QList<JournalRow> rows;
    QStringList statuses;
    QList<int> values;
    int maximum = -1;
    std::function<void(const CollectedRow&)> onRow;

    void runStatus(StatusLineKind, const QString& text) override { statuses.append(text); }
    void runProgressRange(int max) override { maximum = max; }
    void runProgressValue(int value) override { values.append(value); }
    void runRowAdded(const CollectedRow& row) override
    {
        rows.append(ToJournalRow(row));
        if (onRow)
            onRow(row);
    }
};

struct Setup
{
    QList<int> perPage;
    int count = 0;
    bool introductions = false;
    QStringList failing; // URLs that always fail
};

// Where a stop comes: "result:N" / "company:N" during the Nth fetch of that kind (the fetch is
// cut short), "row:N" right after the Nth row.
struct StopAt
{
    QString kind;
    int at = 0;
};

RunResult Collect(const Setup& setup, Journal& journal, qint64 runId, const RunStart& start, StopAt stop,
                  Seen& seen, RunState& state)
{
    FakeListing pages;
    pages.perPage = setup.perPage;
    for (const QString& url : setup.failing)
        pages.failAlways(url);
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
    return result;
}

void Prepare(RunState& state, const Setup& setup)
{
    state.keepRunning = true;
    state.remainingCount = setup.count;
    state.pageLimit = setup.count / 30 + 1;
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
    for (const JournalRow& row : seen.rows) {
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
}

QTEST_GUILESS_MAIN(TestRunJournal)
#include "test_run_journal.moc"
