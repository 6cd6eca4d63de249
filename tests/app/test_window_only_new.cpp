// The window's box "只采集新企业" against the local portal: remembered with the settings, told
// on the probe's count line, and a run with it ticked gives only the companies no run had.

#include "app/form1.h"
#include "app/job_flow.h"
#include "app/results_model.h"
#include "app/window_texts.h"
#include "window_test_kit.h"

#include "company_generator.h"
#include "portal.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "scoped_env.h"
#include "workflow/texts.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

class TestWindowOnlyNew : public QObject
{
    Q_OBJECT

private slots:
    void boxDrivesARun();
    void boxDrivesAJob();
};

namespace {

// Probes and collects; returns once the run has ended.
bool Collect(Form1& form, const QString& keyword)
{
    if (!Probe(form, keyword))
        return false;
    QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
    // The export button may still be there from the run before: wait for the completion line,
    // and for the run's end, which frees the box (the line comes first).
    return QTest::qWaitFor(
        [&] {
            return Control<QLabel>(form, "Label3")->text().startsWith(u"采集完成"_s)
                   && Control(form, "OnlyNew")->isEnabled();
        },
        120000);
}

QStringList CompanyPagesAsked(const portal::Portal& site)
{
    QStringList urls;
    for (const QString& url : site.requestedUrls()) {
        if (!url.contains(u"/company/k-"_s))
            urls.append(url);
    }
    return urls;
}

} // namespace

void TestWindowOnlyNew::boxDrivesARun()
{
    portal::Portal site;
    QVERIFY(site.isListening());
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QTemporaryDir home;
    const QString journal = home.filePath(u"journal.sqlite3"_s);
    const QString settings = home.filePath(u"corvane.conf"_s);
    Transfer transfer;
    PageReader reader(transfer);
    {
        Form1 form(reader, journal, settings);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* box = Control<QCheckBox>(form, "OnlyNew");
        QCOMPARE(box->text(), window::kOnlyNew);
        QVERIFY(!box->isChecked());
        QVERIFY(Probe(form, u"acme35"_s));
        const QString found = Control<QLabel>(form, "Label3")->text();
        QVERIFY(!found.endsWith(window::kOnlyNewCountNote));
        // Ticked after the probe: the count line says the count holds the known ones too.
        box->click();
        QCOMPARE(Control<QLabel>(form, "Label3")->text(), found + window::kOnlyNewCountNote);
        QTest::mouseClick(Control(form, "Command2"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!box->isEnabled(), 10000); // fixed while the run goes
        QTRY_VERIFY_WITH_TIMEOUT(Control(form, "Command3")->isVisible() && box->isEnabled(), 120000);
        QCOMPARE(form.results()->recordCount(), 35);
        QCOMPARE(Control<QLabel>(form, "Label3")->text(), texts::kDoneNew.arg(35).arg(0));
    }
    // Remembered; the same search again gives no row and asks for no company page.
    Form1 next(reader, journal, settings);
    next.setLateClickGuardMs(0); // a probe right after a run
    next.show();
    QVERIFY(QTest::qWaitForWindowActive(&next));
    auto* box = Control<QCheckBox>(next, "OnlyNew");
    QVERIFY(box->isChecked());
    site.clearLog();
    QVERIFY(Probe(next, u"acme35"_s));
    QVERIFY(Control<QLabel>(next, "Label3")->text().endsWith(window::kOnlyNewCountNote));
    Control<QCheckBox>(next, "Check1")->click(); // the time estimate changes; the note stays
    QVERIFY(WaitForMessageBox());
    QVERIFY(CloseMessageBoxes());
    QVERIFY(Control<QLabel>(next, "Label3")->text().endsWith(window::kOnlyNewCountNote));
    Control<QCheckBox>(next, "Check1")->click();
    QTest::mouseClick(Control(next, "Command2"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Control(next, "Command3")->isVisible() && box->isEnabled(), 120000);
    QCOMPARE(next.results()->recordCount(), 0);
    QCOMPARE(Control<QLabel>(next, "Label3")->text(), texts::kDoneNew.arg(0).arg(35));
    QCOMPARE(CompanyPagesAsked(site), QStringList{});

    // Unticked: the same search collected whole again; a new one gives all its rows either way.
    box->click();
    QVERIFY(Collect(next, u"acme35"_s));
    QCOMPARE(next.results()->recordCount(), 35);
    box->click();
    QVERIFY(Collect(next, u"acme20"_s));
    QCOMPARE(next.results()->recordCount(), 20);
    QCOMPARE(next.results()->records(), portal::ExpectedRows(u"acme20"_s, u"所有地区"_s, false));
}

// A job made in the window passes over what any earlier run or search of it collected.
void TestWindowOnlyNew::boxDrivesAJob()
{
    portal::Portal site;
    ScopedEnv proxy("http_proxy", site.proxyUrl().toLatin1());
    QTemporaryDir home;
    Transfer transfer;
    PageReader reader(transfer);
    Form1 form(reader, home.filePath(u"journal.sqlite3"_s), home.filePath(u"corvane.conf"_s));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* box = Control<QCheckBox>(form, "OnlyNew");
    box->click();
    const auto job = [&](const QString& first, const QString& second) {
        form.jobs()->start({{{first, u"所有地区"_s}, {second, u"所有地区"_s}}, false, true});
        return QTest::qWaitFor(
            [&] { return Control<QLabel>(form, "Label3")->text().startsWith(u"批量采集完成"_s) && box->isEnabled(); },
            120000);
    };
    QVERIFY(job(u"acme12"_s, u"acme20"_s));
    QCOMPARE(form.results()->recordCount(), 32);
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), texts::kJobDoneNew.arg(32).arg(0).arg(0));
    site.clearLog();
    QVERIFY(job(u"acme20"_s, u"acme8"_s));
    QCOMPARE(form.results()->recordCount(), 8);
    QCOMPARE(form.results()->records().first()[ColSerial], u"1"_s);
    QCOMPARE(Control<QLabel>(form, "Label3")->text(), texts::kJobDoneNew.arg(8).arg(20).arg(0));
    for (const QString& url : CompanyPagesAsked(site))
        QVERIFY2(!url.contains(u"acme20"_s), qPrintable(url));
}

QTEST_MAIN(TestWindowOnlyNew)
#include "test_window_only_new.moc"
