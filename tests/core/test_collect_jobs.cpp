// Jobs of several searches, as a user runs them: corvane-collect against the local portal with
// overlapping listings, each company once, killed and carried on, and written with the search
// that found each company.

#include "cli/cli_texts.h"
#include "session/session_texts.h"
#include "collect_process.h"
#include "company_generator.h"
#include "export/columns.h"
#include "export/csv.h"
#include "export_readback.h"
#include "journal/journal.h"
#include "portal.h"
#include "portal/search_urls.h"
#include "workflow/texts.h"

#include <QFile>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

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

// Three keywords sharing their first character, in two regions: the portal lists every other
// company under all six.
const QList<Search> kOverlapping{{u"阀门45"_s, u"浙江"_s}, {u"阀门45"_s, kAll},       {u"阀体30"_s, u"浙江"_s},
                                 {u"阀体30"_s, kAll},       {u"阀芯20"_s, u"浙江"_s}, {u"阀芯20"_s, kAll}};
const QStringList kOverlappingArguments{u"--keyword"_s, u"阀门45"_s, u"--keyword"_s, u"阀体30"_s,
                                        u"--keyword"_s, u"阀芯20"_s, u"--region"_s,  u"浙江"_s,
                                        u"--region"_s,  kAll};

PortalOptions Sharing(PortalOptions options = {})
{
    options.sharedListings = true;
    return options;
}

portal::Search PortalSearch(const Search& search, bool sharing)
{
    portal::Search s = portal::SearchFromBoxes(search.keyword, search.region);
    s.sharing = sharing;
    return s;
}

// What a job of these searches must write: each search's rows as a run of its own would
// write them, without the companies an earlier search had, the serials counting on.
struct JobExpectation
{
    QList<CompanyRecord> rows;
    QList<Search> sources;  // the search that found each row
    QStringList contactUrls; // of the companies collected, in order
    int duplicates = 0;
};

JobExpectation Expect(const QList<Search>& searches, bool sharing)
{
    JobExpectation job;
    QSet<QString> seen;
    for (const Search& search : searches) {
        const portal::Search s = PortalSearch(search, sharing);
        const QList<CompanyRecord> rows = portal::ExpectedRows(s, false);
        if (rows.isEmpty())
            continue; // the probe finds nothing: no run
        qsizetype at = 0;
        const int pageLimit = portal::CompanyCount(s.keyword) / kCompaniesPerPage + 1;
        for (int page = 1; page <= pageLimit; ++page) {
            // A page past a full listing lists nothing and gives no row.
            for (const portal::Company& company : portal::CompaniesOnPage(s, page)) {
                CompanyRecord row = rows.at(at++);
                const QString contact = company.contactUrl;
                if (seen.contains(contact)) {
                    ++job.duplicates;
                    continue;
                }
                seen.insert(contact);
                job.contactUrls.append(contact);
                row[ColSerial] = QString::number(job.rows.size() + 1);
                job.rows.append(row);
                job.sources.append(search);
            }
        }
    }
    return job;
}

QByteArray RawCsv(const QList<CompanyRecord>& rows)
{
    QByteArray csv = CsvRow(GridHeaders(), CsvStyle::Raw);
    for (const CompanyRecord& row : rows)
        csv += CsvRow(row.columns, CsvStyle::Raw);
    return csv;
}

QStringList ContactPagesAsked(const Portal& portal)
{
    QStringList urls;
    for (const QString& url : portal.requestedUrls()) {
        if (url.contains(u"/contact/"_s))
            urls.append(url);
    }
    return urls;
}

QString JournalIn(const QString& dataHome)
{
    return dataHome + u"/Corvane/corvane/journal.sqlite3"_s;
}

// Rows the journal holds over all its runs.
int RowsInJournal(const QString& dataHome)
{
    Journal journal;
    if (!journal.open(JournalIn(dataHome)))
        return -1;
    int rows = 0;
    for (const RunSummary& run : journal.runs())
        rows += run.rows;
    return rows;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestCollectJobs : public QObject
{
    Q_OBJECT

private slots:
    void eachCompanyOnce_data();
    void eachCompanyOnce();
    void eachSearchCountsItsOwnRows();
    void killedInThirdSearchAndResumed();
    void changedLayoutStopsTheJob();
    void lastLineCountsWhatFailed();
    void jobHintCarriesTheOptions();
    void retryKeepsEachCompanyOnce();
    void outputKeptWithoutRows_data();
    void outputKeptWithoutRows();
    void searchFiles_data();
    void searchFiles();
    void goodSearchFile_data();
    void goodSearchFile();
    void withSource_data();
    void withSource();
};

void TestCollectJobs::eachCompanyOnce_data()
{
    QTest::addColumn<QStringList>("connections");
    QTest::newRow("one connection") << QStringList{};
    // Pages fetched ahead must not include a skipped company's.
    QTest::newRow("four connections") << QStringList{u"--parallel"_s, u"4"_s};
}

// 3 keywords × 2 regions with overlapping listings: every company once, in the job's order, and
// no request for a company an earlier search had; the same rows as the six runs merged.
void TestCollectJobs::eachCompanyOnce()
{
    QFETCH(QStringList, connections);
    Portal portal(Sharing());
    QTemporaryDir home;
    const JobExpectation expected = Expect(kOverlapping, true);
    QVERIFY(expected.duplicates > 20);

    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), kOverlappingArguments + connections, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected.rows));
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), u"第 1/6 个搜索:关键词 阀门45,地区 浙江"_s);
    QVERIFY2(lines.contains(u"第 2/6 个搜索:关键词 阀门45,地区 所有地区"_s), qPrintable(err));
    QCOMPARE(lines.last(), texts::kCliJobDone.arg(expected.rows.size()).arg(expected.duplicates).arg(0));

    // Pages fetched ahead arrive in any order.
    QStringList asked = ContactPagesAsked(portal);
    QCOMPARE(asked.removeDuplicates(), 0);
    QStringList collected = expected.contactUrls;
    asked.sort();
    collected.sort();
    QCOMPARE(asked, collected);
    const int jobRequests = int(portal.requestedUrls().size());

    // The six searches as runs of their own, merged: the same rows, for more requests.
    portal.clearLog();
    for (const Search& search : kOverlapping) {
        QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                          QStringList{u"--keyword"_s, search.keyword, u"--region"_s, search.region} + connections),
                 0);
    }
    QVERIFY(jobRequests < portal.requestedUrls().size());
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"7,8,9,10,11,12"_s}, &out), 0);
    QCOMPARE(out, RawCsv(expected.rows));
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"--job"_s, u"1"_s}, &out), 0);
    QCOMPARE(out, RawCsv(expected.rows));
}

// A search's completion line counts the rows that search added, whatever serial the job had come
// to; the job's last line has the totals.
void TestCollectJobs::eachSearchCountsItsOwnRows()
{
    Portal portal;
    QTemporaryDir home;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--keyword"_s, u"acme5"_s, u"--keyword"_s, u"acme7"_s}, nullptr,
                      &err),
             0);
    QStringList completions;
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(texts::kDone))
            completions.append(line);
    }
    QCOMPARE(completions, (QStringList{texts::kDone + u"5"_s, texts::kDone + u"7"_s}));
    QCOMPARE(lines.last(), texts::kCliJobDone.arg(12).arg(0).arg(0));
}

// Killed while waiting on a company of its third search, then resumed: the rows of a job that
// was never stopped, and no request for a company it had.
void TestCollectJobs::killedInThirdSearchAndResumed()
{
    QTemporaryDir home;
    const JobExpectation expected = Expect(kOverlapping, true);
    // A company of the third search that no earlier search listed (no placeholder comes before
    // it, so the companies before it are the rows before it).
    const QString held = portal::CompaniesOnPage(PortalSearch(kOverlapping[2], true), 1).at(7).contactUrl;
    const int before = int(expected.contactUrls.indexOf(held));
    QVERIFY(before > 45 + 23);
    {
        PortalOptions options = Sharing();
        options.stallMs = 600000;
        options.stallMatch = {held};
        Portal stop(options);
        Collect first(home.path(), stop.proxyUrl(), kOverlappingArguments);
        QVERIFY(first.waitForRows(before));
        QTRY_COMPARE_WITH_TIMEOUT(RowsInJournal(home.path()), before, 30000);
        QVERIFY(first.signal(SIGKILL));
        first.finish();
    }
    {
        Journal journal;
        QVERIFY(journal.open(JournalIn(home.path())));
        const QList<JobSummary> jobs = journal.jobs();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].status, RunStatus::Interrupted);
        QVERIFY(jobs[0].runs[2] > 0 && jobs[0].runs[3] == 0);
    }

    Portal portal(Sharing());
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--resume"_s}, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected.rows));
    QVERIFY2(err.startsWith(texts::kCliJobResuming.arg(1).arg(before)), qPrintable(err));
    QVERIFY2(!err.contains(u"第 2/6 个搜索"_s) && err.contains(u"第 3/6 个搜索"_s), qPrintable(err));
    QVERIFY(err.trimmed().endsWith(texts::kCliJobDone.arg(expected.rows.size()).arg(expected.duplicates).arg(0)));
    // The resumed search counts its own rows, those from before the kill with them.
    const int third = int(std::count_if(expected.sources.begin(), expected.sources.end(), [](const Search& search) {
        return search.keyword == kOverlapping[2].keyword && search.region == kOverlapping[2].region;
    }));
    QVERIFY2(err.split(u'\n').contains(texts::kDone + QString::number(third)), qPrintable(err));
    QStringList asked = ContactPagesAsked(portal);
    QCOMPARE(asked.removeDuplicates(), 0);
    QCOMPARE(asked, expected.contactUrls.mid(before));

    // The job is done; its runs say which job they belong to.
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--resume"_s}, nullptr, &err), 4);
    QByteArray listed;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--list-runs"_s, u"--tsv"_s}, &listed), 0);
    const QStringList tsv = QString::fromUtf8(listed).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(tsv.size(), 7);
    QVERIFY(tsv[0].endsWith(u"\tstate\trules_file\trules_hash\tjob"_s));
    for (const QString& line : tsv.mid(1))
        QVERIFY2(line.contains(u"\tcompleted\t"_s) && line.endsWith(u"\t1"_s), qPrintable(line));
}

// Contact pages that no rule reads stop the job in its first search (exit 5), the next searches
// not begun; once the pages read again, the resume gives the rows of a job never stopped.
void TestCollectJobs::changedLayoutStopsTheJob()
{
    QTemporaryDir home;
    const JobExpectation expected = Expect(kOverlapping, true);
    QByteArray out;
    QString err;
    {
        PortalOptions options = Sharing();
        options.emptyMatch = {u"/contact/"_s};
        Portal changed(options);
        QCOMPARE(RunToEnd(home.path(), changed.proxyUrl(), kOverlappingArguments, &out, &err), 5);
        QCOMPARE(ContactPagesAsked(changed).size(), 5);
    }
    QCOMPARE(out, RawCsv({}));
    QVERIFY2(err.contains(u"门户网站的页面格式可能已经改变:连续 5 家企业的联系方式页面无法识别。请更新页面规则后继续采集。"_s),
             qPrintable(err));
    QVERIFY2(!err.contains(u"第 2/6 个搜索"_s), qPrintable(err));

    Portal portal(Sharing());
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--resume"_s}, &out, &err), 0);
    QCOMPARE(out, RawCsv(expected.rows));
}

// A probe that failed is not a search that found nothing, and pages that still failed are told.
void TestCollectJobs::lastLineCountsWhatFailed()
{
    QTemporaryDir home;
    PortalOptions options;
    options.failAlways = {u"k-zz3_"_s, portal::CompaniesOnPage(portal::SearchFromBoxes(u"acme5"_s, kAll), 1).at(2).contactUrl};
    Portal portal(options);
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                      {u"--keyword"_s, u"acme5"_s, u"--keyword"_s, u"acme0"_s, u"--keyword"_s, u"zz3"_s}, nullptr, &err),
             3);
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.last(), u"批量采集完成:共 5 家企业,跳过重复 0 家,1 个搜索没有找到企业,1 个搜索检测失败,读取失败页面数:1"_s);
    QCOMPARE(lines.last(), texts::kCliJobDone.arg(5).arg(0).arg(1) + texts::kCliJobProbesFailed.arg(1)
                               + texts::kCliJobPagesFailed.arg(1));
}

// The hint after a stop resumes into the same file with the same connections.
void TestCollectJobs::jobHintCarriesTheOptions()
{
    QTemporaryDir home;
    const QString file = home.filePath(u"名录.csv"_s);
    PortalOptions options;
    options.emptyMatch = {u"/contact/"_s};
    Portal changed(options);
    QString err;
    QCOMPARE(RunToEnd(home.path(), changed.proxyUrl(),
                      {u"--keyword"_s, u"acme9"_s, u"--keyword"_s, u"acme7"_s, u"--output"_s, file, u"--parallel"_s, u"2"_s},
                      nullptr, &err),
             5);
    QVERIFY2(err.trimmed().endsWith(u"继续采集:corvane-collect --resume --job 1 --output %1 --parallel 2"_s.arg(file)),
             qPrintable(err));
    // Carried on as printed: the rows go to that file.
    Portal portal;
    QByteArray out;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                      {u"--resume"_s, u"--job"_s, u"1"_s, u"--output"_s, file, u"--parallel"_s, u"2"_s}, &out),
             0);
    QVERIFY(out.isEmpty());
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().count('\n'), 1 + 9 + 7);
}

// The first search's page 2 reads as nothing, so the second search collects the companies the
// two share; the retry that refills page 2 passes over those, and the job holds every company once.
void TestCollectJobs::retryKeepsEachCompanyOnce()
{
    QTemporaryDir home;
    const QList<Search> searches{{u"aa60"_s, u"浙江"_s}, {u"ab60"_s, u"浙江"_s}};
    const QStringList arguments{u"--keyword"_s, u"aa60"_s, u"--keyword"_s, u"ab60"_s, u"--region"_s, u"浙江"_s};
    const JobExpectation expected = Expect(searches, true);
    QByteArray out;
    {
        PortalOptions options;
        options.emptyMatch = {u"k-aa60_p-2_"_s};
        Portal unreadable(Sharing(options));
        QCOMPARE(RunToEnd(home.path(), unreadable.proxyUrl(), arguments, &out), 3);
    }
    Portal portal(Sharing());
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--retry-failed"_s, u"--job"_s, u"1"_s}, &out), 0);

    // The same companies, each once, numbered anew; the shared ones stay with the second search.
    // A company's name, contact person and telephone are its own (its province pairs with its
    // place on the page that listed it).
    const QList<QByteArray> lines = out.trimmed().split('\n').mid(1);
    QCOMPARE(lines.size(), expected.rows.size());
    QStringList got, wanted;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        QVERIFY2(line.startsWith(QString::number(i + 1) + u','), qPrintable(line));
        got.append(line.section(u',', 1, 3));
        wanted.append(QString::fromUtf8(CsvRow(expected.rows[i].columns, CsvStyle::Raw).trimmed()).section(u',', 1, 3));
    }
    got.sort();
    wanted.sort();
    QCOMPARE(got, wanted);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"1,2"_s}, &out), 0);
    QCOMPARE(out.count('\n'), 1 + expected.rows.size());
}

// A job or a run that ends before its first row, stopped by a changed layout or with every probe
// failed, leaves the file it was to write as it was.
void TestCollectJobs::outputKeptWithoutRows_data()
{
    QTest::addColumn<QStringList>("searches");
    QTest::addColumn<bool>("changedLayout"); // otherwise every search's probe answers 404
    QTest::addColumn<int>("code");
    const QStringList one{u"--keyword"_s, u"acme45"_s};
    const QStringList two{u"--keyword"_s, u"acme45"_s, u"--keyword"_s, u"acme30"_s};
    QTest::newRow("a run on a changed layout") << one << true << 5;
    QTest::newRow("a job on a changed layout") << two << true << 5;
    QTest::newRow("a run whose probe fails") << one << false << 1;
    QTest::newRow("a job whose probes all fail") << two << false << 1;
    QTest::newRow("a job with source columns whose probes all fail")
        << QStringList{u"--keyword"_s, u"acme45"_s, u"--with-source"_s} << false << 1;
}

void TestCollectJobs::outputKeptWithoutRows()
{
    QFETCH(QStringList, searches);
    QFETCH(bool, changedLayout);
    QFETCH(int, code);
    QTemporaryDir home;
    const QString file = home.filePath(u"kept.csv"_s);
    WriteFile(file, "kept\n");
    PortalOptions options;
    options.changedLayout = changedLayout;
    if (!changedLayout)
        options.statusMatch = {{404, u"k-acme"_s}};
    Portal portal(options);
    QByteArray out;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), searches + QStringList{u"--output"_s, file}, &out), code);
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept\n"));
    QVERIFY(out.isEmpty());
}

void TestCollectJobs::searchFiles_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file at all
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("errors"); // {file} stands for the file's path
    QTest::newRow("bad lines") << QByteArray("# 阀门\n阀门\t浙江\n\t浙江\n\n球阀\t江苏\t多余\n  \t江苏\n闸阀\n")
                               << QStringList{}
                               << QStringList{texts::kCliSearchesNoKeyword.arg(u"{file}"_s).arg(3),
                                              texts::kCliSearchesTooManyFields.arg(u"{file}"_s).arg(5),
                                              texts::kCliSearchesNoKeyword.arg(u"{file}"_s).arg(6)};
    QTest::newRow("control characters") << QByteArray("阀门\n球") + '\0' + QByteArray("阀\n闸阀\r\r\n") << QStringList{}
                                        << QStringList{texts::kCliSearchesControl.arg(u"{file}"_s).arg(2),
                                                       texts::kCliSearchesControl.arg(u"{file}"_s).arg(3)};
    // GBK for 阀门, then a lead byte without its trail byte; then one GBK maps to private use.
    QTest::newRow("neither UTF-8 nor GBK") << QByteArray("\xb7\xa7\xc3\xc5\x81\x7f\n") << QStringList{}
                                           << QStringList{texts::kCliSearchesNotUtf8.arg(u"{file}"_s)};
    QTest::newRow("GBK's user-defined area") << QByteArray("\xb7\xa7\xc3\xc5\xff\n") << QStringList{}
                               << QStringList{texts::kCliSearchesNotUtf8.arg(u"{file}"_s)};
    QTest::newRow("no search") << QByteArray("\xEF\xBB\xBF# 只有注释\r\n\r\n") << QStringList{}
                               << QStringList{texts::kCliSearchesEmpty.arg(u"{file}"_s)};
    QTest::newRow("with --keyword") << QByteArray("阀门\n") << QStringList{u"--keyword"_s, u"球阀"_s}
                                    << QStringList{texts::kCliSearchesWithKeyword};
    QTest::newRow("with --region") << QByteArray("阀门\n") << QStringList{u"--region"_s, u"浙江"_s}
                                   << QStringList{texts::kCliSearchesWithKeyword};
    QTest::newRow("missing") << QByteArray() << QStringList{} << QStringList{u"{file}"_s};
}

// A file that cannot be used is refused before any request, each bad line named.
void TestCollectJobs::searchFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, errors);
    QTemporaryDir home;
    const QString path = home.filePath(u"搜索.txt"_s);
    if (!file.isNull())
        WriteFile(path, file);
    errors.replaceInStrings(u"{file}"_s, path);
    Portal portal;

    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), QStringList{u"--searches"_s, path} + extra, &out, &err), 2);
    QVERIFY(out.isEmpty());
    QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.takeLast(), texts::kCliSeeHelp);
    QCOMPARE(lines.size(), errors.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].contains(errors[i]), qPrintable(lines[i]));
    QVERIFY(portal.requestedUrls().isEmpty());
    QVERIFY(!QFile::exists(JournalIn(home.path())));
}

void TestCollectJobs::goodSearchFile_data()
{
    QTest::addColumn<QByteArray>("file");
    const QString text = u"# 两个搜索\r\nacme3\r\n\r\nacme31\t浙江\r\nacme0\r\n"_s;
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + text.toUtf8();
    QTest::newRow("UTF-8") << text.toUtf8();
    // Notepad's "ANSI" on a Chinese Windows.
    QStringEncoder gbk("GBK");
    QTest::newRow("GBK") << QByteArray(gbk.encode(text));
}

// A byte-order mark, CRLF ends, comments and a line without a region (all regions).
void TestCollectJobs::goodSearchFile()
{
    QFETCH(QByteArray, file);
    QTemporaryDir home;
    const QString path = home.filePath(u"searches.txt"_s);
    WriteFile(path, file);
    Portal portal;
    QByteArray out;
    QString err;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--searches"_s, path}, &out, &err), 0);
    const JobExpectation expected = Expect({{u"acme3"_s, kAll}, {u"acme31"_s, u"浙江"_s}, {u"acme0"_s, kAll}}, false);
    QCOMPARE(out, RawCsv(expected.rows));
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(lines.contains(u"第 1/3 个搜索:关键词 acme3,地区 所有地区"_s));
    QVERIFY(lines.contains(u"第 2/3 个搜索:关键词 acme31,地区 浙江"_s));
    QVERIFY(lines.contains(u"第 3/3 个搜索:关键词 acme0,地区 所有地区"_s));
    QCOMPARE(lines.last(), texts::kCliJobDone.arg(expected.rows.size()).arg(0).arg(1));
}

void TestCollectJobs::withSource_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << u"名录.csv"_s;
    QTest::newRow("xlsx") << u"名录.xlsx"_s;
}

// With --with-source the search that found each company follows the eleven columns, in the
// file and in the job's export; without it the columns are the grid's.
void TestCollectJobs::withSource()
{
    QFETCH(QString, name);
    Portal portal(Sharing());
    QTemporaryDir home;
    const QList<Search> searches{{u"阀门12"_s, kAll}, {u"阀体9"_s, u"江苏"_s}};
    const JobExpectation expected = Expect(searches, true);
    QVERIFY(expected.duplicates > 0);
    const QString path = home.filePath(name);
    WriteFile(home.filePath(u"s.txt"_s), "阀门12\n阀体9\t江苏\n");
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(),
                      {u"--searches"_s, home.filePath(u"s.txt"_s), u"--with-source"_s, u"--output"_s, path}),
             0);
    const QString exported = home.filePath(u"export-"_s + name);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"--job"_s, u"1"_s, u"--output"_s, exported}),
             0);
    const QString plain = home.filePath(u"plain-"_s + name);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"1,2"_s, u"--output"_s, plain}), 0);

    auto read = [&](const QString& file) {
        if (name.endsWith(u".xlsx"_s))
            return readXlsx(file).rows;
        bool strict = false;
        return parseCsv(readAll(file).mid(3), &strict);
    };
    QList<QStringList> rows{GridHeaders() << texts::kCliSourceKeyword << texts::kCliSourceRegion};
    for (qsizetype i = 0; i < expected.rows.size(); ++i) {
        rows.append(QStringList(expected.rows[i].columns.begin(), expected.rows[i].columns.end())
                    << expected.sources[i].keyword << expected.sources[i].region);
    }
    QCOMPARE(read(path), rows);
    QCOMPARE(read(exported), rows); // written as the job wrote them
    // Runs of a job merged are written as the job wrote them too.
    QCOMPARE(read(plain), rows);
    // One run named twice is that run alone.
    QByteArray once, twice;
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"2"_s}, &once), 0);
    QCOMPARE(RunToEnd(home.path(), portal.proxyUrl(), {u"--export-run"_s, u"2,2"_s}, &twice), 0);
    QCOMPARE(twice, once);
}

QTEST_GUILESS_MAIN(TestCollectJobs)
#include "test_collect_jobs.moc"
