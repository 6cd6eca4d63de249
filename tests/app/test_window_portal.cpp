// Whole collections through the window against the local portal: the grid must hold exactly
// the rows the portal's generator says a correct collection gives.

#include "app/form1.h"
#include "app/results_model.h"
#include "app/window_texts.h"
#include "window_test_kit.h"

#include "company_generator.h"
#include "portal.h"
#include "portal/page_reader.h"
#include "portal/portal_pages.h"
#include "portal/transfer.h"
#include "portal_stop.h"
#include "scoped_env.h"
#include "workflow/texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The real page reader, with short waits so failing transfers end in well under a second.
struct QuickReader
{
    static TransferSettings Settings()
    {
        TransferSettings settings;
        settings.idleTimeoutMs = 5000;
        settings.totalTimeoutMs = 20000;
        settings.retries = 1;
        settings.retryWaitsMs = {20};
        settings.maxRetryAfterMs = 20;
        return settings;
    }
    Transfer transfer{Settings()};
    PageReader pages{transfer};
};

} // namespace

class TestWindowPortal : public QObject
{
    Q_OBJECT

private slots:
    void fullRun_data();
    void fullRun();
    void cancelDuringRun();
    void closeDuringRun();
    void changedLayoutStopsTheRun();
    void changedLayoutFixedFromTheWindow();
    void portalWaitCountsDown();
};

void TestWindowPortal::fullRun_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("intro");

    QTest::newRow("45, all regions") << u"acme45"_s << u"所有地区"_s << false;
    QTest::newRow("45, with introductions") << u"acme45"_s << u"所有地区"_s << true;
    QTest::newRow("60, one region: page 3 lists nothing") << u"手机60"_s << u"浙江"_s << false;
}

void TestWindowPortal::fullRun()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(bool, intro);

    portal::Portal site;
    QVERIFY(site.isListening());
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QuickReader reader;
    Form1 form(reader.pages);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    auto* combo = Control<QComboBox>(form, "Combo1");
    if (combo->findText(region) >= 0)
        combo->setCurrentIndex(combo->findText(region));
    Control<QCheckBox>(form, "Check1")->setChecked(intro);
    QVERIFY(Probe(form, keyword));
    const int count = portal::CompanyCount(keyword);
    QVERIFY(Control<QLabel>(form, "Label3")->text().startsWith(u"共找到%1条信息!"_s.arg(count)));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible(), 120000);

    const QList<CompanyRecord> expected = portal::ExpectedRows(keyword, region, intro);
    QVERIFY(!expected.isEmpty());
    const QList<CompanyRecord>& rows = form.results()->records();
    QCOMPARE(rows.size(), expected.size());
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < ColumnCount; ++column)
            QVERIFY2(rows.at(row)[column] == expected.at(row)[column],
                     qPrintable(u"row %1 column %2: %3 != %4"_s.arg(row).arg(column).arg(rows.at(row)[column],
                                                                                       expected.at(row)[column])));
    }
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"采集完成,共采集到企业数:%1"_s.arg(expected.size()));
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);
    QVERIFY(Control(form, "Command3")->isEnabled());
    QVERIFY(Control(form, "Text1")->isEnabled()); // a new search can be typed at once
    QVERIFY(Control(form, "ProgressBar1")->isVisible());
}

namespace {

// Probes acme45 and starts the run; returns once `rows` rows are in the grid.
bool startRunAndWaitForRows(Form1& form, int rows)
{
    if (!Probe(form, u"acme45"_s))
        return false;
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return form.results()->recordCount() >= rows; }, 30000);
}

} // namespace

void TestWindowPortal::cancelDuringRun()
{
    portal::Portal site(StopBeforeCompany(u"acme45"_s, 4));
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QuickReader reader;
    Form1 form(reader.pages);
    form.show();
    QVERIFY(startRunAndWaitForRows(form, 4));
    // The fifth company's contact page is stalled: the cancel comes during its transfer.
    QTRY_VERIFY_WITH_TIMEOUT(site.requestedUrls().contains(ContactUrlOfCompany(u"acme45"_s, 4)), 30000);

    QElapsedTimer timer;
    timer.start();
    auto* command1 = Control<QPushButton>(form, "Command1");
    QCOMPARE(command1->text(), u"取消"_s);
    QTest::mouseClick(command1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(command1->text(), u"重新检测"_s, 20000);
    QVERIFY(timer.elapsed() < 20000); // long before the stall would end
    const int requests = site.log().size();

    // Noticed before the sixth company; the fifth, cut short, has no row (ending c).
    QCOMPARE(form.results()->recordCount(), 4);
    QVERIFY(command1->isEnabled());
    QVERIFY(!Control(form, "Command2")->isVisible());
    QVERIFY(Control(form, "Command3")->isVisible());
    QVERIFY(Control(form, "Command3")->isEnabled());
    QVERIFY(Control(form, "Text1")->isEnabled());
    QVERIFY(Control(form, "Combo1")->isEnabled());
    QVERIFY(Control(form, "Check1")->isEnabled());
    QVERIFY(!Control(form, "ProgressBar1")->isVisible());
    QVERIFY(Control(form, "Label3")->isVisible());
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), u"已取消,共采集到企业数:4"_s);
    QTest::qWait(300);
    QCOMPARE(site.log().size(), requests); // nothing more is sent
}

void TestWindowPortal::closeDuringRun()
{
    portal::Portal site(StopBeforeCompany(u"acme45"_s, 2));
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QuickReader reader;
    auto* form = new Form1(reader.pages);
    form->show();
    QVERIFY(startRunAndWaitForRows(*form, 2));
    QTRY_VERIFY_WITH_TIMEOUT(site.requestedUrls().contains(ContactUrlOfCompany(u"acme45"_s, 2)), 30000);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(form->close());
    QVERIFY(!form->runState().keepRunning.load());
    delete form; // joins the worker
    QVERIFY(timer.elapsed() < 10000);
}

// Contact pages that no rule reads: the run stops after five, says why once in a box and on the
// status line, and leaves the controls as a cancel noticed at a page does.
void TestWindowPortal::changedLayoutStopsTheRun()
{
    portal::PortalOptions options;
    options.emptyMatch = {u"/contact/"_s};
    portal::Portal site(options);
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QuickReader reader;
    Form1 form(reader.pages);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(Probe(form, u"acme45"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);

    const QString why = u"门户网站的页面格式可能已经改变:连续 5 家企业的联系方式页面无法识别。请更新页面规则后继续采集。"_s;
    QMessageBox* box = WaitForMessageBox(60000);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    // Without a settings folder there is no file to name, and without a journal nothing to go on.
    QCOMPARE(box->text(), window::kLayoutChangedBox.arg(why, QString()));
    QVERIFY(!box->findChild<QPushButton*>(u"openRulesFolder"_s));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(form.results()->recordCount(), 0);
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), why);
    QCOMPARE(Control<QPushButton>(form, "Command1")->text(), u"检测"_s);
    QVERIFY(Control(form, "Command1")->isEnabled());
    QVERIFY(!Control(form, "Command2")->isVisible());
    QVERIFY(Control(form, "Command3")->isVisible());
    QVERIFY(Control(form, "Text1")->isEnabled());
    // Five contact pages and the result page: nothing after the streak's fifth.
    QCOMPARE(site.log().size(), 2 + 5);
    QTest::qWait(200);
    QVERIFY(!QApplication::activeModalWidget()); // said once
    QVERIFY(!Control(form, "continueRun")->isVisible());
}

// The portal's changed layout: the box names the user's rules file and its folder; a broken file
// is told and the run stays resumable; with rules that read the layout, "继续采集" in the start
// button's place carries the run on at once, to the rows of a run never stopped.
void TestWindowPortal::changedLayoutFixedFromTheWindow()
{
    portal::PortalOptions options;
    options.changedLayout = true;
    portal::Portal site(options);
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QTemporaryDir home;
    const QString rulesFile = home.filePath(u"config/rules.json"_s);
    QuickReader reader;
    Form1 form(reader.pages, home.filePath(u"journal.sqlite3"_s), home.filePath(u"config/settings.ini"_s));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(Probe(form, u"acme45"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);

    QMessageBox* box = WaitForMessageBox(60000);
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"提醒"_s);
    QVERIFY2(box->text().contains(u"页面规则文件:"_s + QDir::toNativeSeparators(rulesFile) + u'\n'), qPrintable(box->text()));
    QVERIFY(box->text().contains(u"corvane-collect --print-rules"_s));
    QVERIFY(box->text().contains(u"corvane-collect --check-rules"_s));
    QVERIFY(box->findChild<QPushButton*>(u"openRulesFolder"_s));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());

    auto* go = Control<QPushButton>(form, "continueRun");
    QVERIFY(go->isVisible());
    QCOMPARE(go->text(), u"继续采集"_s);
    QCOMPARE(go->geometry(), Control(form, "Command2")->geometry());
    QTRY_COMPARE(form.focusWidget(), go);

    // A file with a fault: told, and nothing else changes.
    QDir().mkpath(home.filePath(u"config"_s));
    QFile broken(rulesFile);
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("{\"count\": ") > 0);
    broken.close();
    QTest::mouseClick(go, Qt::LeftButton);
    QMessageBox* refused = WaitForMessageBox();
    QVERIFY(refused);
    QVERIFY2(refused->text().contains(QDir::toNativeSeparators(rulesFile)) && refused->text().endsWith(u"改正后再点“继续采集”。"_s),
             qPrintable(refused->text()));
    refused->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(go->isVisible());
    QCOMPARE(form.results()->recordCount(), 0);

    // The rules that read the changed layout, and Enter on the button: the run goes on at once.
    QFile fixture(qEnvironmentVariable("CORVANE_FIXTURES") + u"/rules/changed-layout.json"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate) && broken.write(fixture.readAll()) > 0);
    broken.close();
    go->setFocus();
    QTest::keyClick(go, Qt::Key_Return);
    QVERIFY(!go->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(Control(form, "Label3")), u"采集完成,共采集到企业数:45"_s, 60000);
    const QList<CompanyRecord> expected = portal::ExpectedRows(u"acme45"_s, u"所有地区"_s, false);
    QCOMPARE(form.results()->records().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(form.results()->records().at(i).columns, expected.at(i).columns);
    QVERIFY(!go->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

// Two connections, and the result page read ahead is refused with Retry-After: 3: while every
// request is held back the status line counts the seconds down, then shows the run's own line
// again (the run then stands at a stalled company page, so that line stays).
void TestWindowPortal::portalWaitCountsDown()
{
    portal::PortalOptions options = StopBeforeCompany(u"acme45"_s, 35);
    options.failMatch = {u"_p-2_"_s};
    options.failRetryAfter = 3;
    portal::Portal site(options);
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    PortalPages pages(2);
    Form1 form(pages);
    form.show();
    QVERIFY(Probe(form, u"acme45"_s));
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);

    auto* label3 = Control<QLabel>(form, "Label3");
    const QRegularExpression countdown(u'^' + QRegularExpression::escape(window::kPortalWait.section(u"%1"_s, 0, 0))
                                       + u"(\\d+)"_s
                                       + QRegularExpression::escape(window::kPortalWait.section(u"%1"_s, 1)) + u'$');
    QList<int> seconds;
    const bool cameAndWent = QTest::qWaitFor(
        [&] {
            const QRegularExpressionMatch m = countdown.match(label3->text());
            if (!m.hasMatch())
                return !seconds.isEmpty();
            if (seconds.isEmpty() || seconds.last() != m.captured(1).toInt())
                seconds.append(m.captured(1).toInt());
            return false;
        },
        60000);
    QVERIFY2(cameAndWent, qPrintable(label3->text()));
    QCOMPARE(seconds.value(0), 3);
    QVERIFY2(seconds.size() >= 2, "it did not count down");
    for (qsizetype i = 1; i < seconds.size(); ++i)
        QVERIFY(seconds[i] < seconds[i - 1]);
    QVERIFY2(label3->text().contains(texts::kRemaining), qPrintable(label3->text()));
    QTRY_VERIFY_WITH_TIMEOUT(site.requestedUrls().contains(ContactUrlOfCompany(u"acme45"_s, 35)), 30000);
    QVERIFY2(label3->text().startsWith(texts::kRemaining), qPrintable(label3->text()));

    QTest::mouseClick(Control(form, "Command1"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Control<QPushButton>(form, "Command1")->text(), u"重新检测"_s, 20000);
    QCOMPARE(label3->text(), window::kCancelledLine.arg(form.results()->recordCount()));
}

QTEST_MAIN(TestWindowPortal)
#include "test_window_portal.moc"
