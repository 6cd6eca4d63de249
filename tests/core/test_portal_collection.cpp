// End to end against the local portal: URLs built by the program, fetched through http_proxy,
// read by the list and company page readers, give the rows the generator says they must.
#include "company_generator.h"
#include "portal.h"
#include "loopback_server.h"
#include "scoped_env.h"

#include "portal/company_pages.h"
#include "portal/page_rules.h"
#include "portal/page_reader.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"
#include "portal/text_ops.h"
#include "portal/transfer.h"

#include <QSet>
#include <QtTest>

using namespace corvane;
using namespace corvane::portal;
using namespace Qt::StringLiterals;
using corvane::testing::ScopedEnv;

namespace {

// The region value that stands for all regions.
const QString kAll = QString::fromUtf16(kAllRegions);

// Joins a row's columns with " | " so that a failure message shows the whole row.
QString describe(const CompanyRecord& r)
{
    return QStringList(r.columns.begin(), r.columns.end()).join(u" | "_s);
}

} // namespace

class TestPortalCollection : public QObject
{
    Q_OBJECT

private slots:
    void collectionGivesExpectedRows_data();
    void collectionGivesExpectedRows();
    void shortAddressStopsAtItsItem_data();
    void shortAddressStopsAtItsItem();
};

void TestPortalCollection::collectionGivesExpectedRows_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("introductions");
    // The same share is used both for first requests that fail and for first requests that break
    // off.
    QTest::addColumn<double>("faultShare"); // of first requests that fail, and that break off
    // 0 in every row but the last one, which sends each body in pieces of 777 bytes.
    QTest::addColumn<int>("pieceBytes");

    QTest::newRow("1 company") << "acme1" << kAll << true << 0.0 << 0;
    QTest::newRow("25 companies, no introductions") << "acme25" << kAll << false << 0.0 << 0;
    QTest::newRow("30 companies: page 2 lists nothing") << "acme30" << kAll << true << 0.0 << 0;
    QTest::newRow("59 companies in a region") << "acme59" << u"浙江"_s << true << 0.0 << 0;
    QTest::newRow("59 companies, no introductions") << "acme59" << kAll << false << 0.0 << 0;
    QTest::newRow("derived count, region") << u"阀门"_s << u"广东"_s << false << 0.0 << 0;
    QTest::newRow("keyword with a blank") << " acme 7 " << kAll << true << 0.0 << 0;
    QTest::newRow("failing first requests") << "acme45" << kAll << true << 0.3 << 0;
    QTest::newRow("bodies in odd pieces") << "acme31" << u"江苏"_s << true << 0.0 << 777;
}

void TestPortalCollection::collectionGivesExpectedRows()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(bool, introductions);
    QFETCH(double, faultShare);
    QFETCH(int, pieceBytes);

    PortalOptions options;
    options.failShare = faultShare;
    options.dropShare = faultShare;
    options.pieceBytes = pieceBytes;
    Portal portal(options);
    QVERIFY(portal.isListening());
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    // no_proxy is emptied, so every request, contact and introduction pages included, goes through
    // the portal.
    ScopedEnv noProxy("no_proxy", QByteArray());
    TransferSettings settings;
    // Default retries stay on, so injected faults are retried away; the check on failedFetches
    // below needs this.
    settings.retryWaitsMs = {1, 1, 1};
    Transfer transfer(settings);
    PageReader reader(transfer);

    const Search search = SearchFromBoxes(keyword, region);
    const QString countText =
        getstr(reader.FetchPage(BuildProbeUrl(keyword, region)).text, u"共找到<em>(.{1,6})</em>条符合"_s).value(0);
    const int count = countText.toInt();
    // The generator is asked with the search's keyword, so a keyword such as " acme 7 " is
    // compared as the program reads it.
    QCOMPARE(count, CompanyCount(search.keyword));

    QList<CompanyRecord> rows;
    QSet<QString> wantedUrls{BuildProbeUrl(keyword, region)};
    int failedFetches = 0;
    // Runs one page past the filled ones. For a count of 30 that means page 2, which must list no
    // company and adds no rows.
    for (int page = 1; page <= count / 30 + 1; ++page) {
        const QString url = BuildResultPageUrl(keyword, region, page);
        wantedUrls.insert(url);
        const PageResult list = reader.FetchPage(url);
        QVERIFY(!list.failed);
        const QList<ListEntry> entries = ReadResultList(list.text);
        // Past the pages the count fills, the run takes the empty list as the listing's end.
        if (page > ListingPages(count)) {
            QVERIFY(ListsNoCompany(entries));
            continue;
        }
        for (const ListEntry& entry : entries) {
            const CollectedCompany company = CollectCompany(entry, introductions, reader);
            failedFetches += company.failedFetches;
            CompanyRecord record = company.record;
            // Serial numbers run on across pages from 1, in the order rows were collected.
            record[ColSerial] = QString::number(rows.size() + 1);
            rows.append(record);
        }
        // The wanted set grows from the generator's companies: one contact page each, plus the
        // introduction only when introductions are wanted.
        for (const Company& c : CompaniesOnPage(search, page)) {
            wantedUrls.insert(c.contactUrl);
            if (introductions)
                wantedUrls.insert(c.introductionUrl);
        }
    }
    QCOMPARE(failedFetches, 0);

    const QList<CompanyRecord> expected = ExpectedRows(keyword, region, introductions);
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < ColumnCount; ++c) {
            // Reports the first differing cell with its row and column, then stops the test.
            if (rows[i][c] != expected[i][c]) {
                QFAIL(qPrintable(QStringLiteral("row %1, column %2:\n  got      %3\n  expected %4\n  row      %5")
                                     .arg(i + 1)
                                     .arg(c)
                                     .arg(rows[i][c], expected[i][c], describe(rows[i]))));
            }
        }
    }

    // Exactly the pages a collection needs: one contact page per company, its introduction
    // only when wanted, nothing for a placeholder row.
    const QStringList requested = portal.requestedUrls();
    // Comparing as sets allows repeats of one URL from retries, but no page may be missing or
    // requested beyond these.
    QCOMPARE(QSet<QString>(requested.begin(), requested.end()), wantedUrls);
    // When faults were injected, at least one log entry must be something other than "ok", so the
    // retries were really exercised.
    if (faultShare > 0) {
        bool retried = false;
        for (const PortalLogEntry& e : portal.log())
            retried = retried || e.outcome != u"ok";
        QVERIFY(retried);
    }
}

void TestPortalCollection::shortAddressStopsAtItsItem_data()
{
    QTest::addColumn<bool>("changedLayout"); // with the rules that read it
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("detail");
    QTest::addColumn<bool>("overrunWithoutCut"); // whether the bounded pattern reaches the next item

    QTest::newRow("member site, built-in rules") << false << true << false << true;
    QTest::newRow("member site, built-in rules without the cut") << false << false << false << true;
    // The detail page's markup between two items is longer than the address's bound.
    QTest::newRow("detail, built-in rules") << false << true << true << false;
    QTest::newRow("detail, a user's rules for a changed layout") << true << true << true << true;
    QTest::newRow("detail, changed layout without the cut") << true << false << true << true;
}

// A short address is followed closely by the postcode's item; its cell must hold the address
// alone, while every other cell stays what a correct collection gives.
void TestPortalCollection::shortAddressStopsAtItsItem()
{
    QFETCH(bool, changedLayout);
    QFETCH(bool, cut);
    QFETCH(bool, detail);
    const PageStyle style = detail ? PageStyle::Detail : PageStyle::MemberSite;
    QFETCH(bool, overrunWithoutCut);

    // Built-in rules by default. A changed layout reads the user's rules from the fixture
    // directory given by CORVANE_FIXTURES.
    QByteArray text = BuiltInPageRulesText();
    if (changedLayout) {
        QFile file(qEnvironmentVariable("CORVANE_FIXTURES") + u"/rules/changed-layout.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        text = file.readAll();
    }
    // The text must set the cut to true, so that the replace below really turns it off instead of
    // silently doing nothing.
    QVERIFY(text.contains("\"cut-at-closing-text\": true"));
    if (!cut)
        text.replace("\"cut-at-closing-text\": true", "\"cut-at-closing-text\": false");
    // A path is passed only for user rules. A null rules pointer means reading failed, and the
    // error is then printed.
    const PageRulesLoad rules = ReadPageRules(text, changedLayout ? u"/rules.json"_s : QString());
    QVERIFY2(rules.rules, qPrintable(rules.error));

    PortalOptions options;
    options.shortAddresses = true;
    options.changedLayout = changedLayout;
    Portal portal(options);
    QVERIFY(portal.isListening());
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    ScopedEnv noProxy("no_proxy", QByteArray());
    Transfer transfer;
    PageReader reader(transfer);

    Search search = SearchFromBoxes(u"acme30"_s, kAll);
    // The search must ask for short addresses like the portal does, or the expected rows would not
    // match the served pages.
    search.shortAddresses = true;
    const QList<ListEntry> entries = ReadResultList(reader.FetchPage(BuildResultPageUrl(search.keyword, kAll, 1)).text);
    const QList<Company> companies = CompaniesOnPage(search, 1);
    const QList<CompanyRecord> expected = ExpectedRows(search, false);
    // List entries and generated companies pair up by index, which the loop below relies on.
    QCOMPARE(entries.size(), companies.size());
    int shortOnes = 0;
    for (int i = 0; i < companies.size(); ++i) {
        if (companies[i].style != style)
            continue;
        const CompanyRecord got = CollectCompany(entries[i], false, reader, *rules.rules).record;
        const bool isShort = HasShortAddress(companies[i]);
        shortOnes += isShort;
        // The overrun is expected only for a short address, with a pattern whose bound reaches the
        // next item, and with the cut off.
        const bool overrun = isShort && overrunWithoutCut && !cut;
        for (int c = ColName; c < ColumnCount; ++c) {
            if (c == ColAddress && overrun)
                QVERIFY2(got[c].startsWith(u"银川") && got[c].contains(u"编"), qPrintable(got[c])); // the postcode item pulled in
            else if (c != ColProvince) // provinces pair by position, which one entry alone cannot show
                QVERIFY2(got[c] == expected[i][c], qPrintable(u"company %1, column %2: %3 against %4"_s.arg(i).arg(c).arg(got[c], expected[i][c])));
        }
        // With the cut on, or a bound too short to reach, a short address must be exactly the
        // address text.
        if (isShort && !overrun)
            QCOMPARE(got[ColAddress], u"银川"_s);
    }
    // The page must hold at least two short-address companies of the chosen style, or the rows
    // would prove nothing.
    QVERIFY(shortOnes >= 2);
}

QTEST_GUILESS_MAIN(TestPortalCollection)
#include "test_portal_collection.moc"
