// The window's history of past runs ("采集记录…") against the local portal, with the journal in a
// temporary folder: its list (columns and order for a run, a job and an interrupted run) and each
// of its actions, also while the window collects and while another program holds a run.

#include "app/form1.h"
#include "app/results_model.h"
#include "app/window_texts.h"
#include "window_test_kit.h"

#include "child_process.h"
#include "company_generator.h"
#include "export/export_name.h"
#include "journal/journal.h"
#include "journal/run_lock.h"
#include "portal.h"
#include "portal/page_rules.h"
#include "portal/portal_pages.h"
#include "portal_stop.h"
#include "scoped_env.h"
#include "session/job.h"
#include "workflow/run_state.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Region text used for searches made without a region.
const QString kAll = u"所有地区"_s;

// Ignores every job and journal callback, so searches can be collected without a window.
class Quiet : public JobObserver, public JournalEvents
{
public:
    void runStatus(StatusLineKind, const QString&) override {}
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    void runRowAdded(const CollectedRow&) override {}
    void journalUnusable(const QString&) override {}
    void journalMovedAside(const QString&) override {}
};

// Collects searches into the journal as corvane-collect would: one run, or a job.
JobEnd Collect(const QString& path, PageSource& pages, const JobInfo& info, bool single)
{
    Quiet quiet;
    JournaledRuns runs(path, quiet);
    RunState state;
    // keepRunning stays true, so nothing stops the job before its searches end.
    state.keepRunning = true;
    // A run counts as Completed only when it ended complete; any other ending is recorded as
    // Cancelled.
    Job job(runs, pages, *BuiltInPageRules(), state, quiet, [](const RunResult& run) {
        return run.ending == RunEnding::Completed ? RunStatus::Completed : RunStatus::Cancelled;
    });
    const JobEnd end = job.collect(info, single);
    QTest::qWait(5); // each its own start time
    return end;
}

// Gives the contact URL of the company at index on page 1 of the search the boxes would make, the
// same URL the local portal serves. The test uses it to choose which request fails.
QString ContactUrl(const QString& keyword, const QString& region, int index)
{
    return portal::CompaniesOnPage(portal::SearchFromBoxes(keyword, region), 1).at(index).contactUrl;
}

// Opens the history dialog and returns null if it does not show. Otherwise it waits up to 20 s for
// the list to fill and returns null if it stays empty.
QTreeWidget* HistoryList(Form1& form)
{
    QTest::mouseClick(Control(form, "historyButton"), Qt::LeftButton);
    auto* dialog = form.findChild<QDialog*>(u"historyDialog"_s);
    if (!dialog || !dialog->isVisible())
        return nullptr;
    auto* list = dialog->findChild<QTreeWidget*>(u"historyList"_s);
    // Every journal here holds something.
    const bool filled = QTest::qWaitFor([&] { return list->topLevelItemCount() > 0; }, 20000);
    return filled ? list : nullptr;
}

QPushButton* Action(Form1& form, const char* name)
{
    // Needs the history dialog to exist already, as HistoryList creates it.
    return form.findChild<QDialog*>(u"historyDialog"_s)->findChild<QPushButton*>(QLatin1String(name));
}

QString Note(Form1& form)
{
    return form.findChild<QDialog*>(u"historyDialog"_s)->findChild<QLabel*>(u"historyNote"_s)->text();
}

bool Idle(Form1& form)
{
    // The window is idle when Command1 does not offer 取消 (cancel) and can be clicked.
    return Control<QPushButton>(form, "Command1")->text() != u"取消"_s && Control(form, "Command1")->isEnabled();
}

// Polls the top-level widgets for up to 10 s for a visible message box with this object name. If
// several match, the last one found wins.
QMessageBox* Question(const QString& name)
{
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(widget); b && b->isVisible() && b->objectName() == name)
                box = b;
        }
        return box != nullptr;
    }, 10000);
    return box;
}

} // namespace

class TestWindowHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // In test mode, QStandardPaths points at test locations, so the user's own files are not
        // touched.
        QStandardPaths::setTestModeEnabled(true);
    }
    void init();
    // The form goes first because it holds a reference to m_pages. The proxy variable is restored
    // before the portal it points at goes, and the temporary folder with the journal is removed
    // last.
    void cleanup()
    {
        m_form.reset();
        m_pages.reset();
        m_proxy.reset();
        m_site.reset();
        m_home.reset();
    }
    void listsRunsAndJobsNewestFirst();
    void viewShowsRowsWithMarks();
    void exportProposesTheNameAndWrites();
    void resumeCarriesTheRunOn();
    void retryCollectsFailedAgain();
    void jobRetryCollectsEveryRunAgain();
    void resumeCarriesAJobOnWhole_data();
    void resumeCarriesAJobOnWhole();
    void deleteAsksFirst();
    void forgetAsksAndForgets();
    void jobIsDeletedWhole();
    void heldRunIsNotDeleted();
    void actionsWaitDuringARun();

private:
    QString path() const { return m_home->filePath(u"journal.sqlite3"_s); }
    // Each call replaces any earlier window with a new one on the same pages and journal, with no
    // guard against late clicks.
    Form1& window()
    {
        m_form = std::make_unique<Form1>(*m_pages, path());
        m_form->setLateClickGuardMs(0);
        m_form->show();
        return *m_form;
    }
    // Selects the top-level line k, or its search s.
    void select(QTreeWidget* list, int k, int s = -1)
    {
        QTreeWidgetItem* item = list->topLevelItem(k);
        list->setCurrentItem(s < 0 ? item : item->child(s));
    }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<portal::Portal> m_site;
    std::unique_ptr<ScopedEnv> m_proxy;
    std::unique_ptr<PortalPages> m_pages;
    std::unique_ptr<Form1> m_form;
    qint64 m_failed = 0;      // acme40: its 4th company's contact page failed
    qint64 m_job = 0;         // acme12 in 浙江, then acme8 in all regions; acme8's 3rd company failed
    qint64 m_interrupted = 0; // acme25, cut after its 10th company
};

// Oldest to newest: an interrupted run, a run with a failed company, a job of two searches (so
// the window does not offer the interrupted run at its start).
void TestWindowHistory::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    portal::PortalOptions options;
    // Fails the contact pages of acme40's 4th company (index 3) and acme8's 3rd (index 2).
    options.failMatch = {ContactUrl(u"acme40"_s, kAll, 3), ContactUrl(u"acme8"_s, kAll, 2)};
    options.failTimes = 4; // the first request and its three re-issues: the retry's comes through
    m_site = std::make_unique<portal::Portal>(options);
    // Points http_proxy at the local portal, so PortalPages fetches from it.
    m_proxy = std::make_unique<ScopedEnv>("http_proxy", m_site->proxyUrl().toLatin1());
    m_pages = std::make_unique<PortalPages>();
    // The runs are collected oldest first, so the list shows them in the reverse order: job,
    // acme40, acme25.
    m_interrupted = Collect(path(), *m_pages, {{{u"acme25"_s, kAll}}, false, false}, true).runId.value_or(0);
    m_failed = Collect(path(), *m_pages, {{{u"acme40"_s, kAll}}, false, false}, true).runId.value_or(0);
    m_job = Collect(path(), *m_pages, {{{u"acme12"_s, u"浙江"_s}, {u"acme8"_s, kAll}}, false, false}, false).jobId;
    Journal journal;
    QVERIFY(journal.open(path()));
    // As a killed program leaves it: running, nobody holding it, ten rows.
    QVERIFY(journal.setStatus(m_interrupted, RunStatus::Running));
    QVERIFY(journal.dropRowsFrom(m_interrupted, 1, 10));
    // The acme40 run records one failed page, its 4th company's contact page.
    QCOMPARE(journal.run(m_failed)->failedPages, 1);
}

void TestWindowHistory::listsRunsAndJobsNewestFirst()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    QCOMPARE(list->headerItem()->text(0), u"开始时间"_s);
    QCOMPARE(list->topLevelItemCount(), 3);
    Journal journal;
    QVERIFY(journal.open(path()));
    const auto time = [&](qint64 run) {
        return journal.run(run)->started.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    };
    // Columns are start, searches, status, rows, failed pages and rules. The job shows 20 rows (12
    // plus 8) and one failure, the acme40 run 40 and 1, and the interrupted run 10 and 0.
    const QList<QStringList> expected = {
        {journal.job(m_job)->started.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s),
         u"批量采集 2 个搜索:acme12(浙江)、acme8(所有地区)"_s, u"已完成"_s, u"20"_s, u"1"_s, u"内置规则"_s},
        {time(m_failed), u"acme40(所有地区)"_s, u"已完成"_s, u"40"_s, u"1"_s, u"内置规则"_s},
        {time(m_interrupted), u"acme25(所有地区)"_s, u"已中断"_s, u"10"_s, u"0"_s, u"内置规则"_s},
    };
    for (int k = 0; k < 3; ++k) {
        QStringList shown;
        for (int c = 0; c < 6; ++c)
            shown << list->topLevelItem(k)->text(c);
        QCOMPARE(shown, expected[k]);
    }
    QTreeWidgetItem* job = list->topLevelItem(0);
    // The job's two searches are its children; the second, acme8, holds 8 rows and one failure.
    QCOMPARE(job->childCount(), 2);
    QCOMPARE(job->child(0)->text(1), u"第 1 个搜索:acme12(浙江)"_s);
    QCOMPARE(job->child(1)->text(3), u"8"_s);
    QCOMPARE(job->child(1)->text(4), u"1"_s);
    // The note counts the two lone runs and the one job, not the job's searches as runs.
    QCOMPARE(Note(form), u"共 2 次采集,1 个批量采集"_s);

    // What each line offers.
    struct Offer { int line; int search; bool resume, retry, remove; };
    // Viewing and exporting are offered on every line. A whole job and a finished run offer retry
    // and delete, a search of a job offers retry but no delete, and the interrupted run offers
    // resume but no retry.
    for (const Offer& offer : {Offer{0, -1, false, true, true}, Offer{0, 1, false, true, false},
                               Offer{1, -1, false, true, true}, Offer{2, -1, true, false, true}}) {
        select(list, offer.line, offer.search);
        QVERIFY(Action(form, "historyView")->isEnabled());
        QVERIFY(Action(form, "historyExport")->isEnabled());
        QCOMPARE(Action(form, "historyResume")->isEnabled(), offer.resume);
        QCOMPARE(Action(form, "historyRetry")->isEnabled(), offer.retry);
        QCOMPARE(Action(form, "historyDelete")->isEnabled(), offer.remove);
    }
    select(list, 0, 1);
    // Selecting a search inside a job shows the note for a run of a job.
    QCOMPARE(Note(form), window::kHistoryRunOfJob);
}

void TestWindowHistory::viewShowsRowsWithMarks()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 1);
    QTest::mouseClick(Action(form, "historyView"), Qt::LeftButton);
    // Viewing the acme40 run loads its 40 rows into the grid and closes the dialog.
    QTRY_COMPARE(form.results()->rowCount(), 40);
    QVERIFY(!form.findChild<QDialog*>(u"historyDialog"_s)->isVisible());
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme40"_s, kAll, false);
    // Row 4 matches the expected row whole. Row 3, the company whose contact page failed, matches
    // only by name and is the one marked row, and its tooltip says which page failed.
    QCOMPARE(form.results()->records().at(4), expected.at(4));
    QCOMPARE(form.results()->records().at(3)[ColName], expected.at(3)[ColName]);
    QCOMPARE(form.results()->markedCount(), 1);
    QCOMPARE(form.results()->data(form.results()->index(3, ColSerial), Qt::ToolTipRole).toString(), u"联系方式页面读取失败"_s);
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"采集记录:关键词 acme40,地区 所有地区,共 40 家企业"_s);
    QVERIFY(Control(form, "Command3")->isVisible() && Control(form, "Command3")->isEnabled());

    // A job whole: its searches' rows in its order.
    list = HistoryList(form);
    select(list, 0);
    QTest::mouseClick(Action(form, "historyView"), Qt::LeftButton);
    QTRY_COMPARE(form.results()->rowCount(), 20);
    // Serials run on across the job's searches: acme12 has rows 1 to 12, and acme8 starts at 13.
    QCOMPARE(form.results()->records().at(12)[ColSerial], u"13"_s);
    QCOMPARE(form.results()->markedCount(), 1);
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"批量采集记录:2 个搜索,共 20 家企业"_s);
    // A job's rows with their searches, as the job showed them.
    QCOMPARE(form.results()->columnCount(), 13);
    QCOMPARE(form.results()->sources().first(), (JobSearch{u"acme12"_s, u"浙江"_s}));
    QCOMPARE(form.results()->sources().last(), (JobSearch{u"acme8"_s, kAll}));
}

void TestWindowHistory::exportProposesTheNameAndWrites()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 0);
    QTest::mouseClick(Action(form, "historyExport"), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = form.findChild<QFileDialog*>(u"CommonDialog1"_s)) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), u"另存为..."_s);
    Journal journal;
    QVERIFY(journal.open(path()));
    // The expected name is built from the job's keywords, regions and local start time, the same
    // way the window builds it.
    const QString name = ProposedJobExportName({u"acme12"_s, u"acme8"_s}, {u"浙江"_s, kAll},
                                               journal.job(m_job)->started.toLocalTime());
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), name);
    const QString file = m_home->filePath(u"job.csv"_s);
    dialog->selectFile(file);
    static_cast<QDialog*>(dialog)->accept();
    QTRY_VERIFY(QFile::exists(file));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // Splitting on '\n' leaves an empty element after the final line break, so there is 1 header,
    // 20 rows and 1 empty element.
    QCOMPARE(lines.size(), 1 + 20 + 1); // header, rows, the last line's end
    // The 13th data row is acme8's first company, whose serial is 13.
    QVERIFY(lines.at(13).startsWith("13,"));
}

void TestWindowHistory::resumeCarriesTheRunOn()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 2);
    QTest::mouseClick(Action(form, "historyResume"), Qt::LeftButton);
    // A box would say why it could not be carried on.
    const auto why = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return (box ? box->text() + u" / "_s : QString()) + Control<QLabel>(form, "Label3")->text();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(Control(form, "Command3")->isVisible() && Idle(form), qPrintable(why()), 60000);
    // The resumed run fetched companies 11 to 25, so the grid equals all 25 rows of acme25.
    QCOMPARE(form.results()->records(), portal::ExpectedRows(u"acme25"_s, kAll, false));
    QCOMPARE(Control<QLineEdit>(form, "Text1")->text(), u"acme25"_s);
    Journal journal;
    QVERIFY(journal.open(path()));
    QCOMPARE(journal.run(m_interrupted)->status, RunStatus::Completed);
    // The journal now records the run as complete with 25 rows.
    QCOMPARE(journal.run(m_interrupted)->rows, 25);
}

void TestWindowHistory::retryCollectsFailedAgain()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 1);
    QTest::mouseClick(Action(form, "historyRetry"), Qt::LeftButton);
    // The portal fails a URL only four times, so the retry's request succeeds: 1 succeeds, 0 still
    // fail, and the run keeps its 40 companies.
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(form, "Label3")->text(), u"重新采集完成:成功 1 个,仍然失败 0 个,共 40 家企业"_s, 60000);
    QTRY_COMPARE(form.results()->markedCount(), 0);
    QCOMPARE(form.results()->records(), portal::ExpectedRows(u"acme40"_s, kAll, false));
    Journal journal;
    QVERIFY(journal.open(path()));
    // The journal no longer counts a failed page for the run.
    QCOMPARE(journal.run(m_failed)->failedPages, 0);
}

// As corvane-collect --resume --job N: the search under way goes on, then the rest.
void TestWindowHistory::resumeCarriesAJobOnWhole_data()
{
    QTest::addColumn<bool>("midSearch");
    QTest::newRow("killed in its second search") << true;
    QTest::newRow("killed after its last search's rows") << false;
}

void TestWindowHistory::resumeCarriesAJobOnWhole()
{
    QFETCH(bool, midSearch);
    {
        Journal journal;
        QVERIFY(journal.open(path()));
        // The job's second run is the acme8 search.
        const qint64 second = journal.job(m_job)->runs.at(1);
        QVERIFY(journal.setJobStatus(m_job, RunStatus::Running));
        // In the mid-search case the second run is also marked running and cut back, so resuming
        // continues it rather than starting it anew.
        if (midSearch) {
            QVERIFY(journal.setStatus(second, RunStatus::Running));
            QVERIFY(journal.dropRowsFrom(second, 1, 4));
        }
    }
    // Newest, so the window does not offer the job at its start.
    Collect(path(), *m_pages, {{{u"acme12"_s, u"江苏"_s}}, false, false}, true);
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    QCOMPARE(list->topLevelItem(1)->text(2), u"已中断"_s);
    select(list, 1);
    QVERIFY(Action(form, "historyResume")->isEnabled());
    QTest::mouseClick(Action(form, "historyResume"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QLabel>(form, "Label3")->text().startsWith(u"批量采集完成:"_s), 60000);
    QTRY_VERIFY(Idle(form));
    // The job ends whole: 12 plus 8 rows, with the acme8 run holding all 8.
    QCOMPARE(form.results()->rowCount(), 20);
    QCOMPARE(form.results()->columnCount(), 13);
    QCOMPARE(form.results()->sources().last(), (JobSearch{u"acme8"_s, kAll}));
    Journal journal;
    QVERIFY(journal.open(path()));
    QCOMPARE(journal.job(m_job)->status, RunStatus::Completed);
    QCOMPARE(journal.run(journal.job(m_job)->runs.at(1))->rows, 8);
}

// As corvane-collect --retry-failed --job N: every finished run of the job that failed somewhere.
void TestWindowHistory::jobRetryCollectsEveryRunAgain()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 0);
    QTest::mouseClick(Action(form, "historyRetry"), Qt::LeftButton);
    // Only acme8's one failed company is fetched again, and the grid still holds 20 companies.
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(form, "Label3")->text(), u"重新采集完成:成功 1 个,仍然失败 0 个,共 20 家企业"_s, 60000);
    // The grid is drawn again from the journal.
    QTRY_COMPARE(form.results()->markedCount(), 0);
    QCOMPARE(form.results()->rowCount(), 20);
    Journal journal;
    QVERIFY(journal.open(path()));
    const QList<qint64> runs = journal.job(m_job)->runs;
    QCOMPARE(runs.size(), 2);
    // Each of the job's two runs now has zero failed pages.
    for (const qint64 run : runs)
        QCOMPARE(journal.run(run)->failedPages, 0);
}

void TestWindowHistory::deleteAsksFirst()
{
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 1);
    QTest::mouseClick(Action(form, "historyDelete"), Qt::LeftButton);
    QMessageBox* box = Question(u"historyDeleteQuestion"_s);
    QVERIFY(box);
    // The question names the run's keyword, region and its 40 rows.
    QCOMPARE(box->text(), window::kHistoryDeleteRun.arg(u"acme40"_s, kAll).arg(40));
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    // The wait gives a deletion time to happen; the list staying at 3 shows that No deleted
    // nothing.
    QTest::qWait(100);
    QCOMPARE(list->topLevelItemCount(), 3);

    QTest::mouseClick(Action(form, "historyDelete"), Qt::LeftButton);
    box = Question(u"historyDeleteQuestion"_s);
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    Journal journal;
    QVERIFY(journal.open(path()));
    // Both the run and its rows are gone from the journal.
    QVERIFY(!journal.run(m_failed));
    QVERIFY(journal.rows(m_failed).isEmpty());
}

// As corvane-collect --forget-known=ID, and --forget-known for all; the rows stay.
void TestWindowHistory::forgetAsksAndForgets()
{
    // Opens the journal for each call and returns -1 if it cannot be opened or gives no count.
    const auto known = [&] {
        Journal journal;
        return journal.open(path()) ? journal.knownCount().value_or(-1) : -1;
    };
    const qint64 before = known();
    // The journal knows more companies than acme40's 39, so forgetting that run alone leaves some
    // known.
    QVERIFY(before > 39);
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    select(list, 1);
    QVERIFY(Action(form, "historyForget")->isEnabled());
    // Clicks forget, picks the button by object name, then waits up to 20 s for a different modal
    // box. It returns that box's text and closes it; without the question it returns a text no
    // expected value matches.
    const auto forget = [&](const char* choice) -> QString {
        QTest::mouseClick(Action(form, "historyForget"), Qt::LeftButton);
        QMessageBox* box = Question(u"historyForgetQuestion"_s);
        if (!box)
            return u"no question"_s;
        QTest::mouseClick(box->findChild<QPushButton*>(QLatin1String(choice)), Qt::LeftButton);
        QMessageBox* told = nullptr;
        QTest::qWaitFor([&] {
            told = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return told && told->objectName() != u"historyForgetQuestion"_s;
        }, 20000);
        const QString text = told ? told->text() : QString();
        if (told)
            told->close();
        return text;
    };
    // The acme40 run: its 39 whole companies (the failed one never became known).
    QCOMPARE(forget("forgetThese"), window::kHistoryForgotten.arg(39));
    QCOMPARE(known(), before - 39);
    // forgetAll forgets all the rest, before minus 39, and leaves none known.
    QCOMPARE(forget("forgetAll"), window::kHistoryForgotten.arg(before - 39));
    QCOMPARE(known(), 0);
    Journal journal;
    QVERIFY(journal.open(path()));
    // Forgetting touches only what is known: all 40 rows of the run remain.
    QCOMPARE(journal.rows(m_failed).size(), 40);
}

// A job goes whole, as pruning takes it; a search of it never alone.
void TestWindowHistory::jobIsDeletedWhole()
{
    Journal journal;
    QVERIFY(journal.open(path()));
    const QList<qint64> runs = journal.job(m_job)->runs;
    QCOMPARE(runs.size(), 2);
    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    // A single search of the job cannot be deleted on its own.
    select(list, 0, 0);
    QVERIFY(!Action(form, "historyDelete")->isEnabled());
    select(list, 0);
    QTest::mouseClick(Action(form, "historyDelete"), Qt::LeftButton);
    QMessageBox* box = Question(u"historyDeleteQuestion"_s);
    QVERIFY(box);
    // The question counts the job's 2 searches and its 20 rows.
    QCOMPARE(box->text(), window::kHistoryDeleteJob.arg(2).arg(20));
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    QTRY_COMPARE(list->topLevelItemCount(), 2);
    // The journal opened before the window shows the job and both its runs gone, and the other two
    // runs kept.
    QVERIFY(!journal.job(m_job));
    for (const qint64 run : runs)
        QVERIFY(!journal.run(run));
    QVERIFY(journal.run(m_failed) && journal.run(m_interrupted));
}

// A run another program collects shows as running and offers nothing but looking; a finished
// run another program took after the list was read (a retry holds it) is refused when deleted.
void TestWindowHistory::heldRunIsNotDeleted()
{
    // The portal stops before acme60's 10th company. The other program collects acme60 into the
    // same journal through it and keeps holding its run.
    const portal::Portal stalled(StopBeforeCompany(u"acme60"_s, 10));
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"http_proxy"_s, stalled.proxyUrl());
    other.setProcessEnvironment(env);
    other.start(qEnvironmentVariable("CORVANE_BIN_DIR") + u"/src/corvane-collect"_s,
                {u"--keyword"_s, u"acme60"_s, u"--journal"_s, path()});
    QVERIFY(other.waitForStarted());
    // Once that request is seen, the other program's run is certain to be in the journal and held.
    QTRY_VERIFY_WITH_TIMEOUT(stalled.requestedUrls().contains(ContactUrlOfCompany(u"acme60"_s, 10)), 60000);

    Form1& form = window();
    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    // The other program's run is the newest of four lines and shows as in progress.
    QCOMPARE(list->topLevelItemCount(), 4);
    QCOMPARE(list->topLevelItem(0)->text(2), u"进行中"_s);
    select(list, 0);
    QCOMPARE(Note(form), window::kHistoryHeld);
    for (const char* action : {"historyResume", "historyRetry", "historyDelete"})
        QVERIFY(!Action(form, action)->isEnabled());

    // Holding m_failed's lock acts like another program retrying it. The list was read before, so
    // delete is still offered, and the refusal must come at deletion time.
    RunLock retrying(path(), m_failed);
    QVERIFY(retrying.tryHold());
    select(list, 2);
    QTest::mouseClick(Action(form, "historyDelete"), Qt::LeftButton);
    QMessageBox* box = Question(u"historyDeleteQuestion"_s);
    QVERIFY(box);
    QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    QMessageBox* refused = WaitForMessageBox();
    QVERIFY(refused);
    QCOMPARE(refused->text(), window::kHistoryRunHeld);
    CloseMessageBoxes();
    Journal journal;
    QVERIFY(journal.open(path()));
    QVERIFY(journal.run(m_failed));

    // The other program is killed, and waitForFinished then waits for it to end.
    QVERIFY(SignalChild(other, SIGKILL));
    other.waitForFinished();
}

void TestWindowHistory::actionsWaitDuringARun()
{
    // The window's own run stalls before acme60's 5th company and keeps the window busy.
    const portal::Portal stalled(StopBeforeCompany(u"acme60"_s, 5));
    ScopedEnv proxy("http_proxy", stalled.proxyUrl().toLatin1());
    PortalPages pages;
    Form1 form(pages, path());
    form.show();
    QVERIFY(Probe(form, u"acme60"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(stalled.requestedUrls().contains(ContactUrlOfCompany(u"acme60"_s, 5)), 60000);

    QTreeWidget* list = HistoryList(form);
    QVERIFY(list);
    // The window's own run adds a fourth line.
    QCOMPARE(list->topLevelItemCount(), 4);
    // While the window collects, every line offers no action at all and shows the busy note.
    for (int k = 0; k < 4; ++k) {
        select(list, k);
        for (const char* action : {"historyView", "historyExport", "historyResume", "historyRetry", "historyDelete"})
            QVERIFY(!Action(form, action)->isEnabled());
        QCOMPARE(Note(form), window::kHistoryBusy);
    }
    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton); // 取消
    QTRY_VERIFY_WITH_TIMEOUT(Idle(form), 60000);
    // After the cancel, the list updates itself: the top line reads 已取消 (cancelled), and it can be
    // viewed and deleted again.
    QTRY_COMPARE(list->topLevelItem(0)->text(2), u"已取消"_s);
    select(list, 0);
    QVERIFY(Action(form, "historyView")->isEnabled());
    QVERIFY(Action(form, "historyDelete")->isEnabled());
}

QTEST_MAIN(TestWindowHistory)
#include "test_window_history.moc"
