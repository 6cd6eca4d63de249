// corvane-collect and its journal, as a user runs them: the real program against the local
// portal, killed and carried on.

#include "child_process.h"
#include "collect_process.h"
#include "company_generator.h"
#include "export/columns.h"
#include "export/csv.h"
#include "journal/journal.h"
#include "portal.h"
#include "portal/search_urls.h"
#include "portal_stop.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::testing;
using corvane::portal::Portal;
using corvane::portal::PortalOptions;
using namespace Qt::StringLiterals;

namespace {

// The region argument used for every search here, built from the kAllRegions UTF-16 constant; it
// is also what the list commands print in the region column, so the expected list fields compare
// against it directly.
const QString kAll = QString::fromUtf16(kAllRegions);

// Builds the exact bytes a run prints to standard output: the grid header row, then each record's
// columns, all in CsvStyle::Raw with no byte-order mark. Tests compare whole outputs and exports
// against it, so an empty list still yields the header row alone.
QByteArray RawCsv(const QList<CompanyRecord>& rows)
{
    QByteArray csv = CsvRow(GridHeaders(), CsvStyle::Raw);
    for (const CompanyRecord& row : rows)
        csv += CsvRow(row.columns, CsvStyle::Raw);
    return csv;
}

// The rows the journal in this data folder holds for its newest run (-1: no run yet).
int RowsInJournal(const QString& dataHome)
{
    Journal journal;
    // Both a journal that will not open and one with no runs give -1, so a caller polling for a
    // positive count keeps waiting in either case.
    if (!journal.open(dataHome + u"/Corvane/corvane/journal.sqlite3"_s) || journal.runs().isEmpty())
        return -1;
    return journal.runs().first().rows;
}

} // namespace

// Each slot starts the real corvane-collect through the Collect and RunToEnd helpers, in its own
// QTemporaryDir used as the data folder, against a local Portal that can stall, fail, empty or
// stop pages. Exit codes seen across these tests are 0 for done, 2 for bad arguments, 3 for a run
// with failed pages, 4 for a journal refusal, 5 for a changed page layout, 130 after SIGINT or
// SIGTERM and -1 after SIGKILL.
class TestCollectJournal : public QObject
{
    Q_OBJECT

private slots:
    void killedRunKeepsItsRows_data();
    void killedRunKeepsItsRows();
    void resumeAfterKills_data();
    void resumeAfterKills();
    void resumeAfterInterrupt();
    void refusals_data();
    void refusals();
    void heldRunIsNotResumed();
    void unusableJournalDoesNotStopTheRun();
    void brokenJournalIsMovedAside();
    void killedCreationIsMovedAside_data();
    void killedCreationIsMovedAside();
    void damagedJournal_data();
    void damagedJournal();
    void outputNamingTheJournal();
    void twoCollectionsAtOnce();
    void retryFailed_data();
    void retryFailed();
    void resumedPageThatFailsIsRetried();
    void killedRetryKeepsItsCount();
    void unreadablePages_data();
    void unreadablePages();
    void signalEndsAWaitForABusyJournal();
    void retryRefusals_data();
    void retryRefusals();
    void stoppedRetrySaysHowToGoOn_data();
    void stoppedRetrySaysHowToGoOn();
    void readingMakesNoJournal_data();
    void readingMakesNoJournal();
};

void TestCollectJournal::killedRunKeepsItsRows_data()
{
    // killAfter is both the company the portal stops before and the number of rows the test waits
    // for. Pages hold 30 companies, so 62 falls just past the 60 rows of pages 1 and 2.
    QTest::addColumn<int>("killAfter");
    QTest::newRow("early in page 1") << 12;
    QTest::newRow("just into page 3") << 62;
    QTest::newRow("late in page 4") << 115;
}

void TestCollectJournal::killedRunKeepsItsRows()
{
    QFETCH(int, killAfter);
    // The run waits on company killAfter's page, so it is killed there and not after its end.
    PortalOptions options = StopBeforeCompany(u"acme150"_s, killAfter);
    // A 30 ms delay per answer spreads the rows out in time, which the rowsOlderThan bound below
    // relies on.
    options.delayMs = 30;
    Portal portal(options);
    QTemporaryDir home;
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme150"_s, kAll, false);

    Collect collect(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme150"_s});
    // The 1200 ms wait gives the journal time to commit what has been written before the kill.
    QVERIFY(collect.waitForRows(killAfter));
    QTest::qWait(1200);
    QVERIFY(collect.signal(SIGKILL));
    // -1 is what finish() gives for a process ended by SIGKILL, unlike the 130 returned after
    // SIGINT or SIGTERM.
    QCOMPARE(collect.finish(), -1);
    const int seen = collect.rowsSeen();
    // The portal stops before company killAfter's page, so exactly killAfter rows were printed and
    // no more.
    QCOMPARE(seen, killAfter);

    // The journal sits in the application data folder, which follows XDG_DATA_HOME.
    Journal journal;
    QVERIFY(journal.open(home.filePath(u"Corvane/corvane/journal.sqlite3"_s)));
    const QList<RunSummary> runs = journal.runs();
    // A single run, and its status is Interrupted even though the process never got to record that
    // itself.
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].status, RunStatus::Interrupted);
    const QList<CollectedRow> rows = journal.rows(runs[0].id);
    QVERIFY(rows.size() <= seen + 1); // a row is handed to the journal just before it is written out
    // The lower bound comes from Collect's own count of rows older than 3000 ms, so rows written
    // well before the kill must have reached the journal.
    QVERIFY2(rows.size() >= collect.rowsOlderThan(3000), qPrintable(u"%1 rows kept"_s.arg(rows.size())));
    // Integer division rounds down to the last full page: seen 62 gives 61/30*30 = 60, seen 12
    // gives 0, seen 115 gives 90.
    QVERIFY(rows.size() >= (seen - 1) / 30 * 30); // every page that had ended
    // The kept rows are a prefix of a clean run, in the same order.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].record, expected[i]);

    QByteArray listed;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s}, &listed), 0);
    const QStringList lines = QString::fromUtf8(listed).split(u'\n', Qt::SkipEmptyParts);
    // The human listing is a header line plus one line for the one run; SkipEmptyParts drops the
    // trailing newline.
    QCOMPARE(lines.size(), 2);
    const QStringList fields = lines[1].split(u'\t');
    QCOMPARE(fields.size(), 8);
    QCOMPARE(fields[0], QString::number(runs[0].id));
    // Fields 2 onward are keyword, region, the introductions flag, rows, failed pages and state.
    // The TSV check below pairs these words with no and interrupted.
    QCOMPARE(fields.mid(2), (QStringList{u"acme150"_s, kAll, u"否"_s, QString::number(rows.size()), u"0"_s,
                                         u"已中断"_s}));
    // For scripts: English names and words, the columns in their documented order.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s, u"--tsv"_s}, &listed), 0);
    const QStringList tsv = QString::fromUtf8(listed).split(u'\n');
    // Without SkipEmptyParts the trailing newline leaves an empty third element, which proves the
    // output ends with exactly one newline.
    QCOMPARE(tsv.size(), 3);
    QCOMPARE(tsv[0], u"id\tstarted\tkeyword\tregion\tintroductions\trows\tfailed_pages\tstate\trules_file\trules_hash"_s);
    QCOMPARE(tsv[2], QString());
    const QStringList tsvFields = tsv[1].split(u'\t');
    // Ten columns: the eight of the human listing plus rules_file and rules_hash.
    QCOMPARE(tsvFields.size(), 10);
    QCOMPARE(tsvFields.mid(2, 6), (QStringList{u"acme150"_s, kAll, u"no"_s, QString::number(rows.size()), u"0"_s,
                                               u"interrupted"_s}));
    QCOMPARE(tsvFields[0], fields[0]);
    // The same moment, saying its offset from UTC.
    const QDateTime started = QDateTime::fromString(tsvFields[1], Qt::ISODate);
    // The TSV start time must end in Z or a ±hh:mm offset, so a script can read it without
    // guessing a zone.
    QVERIFY2(tsvFields[1].contains(QRegularExpression(u"(Z|[+-]\\d\\d:\\d\\d)$"_s)), qPrintable(tsvFields[1]));
    // Both listings must name the same instant once parsed as ISO dates.
    QCOMPARE(started, QDateTime::fromString(fields[1], Qt::ISODate));

    QByteArray exported;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, QString::number(runs[0].id)}, &exported), 0);
    // Exporting the interrupted run gives the same bytes a clean run prints for its first
    // rows.size() companies.
    QCOMPARE(exported, RawCsv(expected.mid(0, rows.size())));
}

void TestCollectJournal::resumeAfterKills_data()
{
    QTest::addColumn<QStringList>("connections");
    QTest::newRow("one connection") << QStringList{};
    QTest::newRow("four connections") << QStringList{u"--parallel"_s, u"4"_s};
}

void TestCollectJournal::resumeAfterKills()
{
    QFETCH(QStringList, connections);
    QTemporaryDir home;
    // --introductions makes each company need an introduction page as well. The same connection
    // arguments are passed again to every resume so each data row runs consistently.
    const QStringList search = QStringList{u"--keyword"_s, u"acme95"_s, u"--introductions"_s} + connections;
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme95"_s, kAll, true);

    // Killed while waiting on company 17's page; carried on and killed again at company 48's.
    {
        Portal stop(StopBeforeCompany(u"acme95"_s, 17));
        Collect first(home.path(), stop.proxyUrl(), search);
        // The first process is killed while waiting on company 17's page. Its exit code is not
        // checked, since only the journal it leaves matters.
        QVERIFY(first.waitForRows(17));
        QVERIFY(first.signal(SIGKILL));
        first.finish();
    }
    {
        Portal stop(StopBeforeCompany(u"acme95"_s, 48));
        // --resume with no number picks up the interrupted run itself; no keyword is given again.
        Collect second(home.path(), stop.proxyUrl(), QStringList{u"--resume"_s} + connections);
        QVERIFY(second.waitForRows(48));
        // What was written reaches the journal within a commit interval; waited for, not timed.
        QTRY_COMPARE_WITH_TIMEOUT(RowsInJournal(home.path()), 48, 30000);
        QVERIFY(second.signal(SIGKILL));
        second.finish();
    }

    Portal portal;
    QByteArray out;
    QString err;
    // The third process gets a portal that never stops, so it runs to the end and exits 0.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), QStringList{u"--resume"_s} + connections, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected));
    // The resume announces the keyword, region and the rows it already has before collecting. The
    // final line gives the full count of 95, restored rows included.
    QVERIFY2(err.startsWith(u"继续采集:关键词 acme95,地区 所有地区,已有 "_s), qPrintable(err));
    QVERIFY(err.trimmed().endsWith(u"采集完成,共采集到企业数:95"_s));
    // No probe, and nothing asked for twice: the companies that have rows are not fetched.
    QStringList urls = portal.requestedUrls();
    // removeDuplicates returns how many were dropped, so 0 means no URL was requested twice in the
    // final process.
    QCOMPARE(urls.removeDuplicates(), 0);
    // Companies 49 to 95 are 47 companies. At two requests each plus four result pages that is 98,
    // so a bound below it means companies 1 to 48 were not fetched again.
    QVERIFY(urls.size() < 2 * (95 - 48) + 4);

    QByteArray exported;
    // The run keeps id 1 across both resumes, and its export matches the full clean output.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"1"_s}, &exported), 0);
    QCOMPARE(exported, RawCsv(expected));
    QByteArray listed;
    RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s}, &listed);
    // The run is listed with 95 rows, 0 failed pages and the completed state.
    QVERIFY(QString::fromUtf8(listed).contains(u"\t95\t0\t已完成\n"_s));
}

void TestCollectJournal::resumeAfterInterrupt()
{
    QTemporaryDir home;
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme70"_s, kAll, false);
    // A non-ASCII file name checks that --output handles such paths.
    const QString file = home.filePath(u"名录.csv"_s);

    {
        Portal stop(StopBeforeCompany(u"acme70"_s, 25));
        Collect first(home.path(), stop.proxyUrl(), {u"--keyword"_s, u"acme70"_s});
        QVERIFY(first.waitForRows(25));
        QVERIFY(first.signal(SIGINT));
        // SIGINT ends the run with exit code 130 after it writes its closing hint.
        QCOMPARE(first.finish(), 130);
        // The hint it ends with is the command that carries the run on.
        QVERIFY2(first.err().endsWith(u"采集已中断:编号 1,已采集 25 家企业。继续采集:corvane-collect --resume=1\n"_s),
                 qPrintable(first.err()));
    }

    Portal portal;

    QByteArray listed;
    RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s}, &listed);
    // Between the two stops, the listing shows the run as interrupted.
    QVERIFY(QString::fromUtf8(listed).trimmed().endsWith(u"\t已中断"_s));

    // Stopped again while carried on: the line counts the run's rows, restored ones included.
    {
        Portal stop(StopBeforeCompany(u"acme70"_s, 40));
        Collect second(home.path(), stop.proxyUrl(), {u"--resume"_s});
        QVERIFY(second.waitForRows(40));
        QVERIFY(second.signal(SIGTERM));
        // SIGTERM is handled the same way as SIGINT: exit 130 and the same kind of hint, now
        // counting 40 rows including the 25 restored ones.
        QCOMPARE(second.finish(), 130);
        QVERIFY2(second.err().endsWith(u"采集已中断:编号 1,已采集 40 家企业。继续采集:corvane-collect --resume=1\n"_s),
                 qPrintable(second.err()));
    }

    // --resume=1 names the run explicitly and sends the output to a file instead of standard
    // output.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--resume=1"_s, u"--output"_s, file}), 0);
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // A file gets a UTF-8 byte-order mark and CsvStyle::Spreadsheet rows, unlike the Raw rows
    // printed to standard output.
    QCOMPARE(csv.readAll(), kUtf8Bom + [&] {
        QByteArray bytes = CsvRow(GridHeaders(), CsvStyle::Spreadsheet);
        for (const CompanyRecord& row : expected)
            bytes += CsvRow(row.columns, CsvStyle::Spreadsheet);
        return bytes;
    }());
}

void TestCollectJournal::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Every command that needs the journal is refused with exit 2 when --no-journal is given, and
    // the message names the flag.
    QTest::newRow("no journal, list") << QStringList{u"--no-journal"_s, u"--list-runs"_s} << 2 << u"--no-journal"_s;
    QTest::newRow("no journal, resume") << QStringList{u"--resume"_s, u"--no-journal"_s} << 2 << u"--no-journal"_s;
    QTest::newRow("no journal, export") << QStringList{u"--no-journal"_s, u"--export-run=1"_s} << 2 << u"--no-journal"_s;
    QTest::newRow("no journal, retry") << QStringList{u"--no-journal"_s, u"--retry-failed"_s} << 2 << u"--no-journal"_s;
    // A resume takes its search from the journal, so giving a keyword, region or introductions
    // with it is an argument error.
    QTest::newRow("resume with a keyword") << QStringList{u"--resume"_s, u"--keyword"_s, u"x"_s} << 2 << u"--keyword"_s;
    QTest::newRow("resume with a region") << QStringList{u"--resume=1"_s, u"--region=浙江"_s} << 2 << u"--region"_s;
    QTest::newRow("resume with introductions") << QStringList{u"--resume"_s, u"--introductions"_s} << 2
                                               << u"--introductions"_s;
    // Two journal commands at once are refused as an argument error.
    QTest::newRow("two commands") << QStringList{u"--resume"_s, u"--list-runs"_s} << 2 << u"只能给出其中一个"_s;
    QTest::newRow("bad id") << QStringList{u"--export-run"_s, u"abc"_s} << 2 << u"abc"_s;
    // Exit 4 separates a journal that lacks the run from exit 2 for a malformed argument such as
    // abc.
    QTest::newRow("unknown id") << QStringList{u"--export-run"_s, u"99"_s} << 4 << u"没有编号为 99 的采集记录"_s;
    QTest::newRow("unknown id to resume") << QStringList{u"--resume=7"_s} << 4 << u"没有编号为 7 的采集记录"_s;
    QTest::newRow("nothing to resume") << QStringList{u"--resume"_s} << 4 << u"没有可以继续的采集"_s;
    // Run 1 is the completed acme3 run made by refusals(), so resuming it is refused.
    QTest::newRow("completed run") << QStringList{u"--resume=1"_s} << 4 << u"已经完成"_s;
}

void TestCollectJournal::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Portal portal;
    QTemporaryDir home;
    // This first run makes a completed run with id 1, which the unknown-id and completed-run rows
    // depend on.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme3"_s}), 0); // run 1, completed
    // The log is cleared so the check at the end covers only the refused command.
    portal.clearLog();
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), arguments, nullptr, &err), exitCode);
    QVERIFY2(err.contains(message), qPrintable(err));
    // Every refusal happens before any request reaches the portal.
    QVERIFY(portal.requestedUrls().isEmpty());
}

void TestCollectJournal::heldRunIsNotResumed()
{
    // Page 2 never answers: the first process holds its run all along.
    const QString secondPage = BuildResultPageUrl(u"acme40"_s, kAll, 2);
    PortalOptions options;
    // A 600000 ms stall on page 2 keeps the holder blocked for far longer than the test lasts.
    options.stallMs = 600000;
    options.stallMatch = {secondPage};
    Portal portal(options);
    QTemporaryDir home;
    Collect holder(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme40"_s});
    // Once page 2 has been asked for, the holder's run certainly exists and is in progress.
    QTRY_VERIFY_WITH_TIMEOUT(portal.requestedUrls().contains(secondPage), 60000);

    QString err;
    // A bare --resume skips a run another process holds, so it finds nothing to resume.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--resume"_s}, nullptr, &err), 4);
    QVERIFY2(err.contains(u"没有可以继续的采集"_s), qPrintable(err));
    // Naming the run gives a different refusal, saying it is in use by another process.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--resume=1"_s}, nullptr, &err), 4);
    QVERIFY2(err.contains(u"正在被另一个进程使用"_s), qPrintable(err));
    QByteArray listed;
    RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s}, &listed);
    // The listing shows the held run with the in-progress state word.
    QVERIFY(QString::fromUtf8(listed).trimmed().endsWith(u"\t进行中"_s));

    QVERIFY(holder.signal(SIGTERM));
    // The holder is stopped with SIGTERM so it does not wait on the stalled page until the test
    // process ends.
    QCOMPARE(holder.finish(), 130);
}

void TestCollectJournal::unusableJournalDoesNotStopTheRun()
{
    Portal portal;
    QTemporaryDir home;
    // A plain file is used below as the data folder, so no journal folder can be made beneath it.
    QFile blocker(home.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QByteArray out;
    QString err;
    // The run still exits 0 and prints every row.
    QCOMPARE(RunToEnd(home.filePath(u"file"_s), portal.proxyUrl(), {u"--keyword"_s, u"acme5"_s}, &out, &err), 0);
    QCOMPARE(out, RawCsv(portal::ExpectedRows(u"acme5"_s, kAll, false)));
    // The warning that the journal cannot be saved appears exactly once, not for each row or page.
    QCOMPARE(err.count(u"无法保存采集记录:"_s), 1);
    QVERIFY(err.contains(u"本次采集仍会继续,但中断后无法恢复。"_s));
}

void TestCollectJournal::brokenJournalIsMovedAside()
{
    Portal portal;
    QTemporaryDir home;
    const QString path = home.filePath(u"own.sqlite3"_s);
    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // 5000 bytes of x is not an SQLite database, so opening it as the journal fails.
    broken.write(QByteArray(5000, 'x'));
    broken.close();
    QString err;
    // --journal points the run at this file instead of the shared journal in the data folder.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme5"_s, u"--journal"_s, path}, nullptr, &err),
             0);
    QVERIFY2(err.contains(u".broken-"_s), qPrintable(err));
    Journal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.runs().size(), 1);
    // The new journal at the same path holds only this run of 5 rows.
    QCOMPARE(journal.runs()[0].rows, 5);
    QVERIFY(!QFile::exists(home.filePath(u"Corvane/corvane/journal.sqlite3"_s))); // --journal was used
}

// The shared journal as a creation killed half-way by an earlier version left it (a 16 KB file
// and a hot rollback journal): whatever runs first moves it aside and goes on as with no journal
// yet, and the journal works from then on.
void TestCollectJournal::killedCreationIsMovedAside_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a run") << QStringList{u"--keyword"_s, u"acme5"_s} << 0;
    QTest::newRow("the list") << QStringList{u"--list-runs"_s} << 0;
    QTest::newRow("a resume") << QStringList{u"--resume"_s} << 4; // there is nothing to resume
}

void TestCollectJournal::killedCreationIsMovedAside()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    Portal portal;
    QTemporaryDir home;
    const QString path = home.filePath(u"Corvane/corvane/journal.sqlite3"_s);
    // The fixture folder comes from CORVANE_FIXTURES. Both the database and its -journal file are
    // copied so the pair looks like an interrupted creation.
    const QString fixture = qEnvironmentVariable("CORVANE_FIXTURES") + u"/killed_creation.sqlite3"_s;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(QFile::copy(fixture, path));
    QVERIFY(QFile::copy(fixture + u"-journal"_s, path + u"-journal"_s));

    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), arguments, nullptr, &err), exitCode);
    // The message names the full new path: the journal's path followed by .broken-.
    QVERIFY2(err.contains(u"已改名为 "_s + path + u".broken-"_s), qPrintable(err));
    // Moving the pair aside is not reported as a failure.
    QVERIFY2(!err.contains(u"无法"_s), qPrintable(err));
    const QStringList copies = QDir(QFileInfo(path).path()).entryList({u"journal.sqlite3.broken-*"_s});
    // Both files of the pair are moved. The rollback file keeps its -journal ending after the
    // .broken- part, so it sorts second by name.
    QCOMPARE(copies.size(), 2);
    QVERIFY(copies[1].endsWith(u"-journal"_s));

    QByteArray out;
    // A later run opens a fresh journal with no warning at all.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme3"_s}, &out, &err), 0);
    QVERIFY2(!err.contains(u"无法"_s) && !err.contains(u"已改名为"_s), qPrintable(err));
    QCOMPARE(out, RawCsv(portal::ExpectedRows(u"acme3"_s, kAll, false)));
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s, u"--tsv"_s}, &out, &err), 0);
    // The acme5 row left a run behind, so there are three lines: the header and two runs. The
    // other rows leave only the header and the acme3 run.
    QCOMPARE(out.count('\n'), arguments.contains(u"acme5"_s) ? 3 : 2); // the header and each run
}

// A journal that cannot be used: the run goes on without it and says so once; the commands
// that read it fail clearly. Nothing crashes or hangs.
void TestCollectJournal::damagedJournal_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("no pages table") << u"DROP TABLE pages"_s;
    QTest::newRow("no rows table") << u"DROP TABLE rows"_s;
    QTest::newRow("no runs table") << u"DROP TABLE runs"_s;
    // In this row the journal path is a named pipe, not a database file.
    QTest::newRow("a pipe") << u"fifo"_s;
    QTest::newRow("a planted trigger") << u"CREATE TRIGGER planted AFTER INSERT ON rows BEGIN UPDATE rows SET c1 = 'x'; END"_s;
    QTest::newRow("a planted view") << u"CREATE VIEW planted AS SELECT * FROM rows"_s;
}

void TestCollectJournal::damagedJournal()
{
    QFETCH(QString, damage);
    Portal portal;
    QTemporaryDir home;
    const QString path = home.filePath(u"own.sqlite3"_s);
    // mkfifo with mode 0600 makes a pipe that opening as SQLite cannot use.
    if (damage == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // A real journal is made first so each damage statement has tables to work on.
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme3"_s, u"--journal"_s, path}), 0);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // foreign_keys is turned off on this connection first, so dropping a table is not held
        // back by foreign-key checks.
        QCOMPARE(sqlite3_exec(db, ("PRAGMA foreign_keys=OFF; " + damage.toUtf8()).constData(), nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    }
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme45"_s, u"--journal"_s, path}, &out, &err), 0);
    QCOMPARE(out, RawCsv(portal::ExpectedRows(u"acme45"_s, kAll, false)));
    // With the damaged journal the collection still completes and warns just once.
    QCOMPARE(err.count(u"无法保存采集记录:"_s), 1);
    // Each command that needs to read the journal exits 4 with a clear message and prints nothing.
    for (const QStringList& command : {QStringList{u"--list-runs"_s}, QStringList{u"--export-run=1"_s},
                                       QStringList{u"--resume"_s}, QStringList{u"--retry-failed"_s}}) {
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), command + QStringList{u"--journal"_s, path}, &out, &err), 4);
        QVERIFY2(err.contains(u"无法打开采集记录"_s), qPrintable(err));
        QVERIFY(out.isEmpty());
    }
    // The damaged file is left where it is rather than moved aside.
    QVERIFY(QFileInfo::exists(path));
}

// An output naming the journal, directly or through a link, is refused before any request and
// leaves the file as it was.
void TestCollectJournal::outputNamingTheJournal()
{
    Portal portal;
    QTemporaryDir home;
    const QString journal = home.filePath(u"same.csv"_s);
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mine\n");
    file.close();
    // A symbolic link is made to the same file, to check that the comparison is made through
    // links.
    QVERIFY(QFile::link(journal, home.filePath(u"link.csv"_s)));
    // The cases are: output equal to the journal, a journal named through the link, an output
    // through the link, and an output through a ./ path to the link. Each must be seen as the same
    // file.
    const QList<QStringList> cases{
        {u"--keyword"_s, u"acme3"_s, u"--journal"_s, journal, u"--output"_s, journal},
        {u"--keyword"_s, u"acme3"_s, u"--journal"_s, home.filePath(u"link.csv"_s), u"--output"_s, journal},
        {u"--export-run=1"_s, u"--journal"_s, journal, u"--output"_s, home.filePath(u"link.csv"_s)},
        {u"--retry-failed"_s, u"--journal"_s, journal, u"--output"_s, home.filePath(u"./link.csv"_s)},
    };
    for (const QStringList& arguments : cases) {
        QString err;
        // The refusal is an argument error, exit 2.
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), arguments, nullptr, &err), 2);
        QVERIFY2(err.contains(u"不能是采集记录文件本身"_s), qPrintable(err));
    }
    // No request is made and the file still holds its five bytes.
    QVERIFY(portal.requestedUrls().isEmpty());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine\n"));
}

// Two processes collecting into one journal at the same time: neither fails.
void TestCollectJournal::twoCollectionsAtOnce()
{
    PortalOptions options;
    // A 2 ms delay per answer keeps both processes writing to the journal over the same stretch of
    // time.
    options.delayMs = 2;
    Portal portal(options);
    QTemporaryDir home;
    Collect one(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme90"_s, u"--introductions"_s});
    // The two keywords differ, so the two processes keep separate runs.
    Collect two(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"手机90"_s});
    QCOMPARE(one.finish(), 0);
    QCOMPARE(two.finish(), 0);
    QVERIFY2(!one.err().contains(u"无法保存"_s) && !two.err().contains(u"无法保存"_s), qPrintable(one.err() + two.err()));
    // Only the first process's output is checked against its expected rows; both runs are then
    // checked in the journal.
    QCOMPARE(one.out(), RawCsv(portal::ExpectedRows(u"acme90"_s, kAll, true)));
    Journal journal;
    QVERIFY(journal.open(home.filePath(u"Corvane/corvane/journal.sqlite3"_s)));
    const QList<RunSummary> runs = journal.runs();
    // Two runs, both completed with 90 rows each.
    QCOMPARE(runs.size(), 2);
    for (const RunSummary& run : runs) {
        QCOMPARE(run.status, RunStatus::Completed);
        QCOMPARE(run.rows, 90); // the fourth page lists nothing
    }
}

// Each failing URL fails its request and all three re-issues, so the run ends with failures;
// the retry's requests are the fifth, and come through.
void TestCollectJournal::retryFailed_data()
{
    QTest::addColumn<QStringList>("connections");
    QTest::newRow("one connection") << QStringList{};
    QTest::newRow("four connections") << QStringList{u"--parallel"_s, u"4"_s};
}

void TestCollectJournal::retryFailed()
{
    QFETCH(QStringList, connections);
    const QList<portal::Company> firstPage = portal::CompaniesOnPage(portal::SearchFromBoxes(u"acme70"_s, kAll), 1);
    PortalOptions options;
    // Three URLs fail: result page 2, the contact page of page 1's company at index 4, and the
    // introduction page of the one at index 9.
    options.failMatch = {BuildResultPageUrl(u"acme70"_s, kAll, 2), firstPage.at(4).contactUrl,
                         firstPage.at(9).introductionUrl};
    // Four failures cover the first request and the three re-issues, so the run records three
    // failed pages.
    options.failTimes = 4;
    Portal portal(options);
    QTemporaryDir home;
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme70"_s, kAll, true);

    QByteArray out;
    QString err;
    // Exit 3 marks a run that finished with failed pages.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                      QStringList{u"--keyword"_s, u"acme70"_s, u"--introductions"_s} + connections, &out, &err),
             3);
    QVERIFY(err.contains(u"读取失败页面数:3"_s));
    // The output is not a clean run's, since the failed pages are missing or only marked.
    QVERIFY(out != RawCsv(expected));

    const QString file = home.filePath(u"retried.xlsx"_s);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), QStringList{u"--retry-failed"_s} + connections, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected));
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    // The retry starts by saying 3 remain and ends with 3 succeeded and 0 still failing.
    QCOMPARE(lines.first(), u"正在重新采集失败的企业:剩余 3 个"_s);
    QCOMPARE(lines.last(), u"重新采集完成:成功 3 个,仍然失败 0 个"_s);

    // Nothing left: said so, exit 0; the run is as a clean one.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--retry-failed"_s}, nullptr, &err), 0);
    QVERIFY2(err.contains(u"没有需要重新采集的失败企业"_s), qPrintable(err));
    // Named, the same: the line, and nothing written anywhere.
    for (const QStringList& output : {QStringList{u"--output"_s, file}, QStringList{}}) {
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), QStringList{u"--retry-failed=1"_s} + output, &out, &err), 0);
        QCOMPARE(err, u"编号为 1 的采集没有读取失败的企业\n"_s);
        QVERIFY(out.isEmpty());
    }
    QVERIFY(!QFileInfo::exists(file));
    QByteArray listed;
    RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s, u"--tsv"_s}, &listed);
    // After the retry the run is listed as completed with all its rows and 0 failed pages.
    QVERIFY(QString::fromUtf8(listed).contains(u"\t%1\t0\tcompleted\t"_s.arg(expected.size())));
}

// Stopped with page 2 half collected; the resume finds page 2 failing: its rows stay, the run
// says what failed, and the retry against a clean portal completes it to a clean run's rows.
void TestCollectJournal::resumedPageThatFailsIsRetried()
{
    QTemporaryDir home;
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme90"_s, kAll, false);
    {
        // The first process is stopped before company 41's page, so pages 1 and 2 are not fully
        // collected.
        Portal stop(StopBeforeCompany(u"acme90"_s, 41));
        Collect first(home.path(), stop.proxyUrl(), {u"--keyword"_s, u"acme90"_s});
        QVERIFY(first.waitForRows(41));
        QVERIFY(first.signal(SIGINT));
        QCOMPARE(first.finish(), 130);
    }
    QByteArray out;
    QString err;
    {
        PortalOptions options;
        // Every URL containing _p-2_ fails on each try, so the resume cannot fetch page 2 again.
        options.failAlways = {u"_p-2_"_s};
        Portal failing(options);
        // The resume ends with exit 3 because page 2 is counted as failed.
        QCOMPARE(RunToEnd(home.path(), failing.proxyUrl(), {u"--resume"_s}, &out, &err), 3);
        // 72 lines: the header, the 41 rows already collected, and the 30 on page 3. 41 + 30 = 71
        // rows, as the listing below shows.
        QCOMPARE(out.count('\n'), 1 + 41 + 30); // header, page 2's rows so far, page 3 (page 4 lists nothing)
        QVERIFY2(err.contains(u"读取失败页面数:1"_s), qPrintable(err));
    }
    QByteArray listed;
    RunToEnd(home.path(), {}, {u"--list-runs"_s}, &listed);
    // The run counts as completed, with 71 rows and 1 failed page.
    QVERIFY2(QString::fromUtf8(listed).contains(u"\t71\t1\t已完成\n"_s), listed.constData());

    Portal portal;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--retry-failed"_s}, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected));
    QVERIFY2(err.contains(u"重新采集完成:成功 1 个,仍然失败 0 个"_s), qPrintable(err));
    // The retry fetches result page 2 once, and that fills in the companies that were missing.
    QCOMPARE(portal.requestedUrls().count(BuildResultPageUrl(u"acme90"_s, kAll, 2)), 1);
    RunToEnd(home.path(), {}, {u"--list-runs"_s, u"--tsv"_s}, &listed);
    QVERIFY(QString::fromUtf8(listed).contains(u"\t90\t0\tcompleted\t"_s));
}

// Pages answered but unreadable. A changed layout stops the run at once as interrupted (exit 5)
// and a resume against pages that read again gives a clean run's rows; a result page without
// companies within the count is a marked failure that the retry fills; a single contact page
// without fields is a member whose details are hidden; the page past a full listing lists
// nothing. "@N" stands for the contact page of page 1's Nth company, "@P.N" for page P's.
void TestCollectJournal::unreadablePages_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    // A leading ! moves an entry from emptyMatch to failAlways. Entries beginning with -- are not
    // URLs but extra arguments, passed to both the first run and the one that carries it on.
    QTest::addColumn<QStringList>("empty"); // URLs answered 200 with an empty page; "!URL": 503 always
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("then"); // carried on against the plain portal: it ends with every row

    // The control row: with no damage, 60 companies give exactly 60 rows and exit 0.
    QTest::newRow("a count of 60") << u"acme60"_s << kAll << QStringList{} << 0 << 60 << u"采集完成,共采集到企业数:60\n"_s
                                   << QString();
    // One empty contact page on its own does not stop the run; the company is still a row.
    QTest::newRow("one hidden member") << u"acme45"_s << kAll << QStringList{u"@3"_s} << 0 << 45
                                       << u"采集完成,共采集到企业数:45\n"_s << QString();
    // Every contact page is empty, so the first five companies make the streak. The run stops with
    // exit 5 before writing a row and points to --resume.
    QTest::newRow("every contact page unreadable")
        << u"acme45"_s << kAll << QStringList{u"/contact/"_s} << 5 << 0
        << u"门户网站的页面格式可能已经改变:连续 5 家企业的联系方式页面无法识别。请更新页面规则后继续采集。"
           "继续采集:corvane-collect --resume=1\n"_s
        << u"--resume"_s;
    // The failed fetch inside the streak is not counted: the resume fetches that company again.
    QTest::newRow("a failed fetch inside a streak")
        << u"acme45"_s << kAll << QStringList{u"@3"_s, u"@4"_s, u"!@5"_s, u"@6"_s, u"@7"_s, u"@8"_s} << 5 << 3
        << u"连续 5 家企业的联系方式页面无法识别"_s << u"--resume"_s;
    // Companies 7 to 11 are empty, so companies 0 to 6 give 7 rows. In the row above, 3, 4, 6, 7
    // and 8 make the streak of five while the failed 5 is left out, so only 0 to 2 are written.
    QTest::newRow("a streak after some rows") << u"acme45"_s << kAll << QStringList{u"@7"_s, u"@8"_s, u"@9"_s, u"@10"_s, u"@11"_s}
                                              << 5 << 7 << u"连续 5 家企业的联系方式页面无法识别"_s << u"--resume"_s;
    // Rows held back on page 1 for a streak that ends on page 2: the resume goes back for them.
    QTest::newRow("a streak across pages, four connections")
        << u"acme45"_s << kAll << QStringList{u"@27"_s, u"@28"_s, u"@29"_s, u"@2.0"_s, u"@2.1"_s, u"--parallel=4"_s} << 5
        << 27 << u"连续 5 家企业的联系方式页面无法识别"_s << u"--resume"_s;
    // The _c-0_ match empties the first result page of the 浙江 search, so the run stops at once
    // with no rows.
    QTest::newRow("page 1 unreadable") << u"acme45"_s << u"浙江"_s << QStringList{u"_c-0_"_s} << 5 << 0
                                       << u"门户网站的页面格式可能已经改变:第 1 页企业列表无法识别。"_s << u"--resume"_s;
    // acme59 has 59 companies. Page 1 gives 30 rows and the unreadable page 2 adds one marked row,
    // 31 in all, with exit 3.
    QTest::newRow("page 2 unreadable") << u"acme59"_s << kAll << QStringList{u"_p-2_"_s} << 3 << 31
                                       << u"采集完成,共采集到企业数:31,读取失败页面数:1\n"_s << u"--retry-failed"_s;
    // Its placeholder stands for a page that could not be fetched; read, it lists nothing.
    QTest::newRow("page 3 past the listing fails") << u"acme60"_s << kAll << QStringList{u"!_p-3_"_s} << 3 << 61
                                                   << u"采集完成,共采集到企业数:61,读取失败页面数:1\n"_s << u"--retry-failed"_s;
}

void TestCollectJournal::unreadablePages()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(QStringList, empty);
    QFETCH(int, code);
    QFETCH(int, rows);
    QFETCH(QString, said);
    QFETCH(QString, then);

    QTemporaryDir home;
    const portal::Search search = portal::SearchFromBoxes(keyword, region);
    PortalOptions options;
    QStringList extra;
    // Each entry becomes one portal option or one extra argument.
    for (const QString& given : empty) {
        if (given.startsWith(u"--")) {
            extra.append(given);
            continue;
        }
        // The ! is removed before matching, but the original entry decides which list the URL goes
        // into.
        QString match = given.startsWith(u'!') ? given.mid(1) : given;
        if (match.startsWith(u'@')) {
            const QStringList at = match.mid(1).split(u'.');
            // @N means page 1. @P.N splits into page P and index N; indexes count from 0 through
            // at().
            const int page = at.size() == 2 ? at[0].toInt() : 1;
            // The match is the company's contact URL as the portal lays it out for this search.
            match = portal::CompaniesOnPage(search, page).at(at.last().toInt()).contactUrl;
        }
        (given.startsWith(u'!') ? options.failAlways : options.emptyMatch).append(match);
    }
    const QList<CompanyRecord> expected = portal::ExpectedRows(keyword, region, false);
    QByteArray out;
    QString err;
    {
        Portal changed(options);
        QCOMPARE(RunToEnd(home.path(), changed.proxyUrl(),
                          QStringList{u"--keyword"_s, keyword, u"--region"_s, region} + extra, &out, &err),
                 code);
    }
    // Minus one for the header row.
    QCOMPARE(out.count('\n') - 1, rows);
    QVERIFY2(err.contains(said), qPrintable(err));
    // The layout-change message appears only when the run stops with exit 5, and then just once.
    QCOMPARE(err.count(u"门户网站的页面格式可能已经改变"_s), code == 5 ? 1 : 0);
    // What a stopped run wrote is a clean run's rows, as far as they go.
    if (code == 5)
        QVERIFY(RawCsv(expected).startsWith(out));
    QByteArray listed;
    RunToEnd(home.path(), {}, {u"--list-runs"_s, u"--tsv"_s}, &listed);
    const QString state = code == 5 ? u"interrupted"_s : u"completed"_s;
    // The rows, failed pages and state must sit side by side in the listing. Failed pages is 1
    // only for exit 3, and the state is interrupted only for exit 5.
    QVERIFY2(QString::fromUtf8(listed).contains(u"\t%1\t%2\t%3\t"_s.arg(rows).arg(code == 3 ? 1 : 0).arg(state)),
             listed.constData());
    if (then.isEmpty())
        return;

    Portal plain;
    // The resume or retry runs against an unchanged portal and must end with every row and no
    // failures.
    QCOMPARE(RunToEnd(home.path(), plain.proxyUrl(), QStringList{then} + extra, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected));
    RunToEnd(home.path(), {}, {u"--list-runs"_s, u"--tsv"_s}, &listed);
    QVERIFY2(QString::fromUtf8(listed).contains(u"\t%1\t0\tcompleted\t"_s.arg(expected.size())), listed.constData());
}

// A retry killed between two companies: what it had collected again is kept, and the run's
// failed-page count agrees with the rows still marked.
void TestCollectJournal::killedRetryKeepsItsCount()
{
    QTemporaryDir home;
    const QList<portal::Company> firstPage = portal::CompaniesOnPage(portal::SearchFromBoxes(u"acme40"_s, kAll), 1);
    {
        PortalOptions options;
        // The contact pages of the companies at indexes 4, 9 and 20 fail every try, so the first
        // run ends with 3 failed pages.
        options.failMatch = {firstPage.at(4).contactUrl, firstPage.at(9).contactUrl, firstPage.at(20).contactUrl};
        options.failTimes = 4;
        Portal failing(options);
        QCOMPARE(RunToEnd(home.path(), failing.proxyUrl(), {u"--keyword"_s, u"acme40"_s}), 3);
    }
    {
        Portal stop(StopBeforeCompany(u"acme40"_s, 9));
        Collect retry(home.path(), stop.proxyUrl(), {u"--retry-failed"_s});
        // The retry has passed company 4 and is waiting on company 9's page when it is killed.
        QTRY_VERIFY_WITH_TIMEOUT(stop.requestedUrls().contains(firstPage.at(9).contactUrl), 60000);
        QVERIFY(retry.signal(SIGKILL));
        retry.finish();
    }
    QByteArray listed;
    RunToEnd(home.path(), {}, {u"--list-runs"_s}, &listed);
    // Company 4 was retried, leaving 2 failed. The run stays completed with its 40 rows.
    QVERIFY2(QString::fromUtf8(listed).contains(u"\t40\t2\t已完成\n"_s), listed.constData());
}

// A journal another program keeps locked: the collector waits for it, and a signal ends the
// wait long before it would run out.
void TestCollectJournal::signalEndsAWaitForABusyJournal()
{
    Portal portal;
    QTemporaryDir home;
    const QString path = home.filePath(u"own.sqlite3"_s);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme3"_s, u"--journal"_s, path}), 0);
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &holder), SQLITE_OK);
    // Exclusive locking mode and an open exclusive write transaction keep the journal locked until
    // the COMMIT below.
    QCOMPARE(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE runs SET status = status",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // A collection, the listing, an export and a resume all wait on the locked journal in the same
    // way.
    for (const QStringList& command : {QStringList{u"--keyword"_s, u"acme3"_s}, QStringList{u"--list-runs"_s},
                                       QStringList{u"--export-run=1"_s}, QStringList{u"--resume=1"_s}}) {
        Collect waiting(home.path(), portal.proxyUrl(), command + QStringList{u"--journal"_s, path});
        QVERIFY(waiting.waitUntilStarted());
        // The half-second pause lets the process get to waiting on the lock before the signal
        // arrives.
        QTest::qWait(500);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(waiting.signal(SIGINT));
        QCOMPARE(waiting.finish(), 130);
        // The signal must end the wait well inside half of kJournalBusyTimeoutMs, not when the
        // wait would run out.
        QVERIFY2(timer.elapsed() < kJournalBusyTimeoutMs / 2, qPrintable(QString::number(timer.elapsed())));
    }
    // The lock is released only after all four commands have been stopped.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

void TestCollectJournal::retryRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown id") << QStringList{u"--retry-failed=9"_s} << 4 << u"没有编号为 9 的采集记录"_s;
    // Run 1 was interrupted, and the refusal shows its state.
    QTest::newRow("interrupted run") << QStringList{u"--retry-failed=1"_s} << 4 << u"没有结束(已中断)"_s;
    // With no finished run that has failures, the refusal is only a message with exit 0.
    QTest::newRow("no finished run with failures") << QStringList{u"--retry-failed"_s} << 0
                                                   << u"没有需要重新采集的失败企业"_s;
}

void TestCollectJournal::retryRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir home;
    {
        // Run 1 is stopped with SIGINT after 5 rows, so it stays interrupted for every row of the
        // data.
        Portal stop(StopBeforeCompany(u"acme70"_s, 5));
        Collect interrupted(home.path(), stop.proxyUrl(), {u"--keyword"_s, u"acme70"_s});
        QVERIFY(interrupted.waitForRows(5));
        QVERIFY(interrupted.signal(SIGINT));
        QCOMPARE(interrupted.finish(), 130);
    }
    Portal portal;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), arguments, nullptr, &err), exitCode);
    QVERIFY2(err.contains(message), qPrintable(err));
    // No refusal reaches the portal.
    QVERIFY(portal.requestedUrls().isEmpty());
}

void TestCollectJournal::stoppedRetrySaysHowToGoOn_data()
{
    QTest::addColumn<QStringList>("collect");
    QTest::addColumn<QStringList>("retry");
    QTest::addColumn<QString>("ending"); // %1: the journal
    QTest::newRow("a run") << QStringList{u"--keyword"_s, u"acme40"_s} << QStringList{u"--retry-failed"_s}
                           << u"重新采集已中断:编号 1。继续重新采集:corvane-collect --retry-failed=1 --journal %1\n"_s;
    // With two keywords and --job 1 the hint gives no command to carry on with.
    QTest::newRow("a job") << QStringList{u"--keyword"_s, u"acme40"_s, u"--keyword"_s, u"acme3"_s}
                           << QStringList{u"--retry-failed"_s, u"--job"_s, u"1"_s} << u"重新采集已中断:编号 1。\n"_s;
}

// It ends on that line alone: the retry's completion line would say it had finished.
void TestCollectJournal::stoppedRetrySaysHowToGoOn()
{
    QFETCH(QStringList, collect);
    QFETCH(QStringList, retry);
    QFETCH(QString, ending);
    QTemporaryDir home;
    const QString journal = home.filePath(u"runs.sqlite3"_s);
    const QList<portal::Company> firstPage = portal::CompaniesOnPage(portal::SearchFromBoxes(u"acme40"_s, kAll), 1);
    {
        PortalOptions options;
        options.failMatch = {firstPage.at(4).contactUrl, firstPage.at(9).contactUrl};
        options.failTimes = 4;
        Portal failing(options);
        // The two failing contact pages leave the run with failed pages, so it exits 3.
        QCOMPARE(RunToEnd(home.path(), failing.proxyUrl(), collect + QStringList{u"--journal"_s, journal}), 3);
    }
    // The retry is stopped with SIGINT while waiting on company 9's contact page.
    Portal stop(StopBeforeCompany(u"acme40"_s, 9));
    Collect retrying(home.path(), stop.proxyUrl(), retry + QStringList{u"--journal"_s, journal});
    QTRY_VERIFY_WITH_TIMEOUT(stop.requestedUrls().contains(firstPage.at(9).contactUrl), 60000);
    QVERIFY(retrying.signal(SIGINT));
    QCOMPARE(retrying.finish(), 130);
    // Only the row for a single run puts the journal path into the expected hint.
    const QString ends = ending.contains(u"%1"_s) ? ending.arg(journal) : ending;
    QVERIFY2(retrying.err().endsWith(ends), qPrintable(retrying.err()));
    // No completion line appears, since the retry did not finish.
    QVERIFY2(!retrying.err().contains(u"重新采集完成"_s), qPrintable(retrying.err()));
}

// A command that only reads finds no run in a journal that is not there, and makes neither the
// file nor its folder: the shared one and one named with --journal alike. Nor does a collection
// whose file cannot be written (%1: the folder the journal would be in).
void TestCollectJournal::readingMakesNoJournal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // With no journal, the human listing prints its no-runs line and exits 0.
    QTest::newRow("list") << QStringList{u"--list-runs"_s} << 0 << u"没有采集记录\n"_s << QString();
    QTest::newRow("list for scripts") << QStringList{u"--list-runs"_s, u"--tsv"_s} << 0
                                      << u"id\tstarted\tkeyword\tregion\tintroductions\trows\tfailed_pages\tstate\trules_file\trules_hash\n"_s
                                      << QString();
    QTest::newRow("export") << QStringList{u"--export-run=2"_s} << 4 << QString() << u"没有编号为 2 的采集记录\n"_s;
    QTest::newRow("resume") << QStringList{u"--resume"_s} << 4 << QString() << u"没有可以继续的采集\n"_s;
    QTest::newRow("resume a number") << QStringList{u"--resume=3"_s} << 4 << QString() << u"没有编号为 3 的采集记录\n"_s;
    QTest::newRow("retry") << QStringList{u"--retry-failed"_s} << 0 << QString() << u"没有需要重新采集的失败企业\n"_s;
    QTest::newRow("retry a number") << QStringList{u"--retry-failed=4"_s} << 4 << QString()
                                    << u"没有编号为 4 的采集记录\n"_s;
    // The %1 placeholders are replaced with the temporary folder's path both in the arguments and
    // in the expected error.
    QTest::newRow("collection to a file that cannot be written")
        << QStringList{u"--keyword"_s, u"acme12"_s, u"--output"_s, u"%1/missing/x.csv"_s} << 2 << QString()
        << u"无法导出到文件“%1/missing/x.csv”：文件夹“%1/missing”不存在\n用法见 corvane-collect --help\n"_s;
}

void TestCollectJournal::readingMakesNoJournal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    Portal portal;
    QTemporaryDir home;
    // Arguments are edited in place, so the %1 in the output path names the real temporary folder.
    for (QString& argument : arguments)
        argument.replace(u"%1"_s, home.path());
    // Each row runs twice: once with the shared journal and once with a --journal path in a
    // subfolder that does not exist.
    for (const QStringList& journal : {QStringList{}, QStringList{u"--journal"_s, home.filePath(u"sub/j.sqlite3"_s)}}) {
        QByteArray written;
        QString told;
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), arguments + journal, &written, &told), exitCode);
        QCOMPARE(QString::fromUtf8(written), out);
        QCOMPARE(told, QString(err).replace(u"%1"_s, home.path()));
        // The data folder must still be empty, hidden entries included, so neither the journal nor
        // its folder was made.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    }
    // None of these commands sends a request.
    QVERIFY(portal.requestedUrls().isEmpty());
}

// The tests need no GUI.
QTEST_GUILESS_MAIN(TestCollectJournal)
#include "test_collect_journal.moc"
