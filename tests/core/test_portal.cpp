// The local portal: every URL form and page kind, its keyword rule, the layout of its list
// pages under the greedy list patterns, proxy and plain requests, faults, control paths, CLI.
#include "company_generator.h"
#include "portal.h"
#include "portal_pages.h"
#include "loopback_server.h"
#include "scoped_env.h"

#include "portal/gbk.h"
#include "portal/search_urls.h"
#include "portal/text_ops.h"
#include "portal/transfer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QUrl>
#include <QtTest>

using namespace corvane;
using namespace corvane::portal;
using corvane::testing::ScopedEnv;
using namespace Qt::StringLiterals;

// Registers PortalOptions with the meta-type system, which QTest needs before
// addColumn<PortalOptions> and QFETCH can carry it as a data column in faults_data and
// retryAfterOptions_data.
Q_DECLARE_METATYPE(corvane::portal::PortalOptions)

namespace {

// The region value that stands for all regions; every row that does not test one region passes it.
const QString kAll = QString::fromUtf16(kAllRegions);
// The patterns below are matched against text after StrReplace, where the markup appears without
// its blanks ("<ahref", "<spanclass"). Each group is greedy but bounded, so a page whose closing
// text came late could let a group run on into the next company; listPatternsCaptureEachCompany
// checks that this does not happen.
const QString kLinks = QStringLiteral("class=\"mundline\"><ahref=\"(.{4,80})\"onmousedown");
const QString kNames = QStringLiteral("target=\"_blank\"class=\"l\">(.{2,100})</a></span><spanclass=");
const QString kProvinces = QStringLiteral("feedback_addressgray\"><spantitle=\"(.{2,25})\">\\[");
const QString kMainBusiness = QStringLiteral("主营：</em>(.{80,2000})</div></div><divclass=\"hackbox\">");
// Reads the company count from a probe or result page, e.g. "45" for the keyword acme45.
const QString kCount = QStringLiteral("共找到<em>(.{1,6})</em>条符合");

// One answer as the tests see it. The transfer outcome and the HTTP status are kept apart: a
// dropped body can still carry status 200, and a request that got no answer leaves status at 0.
struct Fetched
{
    TransferStatus transfer = TransferStatus::Failed;
    int status = 0;
    QByteArray body;
    QString text; // decoded and compacted
    QByteArray retryAfter; // the answer's Retry-After; empty when it had none
};

// Retries default to 0, so each fetch is exactly one request and the portal's log gets one entry
// per call; the 1 ms waits keep any retries quick. The idle timeout is lowered only where a stall
// must end a request.
TransferSettings quickSettings(int retries = 0, int idleTimeoutMs = 20000)
{
    TransferSettings s;
    s.idleTimeoutMs = idleTimeoutMs;
    s.retries = retries;
    s.retryWaitsMs = {1, 1, 1};
    return s;
}

// Decodes the body as GBK, and finish() flushes any bytes still held at the end. It then scans the
// raw header block for Retry-After, case-insensitively; mid(12) skips the 12 characters of
// "retry-after:". If the header appears more than once, the last one wins.
Fetched fetch(Transfer& transfer, const QString& url)
{
    const TransferResult r = transfer.get(url);
    GbkDecoder decoder;
    const QString text = decoder.decode(r.body) + decoder.finish();
    QByteArray retryAfter;
    for (const QByteArray& line : r.headerBlock.split('\n')) {
        if (line.toLower().startsWith("retry-after:"))
            retryAfter = line.mid(12).trimmed();
    }
    return {r.status, r.httpStatus, r.body, StrReplace(text), retryAfter};
}

// Builds a fresh Transfer on each call, so each call opens a connection of its own; controlPaths
// counts on this.
Fetched fetch(const QString& url, const TransferSettings& settings = quickSettings())
{
    Transfer transfer(settings);
    return fetch(transfer, url);
}

// getstr answers a single "0" when nothing matched, and that is turned into an empty list here, so
// size() gives the real number of captures.
QStringList captures(const QString& text, const QString& pattern)
{
    const QStringList items = getstr(text, pattern);
    return items == QStringList{QStringLiteral("0")} ? QStringList() : items;
}

QString pathOf(const QString& url)
{
    const qsizetype slash = url.indexOf(u'/', url.indexOf(QLatin1String("://")) + 3);
    return url.mid(slash);
}

Search searchOf(const QString& keyword, const QString& region)
{
    return SearchFromBoxes(keyword, region);
}

} // namespace

// Members are initialised in declaration order, so m_portal is listening before m_proxy reads its
// proxyUrl(). m_proxy sends every test request through the portal. m_noProxy exempts the loopback
// addresses, so requests to baseUrl() reach the portal directly rather than by proxy.
class TestPortal : public QObject
{
    Q_OBJECT

public:
    TestPortal()
        : m_proxy("http_proxy", m_portal.proxyUrl().toUtf8())
        , m_noProxy("no_proxy", "127.0.0.1,localhost")
    {
    }

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void countFollowsKeyword_data();
    void countFollowsKeyword();
    void listPatternsCaptureEachCompany_data();
    void listPatternsCaptureEachCompany();
    void proxyAndPlainRequestsGiveSamePage_data();
    void proxyAndPlainRequestsGiveSamePage();
    void faults_data();
    void faults();
    void failShareIsFixedPerUrl();
    void retryAfterOptions_data();
    void retryAfterOptions();
    void controlPaths();
    void programServesUntilStopped();
    void programRejectsBadOptions_data();
    void programRejectsBadOptions();

private:
    Portal m_portal;
    ScopedEnv m_proxy;
    ScopedEnv m_noProxy;
};

void TestPortal::initTestCase()
{
    // Decoding in fetch and the GBK encoding in faults need the codec; without it every page
    // comparison would fail for an unrelated reason.
    QVERIFY(GbkAvailable());
    QVERIFY(m_portal.isListening());
}

void TestPortal::pages_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("links"); // companies listed; -1: not a result page

    // The rows below use the first two companies of acme45's page 1, one of each page style. The
    // QCOMPAREs stop the data function early if the generator ever orders them differently.
    const QList<Company> acme = CompaniesOnPage(searchOf(QStringLiteral("acme45"), kAll), 1);
    const Company& member = acme[0];
    const Company& detail = acme[1];
    QCOMPARE(member.style, PageStyle::MemberSite);
    QCOMPARE(detail.style, PageStyle::Detail);
    const QString count45 = QStringLiteral("共找到<em>45</em>条符合");

    // acme45 means 45 companies: page 1 lists 30 and page 2 lists 15, in both the all-regions and
    // one-region forms.
    QTest::newRow("probe, all regions") << BuildProbeUrl("acme45", kAll) << 200 << count45 << 30;
    QTest::newRow("probe, one region") << BuildProbeUrl("acme45", u"浙江"_s) << 200
                                       << count45 + u".*title=\"浙江\">\\[浙江\\]"_s << 30;
    QTest::newRow("page 1, all regions") << BuildResultPageUrl("acme45", kAll, 1) << 200 << count45 << 30;
    QTest::newRow("page 1, one region") << BuildResultPageUrl("acme45", u"浙江"_s, 1) << 200
                                        << count45 + u".*title=\"浙江\">"_s << 30;
    QTest::newRow("page 2, all regions") << BuildResultPageUrl("acme45", kAll, 2) << 200 << count45 << 15;
    QTest::newRow("page 2, one region") << BuildResultPageUrl("acme45", u"广东"_s, 2) << 200
                                        << count45 + u".*title=\"广东\">"_s << 15;
    // Page 3 of 45 companies lies past the last one. It still answers 200 and shows the count, but
    // gives the no-company text and no links.
    QTest::newRow("page past the last") << BuildResultPageUrl("acme45", kAll, 3) << 200
                                        << count45 + u".*没有找到符合条件的企业"_s << 0;
    // A keyword without a trailing number gets a derived count, so the expected link count is
    // capped at the page size of 30.
    QTest::newRow("Chinese keyword and region")
        << BuildResultPageUrl(u"手机"_s, u"内蒙古"_s, 1) << 200
        << QStringLiteral("共找到<em>%1</em>条符合.*<strong>手机</strong>.*title=\"内蒙古\">").arg(CompanyCount(u"手机"_s))
        << qMin(30, CompanyCount(u"手机"_s));
    // The expected text has no blank while + and % are kept. The pattern escapes the plus so it is
    // matched literally.
    QTest::newRow("blank, plus and percent in keyword") << BuildProbeUrl("a b+c%", kAll) << 200
                                                        << QStringLiteral("<strong>ab\\+c%</strong>") << -1;
    QTest::newRow("markup in keyword is escaped") << BuildProbeUrl("<b>&", kAll) << 200
                                                  << QStringLiteral("<strong>&lt;b&gt;&amp;</strong>") << -1;
    // A keyword of blanks alone gets the same count as an empty keyword.
    QTest::newRow("keyword of blanks only") << BuildProbeUrl("   ", kAll) << 200
                                            << QStringLiteral("共找到<em>%1</em>条符合").arg(CompanyCount(QString())) << -1;
    QTest::newRow("member-site introduction") << member.introductionUrl << 200
                                              << u"公司介绍</span></div>.+以下是产品生产商或销售商.+<divstyle=\"clear:both\">"_s << -1;
    QTest::newRow("member-site contact") << member.contactUrl << 200
                                         << u"联系方式</span>.+<aalitalk=.+电&nbsp;&nbsp;&nbsp;&nbsp;话：0086-"_s << -1;
    QTest::newRow("detail introduction") << detail.introductionUrl << 200 << u"/>公司介绍</h3>.+</p></div><table"_s << -1;
    // (&nbsp;){8} requires exactly eight non-breaking space entities between the two characters.
    QTest::newRow("detail contact") << detail.contactUrl << 200
                                    << u"<!--名字、职位、旺旺-->.+<aid=\"alitalkImgNameA.+电(&nbsp;){8}话："_s << -1;
    // The home name is escaped because generated names may hold regex metacharacters.
    QTest::newRow("member-site home") << member.link << 200 << u"<h1>"_s + QRegularExpression::escape(member.homeName) << -1;
    QTest::newRow("detail home") << detail.link << 200 << u"<h1>"_s + QRegularExpression::escape(detail.homeName) << -1;

    // The rows from here on must each answer 404 with a body that contains "404".
    QTest::newRow("unknown path") << u"http://search.china.alibaba.com/company/nothing.html"_s << 404 << u"404"_s << -1;
    // Adding a page number to a probe URL mixes the two forms, and neither form accepts the
    // result.
    QString mixedForm = BuildProbeUrl("acme45", u"浙江"_s);
    mixedForm.replace(u"_filt-y"_s, u"_p-2_filt-y"_s);
    QTest::newRow("search path of no known form") << mixedForm << 404 << u"404"_s << -1;
    // Swapping the showProvince value makes the URL name two different regions, so the page is
    // rejected instead of picking one.
    QString otherRegion = BuildResultPageUrl("acme45", u"浙江"_s, 1);
    otherRegion.replace(u"_showProvince-%D5%E3%BD%AD"_s, u"_showProvince-%B9%E3%B6%AB"_s);
    QTest::newRow("two different regions") << otherRegion << 404 << u"404"_s << -1;
    // A detail company's id used under the member-site host and path is rejected: each id answers
    // only in its own page style.
    QTest::newRow("member pages of a detail id")
        << QStringLiteral("http://%1.cn.alibaba.com/athena/contact/%1.html").arg(detail.id) << 404 << u"404"_s << -1;
    // Keeps a member's page path but puts another id in the host, so host and page name different
    // members.
    QTest::newRow("host and page of different members")
        << QString(member.contactUrl).replace(u"http://"_s + member.id, u"http://m000000x3"_s) << 404 << u"404"_s << -1;
    QTest::newRow("detail page of a member-site index") << u"http://detail.china.alibaba.com/company/detail/contact/dzzzzzzx3.html"_s << 404
                                        << u"404"_s << -1;
    QTest::newRow("unknown host") << u"http://www.example.com/company/k-acme45_n-y.html"_s << 404 << u"404"_s << -1;
}

void TestPortal::pages()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, pattern);
    QFETCH(int, links);

    // Goes through the portal as http_proxy, since the host names in these URLs only exist there.
    const Fetched page = fetch(url);
    QCOMPARE(page.transfer, TransferStatus::Completed);
    QCOMPARE(page.status, status);
    // Case-insensitive, so hex digits and tag names in the patterns need not match letter case.
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(re.match(page.text).hasMatch(), qPrintable(pattern));
    // Link counts are checked only for result pages; -1 rows skip this.
    if (links >= 0)
        QCOMPARE(captures(page.text, kLinks).size(), links);
}

void TestPortal::countFollowsKeyword_data()
{
    QTest::addColumn<QString>("keyword");
    // Rows with a count end in a digit run after letters and get that number, e.g. "AbC12" gives
    // 12. The -1 rows get a count derived from the keyword.
    QTest::addColumn<int>("count"); // -1: derived from the keyword

    QTest::newRow("acme1") << "acme1" << 1;
    QTest::newRow("acme25") << "acme25" << 25;
    QTest::newRow("acme30") << "acme30" << 30;
    QTest::newRow("acme59") << "acme59" << 59;
    QTest::newRow("acme60") << "acme60" << 60;
    QTest::newRow("no company") << "acme0" << 0;
    QTest::newRow("Chinese letters") << u"手机7"_s << 7;
    QTest::newRow("capitals") << "AbC12" << 12;
    QTest::newRow("Chinese keyword") << u"手机"_s << -1;
    QTest::newRow("letters only") << "acme" << -1;
    QTest::newRow("digits only") << "45" << -1;
    QTest::newRow("digits between letters") << "a1b2" << -1;
    QTest::newRow("inner blank") << "acme 45" << -1;
}

void TestPortal::countFollowsKeyword()
{
    QFETCH(QString, keyword);
    QFETCH(int, count);

    const int n = CompanyCount(keyword);
    if (count >= 0) {
        QCOMPARE(n, count);
    } else {
        // A derived count must lie between 1 and 240 and must be the same for an equal keyword
        // built afresh.
        QVERIFY(n >= 1 && n <= 240);
        QCOMPARE(CompanyCount(QString(keyword)), n);
    }
    Transfer transfer(quickSettings());
    // The probe page must show the same count the generator gives.
    QCOMPARE(getstr(fetch(transfer, BuildProbeUrl(keyword, kAll)).text, kCount).value(0), QString::number(n));

    // The pages up to count / 30 + 1 list every company once; the page after them lists none.
    QSet<QString> links;
    int listed = 0;
    // Walks one page past the last filled one. For n = 59, pages 1 and 2 list 30 and 29 and page 3
    // must be empty. For n = 30, page 2 and page 3 are both empty, and only page 3 is checked as
    // the page after.
    for (int page = 1; page <= n / 30 + 2; ++page) {
        const QStringList found = captures(fetch(transfer, BuildResultPageUrl(keyword, kAll, page)).text, kLinks);
        if (page == n / 30 + 2)
            QVERIFY(found.isEmpty());
        listed += found.size();
        links.unite(QSet<QString>(found.begin(), found.end()));
    }
    // Matching totals with the set size rule out a company listed twice across pages.
    QCOMPARE(listed, n);
    QCOMPARE(links.size(), n);
}

void TestPortal::listPatternsCaptureEachCompany_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("page");

    QTest::newRow("30 companies") << "acme30" << kAll << 1;
    QTest::newRow("full second page, one region") << "acme75" << u"浙江"_s << 2;
    QTest::newRow("partial page") << "acme59" << kAll << 2;
    QTest::newRow("derived count") << u"阀门"_s << u"广东"_s << 1;
    QTest::newRow("one company") << "acme1" << kAll << 1;
    QTest::newRow("region unusable as a title") << "acme40" << u"x"_s << 1;
}

void TestPortal::listPatternsCaptureEachCompany()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(int, page);

    // The served page is compared with the generator's own list for the same search and page, so
    // the expected captures come from CompaniesOnPage rather than from the page.
    const QString text = fetch(BuildResultPageUrl(keyword, region, page)).text;
    const QList<Company> companies = CompaniesOnPage(searchOf(keyword, region), page);
    QVERIFY(!companies.isEmpty());
    QStringList links, names, provinces, mainBusiness;
    for (const Company& c : companies) {
        links << c.link;
        // Names and main business go through StrReplace because the fetched text they are matched
        // in has been compacted the same way.
        names << StrReplace(c.name.html);
        if (c.hasProvince)
            provinces << c.province;
        mainBusiness << StrReplace(c.mainBusiness.html);
    }
    // Each greedy group must end at its own company's closing text, never a later one.
    QCOMPARE(captures(text, kLinks), links);
    QCOMPARE(captures(text, kNames), names);
    QCOMPARE(captures(text, kProvinces), provinces);
    QCOMPARE(captures(text, kMainBusiness), mainBusiness);
    // On pages with at least 18 companies, the generator leaves exactly one company without a
    // province span, so the province captures must be one fewer than the companies.
    if (companies.size() >= 18)
        QCOMPARE(provinces.size(), companies.size() - 1); // the company without a province span
    // A region that cannot serve as a title must never show up as a captured province.
    if (region == u"x")
        QVERIFY(!provinces.contains(u"x"_s));
}

void TestPortal::proxyAndPlainRequestsGiveSamePage_data()
{
    QTest::addColumn<QString>("url");

    // Index 0 is a member-site company and index 1 a detail one, the same order pages_data checks
    // for acme45.
    const QList<Company> companies = CompaniesOnPage(searchOf(u"阀门"_s, kAll), 1);
    QTest::newRow("result page") << BuildResultPageUrl(u"阀门"_s, kAll, 1);
    QTest::newRow("result page, one region") << BuildResultPageUrl(u"阀门"_s, u"浙江"_s, 2);
    QTest::newRow("member-site introduction") << companies[0].introductionUrl;
    QTest::newRow("member-site contact") << companies[0].contactUrl;
    QTest::newRow("detail introduction") << companies[1].introductionUrl;
    QTest::newRow("detail contact") << companies[1].contactUrl;
    QTest::newRow("unknown path") << u"http://search.china.alibaba.com/nothing"_s;
}

void TestPortal::proxyAndPlainRequestsGiveSamePage()
{
    QFETCH(QString, url);

    // The proxy request sends the full URL. The plain request sends only the path to the portal's
    // own address, which no_proxy exempts from the proxy.
    const Fetched viaProxy = fetch(url);
    const Fetched plain = fetch(m_portal.baseUrl() + pathOf(url));
    QCOMPARE(viaProxy.transfer, TransferStatus::Completed);
    QCOMPARE(plain.transfer, TransferStatus::Completed);
    QCOMPARE(plain.status, viaProxy.status);
    QVERIFY(!viaProxy.body.isEmpty());
    // The raw bytes must match, not only the decoded text.
    QCOMPARE(plain.body, viaProxy.body);
    // The log tells the two apart: the plain request carries the portal's own address.
    const QStringList urls = m_portal.requestedUrls();
    QVERIFY(urls.contains(url));
    QVERIFY(urls.contains(m_portal.baseUrl() + pathOf(url)));
}

void TestPortal::faults_data()
{
    QTest::addColumn<PortalOptions>("options");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("idleTimeoutMs");
    // Each row describes two requests in a row to the same URL, each on a fresh transfer with no
    // retries.
    QTest::addColumn<QList<int>>("statuses"); // of two requests in a row; 0: no answer, -1: 500 or 503
    QTest::addColumn<QList<bool>>("complete");
    QTest::addColumn<QStringList>("outcomes");

    // value(0) gives a default Company if the page were empty, rather than indexing past the end.
    const Company company = CompaniesOnPage(searchOf("acme5", kAll), 1).value(0);
    const QString page = BuildResultPageUrl("acme5", kAll, 1);
    // o is reset with {} before each row. The "fail always, other URL" row and the "status 403"
    // row reuse the previous row's options on purpose.
    PortalOptions o;

    o = {};
    o.failShare = 1.0;
    // A fail share of 1.0 fails only the first request to a URL, with 500 or 503; the second gets
    // the page.
    QTest::newRow("fail share") << o << page << 20000 << QList<int>{-1, 200} << QList<bool>{false, true}
                                << QStringList{"fail", "ok"};
    o = {};
    o.dropShare = 1.0;
    // The first answer starts with 200 but is broken off, so the transfer does not complete.
    QTest::newRow("drop share") << o << page << 20000 << QList<int>{200, 200} << QList<bool>{false, true}
                                << QStringList{"drop", "ok"};
    o = {};
    o.failAlways = QStringList{"athena/contact"};
    QTest::newRow("fail always") << o << company.contactUrl << 20000 << QList<int>{503, 503}
                                 << QList<bool>{false, false} << QStringList{"fail", "fail"};
    QTest::newRow("fail always, other URL") << o << company.introductionUrl << 20000 << QList<int>{200, 200}
                                            << QList<bool>{true, true} << QStringList{"ok", "ok"};
    o = {};
    o.emptyMatch = QStringList{"companyprofile"};
    QTest::newRow("empty body") << o << company.introductionUrl << 20000 << QList<int>{200, 200}
                                << QList<bool>{true, true} << QStringList{"empty", "empty"};
    o = {};
    // The stall is far longer than the 300 ms idle timeout, so the first request ends with no
    // status at all. stallTimes 1 lets the second through, and both are still logged as "ok".
    o.stallMs = 600000;
    o.stallTimes = 1;
    o.stallMatch = QStringList{"_n-y.html"};
    QTest::newRow("stall on first request") << o << page << 300 << QList<int>{0, 200} << QList<bool>{false, true}
                                            << QStringList{"ok", "ok"};
    o = {};
    o.delayMs = 3;
    // A piece of 333 bytes makes at least one double-byte character arrive across two pieces,
    // which tests the decoder's carry-over.
    o.pieceBytes = 333; // odd, so double-byte characters are split between pieces
    o.pieceDelayMs = 1;
    QTest::newRow("delay and pieces") << o << page << 20000 << QList<int>{200, 200} << QList<bool>{true, true}
                                      << QStringList{"ok", "ok"};
    o = {};
    o.failMatch = QStringList{"athena/contact"};
    // failTimes 1 limits the failure to the first request: 503 first, then 200.
    o.failTimes = 1;
    QTest::newRow("fail match, once") << o << company.contactUrl << 20000 << QList<int>{503, 200}
                                      << QList<bool>{false, true} << QStringList{"fail", "ok"};
    o = {};
    o.endlessMatch = QStringList{"_n-y.html"};
    // An endless body never finishes, so neither request completes although both start with 200.
    QTest::newRow("endless body") << o << page << 20000 << QList<int>{200, 200} << QList<bool>{false, false}
                                  << QStringList{"endless", "endless"};
    o = {};
    o.badStatusMatch = QStringList{"athena/contact"};
    // A status line that is not HTTP leaves no status to read, so both requests show 0.
    QTest::newRow("status line not HTTP") << o << company.contactUrl << 20000 << QList<int>{0, 0}
                                          << QList<bool>{false, false} << QStringList{"bad-status", "bad-status"};
    o = {};
    o.overlongMatch = QStringList{"athena/contact"};
    QTest::newRow("over-long body") << o << company.contactUrl << 20000 << QList<int>{200, 200}
                                    << QList<bool>{true, true} << QStringList{"overlong", "overlong"};
    o = {};
    o.dripMatch = QStringList{"athena/contact"};
    o.dripMs = 0; // the one-byte pieces, without the wait
    QTest::newRow("drip") << o << company.contactUrl << 20000 << QList<int>{200, 200} << QList<bool>{true, true}
                          << QStringList{"drip", "drip"};
    o = {};
    // Each pair maps a status code to a URL fragment; the result page and the contact page get
    // different codes.
    o.statusMatch = {{404, "athena/contact"}, {403, "_n-y.html"}};
    QTest::newRow("status 404") << o << company.contactUrl << 20000 << QList<int>{404, 404}
                                << QList<bool>{true, true} << QStringList{"status", "status"};
    QTest::newRow("status 403") << o << page << 20000 << QList<int>{403, 403} << QList<bool>{true, true}
                                << QStringList{"status", "status"};
}

void TestPortal::faults()
{
    QFETCH(PortalOptions, options);
    QFETCH(QString, url);
    QFETCH(int, idleTimeoutMs);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<bool>, complete);
    QFETCH(QStringList, outcomes);

    // A portal of the row's own, so log entries and per-URL attempt counts start fresh. The scoped
    // http_proxy points at it in place of the member portal for this test only.
    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    for (int i = 0; i < 2; ++i) {
        const Fetched f = fetch(url, quickSettings(0, idleTimeoutMs));
        if (statuses[i] == -1)
            QVERIFY2(f.status == 500 || f.status == 503, qPrintable(QString::number(f.status)));
        else
            QCOMPARE(f.status, statuses[i]);
        QCOMPARE(f.transfer == TransferStatus::Completed, complete[i]);
        if (outcomes[i] == u"empty")
            QVERIFY(f.body.isEmpty());
        // Whenever a request completes with a body, the bytes must be the page itself,
        // GBK-encoded, whatever pieces, delays or drips carried it.
        if (complete[i] && outcomes[i] != u"empty") { // the page itself, however it came
            const PortalPage expected = PageFor(QUrl(url).host().toLatin1(), pathOf(url).toLatin1());
            QCOMPARE(f.body, QStringEncoder("GBK").encode(expected.html));
        }
    }
    const QList<PortalLogEntry> log = portal.log();
    QCOMPARE(log.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(log[i].url, url);
        QCOMPARE(log[i].attempt, i + 1);
        QCOMPARE(log[i].outcome, outcomes[i]);
        // The logged wait is delayMs, plus stallMs for the first stallTimes requests. For the
        // stall row that gives 600000 on the first entry and 0 on the second.
        QCOMPARE(log[i].waitMs, options.delayMs + (i < options.stallTimes ? options.stallMs : 0));
    }
}

void TestPortal::failShareIsFixedPerUrl()
{
    // 30 companies with two pages each give 60 URLs.
    QStringList urls;
    for (const Company& c : CompaniesOnPage(searchOf("acme30", kAll), 1))
        urls << c.contactUrl << c.introductionUrl;

    PortalOptions options;
    options.failShare = 0.5;
    // Two portals with equal options must fail the same first requests, so the failure choice
    // depends on the URL alone, not on chance per run.
    QSet<QString> failedFirst[2];
    for (QSet<QString>& failed : failedFirst) {
        Portal portal(options);
        ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
        Transfer transfer(quickSettings());
        for (const QString& url : urls) {
            // Each URL is fetched twice on one transfer. The first may fail, and the second must
            // get 200.
            if (fetch(transfer, url).status != 200)
                failed.insert(url);
            QCOMPARE(fetch(transfer, url).status, 200); // only the first request fails
        }
    }
    QCOMPARE(failedFirst[0], failedFirst[1]);
    // With a share of 0.5 over 60 URLs, the failed count must fall strictly between 10 and 50.
    QVERIFY2(failedFirst[0].size() > 10 && failedFirst[0].size() < 50, qPrintable(QString::number(failedFirst[0].size())));
}

void TestPortal::retryAfterOptions_data()
{
    QTest::addColumn<PortalOptions>("options");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QList<int>>("statuses");           // of two requests in a row
    QTest::addColumn<QList<QByteArray>>("retryAfter"); // empty: none

    const Company company = CompaniesOnPage(searchOf("acme5", kAll), 1).value(0);
    const QString page = BuildResultPageUrl("acme5", kAll, 1);
    PortalOptions o;
    // A fail match without failTimes fails only the first request and adds Retry-After 0 by
    // default.
    o.failMatch = QStringList{"athena/contact"};
    QTest::newRow("fail match: Retry-After: 0") << o << company.contactUrl << QList<int>{503, 200}
                                                << QList<QByteArray>{"0", ""};
    // o is kept from the row above, so this row only adds a Retry-After value to the same match.
    o.failRetryAfter = 120;
    QTest::newRow("fail match, --fail-retry-after 120") << o << company.contactUrl << QList<int>{503, 200}
                                                        << QList<QByteArray>{"120", ""};
    o = {};
    o.failAlways = QStringList{"athena/contact"};
    // Fail-always answers carry no Retry-After unless failRetryAfter is set, and then every answer
    // carries it.
    QTest::newRow("fail always: none") << o << company.contactUrl << QList<int>{503, 503} << QList<QByteArray>{"", ""};
    o.failRetryAfter = 7;
    QTest::newRow("fail always, --fail-retry-after 7") << o << company.contactUrl << QList<int>{503, 503}
                                                       << QList<QByteArray>{"7", "7"};
    o = {};
    o.okRetryAfter = 120;
    // The ok Retry-After is added to 200 answers only; the 404 row keeps okRetryAfter yet shows
    // none.
    QTest::newRow("--ok-retry-after 120") << o << page << QList<int>{200, 200} << QList<QByteArray>{"120", "120"};
    o.statusMatch = {{404, "_n-y.html"}};
    QTest::newRow("--ok-retry-after, a 404") << o << page << QList<int>{404, 404} << QList<QByteArray>{"", ""};
}

void TestPortal::retryAfterOptions()
{
    QFETCH(PortalOptions, options);
    QFETCH(QString, url);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<QByteArray>, retryAfter);

    Portal portal(options);
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    for (int i = 0; i < 2; ++i) {
        // Each call uses a new transfer through the portal set just above.
        const Fetched f = fetch(url);
        QCOMPARE(f.status, statuses[i]);
        QCOMPARE(f.retryAfter, retryAfter[i]);
    }
}

void TestPortal::controlPaths()
{
    Portal portal;
    ScopedEnv proxy("http_proxy", portal.proxyUrl().toUtf8());
    const QString url = BuildProbeUrl("acme3", kAll);
    Transfer transfer(quickSettings());
    fetch(transfer, url);
    fetch(transfer, url);

    // Each log line holds the attempt, the status, the outcome, the wait and the URL, separated by
    // tabs. The attempt counts requests to one URL: here 1, then 2.
    const Fetched log = fetch(transfer, portal.baseUrl() + u"/__portal/log"_s);
    QCOMPARE(log.status, 200);
    QCOMPARE(QString::fromUtf8(log.body),
             u"1\t200\tok\t0\t"_s + url + u"\n2\t200\tok\t0\t"_s + url + u'\n');
    QCOMPARE(fetch(transfer, portal.baseUrl() + u"/__portal/clear"_s).status, 200);
    QVERIFY(portal.log().isEmpty());
    fetch(transfer, url);
    // Clearing also resets the attempt count, so the same URL starts again at 1.
    QCOMPARE(portal.log().value(0).attempt, 1);
    // Unknown paths under the control prefix answer 404.
    QCOMPARE(fetch(transfer, portal.baseUrl() + u"/__portal/other"_s).status, 404);
    // The transfer kept its two connections (through the proxy, and to the control paths); a
    // new transfer opens a third.
    QCOMPARE(fetch(transfer, portal.baseUrl() + u"/__portal/connections"_s).body, "2\n");
    QCOMPARE(fetch(portal.baseUrl() + u"/__portal/connections"_s).body, "3\n");
    QCOMPARE(portal.connectionCount(), 3);
}

void TestPortal::programServesUntilStopped()
{
    // The program tests run only when the environment names the built binaries' directory;
    // otherwise they are skipped.
    const QString bin = qEnvironmentVariable("CORVANE_BIN_DIR");
    if (bin.isEmpty())
        QSKIP("CORVANE_BIN_DIR is not set");
    QProcess program;
    // Port 0 lets the system pick a free port, and the program prints the port it chose as its
    // first line on stdout. Polling waits up to 100 times 100 ms for that line.
    program.start(bin + u"/tools/portal/portal"_s, {"--port", "0", "--fail-always", "athena/contact", "--delay-ms", "1"});
    QVERIFY(program.waitForStarted(10000));
    for (int i = 0; i < 100 && !program.canReadLine(); ++i)
        program.waitForReadyRead(100);
    bool ok = false;
    const int port = program.readLine().trimmed().toInt(&ok);
    QVERIFY(ok && port > 0);

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    ScopedEnv proxy("http_proxy", base.toUtf8());
    const Company company = CompaniesOnPage(searchOf("acme2", kAll), 1).value(0);
    QCOMPARE(getstr(fetch(BuildProbeUrl("acme2", kAll)).text, kCount).value(0), u"2"_s);
    QCOMPARE(fetch(company.contactUrl).status, 503);
    const QString log = QString::fromUtf8(fetch(base + u"/__portal/log"_s).body);
    // The contact page fails with 503, and because of --delay-ms 1 its log line shows a wait of 1.
    QVERIFY2(log.contains(u"1\t503\tfail\t1\t"_s + company.contactUrl), qPrintable(log));
    QVERIFY(log.contains(BuildProbeUrl("acme2", kAll)));

    program.terminate(); // SIGTERM
    QVERIFY(program.waitForFinished(10000));
    // Stopping by terminate must still end normally with exit code 0.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The connections it took, told as it ends: each fetch above used a transfer of its own.
    QCOMPARE(program.readAllStandardError(), "portal: 3 connections accepted\n");
}

void TestPortal::programRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("share above 1") << QStringList{"--fail-share", "2"};
    QTest::newRow("negative time") << QStringList{"--stall-ms", "-1"};
    QTest::newRow("not a number") << QStringList{"--delay-ms", "soon"};
    QTest::newRow("stray argument") << QStringList{"extra"};
    QTest::newRow("status without a code") << QStringList{"--status-match", "athena"};
    QTest::newRow("status not a number") << QStringList{"--status-match", "four:athena"};
    QTest::newRow("Retry-After not a number") << QStringList{"--fail-retry-after", "soon"};
    QTest::newRow("Retry-After below 0") << QStringList{"--ok-retry-after", "-1"};
}

void TestPortal::programRejectsBadOptions()
{
    QFETCH(QStringList, arguments);
    const QString bin = qEnvironmentVariable("CORVANE_BIN_DIR");
    if (bin.isEmpty())
        QSKIP("CORVANE_BIN_DIR is not set");
    QProcess program;
    program.start(bin + u"/tools/portal/portal"_s, arguments);
    QVERIFY(program.waitForFinished(10000));
    // Each bad option must exit with code 2, print nothing to stdout and explain itself on stderr.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardOutput().isEmpty());
    QVERIFY(!program.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TestPortal)
#include "test_portal.moc"
