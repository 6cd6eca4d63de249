// corvane-collect against a portal that misbehaves, once for each kind of fetch: the probe, a
// result page and a company page. One table of faults says, for each kind, whether the fetch
// failed, whether it was counted, how often its URL was asked for, and the exit status.

#include "company_generator.h"
#include "export/csv.h"
#include "export_readback.h"
#include "portal.h"
#include "portal/company_record.h"
#include "workflow/status_lines.h"
#include "workflow/texts.h"

#include <QProcess>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using corvane::portal::Portal;
using corvane::portal::PortalOptions;

namespace {

const QString kRegion = QStringLiteral("浙江"); // so the probe and result page 1 differ in URL

// What one fault gives for one kind of fetch.
struct Expect
{
    int exitCode;
    int requests;   // of the faulty URL: 1 is not re-issued
    bool failed;    // counted as a failed page, or a failed probe
    bool rowsKept;  // the rows are those of a portal without the fault
};

struct Fault
{
    const char* name;
    Expect probe;
    Expect resultPage;
    Expect companyPage;
};

// A 404 or 403 keeps its body as the page; an answer that still fails after its re-issues, or is
// cut off, reads as empty. An over-long body spoils the request after it, which is re-issued on a
// new connection and not counted.
const Fault kFaults[] = {
    {"none", {0, 1, false, true}, {0, 1, false, true}, {0, 1, false, true}},
    {"endless body", {1, 1, true, false}, {3, 1, true, false}, {3, 1, true, false}},
    {"status line not HTTP", {1, 4, true, false}, {3, 4, true, false}, {3, 4, true, false}},
    {"over-long body", {0, 1, false, true}, {0, 1, false, true}, {0, 1, false, true}},
    {"404", {1, 1, true, false}, {3, 1, true, true}, {3, 1, true, true}},
    {"403", {1, 1, true, false}, {3, 1, true, true}, {3, 1, true, true}},
    {"503 twice", {0, 3, false, true}, {0, 3, false, true}, {0, 3, false, true}},
    {"503 always", {1, 4, true, false}, {3, 4, true, false}, {3, 4, true, false}},
};

PortalOptions faultAt(const QString& fault, const QString& match)
{
    PortalOptions o;
    if (fault == u"endless body")
        o.endlessMatch = {match};
    else if (fault == u"status line not HTTP")
        o.badStatusMatch = {match};
    else if (fault == u"over-long body")
        o.overlongMatch = {match};
    else if (fault == u"404" || fault == u"403")
        o.statusMatch = {{fault.toInt(), match}};
    else if (fault.startsWith(u"503")) {
        o.failMatch = {match};
        o.failTimes = fault == u"503 twice" ? 2 : 1000;
    }
    return o;
}

struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QStringList errLines;
};

Outcome runCollect(const Portal& portal, const QString& keyword)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("http_proxy"), portal.proxyUrl());
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/corvane-collect"),
                  {QStringLiteral("--no-journal"), QStringLiteral("--keyword"), keyword, QStringLiteral("--region"), kRegion});
    Outcome outcome;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.errLines = QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    return outcome;
}

QList<QStringList> expectedCells(const QString& keyword)
{
    QList<QStringList> rows;
    for (const CompanyRecord& r : portal::ExpectedRows(keyword, kRegion, false))
        rows.append(QStringList(r.columns.begin(), r.columns.end()));
    return rows;
}

void addRows(Expect Fault::*kind)
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("rowsKept");
    for (const Fault& f : kFaults) {
        const Expect& e = f.*kind;
        QTest::newRow(f.name) << QString::fromLatin1(f.name) << e.exitCode << e.requests << e.failed << e.rowsKept;
    }
}

} // namespace

class TestCollectFaults : public QObject
{
    Q_OBJECT

private slots:
    void probe_data() { addRows(&Fault::probe); }
    void probe();
    void resultPage_data() { addRows(&Fault::resultPage); }
    void resultPage();
    void companyPage_data() { addRows(&Fault::companyPage); }
    void companyPage();

private:
    // Runs a collection of keyword with the fault on URLs holding match; checks what every kind
    // shares and returns the rows after the header.
    QList<QStringList> collect(const QString& keyword, const QString& match);
};

QList<QStringList> TestCollectFaults::collect(const QString& keyword, const QString& match)
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(int, requests);
    QFETCH(bool, failed);
    Portal portal(faultAt(fault, match));
    const Outcome run = runCollect(portal, keyword);
    bool strict = false;
    const QList<QStringList> rows = parseCsv(run.out, &strict).mid(1); // after the header
    [&] {
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(strict);
        int asked = 0;
        for (const QString& url : portal.requestedUrls())
            asked += url.contains(match) ? 1 : 0;
        QCOMPARE(asked, requests);
        if (exitCode == 1)
            QCOMPARE(run.errLines.value(0), texts::kProbeFailed);
        else
            QCOMPARE(run.errLines.value(2), RunCompletionLine(int(rows.size()), failed ? 1 : 0));
    }();
    return rows;
}

void TestCollectFaults::probe()
{
    QFETCH(bool, rowsKept);
    const QList<QStringList> rows = collect(QStringLiteral("acme3"), QStringLiteral("_filt-y_"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rows, rowsKept ? expectedCells(QStringLiteral("acme3")) : QList<QStringList>());
}

void TestCollectFaults::resultPage()
{
    QFETCH(bool, rowsKept);
    const QList<QStringList> rows = collect(QStringLiteral("acme32"), QStringLiteral("_p-2_"));
    if (QTest::currentTestFailed())
        return;
    const QList<QStringList> expected = expectedCells(QStringLiteral("acme32"));
    if (rowsKept) {
        QCOMPARE(rows, expected);
    } else {
        // A page that reads as empty gives its one placeholder row after the first page's 30.
        QCOMPARE(rows.size(), 31);
        QCOMPARE(rows.mid(0, 30), expected.mid(0, 30));
    }
}

void TestCollectFaults::companyPage()
{
    QFETCH(bool, failed);
    QFETCH(bool, rowsKept);
    const QList<portal::Company> listed = portal::CompaniesOnPage(portal::SearchFromBoxes("acme3", kRegion), 1);
    QCOMPARE(listed.size(), 3);
    const QList<QStringList> rows = collect(QStringLiteral("acme3"), listed[1].contactUrl);
    if (QTest::currentTestFailed())
        return;
    const QList<QStringList> expected = expectedCells(QStringLiteral("acme3"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], expected[0]);
    QCOMPARE(rows[2], expected[2]);
    // Every company keeps its row; one whose contact page read as empty has no contact fields.
    QCOMPARE(rows[1][ColName], expected[1][ColName]);
    QCOMPARE(rows[1] == expected[1], rowsKept);
    QCOMPARE(rows[1] != expected[1], failed && !rowsKept);
}

QTEST_GUILESS_MAIN(TestCollectFaults)
#include "test_collect_faults.moc"
