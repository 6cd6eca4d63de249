// Failed companies in the window: marked rows, and the grid's context menu that collects them
// again. Runs on the fake page source with a journal in a temporary folder.

#include "app/form1.h"
#include "app/results_model.h"
#include "app/results_view.h"
#include "window_test_kit.h"

#include "journal/journal.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// What the context menu offers now: opening it is what settles the entry's state.
bool RetryOffered(Form1& form)
{
    auto* grid = Control<ResultsView>(form, "MSFlexGrid1");
    emit grid->customContextMenuRequested(QPoint(20, 40));
    const bool enabled = form.retryFailedAction()->isEnabled();
    for (QMenu* menu : grid->findChildren<QMenu*>())
        menu->close();
    return enabled;
}

void RunToEnd(Form1& form, const QString& keyword)
{
    QVERIFY(Probe(form, keyword));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control<QPushButton>(form, "Command1")->text() == u"检测"_s
                                 && Control(form, "Command1")->isEnabled(),
                             30000);
}

} // namespace

class TestWindowRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_portal = std::make_unique<FakePortal>();
        m_portal->setCountText(u"35"_s);
        m_portal->setPages({Companies(u"a"_s, 30), Companies(u"b"_s, 5)});
    }
    void marksAndRetry();
    void menuFollowsTheWindowState();
    void nothingStartsDuringARetry();
    void menuOpensAtThePointer();

private:
    QString journalPath() const { return m_home->filePath(u"journal.sqlite3"_s); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<FakePortal> m_portal;
};

// Both views of the grid report the click in their viewport's coordinates, below the header.
void TestWindowRetry::menuOpensAtThePointer()
{
    Form1 form(*m_portal, journalPath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* grid = Control<ResultsView>(form, "MSFlexGrid1");
    for (QTableView* view : {static_cast<QTableView*>(grid), grid->frozenColumnView()}) {
        // A point well inside the screen, so the menu is not pushed back onto it.
        const QPoint at = view->viewport()->mapFromGlobal(form.screen()->geometry().center());
        emit view->customContextMenuRequested(at);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = view->findChild<QMenu*>()) && menu->isVisible());
        QCOMPARE(menu->pos(), view->viewport()->mapToGlobal(at));
        menu->close();
        QTRY_VERIFY(!view->findChild<QMenu*>());
    }
}

void TestWindowRetry::marksAndRetry()
{
    const QList<StubCompany> a = Companies(u"a"_s, 30);
    m_portal->failPath(a.at(3).contactPath(), 1);
    m_portal->failPath(FakePortal::ResultPagePath("pump", 2), 1);
    Form1 form(*m_portal, journalPath());
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    RunToEnd(form, u"pump"_s);

    // 30 rows of page 1 and the placeholder of page 2; two of them marked.
    ResultsModel* grid = form.results();
    QCOMPARE(grid->rowCount(), 31);
    QCOMPARE(grid->markedCount(), 2);
    const QModelIndex contactFailed = grid->index(3, ColSerial);
    QCOMPARE(grid->data(contactFailed, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(grid->data(contactFailed, Qt::ToolTipRole).toString(), u"联系方式页面读取失败"_s);
    QCOMPARE(grid->data(grid->index(30, ColSerial), Qt::ToolTipRole).toString(), u"第 2 页企业列表读取失败"_s);
    QVERIFY(!grid->data(grid->index(2, ColSerial), Qt::ToolTipRole).isValid());
    QCOMPARE(grid->data(contactFailed, Qt::DisplayRole).toString(), u"4"_s); // the cells stay as collected
    QCOMPARE(grid->records().at(3)[ColMobile], u"0"_s);

    // The line says what is missing: the failed company and page 2's five; a button beside the
    // grid offers what the context menu offers.
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"采集完成,共采集到企业数:31,读取失败页面数:2,缺少 6 家企业"_s);
    auto* retryButton = Control<QPushButton>(form, "retryFailedButton");
    QVERIFY(retryButton->isVisible());
    QCOMPARE(retryButton->text(), u"重新采集失败的企业"_s);
    QVERIFY(form.rect().contains(QRect(retryButton->mapTo(&form, QPoint()), retryButton->size())));
    QVERIFY(RetryOffered(form));
    QTest::mouseClick(retryButton, Qt::LeftButton);
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"取消"_s);
    QVERIFY(!retryButton->isVisible()); // nothing else starts meanwhile
    // The retry's own line comes first; the total follows once the grid is redrawn.
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(form, "Label3")->text(), u"重新采集完成:成功 2 个,仍然失败 0 个,共 35 家企业"_s,
                              30000);
    QVERIFY(Control<QLabel>(form, "Label3")->isVisible());
    auto* bar = Control<QProgressBar>(form, "ProgressBar1");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 35);
    QCOMPARE(bar->value(), 35);
    QCOMPARE(bar->text(), u"35/35"_s);
    QVERIFY(!retryButton->isVisible()); // nothing failed any more

    // The grid, redrawn from the journal, holds the run that never failed; it comes after the
    // status line.
    QTRY_COMPARE(grid->rowCount(), 35);
    QCOMPARE(grid->markedCount(), 0);
    const QList<CompanyRecord>& rows = grid->records();
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i][ColSerial], QString::number(i + 1));
    QCOMPARE(rows.at(3)[ColMobile], a.at(3).mobile);
    QCOMPARE(rows.at(30)[ColName], u"b号测试公司1"_s);
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);
    QVERIFY(Control(form, "Command3")->isEnabled());
    QVERIFY(!RetryOffered(form)); // nothing left to retry

    Journal journal;
    QVERIFY(journal.open(journalPath()));
    QCOMPARE(journal.runs().first().failedPages, 0);
    QCOMPARE(journal.runs().first().rows, 35);
}

void TestWindowRetry::menuFollowsTheWindowState()
{
    const QList<StubCompany> a = Companies(u"a"_s, 30);
    m_portal->failPath(a.at(0).contactPath(), 100);
    Form1 form(*m_portal, journalPath());
    form.setLateClickGuardMs(0); // probes follow runs at once here
    form.show();
    QVERIFY(!RetryOffered(form)); // nothing collected yet

    m_portal->setStalledPath(FakePortal::ResultPagePath("pump", 1));
    Control<QLineEdit>(form, "Text1")->setText(u"pump"_s);
    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
    QTRY_VERIFY(m_portal->hasRequested(FakePortal::ResultPagePath("pump", 1)));
    QVERIFY(!RetryOffered(form)); // probing
    m_portal->setStalledPath({});
    form.close(); // ends the stalled probe
    m_portal->reset();

    Form1 second(*m_portal, journalPath());

    second.setLateClickGuardMs(0); // probes follow runs at once here
    second.show();
    QVERIFY(Probe(second, u"pump"_s));
    QVERIFY(!RetryOffered(second)); // a probe, but no run yet
    m_portal->setStalledPath(Companies(u"b"_s, 5).at(2).contactPath());
    QTest::mouseClick(Control(second, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->hasRequested(Companies(u"b"_s, 5).at(2).contactPath()), 30000);
    // The rows reach the grid through the event queue, after the request above may have been seen.
    QTRY_VERIFY(second.results()->markedCount() > 0);
    QVERIFY(!RetryOffered(second)); // running
    QTest::mouseClick(Control(second, "Command1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(second, "Command1")->isEnabled(), 30000);
    m_portal->setStalledPath({});
    QVERIFY(RetryOffered(second)); // a cancelled run with a marked row

    QVERIFY(Probe(second, u"pump"_s));
    QVERIFY(RetryOffered(second)); // a new probe: the grid still shows that run

    RunToEnd(second, u"pump"_s);
    QVERIFY(RetryOffered(second)); // completed, marked

    Form1 noJournal(*m_portal);

    noJournal.setLateClickGuardMs(0); // probes follow runs at once here
    noJournal.show();
    RunToEnd(noJournal, u"pump"_s);
    QVERIFY(noJournal.results()->markedCount() > 0);
    QVERIFY(!RetryOffered(noJournal)); // not in a journal

    // Still failing: the row stays as it was, and marked.
    second.retryFailedAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(second, "Label3")->text(),
                              u"重新采集完成:成功 0 个,仍然失败 1 个,共 35 家企业"_s, 30000);
    QVERIFY(Control(second, "retryFailedButton")->isVisible()); // still something to retry
    QCOMPARE(second.results()->markedCount(), 1);
    QCOMPARE(second.results()->data(second.results()->index(0, ColSerial), Qt::ToolTipRole).toString(),
             u"联系方式页面读取失败"_s);
}

// While a retry works, a run cannot start, even if the start button could be reached.
void TestWindowRetry::nothingStartsDuringARetry()
{
    const QList<StubCompany> a = Companies(u"a"_s, 30);
    m_portal->failPath(a.at(3).contactPath(), 1);
    Form1 form(*m_portal, journalPath());
    form.setLateClickGuardMs(0);
    form.show();
    RunToEnd(form, u"pump"_s);
    QVERIFY(RetryOffered(form));
    m_portal->setStalledPath(a.at(3).contactPath());
    const int before = m_portal->requestCount();
    form.retryFailedAction()->trigger();
    QTRY_VERIFY(m_portal->requestCount() > before); // the retry waits on the stalled page
    const int rows = form.results()->rowCount();
    const int requests = m_portal->requestCount();
    auto* command2 = Control<QPushButton>(form, "Command2");
    command2->show();
    command2->setEnabled(true);
    QTest::mouseClick(command2, Qt::LeftButton);
    QApplication::processEvents();
    QCOMPARE(form.results()->rowCount(), rows);
    QCOMPARE(m_portal->requestCount(), requests);
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"取消"_s);
    m_portal->setStalledPath({});
    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
    QTRY_VERIFY(Control(form, "Command1")->isEnabled() && Control<QPushButton>(form, "Command1")->text() != u"取消"_s);
}

QTEST_MAIN(TestWindowRetry)
#include "test_window_retry.moc"
