// Several searches as one job in the window, against the local portal: the batch dialog's
// searches and its probe table, a job that equals the command line's, and a job whose window was
// killed, carried on whole by the next window.

#include "app/batch_dialog.h"
#include "app/export_controller.h"
#include "app/form1.h"
#include "app/job_flow.h"
#include "app/results_model.h"
#include "window_test_kit.h"

#include "child_process.h"
#include "collect_process.h"
#include "journal/journal.h"
#include "portal.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "company_generator.h"
#include "scoped_env.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<corvane::JobSearch>)

namespace {

const QString kAll = u"所有地区"_s;

QString JournalIn(const QString& dataHome)
{
    return dataHome + u"/Corvane/corvane/journal.sqlite3"_s;
}

// What the journal keeps of its newest job: the job, each search's run and its rows, as text, so
// two journals compare line by line.
QStringList JobDigest(const QString& path)
{
    Journal journal;
    if (!journal.open(path) || journal.jobs().isEmpty())
        return {u"no job"_s};
    const JobSummary job = journal.jobs().first();
    QStringList lines;
    lines << u"job %1 searches, status %2, introductions %3, source %4"_s.arg(job.info.searches.size())
                 .arg(int(job.status))
                 .arg(job.info.introductionsWanted)
                 .arg(job.info.withSource);
    for (qsizetype k = 0; k < job.runs.size(); ++k) {
        const std::optional<RunSummary> run = job.runs[k] ? journal.run(job.runs[k]) : std::nullopt;
        if (!run) {
            lines << u"search %1: no run, outcome %2"_s.arg(k + 1).arg(int(job.outcomes.value(k)));
            continue;
        }
        lines << u"search %1: %2 %3 status %4 rows %5 failed %6 skipped %7"_s.arg(k + 1)
                     .arg(run->info.keyword, run->info.region)
                     .arg(int(run->status))
                     .arg(run->rows)
                     .arg(run->failedPages)
                     .arg(journal.skipped(run->id).size());
        for (const CollectedRow& row : journal.rows(run->id))
            lines << u"  %1/%2 %3 %4 %5"_s.arg(row.page).arg(row.position).arg(row.failures).arg(row.entry.link,
                                                                                                   QStringList(row.record.columns.begin(), row.record.columns.end()).join(u'|'));
    }
    return lines;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same job on the command line, with a data folder of its own: its journal's digest and its
// rows as a CSV file.
struct CliJob
{
    QStringList digest;
    QByteArray csv;
};

CliJob RunOnTheCommandLine(const QString& proxy, const QStringList& keywords, const QStringList& regions)
{
    QTemporaryDir home;
    QStringList arguments;
    for (const QString& keyword : keywords)
        arguments << u"--keyword"_s << keyword;
    for (const QString& region : regions)
        arguments << u"--region"_s << region;
    const QString csv = home.filePath(u"job.csv"_s);
    arguments << u"--with-source"_s << u"--output"_s << csv;
    Collect collect(home.path(), proxy, arguments);
    const int code = collect.finish();
    if (code != 0)
        qWarning("corvane-collect ended with %d: %s", code, qPrintable(collect.err()));
    return {JobDigest(JournalIn(home.path())), FileBytes(csv)};
}

void CheckRegions(BatchDialog* dialog, const QStringList& regions)
{
    auto* list = Control<QListWidget>(*dialog, "batchRegions");
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(regions.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
}

BatchDialog* OpenBatchDialog(Form1& form)
{
    QTest::mouseClick(Control<QPushButton>(form, "batchButton"), Qt::LeftButton);
    return form.jobs()->dialog();
}

QMessageBox* ResumeQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->objectName() == u"resumeQuestion"_s)
            return box;
    }
    return nullptr;
}

} // namespace

class TestWindowJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void searchesOfTheBoxes_data();
    void searchesOfTheBoxes();
    void aJobEqualsTheCommandLinesJob();
    void probeTableTellsAFailureAndStops();
    void atMostTwoThousandSearches();
    void importReadsTheSearchesFormat();
    void aKilledJobIsCarriedOnWhole();
    void theRetryTakesTheWholeJob();
};

void TestWindowJobs::searchesOfTheBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("regions");
    QTest::addColumn<QStringList>("expected"); // keyword/region

    QTest::newRow("a pasted column, CRLF and blank cells") << u"阀门\r\n\r\n 水泵 \r\n"_s << QStringList{u"浙江"_s, kAll}
                                                           << QStringList{u"阀门/浙江"_s, u"阀门/所有地区"_s,
                                                                          u"水泵/浙江"_s, u"水泵/所有地区"_s};
    QTest::newRow("a line with its region stays one search") << u"阀门\t上海\n水泵"_s << QStringList{u"浙江"_s}
                                                               << QStringList{u"阀门/上海"_s, u"水泵/浙江"_s};
    QTest::newRow("no region checked") << u"阀门\n水泵\t北京"_s << QStringList{} << QStringList{u"水泵/北京"_s};
    QTest::newRow("an empty region cell is the checked ones") << u"阀门\t \n"_s << QStringList{u"浙江"_s}
                                                              << QStringList{u"阀门/浙江"_s};
}

void TestWindowJobs::searchesOfTheBoxes()
{
    QFETCH(QString, text);
    QFETCH(QStringList, regions);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const JobSearch& search : SearchesOf(text, regions))
        got << search.keyword + u'/' + search.region;
    QCOMPARE(got, expected);
}

// Three keywords pasted as a spreadsheet column, two regions checked: the window's job keeps the
// same journal rows and writes the same export as corvane-collect's job of those searches.
void TestWindowJobs::aJobEqualsTheCommandLinesJob()
{
    portal::PortalOptions options;
    options.sharedListings = true;
    portal::Portal site(options);
    const QStringList keywords{u"阀门45"_s, u"阀体30"_s, u"阀芯20"_s};
    const QStringList regions{kAll, u"浙江"_s}; // the checklist's order
    const CliJob cli = RunOnTheCommandLine(site.proxyUrl(), keywords, regions);
    QVERIFY(cli.csv.size() > 100);
    QVERIFY(cli.digest.size() > 7 + 100); // the job, six searches, their rows

    QTemporaryDir home;
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, JournalIn(home.path()));
    form.show();
    BatchDialog* dialog = OpenBatchDialog(form);
    QVERIFY(dialog && dialog->isVisible());
    Control<QPlainTextEdit>(*dialog, "batchKeywords")->setPlainText(keywords.join(u"\r\n"_s) + u"\r\n"_s);
    CheckRegions(dialog, regions);
    QCOMPARE(Control<QLabel>(*dialog, "batchCount")->text(), u"共 6 个搜索"_s);
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchStart"), Qt::LeftButton);
    QTRY_VERIFY(!form.jobs()->dialog());

    // During the job: a run's controls, the two source columns.
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"取消"_s);
    QVERIFY(!Control(form, "batchButton")->isEnabled());
    QCOMPARE(form.results()->columnCount(), 13);
    QCOMPARE(form.results()->headerData(11, Qt::Horizontal).toString(), u"来源关键词"_s);
    QCOMPARE(form.results()->headerData(12, Qt::Horizontal).toString(), u"来源地区"_s);
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 120000);

    QVERIFY2(Control<QLabel>(form, "Label3")->text().startsWith(u"批量采集完成:共 %1 家企业,跳过重复 "_s.arg(
                 form.results()->recordCount())),
             qPrintable(Control<QLabel>(form, "Label3")->text()));
    QVERIFY(Control(form, "batchButton")->isEnabled());
    QCOMPARE(JobDigest(JournalIn(home.path())), cli.digest);
    const QString csv = home.filePath(u"window.csv"_s);
    QVERIFY(form.exporter()->exportTo(csv, ExportFormat::Csv));
    QCOMPARE(FileBytes(csv), cli.csv);

    // A single run afterwards has the grid's own eleven columns again.
    Control<QLineEdit>(form, "Text1")->setText(u"阀门45"_s);
    form.setLateClickGuardMs(0);
    QTest::mouseClick(Control<QPushButton>(form, "Command1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command2")->isVisible(), 60000);
    QTest::mouseClick(Control<QPushButton>(form, "Command2"), Qt::LeftButton);
    QCOMPARE(form.results()->columnCount(), 11);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(form, "Command1")->text() == u"检测"_s, 120000);
}

// Every search probed in order; a probe the portal refuses shows its reason in the table, the
// total counts the rest; a probe that hangs is stopped by the cancel at once.
void TestWindowJobs::probeTableTellsAFailureAndStops()
{
    portal::PortalOptions options;
    options.failAlways = {u"broken7"_s};
    options.stallMs = 600000;
    options.stallMatch = {u"stalled9"_s};
    portal::Portal site(options);
    QTemporaryDir home;
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, JournalIn(home.path()));
    form.show();
    BatchDialog* dialog = OpenBatchDialog(form);
    QVERIFY(dialog);
    auto* keywords = Control<QPlainTextEdit>(*dialog, "batchKeywords");
    keywords->setPlainText(u"acme45\nbroken7\nacme3"_s);
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchProbe"), Qt::LeftButton);
    auto* table = Control<QTableWidget>(*dialog, "batchTable");
    auto* total = Control<QLabel>(*dialog, "batchTotal");
    QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(*dialog, "batchProbe")->text() == u"检测全部"_s, 60000);
    QCOMPARE(table->rowCount(), 3);
    const QStringList row0{table->item(0, 0)->text(), table->item(0, 1)->text(), table->item(0, 2)->text(),
                           table->item(0, 3)->text()};
    QCOMPARE(row0, (QStringList{u"acme45"_s, kAll, u"45"_s, u"0 分钟"_s}));
    QCOMPARE(table->item(1, 2)->text(), u"检测失败"_s);
    QVERIFY2(table->item(1, 3)->text().contains(u"503"_s), qPrintable(table->item(1, 3)->text()));
    QCOMPARE(table->item(2, 2)->text(), u"3"_s);
    QCOMPARE(total->text(), u"共 3 个搜索,已检测 3 个:合计 48 家企业,预计 0 分钟,1 个检测失败"_s);
    QCOMPARE(dialog->knownCounts(), (QList<int>{45, -1, 3}));

    // A probe held by the portal: the cancel ends it long before the portal would answer.
    keywords->setPlainText(u"acme45\nstalled9\nacme3"_s);
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchProbe"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 2)->text(), u"45"_s, 60000);
    QTRY_VERIFY(!site.requestedUrls().filter(u"stalled9"_s).isEmpty());
    QVERIFY(!Control(*dialog, "batchStart")->isEnabled());
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchProbe"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(*dialog, "batchProbe")->text() == u"检测全部"_s, 20000);
    QCOMPARE(table->item(2, 2)->text(), u"等待检测"_s);
    QVERIFY(total->text().endsWith(u"(检测已停止)"_s));
    QVERIFY(site.requestedUrls().filter(u"acme3"_s).size() == 1); // only the first run's
    QVERIFY(Control(*dialog, "batchStart")->isEnabled());
    QVERIFY(!form.findChild<QWidget*>(u"batchDialog"_s)->isHidden());
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchClose"), Qt::LeftButton);
    QTRY_VERIFY(!form.jobs()->dialog());
}

// The window takes 2,000 searches at most: one more is refused with a line, and nothing starts.
void TestWindowJobs::atMostTwoThousandSearches()
{
    FakePortal pages;
    Form1 form(pages);
    form.show();
    BatchDialog* dialog = OpenBatchDialog(form);
    QVERIFY(dialog);
    QStringList lines;
    for (int i = 1; i <= 2000; ++i)
        lines << u"k%1\t浙江"_s.arg(i);
    auto* keywords = Control<QPlainTextEdit>(*dialog, "batchKeywords");
    auto* line = Control<QLabel>(*dialog, "batchLine");
    keywords->setPlainText(lines.join(u'\n'));
    QCOMPARE(Control<QLabel>(*dialog, "batchCount")->text(), u"共 2000 个搜索"_s);
    QCOMPARE(line->text(), QString());

    // 49 keywords with every region checked: 2,009 searches.
    lines.clear();
    for (int i = 1; i <= 49; ++i)
        lines << u"k%1"_s.arg(i);
    keywords->setPlainText(lines.join(u'\n'));
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchSelectAll"), Qt::LeftButton);
    QCOMPARE(dialog->searches().size(), 2009);
    QCOMPARE(line->text(), u"一次最多 2000 个搜索,现在是 2009 个。请减少关键词或地区,或分几次采集。"_s);
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchProbe"), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchStart"), Qt::LeftButton);
    QCOMPARE(pages.requestCount(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);

    QTest::mouseClick(Control<QPushButton>(*dialog, "batchSelectNone"), Qt::LeftButton);
    QCOMPARE(dialog->searches().size(), 0);
    QCOMPARE(line->text(), QString());
    QTest::mouseClick(Control<QPushButton>(*dialog, "batchStart"), Qt::LeftButton);
    QCOMPARE(line->text(), u"请输入关键词,并至少选择一个地区。"_s);
    QVERIFY(dialog->isVisible());
}

// The command line's searches file: its lines join the box, each with its region; a file with a
// fault is refused whole and the box keeps what it had.
void TestWindowJobs::importReadsTheSearchesFormat()
{
    FakePortal pages;
    Form1 form(pages);
    form.show();
    BatchDialog* dialog = OpenBatchDialog(form);
    QVERIFY(dialog);
    auto* keywords = Control<QPlainTextEdit>(*dialog, "batchKeywords");
    keywords->setPlainText(u"水泵"_s);
    QTemporaryDir folder;
    const QString good = folder.filePath(u"good.txt"_s);
    const QString bad = folder.filePath(u"bad.txt"_s);
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(u"\uFEFF# 注释\r\n阀门\t浙江\r\n\r\n阀体\r\n"_s.toUtf8());
    file.close();
    QFile broken(bad);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(u"阀门\t浙江\t多余\n"_s.toUtf8());
    broken.close();

    QVERIFY(!dialog->importFile(bad));
    QCOMPARE(keywords->toPlainText(), u"水泵"_s);
    QVERIFY(Control<QLabel>(*dialog, "batchLine")->text().contains(u"第 1 行的字段多于两个"_s));
    QVERIFY(dialog->importFile(good));
    QCOMPARE(keywords->toPlainText(), u"水泵\n阀门\t浙江\n阀体\t所有地区"_s);
    QStringList got;
    for (const JobSearch& search : dialog->searches())
        got << search.keyword + u'/' + search.region;
    QCOMPARE(got, (QStringList{u"水泵/所有地区"_s, u"阀门/浙江"_s, u"阀体/所有地区"_s}));
}

// A window killed in the middle of its job's second search: the next window offers it, and "是"
// carries on the whole job, which then holds what the command line's uninterrupted job holds.
void TestWindowJobs::aKilledJobIsCarriedOnWhole()
{
    const QStringList keywords{u"acme40"_s, u"acme35"_s, u"acme12"_s};
    const QStringList regions{kAll};
    portal::PortalOptions sharing;
    sharing.sharedListings = true;
    portal::Portal site(sharing);
    const CliJob cli = RunOnTheCommandLine(site.proxyUrl(), keywords, regions);
    QVERIFY(cli.csv.size() > 100);

    QTemporaryDir home;
    const QString path = JournalIn(home.path());
    {
        // The sixth company the second search lists, one the first search does not have.
        portal::Search second = portal::SearchFromBoxes(u"acme35"_s, kAll);
        second.sharing = true;
        const QString stalledUrl = portal::CompaniesOnPage(second, 1).at(5).contactUrl;
        portal::PortalOptions held;
        held.stallMs = 600000;
        held.stallMatch = {stalledUrl};
        held.sharedListings = true;
        const portal::Portal stalling(held);
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"http_proxy"_s, stalling.proxyUrl());
        env.insert(u"XDG_DATA_HOME"_s, home.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        window.setProcessEnvironment(env);
        window.start(qEnvironmentVariable("CORVANE_BIN_DIR") + u"/tests/window_host"_s,
                     {u"--batch"_s, keywords.join(u','), regions.join(u',')});
        QVERIFY(window.waitForStarted());
        // Held at the sixth company of the second search until killed.
        bool held5 = false;
        for (int i = 0; i < 600 && !held5 && window.state() == QProcess::Running; ++i) {
            QTest::qWait(100);
            held5 = stalling.requestedUrls().contains(stalledUrl);
        }
        QVERIFY(held5);
        QTest::qWait(300); // the rows before it reach the journal
        QVERIFY(SignalChild(window, SIGKILL));
        window.waitForFinished();
    }

    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, path);
    form.show();
    QTRY_VERIFY(ResumeQuestion());
    QVERIFY2(ResumeQuestion()->text().startsWith(u"上次的批量采集没有完成:第 2/3 个搜索,关键词 acme35,地区 所有地区"_s),
             qPrintable(ResumeQuestion()->text()));
    QVERIFY(ResumeQuestion()->text().endsWith(u"是否继续这次批量采集?"_s));
    QTest::mouseClick(ResumeQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
    // The rest of the job may take less time than a look at the cancel button.
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 120000);
    QCOMPARE(form.results()->columnCount(), 13);

    QVERIFY(Control<QLabel>(form, "Label3")->text().startsWith(u"批量采集完成:"_s));
    const QString csv = home.filePath(u"window.csv"_s);
    QVERIFY(form.exporter()->exportTo(csv, ExportFormat::Csv));
    QCOMPARE(FileBytes(csv), cli.csv);
    // The journal's rows are the same; only the interrupted run's own end state tells the story.
    const QStringList digest = JobDigest(path);
    QCOMPARE(digest.size(), cli.digest.size());
    QCOMPARE(digest.first(), cli.digest.first());
    for (qsizetype i = 1; i < digest.size(); ++i) {
        if (!digest[i].startsWith(u"search"_s))
            QCOMPARE(digest[i], cli.digest[i]);
    }
}

// A company page of each search fails through all its re-issues: the grid's retry collects both
// again, and the grid then shows the whole job as the journal holds it, with its searches.
void TestWindowJobs::theRetryTakesTheWholeJob()
{
    const QStringList keywords{u"acme8"_s, u"bcme6"_s};
    portal::PortalOptions options;
    for (const QString& keyword : keywords)
        options.failMatch << portal::CompaniesOnPage(portal::SearchFromBoxes(keyword, kAll), 1).at(2).contactUrl;
    options.failTimes = 4; // the first attempt and its three re-issues
    options.failRetryAfter = 0;
    portal::Portal site(options);
    QTemporaryDir home;
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, JournalIn(home.path()));
    form.show();
    form.jobs()->start({{{keywords[0], kAll}, {keywords[1], kAll}}, false, true});
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 120000);
    QCOMPARE(form.results()->markedCount(), 2);
    QVERIFY(form.retryFailedAction());
    form.retryFailedAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Control<QLabel>(form, "Label3")->text() == u"重新采集完成:成功 2 个,仍然失败 0 个,共 14 家企业"_s,
                             120000);

    QList<CompanyRecord> expected;
    QList<JobSearch> sources;
    for (const QString& keyword : keywords) {
        for (CompanyRecord row : portal::ExpectedRows(keyword, kAll, false)) {
            row[ColSerial] = QString::number(expected.size() + 1);
            expected << row;
            sources << JobSearch{keyword, kAll};
        }
    }
    QCOMPARE(form.results()->records(), expected);
    QCOMPARE(form.results()->sources(), sources);
    QCOMPARE(form.results()->columnCount(), 13);
}

QTEST_MAIN(TestWindowJobs)
#include "test_window_jobs.moc"
