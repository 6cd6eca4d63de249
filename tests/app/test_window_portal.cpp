// Whole collections through the window against the local portal: the grid must hold exactly
// the rows the portal's generator says a correct collection gives.

#include "app/form1.h"
#include "app/results_model.h"
#include "window_test_kit.h"

#if __has_include("portal.h") && __has_include("company_generator.h")
#include "company_generator.h"
#include "portal.h"
#define CORVANE_HAVE_PORTAL 1
#endif

#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

class TestWindowPortal : public QObject
{
    Q_OBJECT

private slots:
    void fullRun_data();
    void fullRun();
};

void TestWindowPortal::fullRun_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("intro");

    QTest::newRow("45, all regions") << u"acme45"_s << u"所有地区"_s << false;
    QTest::newRow("45, with introductions") << u"acme45"_s << u"所有地区"_s << true;
    QTest::newRow("60, one region: an empty page 3") << u"手机60"_s << u"浙江"_s << false;
}

void TestWindowPortal::fullRun()
{
#ifndef CORVANE_HAVE_PORTAL
    QSKIP("tools/portal is not built");
#else
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(bool, intro);

    portal::Portal site;
    QVERIFY(site.isListening());
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    Form1 form(QuickTransferSettings());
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
    QVERIFY(!Control(form, "Text1")->isEnabled());
    QVERIFY(Control(form, "ProgressBar1")->isVisible());
#endif
}

QTEST_MAIN(TestWindowPortal)
#include "test_window_portal.moc"
