// Page rules with a slow pattern, or one the engine gives up on, in one field at a time: a stop
// ends the run at once however slow the pattern, and a pattern that gives up fails its page,
// counted and marked like a page that could not be fetched.

#include "fake_listing.h"
#include "portal/page_rules.h"
#include "workflow/collection_run.h"
#include "workflow/run_state.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::FakeListing;

namespace {

// Some hundred thousand steps at each place of a page and never a match: minutes on a large page.
const QString kSlow = u"(.{0,300}.{0,300}(?!)>)"_s;
// Gives up at the first place of any page: 2^40 ways to try.
const QString kGivesUp = u"((?:.|.){0,40}(?!)>)"_s;

// FakeListing's pages, each with a large tail of markup no built-in pattern reads.
class LargePages : public FakeListing
{
public:
    PageResult FetchPage(const QString& url, const FetchProgressFn& progress = {}) override
    {
        PageResult page = FakeListing::FetchPage(url, progress);
        if (!page.cancelled)
            page.text += QString(300000, u'.') + u"<p>"_s;
        return page;
    }
};

struct Field
{
    QString name;
    bool introductions;
    std::function<void(PageRules&, const QString&)> set;
};

QList<Field> fields()
{
    return {
        {u"a result page's list"_s, false, [](PageRules& r, const QString& p) { r.namePattern = p; }},
        {u"a company's contact page"_s, false, [](PageRules& r, const QString& p) { r.memberSite.contact[4].pattern = p; }},
        {u"a company's introduction page"_s, true, [](PageRules& r, const QString& p) { r.memberSite.introduction.pattern = p; }},
    };
}

// The built-in rules with one field's pattern replaced.
PageRules rulesWith(const Field& field, const QString& pattern)
{
    PageRules rules = *BuiltInPageRules();
    field.set(rules, pattern);
    return rules;
}

class Rows : public RunObserver
{
public:
    QList<CollectedRow> rows;
    QList<bool> pagesFailed;
    int failedPages = 0;
    void runStatus(StatusLineKind, const QString&) override {}
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    void runRowAdded(const CollectedRow& row) override { rows.append(row); }
    void runPageRead(int, int, bool failed, int) override { pagesFailed.append(failed); }
    void runFailedPages(int count) override { failedPages = count; }
};

void probed(RunState& state, int count)
{
    state.keepRunning = true;
    state.remainingCount = count;
    state.count = count;
    state.pageLimit = count / 30 + 1;
}

} // namespace

class TestPatternLimits : public QObject
{
    Q_OBJECT

private slots:
    void stopDuringASlowMatch_data();
    void stopDuringASlowMatch();
    void patternThatGivesUpFailsItsPage_data();
    void patternThatGivesUpFailsItsPage();
};

void TestPatternLimits::stopDuringASlowMatch_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("slowUrl"); // the page the slow pattern reads
    QTest::addColumn<int>("ending");
    QTest::newRow("a result page's list") << 0 << FakeListing::ResultUrl(1) << int(RunEnding::CancelledAtPage);
    QTest::newRow("a company's contact page") << 1 << FakeListing::ContactUrl(1, 0) << int(RunEnding::CancelledAtCompany);
    QTest::newRow("a company's introduction page") << 2 << FakeListing::ProfileUrl(1, 0)
                                                   << int(RunEnding::CancelledAtCompany);
}

// The stop comes while the slow pattern reads its page; without a watch inside the match the
// run would go on for minutes.
void TestPatternLimits::stopDuringASlowMatch()
{
    QFETCH(int, field);
    QFETCH(QString, slowUrl);
    QFETCH(int, ending);
    const Field f = fields().at(field);
    const PageRules rules = rulesWith(f, kSlow);

    RunState state;
    probed(state, 2);
    LargePages pages;
    pages.perPage = {2};
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> stoppedAt{-1};
    std::thread stopper;
    pages.onFetch = [&](const QString& url) {
        if (url != slowUrl || stopper.joinable())
            return;
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stoppedAt = clock.elapsed();
            state.keepRunning = false;
        });
    };
    Rows observer;
    const RunResult result = RunCollection({FakeListing::Keyword(), FakeListing::Region(), f.introductions}, pages,
                                           state, observer, {}, rules);
    const qint64 returnedAt = clock.elapsed();
    QVERIFY(stopper.joinable());
    stopper.join();
    QCOMPARE(int(result.ending), ending);
    QVERIFY2(returnedAt - stoppedAt < 5000, qPrintable(u"%1 ms after the stop"_s.arg(returnedAt - stoppedAt)));
    // Nothing half-read passes for a row or a failure.
    QVERIFY(observer.rows.isEmpty());
    QCOMPARE(result.failedPages, 0);
}

void TestPatternLimits::patternThatGivesUpFailsItsPage_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QList<int>>("marks"); // each row's failure marks
    QTest::newRow("a result page's list") << 0 << QList<int>{FailedResultList};
    QTest::newRow("a company's contact page") << 1 << QList<int>{FailedContactPage, FailedContactPage};
    QTest::newRow("a company's introduction page") << 2 << QList<int>{FailedIntroductionPage, FailedIntroductionPage};
}

// Marked and counted as a page that failed, so that a retry (with rules that can read it)
// collects it; every field on the page takes its no-match value. The run itself goes on.
void TestPatternLimits::patternThatGivesUpFailsItsPage()
{
    QFETCH(int, field);
    QFETCH(QList<int>, marks);
    const Field f = fields().at(field);
    const PageRules rules = rulesWith(f, kGivesUp);

    RunState state;
    probed(state, 2);
    LargePages pages;
    pages.perPage = {2};
    Rows observer;
    const RunResult result = RunCollection({FakeListing::Keyword(), FakeListing::Region(), f.introductions}, pages,
                                           state, observer, {}, rules);
    QCOMPARE(result.ending, RunEnding::Completed);
    QCOMPARE(observer.rows.size(), marks.size());
    for (int i = 0; i < marks.size(); ++i)
        QCOMPARE(observer.rows[i].failures, marks[i]);
    QCOMPARE(result.failedPages, int(marks.size()));
    QCOMPARE(observer.failedPages, int(marks.size()));
    QCOMPARE(observer.pagesFailed, QList<bool>{field == 0});
    if (field == 0) {
        QCOMPARE(observer.rows[0].entry.link, u"0"_s); // the placeholder of a page that could not be read
    } else {
        const int column = field == 1 ? ColAddress : ColIntroduction;
        for (const CollectedRow& row : observer.rows)
            QCOMPARE(row.record[column], u"0"_s); // not "p1c0": the page was not read
    }
}

QTEST_GUILESS_MAIN(TestPatternLimits)
#include "test_pattern_limits.moc"
