// The collection run as the window drives it, on the fake portal: the states while it runs,
// its three endings, the cancellation and closing the window during a run.

#include "app/form1.h"
#include "app/results_model.h"
#include "workflow/run_state.h"
#include "window_test_kit.h"

#include <QElapsedTimer>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

struct Expected
{
    bool visible;
    bool enabled;
    QString text; // null: not compared
};

void CheckStates(const Form1& form, const QMap<QString, Expected>& expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QWidget* control = Control(form, it.key().toLatin1().constData());
        QVERIFY2(control->isVisible() == it->visible, qPrintable(it.key() + u" visible"_s));
        QVERIFY2(control->isEnabled() == it->enabled, qPrintable(it.key() + u" enabled"_s));
        if (!it->text.isNull())
            QVERIFY2(TextOf(control) == it->text, qPrintable(it.key() + u": "_s + TextOf(control)));
    }
}

} // namespace

class TestWindowRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void completedRun();
    void cancellation_data();
    void cancellation();
    void closeDuringARun();

private:
    // Probes "pump" (count 45, pages a then b) and starts the run.
    void probeAndStart();

    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<Form1> m_form;
};

void TestWindowRun::init()
{
    m_portal = std::make_unique<FakePortal>();
    m_portal->setCountText(u"45"_s); // pageLimit 2
    m_portal->setPages({Companies(u"a"_s, 3), Companies(u"b"_s, 2)});
    m_form = std::make_unique<Form1>(*m_portal);
    m_form->setLateClickGuardMs(0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestWindowRun::cleanup()
{
    CloseMessageBoxes();
    m_form.reset();
    m_portal.reset();
}

void TestWindowRun::probeAndStart()
{
    QVERIFY(Probe(*m_form, u"pump"_s));
    auto* command2 = Control<QPushButton>(*m_form, "Command2");
    QVERIFY(command2->isVisible());
    QTest::mouseClick(command2, Qt::LeftButton);
}

void TestWindowRun::completedRun()
{
    Form1& form = *m_form;
    ResultsModel* rows = form.results();
    for (int round = 1; round <= 2; ++round) {
        probeAndStart();
        // The button reads "检测" again only at completion.
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(Control(form, "Command1")), u"检测"_s, 60000);

        // Ending (a): the completion steps over the running states; a new search can be typed.
        CheckStates(form, {
            {u"Command1"_s, {true, true, u"检测"_s}},
            {u"Command2"_s, {false, false, {}}},
            {u"Command3"_s, {true, true, u"导出为电子表格"_s}},
            {u"Text1"_s, {true, true, {}}},
            {u"Check1"_s, {true, true, {}}},
            {u"Combo1"_s, {true, true, {}}},
            {u"ProgressBar1"_s, {true, true, {}}},
            {u"Label3"_s, {true, true, u"采集完成,共采集到企业数:5"_s}},
        });
        auto* bar = Control<QProgressBar>(form, "ProgressBar1");
        QCOMPARE(bar->maximum(), 45);
        QCOMPARE(bar->value(), 1 + 2 + 5); // the start, two pages, five companies
        QCOMPARE(form.runState().remainingCount.load(), 40);

        // A second run starts by removing the rows of the first.
        QCOMPARE(rows->rowCount(), 5);
        const QList<StubCompany> listed = Companies(u"a"_s, 3) + Companies(u"b"_s, 2);
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(rows->index(row, ColSerial).data().toString(), QString::number(row + 1));
            QCOMPARE(rows->index(row, ColName).data().toString(), listed.at(row).name);
            QCOMPARE(rows->index(row, ColProvince).data().toString(), listed.at(row).province);
            QCOMPARE(rows->index(row, ColMobile).data().toString(), listed.at(row).mobile);
            QCOMPARE(rows->index(row, ColIntroduction).data().toString(), QString());
        }
    }
}

void TestWindowRun::cancellation_data()
{
    QTest::addColumn<QByteArray>("stalledPath");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("atCompany"); // ending (c); otherwise (b)
    QTest::addColumn<bool>("exportShown");

    const QList<StubCompany> a = Companies(u"a"_s, 3);
    const QList<StubCompany> b = Companies(u"b"_s, 2);
    // A cancellation during a result page's fetch: no company of that page, completion steps.
    QTest::newRow("during page 1") << FakePortal::ResultPagePath("pump", 1) << 0 << false << true;
    QTest::newRow("during page 2") << FakePortal::ResultPagePath("pump", 2) << 3 << false << true;
    // During a company's fetch: the cut company gets no row, the run stops before the next.
    QTest::newRow("during the first company") << a.at(0).contactPath() << 0 << true << false;
    QTest::newRow("during a later company") << a.at(1).contactPath() << 1 << true << true;
    // The last company of its page: noticed before the next page, completion steps.
    QTest::newRow("during the last company of a page") << a.at(2).contactPath() << 2 << false << true;
    QTest::newRow("during the last company") << b.at(1).contactPath() << 4 << false << true;
}

void TestWindowRun::cancellation()
{
    QFETCH(QByteArray, stalledPath);
    QFETCH(int, rows);
    QFETCH(bool, atCompany);
    QFETCH(bool, exportShown);

    Form1& form = *m_form;
    auto* command1 = Control<QPushButton>(form, "Command1");
    // The probe's page 1 must come through; the run's requests may stall.
    QVERIFY(Probe(form, u"pump"_s));
    m_portal->clearRequests();
    m_portal->setStalledPath(stalledPath);
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->hasRequested(stalledPath), 30000);

    CheckStates(form, {
        {u"Command1"_s, {true, true, u"取消"_s}},
        {u"Command2"_s, {true, false, u"开始采集"_s}},
        {u"Command3"_s, {false, false, {}}},
        {u"Text1"_s, {true, false, {}}},
        {u"Check1"_s, {true, false, {}}},
        {u"Combo1"_s, {true, false, {}}},
        {u"ProgressBar1"_s, {true, true, {}}},
        {u"Label3"_s, {true, true, {}}},
    });
    QVERIFY(Control<QLabel>(form, "Label3")->text().startsWith(u"正在采集...剩余企业数:"_s)
            || Control<QLabel>(form, "Label3")->text().startsWith(u"剩余企业数:"_s));

    const int requestsBefore = m_portal->requestCount();
    // Connected after the window's own handler, so it sees the button as the click left it.
    QString textAfterClick;
    bool enabledAfterClick = true;
    connect(command1, &QPushButton::clicked, this, [&] {
        textAfterClick = command1->text();
        enabledAfterClick = command1->isEnabled();
    });
    QTest::mouseClick(command1, Qt::LeftButton);
    // Until the run reports how it ended, nothing new may start.
    QCOMPARE(textAfterClick, u"取消中"_s);
    QVERIFY(!enabledAfterClick);
    QTRY_VERIFY_WITH_TIMEOUT(command1->isEnabled(), 30000);
    disconnect(command1, &QPushButton::clicked, this, nullptr);
    QCOMPARE(m_portal->requestCount(), requestsBefore); // nothing sent after the cancel

    const QString label = Control<QLabel>(form, "Label3")->text();
    CheckStates(form, {
        {u"Command1"_s, {true, true, atCompany ? u"重新检测"_s : u"检测"_s}},
        {u"Command2"_s, {false, false, {}}},
        {u"Command3"_s, {exportShown, exportShown, {}}},
        {u"Text1"_s, {true, true, {}}},
        {u"Check1"_s, {true, true, {}}},
        {u"Combo1"_s, {true, true, {}}},
        {u"ProgressBar1"_s, {false, true, {}}},
        {u"Label3"_s, {true, true, {}}},
    });
    // Either way the status line says what the cancel left.
    QCOMPARE(label, u"已取消,共采集到企业数:%1"_s.arg(rows));
    QCOMPARE(form.results()->rowCount(), rows);
    QCOMPARE(form.runState().remainingCount.load(), 45 - rows);

    // A new probe can follow at once and starts with the start button hidden.
    m_portal->setStalledPath({});
    QVERIFY(Probe(form, u"pump"_s));
    QVERIFY(Control(form, "Command2")->isVisible());
    QVERIFY(Control(form, "Label3")->isVisible());
}

void TestWindowRun::closeDuringARun()
{
    Form1& form = *m_form;
    const QByteArray stalled = Companies(u"a"_s, 3).at(1).contactPath();
    QVERIFY(Probe(form, u"pump"_s));
    m_portal->setStalledPath(stalled);
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_portal->hasRequested(stalled), 30000);

    QElapsedTimer closing;
    closing.start();
    QVERIFY(form.close());
    QVERIFY2(closing.elapsed() < FakePortal::kStallMs / 4, "the close returned long before the stall ends");
    QVERIFY(!form.isVisible());
    QVERIFY(!form.runState().keepRunning.load());
    // What the ending run still reported is dropped: the closed window stays as it was.
    const int rows = form.results()->recordCount();
    QTest::qWait(50);
    QCOMPARE(form.results()->recordCount(), rows);
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestWindowRun)
#include "test_window_run.moc"
