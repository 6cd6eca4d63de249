// The window and the run journal against the local portal: a window killed during a run, and a
// new window that carries the run on, or declines to.

#include "app/form1.h"
#include "app/results_model.h"
#include "window_test_kit.h"

#include "child_process.h"
#include "company_generator.h"
#include "journal/journal.h"
#include "journal/run_lock.h"
#include "portal.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "portal_stop.h"
#include "scoped_env.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QString kKeyword = u"acme75"_s;
const QString kRegion = u"所有地区"_s;

QMessageBox* ResumeQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()
                                                            && box->objectName() == u"resumeQuestion"_s)
            return box;
    }
    return nullptr;
}

// Runs a real window in a process of its own on acme75 with introductions and kills it once the journal
// holds some rows of its run. The window's portal holds the run at the next company, so the run
// is still going when the kill comes, whatever the machine's speed.
bool KillAWindowMidRun(const QString& dataHome, int rowsBeforeKill)
{
    const portal::Portal site(StopBeforeCompany(kKeyword, rowsBeforeKill));
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"http_proxy"_s, site.proxyUrl());
    env.insert(u"XDG_DATA_HOME"_s, dataHome);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    window.setProcessEnvironment(env);
    window.start(qEnvironmentVariable("CORVANE_BIN_DIR") + u"/tests/window_host"_s, {kKeyword, u"--introductions"_s});
    if (!window.waitForStarted())
        return false;
    const QString path = dataHome + u"/Corvane/corvane/journal.sqlite3"_s;
    bool enough = false;
    for (int i = 0; i < 600 && !enough && window.state() == QProcess::Running; ++i) {
        QTest::qWait(100);
        Journal journal;
        if (journal.open(path) && !journal.runs().isEmpty())
            enough = journal.runs().first().rows >= rowsBeforeKill;
    }
    const bool killed = SignalChild(window, SIGKILL);
    window.waitForFinished();
    return enough && killed;
}

} // namespace

class TestWindowJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }
    void yesCarriesTheRunOn();
    void noAbandonsTheRun();
    void runsAreKeptAndEndedByHow();
    void unusableJournalIsToldOnce();
    void brokenJournalIsToldOnce();
    void runTakenMeanwhile();
    void probeBeforeTheAnswerIsNotInterrupted();
    void searchOfAJobIsNamed();
};

void TestWindowJournal::yesCarriesTheRunOn()
{
    portal::PortalOptions options;
    options.delayMs = 10;
    portal::Portal site(options);
    QTemporaryDir home;
    QVERIFY(KillAWindowMidRun(home.path(), 20));

    const QString path = home.filePath(u"Corvane/corvane/journal.sqlite3"_s);
    Journal journal;
    QVERIFY(journal.open(path));
    const RunSummary killed = journal.runs().first();
    QCOMPARE(killed.status, RunStatus::Interrupted);

    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, path);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QTRY_VERIFY(ResumeQuestion());
    QMessageBox* box = ResumeQuestion();
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QCOMPARE(box->icon(), QMessageBox::Question);
    QCOMPARE(box->text(), u"上次的采集没有完成:关键词 acme75,地区 所有地区,已采集 %1 家企业。是否继续采集?"_s.arg(killed.rows));
    QCOMPARE(box->button(QMessageBox::Yes)->text(), u"是"_s);
    QCOMPARE(box->button(QMessageBox::No)->text(), u"否"_s);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);

    // It runs as a run does, with the run's own texts in the boxes.
    QTRY_COMPARE(Control<QPushButton>(form, "Command1")->text(), u"取消"_s);
    QCOMPARE(Control<QLineEdit>(form, "Text1")->text(), kKeyword);
    QVERIFY(Control<QCheckBox>(form, "Check1")->isChecked());
    QVERIFY(!Control(form, "Text1")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 120000);

    const QList<CompanyRecord> expected = portal::ExpectedRows(kKeyword, kRegion, true);
    QCOMPARE(form.results()->records(), expected);
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"采集完成,共采集到企业数:%1"_s.arg(expected.size()));
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);
    QVERIFY(Control(form, "Command1")->isEnabled());
    QVERIFY(!Control(form, "Command2")->isVisible());
    QVERIFY(Control(form, "Command3")->isEnabled());
    QVERIFY(Control(form, "Text1")->isEnabled()); // a new search can be typed at once
    QVERIFY(Control(form, "ProgressBar1")->isVisible());
    const auto* bar = Control<QProgressBar>(form, "ProgressBar1");
    QCOMPARE(bar->maximum(), 75);
    QCOMPARE(bar->value(), 75);

    const RunSummary done = *journal.run(killed.id);
    QCOMPARE(done.status, RunStatus::Completed);
    QCOMPARE(done.rows, int(expected.size()));
}

void TestWindowJournal::noAbandonsTheRun()
{
    QTemporaryDir home;
    QVERIFY(KillAWindowMidRun(home.path(), 5));
    const QString path = home.filePath(u"Corvane/corvane/journal.sqlite3"_s);

    Transfer transfer;
    PageReader pages(transfer);
    {
        Form1 form(pages, path);
        form.setLateClickGuardMs(0); // probes follow runs at once here
        form.show();
        QTRY_VERIFY(ResumeQuestion());
        QTest::mouseClick(ResumeQuestion()->button(QMessageBox::No), Qt::LeftButton);
        QTRY_VERIFY(!ResumeQuestion());
        // The window starts as it always does.
        QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);
        QVERIFY(Control(form, "Text1")->isEnabled());
        QCOMPARE(form.results()->rowCount(), 0);
    }
    Journal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.runs().first().status, RunStatus::Abandoned);

    Form1 again(pages, path);

    again.setLateClickGuardMs(0); // probes follow runs at once here
    again.show();
    QTest::qWait(300);
    QVERIFY(!ResumeQuestion());
}

// A completed run, a cancelled one and one cut by closing the window.
void TestWindowJournal::runsAreKeptAndEndedByHow()
{
    // The cancel comes while a company of acme90 is being fetched, whatever the machine's speed.
    portal::PortalOptions options = StopBeforeCompany(u"acme90"_s, 10);
    options.delayMs = 5;
    portal::Portal site(options);
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QTemporaryDir home;
    const QString path = home.filePath(u"journal.sqlite3"_s);
    Transfer transfer;
    PageReader pages(transfer);
    {
        Form1 form(pages, path);
        form.setLateClickGuardMs(0); // probes follow runs at once here
        form.show();
        QVERIFY(Probe(form, u"acme40"_s));
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 60000);

        QVERIFY(Probe(form, u"acme90"_s));
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.results()->rowCount() >= 10, 60000);
        QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Control<QPushButton>(form, "Command1")->text(), u"重新检测"_s, 30000);

        QVERIFY(Probe(form, u"acme80"_s));
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form.results()->rowCount() >= 10, 60000);
        form.close();
    }
    Journal journal;
    QVERIFY(journal.open(path));
    const QList<RunSummary> runs = journal.runs();
    QCOMPARE(runs.size(), 3);
    QCOMPARE(runs[2].status, RunStatus::Completed);
    QCOMPARE(runs[2].rows, 40);
    QCOMPARE(runs[2].info.count, 40);
    QCOMPARE(runs[1].status, RunStatus::Cancelled);
    QCOMPARE(runs[0].status, RunStatus::Interrupted);
    QVERIFY(runs[0].rows >= 10);
    QCOMPARE(journal.rows(runs[2].id).last().record, portal::ExpectedRows(u"acme40"_s, kRegion, false).last());
}

// A folder that cannot be made: the run goes on, and the user hears of it once.
void TestWindowJournal::unusableJournalIsToldOnce()
{
    portal::Portal site;
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QTemporaryDir home;
    QFile blocker(home.filePath(u"file"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, home.filePath(u"file/below/journal.sqlite3"_s));
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QVERIFY(Probe(form, u"acme35"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 60000);
    QCOMPARE(form.results()->rowCount(), 35);
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->windowTitle(), u"提醒"_s);
    QVERIFY(boxes[0]->text().startsWith(u"无法保存采集记录:"_s));
    QVERIFY(boxes[0]->text().endsWith(u"。本次采集仍会继续,但中断后无法恢复。"_s));
    QCOMPARE(boxes[0]->buttons().size(), 1);
    QVERIFY(QFileInfo(home.filePath(u"file"_s)).isFile());
    boxes[0]->close();
}

// A damaged journal moved aside at start: said once, and the runs after it are kept again.
void TestWindowJournal::brokenJournalIsToldOnce()
{
    QTemporaryDir home;
    const QString path = home.filePath(u"journal.sqlite3"_s);
    QFile broken(path);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(5000, 'x'));
    broken.close();
    FakePortal pages;
    Form1 form(pages, path);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QVERIFY2(box->text().startsWith(u"采集记录文件已损坏,已改名为 %1.broken-"_s.arg(path)), qPrintable(box->text()));
    CloseMessageBoxes();
    QVERIFY(Probe(form, u"pump"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY(Control(form, "Command3")->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    Journal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.runs().size(), 1);
}

// Another window took the run between the question and the answer.
void TestWindowJournal::runTakenMeanwhile()
{
    QTemporaryDir home;
    const QString path = home.filePath(u"journal.sqlite3"_s);
    Journal journal;
    QVERIFY(journal.open(path));
    const qint64 id = *journal.createRun({kKeyword, kRegion, false, 75, 3}); // running, nobody holds it
    QCOMPARE(journal.run(id)->status, RunStatus::Interrupted);

    FakePortal pages;
    Form1 form(pages, path);
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QTRY_VERIFY(ResumeQuestion());
    RunLock other(path, id);
    QVERIFY(other.tryHold());
    QTest::mouseClick(ResumeQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
    QMessageBox* box = WaitForMessageBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QVERIFY(box->text().contains(u"另一个窗口"_s));
    CloseMessageBoxes();
    // The window starts as it always does, and nothing was fetched.
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);
    QVERIFY(Control(form, "Command1")->isEnabled());
    QVERIFY(Control(form, "Text1")->isEnabled());
    QVERIFY(Control(form, "Connections")->isEnabled());
    QCOMPARE(pages.requestCount(), 0);
    QCOMPARE(journal.run(id)->status, RunStatus::Running);
}

// The journal is read on the worker; a probe the user started meanwhile is not interrupted by
// the question, and the run stays offered for the next start.
void TestWindowJournal::probeBeforeTheAnswerIsNotInterrupted()
{
    QTemporaryDir home;
    const QString path = home.filePath(u"journal.sqlite3"_s);
    Journal journal;
    QVERIFY(journal.open(path));
    const qint64 id = *journal.createRun({kKeyword, kRegion, false, 75, 3}); // running, nobody holds it
    FakePortal pages;
    {
        Form1 form(pages, path);
        form.show();
        Control<QLineEdit>(form, "Text1")->setText(u"pump"_s);
        Control<QPushButton>(form, "Command1")->click(); // before the worker has answered
        QTRY_VERIFY(Control(form, "Command1")->isEnabled());
        QVERIFY(pages.requestCount() > 0);
        QTest::qWait(100);
        QVERIFY(!ResumeQuestion());
    }
    QCOMPARE(journal.run(id)->status, RunStatus::Interrupted);
    Form1 again(pages, path);
    again.show();
    QTRY_VERIFY(ResumeQuestion());
    QTest::mouseClick(ResumeQuestion()->button(QMessageBox::No), Qt::LeftButton);
}

// The newest run is a search of a job that stopped: the question names the search, and 是 carries
// that search on alone, passing over the companies the job has and numbering on from them.
void TestWindowJournal::searchOfAJobIsNamed()
{
    portal::PortalOptions options;
    options.sharedListings = true;
    portal::Portal site(options);
    QTemporaryDir home;
    const QString path = home.filePath(u"Corvane/corvane/journal.sqlite3"_s);
    portal::Search first = portal::SearchFromBoxes(u"阀门12"_s, u"浙江"_s);
    portal::Search second = portal::SearchFromBoxes(u"阀门12"_s, kRegion);
    first.sharing = second.sharing = true;
    const QList<CompanyRecord> firstRows = portal::ExpectedRows(first, false);
    qint64 job = 0;
    qint64 interrupted = 0;
    {
        Journal journal;
        QVERIFY(journal.open(path));
        job = *journal.createJob({{{u"阀门12"_s, u"浙江"_s}, {u"阀门12"_s, kRegion}, {u"阀体5"_s, kRegion}}, false, false});
        RunInfo info{u"阀门12"_s, u"浙江"_s, false, 12, 1};
        info.job = job;
        info.jobPosition = 1;
        const qint64 done = *journal.createRun(info);
        const QList<portal::Company> companies = portal::CompaniesOnPage(first, 1);
        for (int i = 0; i < firstRows.size(); ++i) {
            CollectedRow row;
            row.page = 1;
            row.position = i;
            row.record = firstRows[i];
            row.record[ColSerial] = QString::number(i + 1);
            row.entry.link = companies[i].link;
            QVERIFY(journal.putRow(done, row));
        }
        QVERIFY(journal.putPage(done, {1, 12, false}));
        QVERIFY(journal.setStatus(done, RunStatus::Completed));
        info.region = kRegion;
        info.jobPosition = 2;
        interrupted = *journal.createRun(info); // nobody holds it: interrupted before its first page
    }

    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Transfer transfer;
    PageReader pages(transfer);
    Form1 form(pages, path);
    form.setLateClickGuardMs(0);
    form.show();
    QTRY_VERIFY(ResumeQuestion());
    QCOMPARE(ResumeQuestion()->text(),
             u"上次的批量采集没有完成:第 2/3 个搜索,关键词 阀门12,地区 所有地区,已采集 0 家企业。是否继续这次批量采集?"_s);
    QTest::mouseClick(ResumeQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 120000);

    // The whole job: the first search's rows as kept, then the second's without the companies
    // the first has (its even places), numbered on, then the third search's.
    QList<CompanyRecord> expected = firstRows;
    for (int i = 0; i < expected.size(); ++i)
        expected[i][ColSerial] = QString::number(i + 1);
    const QList<CompanyRecord> secondRows = portal::ExpectedRows(second, false);
    for (int i = 1; i < secondRows.size(); i += 2) {
        expected.append(secondRows[i]);
        expected.last()[ColSerial] = QString::number(expected.size());
    }
    const QList<CompanyRecord> rows = form.results()->records();
    QVERIFY(rows.size() > expected.size()); // the third search added some
    QCOMPARE(rows.mid(0, expected.size()), expected);
    QCOMPARE(form.results()->columnCount(), 13);
    QVERIFY2(Control<QLabel>(form, "Label3")->text().startsWith(u"批量采集完成:共 %1 家企业"_s.arg(rows.size())),
             qPrintable(Control<QLabel>(form, "Label3")->text()));
    Journal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.run(interrupted)->status, RunStatus::Completed);
    QCOMPARE(journal.skipped(interrupted).size(), 6);
    QCOMPARE(journal.job(job)->status, RunStatus::Completed);
}

QTEST_MAIN(TestWindowJournal)
#include "test_window_journal.moc"
