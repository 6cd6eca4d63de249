// corvane-collect --only-new against the local portal: companies any earlier run collected are
// passed over without a request for any of their pages, the rows are the new companies only,
// and the mode lasts through a kill and a resume; --forget-known lets them be collected again.

#include "cli/cli_texts.h"
#include "collect_process.h"
#include "company_generator.h"
#include "export/columns.h"
#include "export/csv.h"
#include "journal/journal.h"
#include "portal.h"
#include "portal/search_urls.h"
#include "workflow/texts.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace corvane;
using namespace corvane::testing;
using corvane::portal::Portal;
using corvane::portal::PortalOptions;
using namespace Qt::StringLiterals;

namespace {

const QString kAll = QString::fromUtf16(kAllRegions);

struct Search
{
    QString keyword;
    QString region;
};

PortalOptions Sharing(PortalOptions options = {})
{
    options.sharedListings = true;
    return options;
}

// What collecting searches one after another gives when the companies of `known` (contact
// pages) and those of the searches before are passed over: the rows, numbered from 1, and how
// many were passed over.
struct Expectation
{
    QList<CompanyRecord> rows;
    QStringList contactUrls; // of the rows
    int passedOver = 0;
};

Expectation Expect(const QList<Search>& searches, QSet<QString> known)
{
    Expectation out;
    for (const Search& search : searches) {
        portal::Search s = portal::SearchFromBoxes(search.keyword, search.region);
        s.sharing = true;
        const QList<CompanyRecord> rows = portal::ExpectedRows(s, false);
        qsizetype at = 0;
        const int pageLimit = portal::CompanyCount(s.keyword) / kCompaniesPerPage + 1;
        for (int page = 1; page <= pageLimit; ++page) {
            for (const portal::Company& company : portal::CompaniesOnPage(s, page)) {
                CompanyRecord row = rows.at(at++);
                if (known.contains(company.contactUrl)) {
                    ++out.passedOver;
                    continue;
                }
                known.insert(company.contactUrl);
                out.contactUrls.append(company.contactUrl);
                row[ColSerial] = QString::number(out.rows.size() + 1);
                out.rows.append(row);
            }
        }
    }
    return out;
}

QSet<QString> Contacts(const Expectation& collected)
{
    return QSet<QString>(collected.contactUrls.begin(), collected.contactUrls.end());
}

QByteArray RawCsv(const QList<CompanyRecord>& rows)
{
    QByteArray csv = CsvRow(GridHeaders(), CsvStyle::Raw);
    for (const CompanyRecord& row : rows)
        csv += CsvRow(row.columns, CsvStyle::Raw);
    return csv;
}

// The company pages asked for, contact and introduction pages alike.
QStringList CompanyPagesAsked(const Portal& portal)
{
    QStringList urls;
    for (const QString& url : portal.requestedUrls()) {
        if (!url.contains(u"/company/k-"_s)) // a result page
            urls.append(url);
    }
    return urls;
}

QString LastLine(const QString& err)
{
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

QStringList Run(const Search& search)
{
    return {u"--keyword"_s, search.keyword, u"--region"_s, search.region};
}

QString JournalIn(const QString& dataHome)
{
    return dataHome + u"/Corvane/corvane/journal.sqlite3"_s;
}

const Search kFirst{u"阀门45"_s, kAll};
const Search kSecond{u"阀体40"_s, kAll};
const Search kThird{u"阀芯20"_s, u"浙江"_s};

} // namespace

class TestCollectOnlyNew : public QObject
{
    Q_OBJECT

private slots:
    void sameSearchTwice_data();
    void sameSearchTwice();
    void jobCollectsOnlyWhatNoRunHeld();
    void prunedRunsStayKnown();
    void killedAndResumed_data();
    void killedAndResumed();
    void forgetting();
    void badArguments_data();
    void badArguments();
};

void TestCollectOnlyNew::sameSearchTwice_data()
{
    QTest::addColumn<QStringList>("connections");
    QTest::newRow("one connection") << QStringList{};
    // Pages fetched ahead must leave the known companies out too.
    QTest::newRow("four connections") << QStringList{u"--parallel"_s, u"4"_s};
}

// The second run of a search gives no row and asks for no company page; another search gives
// all its rows, then only those the first did not have.
void TestCollectOnlyNew::sameSearchTwice()
{
    QFETCH(QStringList, connections);
    Portal portal(Sharing());
    QTemporaryDir home;
    const QStringList onlyNew = QStringList{u"--only-new"_s, u"--introductions"_s} + connections;
    const Expectation first = Expect({kFirst}, {});
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst) + onlyNew, &out, &err), 0);
    QCOMPARE(out.count('\n'), 1 + first.rows.size());
    QCOMPARE(LastLine(err), texts::kDoneNew.arg(first.rows.size()).arg(0));

    portal.clearLog();
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst) + onlyNew, &out, &err), 0);
    QCOMPARE(out, RawCsv({}));
    QCOMPARE(CompanyPagesAsked(portal), QStringList{});
    QCOMPARE(LastLine(err), texts::kDoneNew.arg(0).arg(first.rows.size()));

    // Without --only-new the same search is collected whole again.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst) + connections, &out), 0);
    QCOMPARE(out.count('\n'), 1 + first.rows.size());

    // A search of its own: all its rows; one sharing companies with the first: only the others.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run({u"acme33"_s, kAll}) + QStringList{u"--only-new"_s}, &out), 0);
    const Expectation own = Expect({{u"acme33"_s, kAll}}, {});
    QCOMPARE(own.rows.size(), 33);
    QCOMPARE(out, RawCsv(own.rows));
    const Expectation second = Expect({kSecond}, Contacts(first));
    QVERIFY(second.passedOver > 10 && second.rows.size() > 10);
    portal.clearLog();
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kSecond) + QStringList{u"--only-new"_s} + connections, &out,
                      &err),
             0);
    QCOMPARE(out, RawCsv(second.rows));
    QCOMPARE(LastLine(err), texts::kDoneNew.arg(second.rows.size()).arg(second.passedOver));
    QStringList asked = CompanyPagesAsked(portal);
    QStringList wanted = second.contactUrls;
    asked.sort();
    wanted.sort();
    QCOMPARE(asked, wanted);
}

// A job passes over what earlier runs collected as it passes over its own duplicates.
void TestCollectOnlyNew::jobCollectsOnlyWhatNoRunHeld()
{
    Portal portal(Sharing());
    QTemporaryDir home;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst)), 0);
    portal.clearLog();
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                      {u"--keyword"_s, kSecond.keyword, u"--keyword"_s, kThird.keyword, u"--region"_s, kAll,
                       u"--region"_s, u"浙江"_s, u"--only-new"_s, u"--parallel"_s, u"3"_s},
                      &out, &err),
             0);
    // The searches cross: 阀体40 and 阀芯20, each in all regions and in 浙江.
    const Expectation crossed =
        Expect({{kSecond.keyword, kAll}, {kSecond.keyword, u"浙江"_s}, {kThird.keyword, kAll}, {kThird.keyword, u"浙江"_s}},
               Contacts(Expect({kFirst}, {})));
    QCOMPARE(out, RawCsv(crossed.rows));
    QCOMPARE(LastLine(err), texts::kJobDoneNew.arg(crossed.rows.size()).arg(crossed.passedOver).arg(0));
    QStringList asked = CompanyPagesAsked(portal);
    QCOMPARE(asked.removeDuplicates(), 0);
    QStringList wanted = crossed.contactUrls;
    asked.sort();
    wanted.sort();
    QCOMPARE(asked, wanted);
}

// Runs pruned beyond the retention limit: what they collected is still passed over.
void TestCollectOnlyNew::prunedRunsStayKnown()
{
    Portal portal(Sharing());
    QTemporaryDir home;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst)), 0);
    {
        Journal journal;
        QVERIFY(journal.open(JournalIn(home.path())));
        journal.setRetention(1, kJournalBytesKept);
        for (int i = 0; i < 2; ++i) {
            const qint64 id = *journal.createRun({u"n"_s, kAll, false, 1, 1});
            QVERIFY(journal.setStatus(id, RunStatus::Completed));
        }
        QVERIFY(!journal.run(1));
    }
    portal.clearLog();
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst) + QStringList{u"--only-new"_s}, &out, &err), 0);
    QCOMPARE(out, RawCsv({}));
    QCOMPARE(CompanyPagesAsked(portal), QStringList{});
    QCOMPARE(LastLine(err), texts::kDoneNew.arg(0).arg(45));
}

void TestCollectOnlyNew::killedAndResumed_data()
{
    QTest::addColumn<bool>("startedOnlyNew");
    QTest::addColumn<QStringList>("resume");
    QTest::newRow("resumed as started") << true << QStringList{u"--resume"_s};
    QTest::newRow("resumed with the option") << true << QStringList{u"--resume"_s, u"--only-new"_s};
    QTest::newRow("four connections") << true << QStringList{u"--resume"_s, u"--parallel"_s, u"4"_s};
    QTest::newRow("started without it") << false << QStringList{u"--resume"_s, u"--only-new"_s};
}

// Killed while waiting on a new company's contact page, then resumed: the rows of a run never
// stopped, in the mode it started with.
void TestCollectOnlyNew::killedAndResumed()
{
    QFETCH(bool, startedOnlyNew);
    QFETCH(QStringList, resume);
    QTemporaryDir home;
    {
        Portal portal(Sharing());
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run(kFirst)), 0);
    }
    const QSet<QString> known = Contacts(Expect({kFirst}, {}));
    const Expectation expected = Expect({kSecond}, startedOnlyNew ? known : QSet<QString>{});
    // A new company on the second page, after known ones on both pages.
    const int before = int(expected.rows.size()) - 4;
    const QString held = expected.contactUrls.at(before);
    {
        PortalOptions options = Sharing();
        options.stallMs = 600000;
        options.stallMatch = {held};
        Portal stop(options);
        Collect first(home.path(), stop.proxyUrl(),
                      Run(kSecond) + (startedOnlyNew ? QStringList{u"--only-new"_s} : QStringList{}));
        QVERIFY(first.waitForRows(before));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                Journal journal;
                return journal.open(JournalIn(home.path())) && journal.run(2) && journal.run(2)->rows == before;
            }(),
            30000);
        QVERIFY(first.signal(SIGKILL));
        first.finish();
    }
    Portal portal(Sharing());
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), resume, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected.rows));
    QCOMPARE(LastLine(err), startedOnlyNew ? texts::kDoneNew.arg(expected.rows.size()).arg(expected.passedOver)
                                           : texts::kDone + QString::number(expected.rows.size()));
    QCOMPARE(err.contains(texts::kCliOnlyNewNotKept), !startedOnlyNew);
    QStringList asked = CompanyPagesAsked(portal);
    QCOMPARE(asked.removeDuplicates(), 0);
    QStringList wanted = expected.contactUrls.mid(before);
    asked.sort();
    wanted.sort();
    QCOMPARE(asked, wanted);
}

// Forgotten companies are collected again: one run's, one job's, all.
void TestCollectOnlyNew::forgetting()
{
    Portal portal;
    QTemporaryDir home;
    const QStringList onlyNew{u"--only-new"_s};
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run({u"acme12"_s, kAll}) + onlyNew, &out), 0); // run 1
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                      {u"--keyword"_s, u"acme7"_s, u"--keyword"_s, u"acme5"_s, u"--only-new"_s}, &out), 0); // job 1
    QCOMPARE(out.count('\n'), 1 + 12);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--forget-known=1"_s}, &out, &err), 0);
    QCOMPARE(LastLine(err), texts::kCliForgotten.arg(12));
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--forget-known"_s, u"--job"_s, u"1"_s}, &out, &err), 0);
    QCOMPARE(LastLine(err), texts::kCliForgotten.arg(12));
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), Run({u"acme12"_s, kAll}) + onlyNew, &out), 0);
    QCOMPARE(out.count('\n'), 1 + 12);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--forget-known"_s}, &out, &err), 0);
    QCOMPARE(LastLine(err), texts::kCliForgotten.arg(12));
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--forget-known"_s}, &out, &err), 0);
    QCOMPARE(LastLine(err), texts::kCliForgotten.arg(0));
    QVERIFY(out.isEmpty());
    // A journal that is not there is not made for this.
    QTemporaryDir empty;
    QCOMPARE(RunToEnd(empty.path(), portal.proxyUrl(), {u"--forget-known"_s}, &out, &err), 0);
    QVERIFY(!QFileInfo::exists(JournalIn(empty.path())));
}

void TestCollectOnlyNew::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("without a journal") << QStringList{u"--keyword"_s, u"a"_s, u"--only-new"_s, u"--no-journal"_s}
                                       << texts::kCliOnlyNewNoJournal;
    QTest::newRow("with a listing") << QStringList{u"--list-runs"_s, u"--only-new"_s} << texts::kCliOnlyNewOnlyWith;
    QTest::newRow("with a retry") << QStringList{u"--retry-failed"_s, u"--only-new"_s} << texts::kCliOnlyNewOnlyWith;
    QTest::newRow("forget with a search") << QStringList{u"--forget-known"_s, u"--keyword"_s, u"a"_s}
                                          << texts::kCliNotWithCommand.arg(u"--keyword"_s, u"--forget-known"_s);
    QTest::newRow("forget with --only-new") << QStringList{u"--forget-known"_s, u"--only-new"_s}
                                            << texts::kCliNotWithCommand.arg(u"--only-new"_s, u"--forget-known"_s);
    QTest::newRow("forget a bad number") << QStringList{u"--forget-known=x"_s}
                                         << texts::kCliBadRunId.arg(u"--forget-known"_s, u"x"_s);
    QTest::newRow("forget a run of a job") << QStringList{u"--forget-known=2"_s, u"--job"_s, u"1"_s}
                                           << texts::kCliJobOnlyWith;
}

// Refused before the journal is touched, with the reason on the first line.
void TestCollectOnlyNew::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QTemporaryDir home;
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), QString(), arguments, &out, &err), 2);
    QCOMPARE(err.split(u'\n').first(), error);
    QVERIFY(!QFileInfo::exists(JournalIn(home.path())));
}

QTEST_GUILESS_MAIN(TestCollectOnlyNew)
#include "test_collect_only_new.moc"
