/*
 * Tests how a company's list entry becomes a filled record, how its page addresses are built, and
 * how two entries are judged to be the same company. FakePages serves page text by exact URL and
 * logs each request in order, so a test can check both which addresses CollectCompany asked for
 * and which record columns it filled. Each test slot has a matching _data slot whose rows QFETCH
 * reads back by column name and type. Rows cover member-site and detail-page links, contact and
 * introduction extraction, list-field cleanup, failed fetches, fixture pages, and CompanyIdentity
 * against a QUrl-based reference.
 */
#include "portal/company_identity.h"
#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/text_ops.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

// Serves canned pages by exact URL and records every request; unknown URLs read as empty.
class FakePages : public PageSource
{
public:
    // QHash::value returns a default-constructed PageResult for a missing key; the requests rows
    // insert nothing and still expect zero failed fetches, so that default does not count as a
    // failure.
    QHash<QString, PageResult> pages;
    // Appended in call order, and tests compare the whole list, so the introduction-before-contact
    // order is part of what they check.
    QStringList requested;

    // The progress callback is ignored; every page is answered at once.
    PageResult FetchPage(const QString& url, const FetchProgressFn& = {}) override
    {
        requested.append(url);
        return pages.value(url);
    }
};

// A member-site link as the list page gives it; its introduction and contact addresses below are
// the link followed by a fixed path ending in the member id, the text up to the first dot after
// the scheme.
const QString kMemberLink = u"http://hzfamen.cn.alibaba.com/"_s;
const QString kMemberIntro = u"http://hzfamen.cn.alibaba.com/athena/companyprofile/hzfamen.html"_s;
const QString kMemberContact = u"http://hzfamen.cn.alibaba.com/athena/contact/hzfamen.html"_s;
// A detail-page link; its introduction and contact addresses insert intro/ or contact/ after the
// /detail/ segment.
const QString kDetailLink = u"http://detail.china.alibaba.com/company/detail/nbdianzi2010.html"_s;
const QString kDetailIntro = u"http://detail.china.alibaba.com/company/detail/intro/nbdianzi2010.html"_s;
const QString kDetailContact =
    u"http://detail.china.alibaba.com/company/detail/contact/nbdianzi2010.html"_s;

// Label texts as they stand in compacted pages: four &nbsp; on member sites, eight on detail pages.
QString memberLabel(const QString& first, const QString& second)
{
    // memberLabel(u"电"_s, u"话"_s) yields 电, four &nbsp; entities, 话 and a full-width colon, the
    // label that opens the telephone item.
    return first + u"&nbsp;"_s.repeated(4) + second + u"："_s;
}

QString detailLabel(const QString& first, const QString& second)
{
    // The label's span is closed after the colon, so the value follows in its own span, as the
    // rows append it.
    return u"<p><span>"_s + first + u"&nbsp;"_s.repeated(8) + second + u"：</span>"_s;
}

QString memberIntroPage(const QString& body)
{
    // Wraps a body in the title header that opens a member introduction and the clear:both div
    // that closes it; attributes are glued to tag names because compacted pages have no blanks
    // inside tags.
    return u"<divclass=\"m-header\"><spanclass=\"title\">公司介绍</span></div>"_s + body
        + u"<divstyle=\"clear:both\"></div></body>"_s;
}

QString detailIntroPage(const QString& body)
{
    // The detail counterpart: the heading opens the introduction and the info table closes it.
    return u"<h3><imgsrc=\"/i.gif\"alt=\"\"/>公司介绍</h3><div><p>"_s + body
        + u"</p></div><tableclass=\"info\"></table>"_s;
}

QString lead(const QString& name)
{
    // The lead sentence quotes the name in curly quotes; only this form is removed from member
    // introductions, as the ASCII-quote row shows.
    return u"以下是产品生产商或销售商--“"_s + name + u"”相关介绍："_s;
}

QString fixture(const QString& name)
{
    // qEnvironmentVariable returns an empty string when the variable is unset, so the path then
    // becomes /name at the filesystem root.
    QFile file(qEnvironmentVariable("CORVANE_FIXTURES") + u'/' + name);
    // qFatal aborts the whole test run, not just the current row, so a missing fixture stops every
    // later test too.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

// Inclusive range of record columns read through CompanyRecord's int index; first greater than
// last gives an empty list.
QStringList columns(const CompanyRecord& record, int first, int last)
{
    QStringList out;
    for (int c = first; c <= last; ++c)
        out.append(record[c]);
    return out;
}

} // namespace

// Each private slot is run by QTest as a test; a slot named x_data supplies the rows for x, and x
// runs once per row.
class TestCompanyPages : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void contactFields_data();
    void contactFields();
    void introduction_data();
    void introduction();
    void listFields_data();
    void listFields();
    void failedFetches_data();
    void failedFetches();
    void realisticPages_data();
    void realisticPages();
    void sameCompany_data();
    void sameCompany();
    void identityIsTheAddressAsParsed();
};

void TestCompanyPages::requests_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QStringList>("expected");

    // With the introduction wanted, it is fetched before the contact page.
    QTest::newRow("member, introduction first") << kMemberLink << true
                                                << QStringList{kMemberIntro, kMemberContact};
    QTest::newRow("member, contact only") << kMemberLink << false << QStringList{kMemberContact};
    QTest::newRow("detail, introduction first") << kDetailLink << true
                                                << QStringList{kDetailIntro, kDetailContact};
    QTest::newRow("detail, contact only") << kDetailLink << false << QStringList{kDetailContact};
    // Every /detail/ segment gets intro/ or contact/ after it, not only the first.
    QTest::newRow("detail segment twice")
        << u"http://d.cn/detail/x/detail/a.html"_s << true
        << QStringList{u"http://d.cn/detail/intro/x/detail/intro/a.html"_s,
                       u"http://d.cn/detail/contact/x/detail/contact/a.html"_s};
    // The /detail/ test is case-sensitive, so /DETAIL/ falls back to the member form, with m2 as
    // the id.
    QTest::newRow("segment in capitals is a member site")
        << u"http://m2.cn.alibaba.com/DETAIL/"_s << false
        << QStringList{u"http://m2.cn.alibaba.com/DETAIL/athena/contact/m2.html"_s};
    // With no dot the id runs to the end of the text, here solo/ including its slash.
    QTest::newRow("link without a dot")
        << u"http://http://solo/"_s << true
        << QStringList{u"http://http://solo/athena/companyprofile/solo/.html"_s,
                       u"http://http://solo/athena/contact/solo/.html"_s};
    QTest::newRow("other scheme stays in the member id")
        << u"https://m3.cn.alibaba.com/"_s << false
        << QStringList{u"https://m3.cn.alibaba.com/athena/contact/https://m3.html"_s};
    // The suffix is appended to the link as is, with no slash added.
    QTest::newRow("no trailing slash") << u"http://m4.cn.alibaba.com"_s << false
                                       << QStringList{u"http://m4.cn.alibaba.comathena/contact/m4.html"_s};
    // The placeholder link still produces requests; nothing filters it out before fetching.
    QTest::newRow("placeholder link") << u"0"_s << true
                                      << QStringList{u"0athena/companyprofile/0.html"_s,
                                                     u"0athena/contact/0.html"_s};
}

void TestCompanyPages::requests()
{
    QFETCH(QString, link);
    QFETCH(bool, wanted);
    QFETCH(QStringList, expected);

    FakePages pages;
    // ListEntry holds link, name, province and main business in that order, as listFields spells
    // out; only the link matters here.
    const CollectedCompany got = CollectCompany(ListEntry{link, {}, {}, {}}, wanted, pages);
    QCOMPARE(pages.requested, expected);
    // Unanswered addresses read as empty pages, which are not failures.
    QCOMPARE(got.failedFetches, 0);
}

void TestCompanyPages::contactFields_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("contactPage");
    // contact person, telephone, fax, mobile, address, postcode
    QTest::addColumn<QStringList>("expected");

    // Compacted member contact page: name, title suffix after the link, then the telephone, fax,
    // mobile, address, postcode and homepage items; the homepage is not a record column.
    const QString memberPage =
        u"<divclass=\"m-header\"><spanclass=\"title\">联系方式</span></div><dl><dt>"
        u"<ahref=\"/p\"target=\"_blank\">王建国</a>先生</dt><dd><ahref=\"/more\">查看更多资料</a></dd></dl>"
        u"<aalitalk=\"{id:'m1'}\"href=\"#\">和我联系</a><ul><li>"_s
        + memberLabel(u"电"_s, u"话"_s) + u"ab86-571-88886666</li><li>"_s
        + memberLabel(u"传"_s, u"真"_s) + u"ab86-571-88886667</li><li>移动电话：13905710000</li><li>"_s
        + memberLabel(u"地"_s, u"址"_s) + u"浙江杭州<b>文三路</b>&nbsp;100号</li><li>"_s
        + memberLabel(u"邮"_s, u"编"_s) + u"310012</li><li>公司主页：http://m1.cn.alibaba.com/index.html</li></ul>"_s;
    // Name joins the link text and the suffix; the telephone loses its ab86- prefix, the fax only
    // its first two characters, and the address keeps its tags.
    QTest::newRow("member, every field")
        << kMemberLink << memberPage
        << QStringList{u"王建国先生"_s, u"571-88886666"_s, u"86-571-88886667"_s, u"13905710000"_s,
                       u"浙江杭州<b>文三路</b>\u00A0100号"_s, u"310012"_s}; // references decode last

    // Each group takes the longest text within its bound that is followed by its closing text,
    // and is then cut where that closing text first occurs in it (the telephone's "分机8", the
    // next item, stays out).
    const QString memberBounds = u"联系方式</span>"_s + QString(1001, u'x') + u"<aalitalk=\"\"><ul><li>"_s
        + memberLabel(u"电"_s, u"话"_s) + u"0571-1234</li><li>分机8</li><li>移动电话：1390</li><li>"_s
        + memberLabel(u"传"_s, u"真"_s) + u"12345</li><li>"_s
        + memberLabel(u"地"_s, u"址"_s) + QString(51, u'址') + u"</li><li>"_s
        + memberLabel(u"邮"_s, u"编"_s) + u"310012</li></ul>"_s;
    // The 1001-character run pushes the name past its group's bound, and the 51-character address
    // past its own, so both read 0; fax 12345 loses two characters to give 345.
    QTest::newRow("member, greedy bounded groups")
        << kMemberLink << memberBounds
        << QStringList{u"0"_s, u"71-1234"_s, u"345"_s, u"0"_s, u"0"_s, u"310012"_s};

    // On a miss, member telephone and fax come out empty while the other four columns read 0.
    QTest::newRow("member, empty page")
        << kMemberLink << QString() << QStringList{u"0"_s, {}, {}, u"0"_s, u"0"_s, u"0"_s};

    // Compacted detail contact page: name and position spans after a marker comment, then labelled
    // spans for each field.
    const QString detailPage =
        u"<divclass=\"card\"><!--名字、职位、旺旺--><pclass=\"name\"><span>李明</span><span>（采购经理）</span></p>"
        u"<aid=\"alitalkImgNameA\"href=\"#\"><imgsrc=\"/t.gif\"/></a>"_s
        + detailLabel(u"电"_s, u"话"_s) + u"<span>86-571-86-1234</span></p>"_s
        + detailLabel(u"传"_s, u"真"_s) + u"<span>86-571-86-1235</span></p>"_s
        + u"<p><span>移动电话：</span><span>13800000000</span></p>"_s
        + detailLabel(u"地"_s, u"址"_s) + u"<span>浙江省&nbsp;杭州市<b>滨江区</b></span></p>"_s
        + detailLabel(u"邮"_s, u"编"_s) + u"<span>310052</span></p></div>"_s;
    // Tags and the &nbsp; are dropped from the detail address, unlike the member address.
    QTest::newRow("detail, every field")
        << kDetailLink << detailPage
        << QStringList{u"李明（采购经理）"_s, u"571-1234"_s, u"86-571-86-1235"_s, u"13800000000"_s,
                       u"浙江省杭州市滨江区"_s, u"310052"_s};

    // The 401-character run puts the name out of bounds and the 50-digit mobile is too long, both
    // reading 0; the telephone is cut at its first closing text, so 转8001 stays out.
    const QString detailBounds = u"<!--名字、职位、旺旺-->"_s + QString(401, u'x') + u"<aid=\"alitalkImgNameA\">"_s
        + detailLabel(u"电"_s, u"话"_s) + u"<span>86-571-88886666</span></p><p>转8001</span></p>"_s
        + u"<p><span>移动电话：</span><span>"_s + QString(50, u'1') + u"</span></p>"_s;
    QTest::newRow("detail, greedy bounded groups")
        << kDetailLink << detailBounds
        << QStringList{u"0"_s, u"571-88886666"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s};

    // Detail misses read 0 in all six columns.
    QTest::newRow("detail, empty page")
        << kDetailLink << QString() << QStringList(6, u"0"_s);

    // The two families' markup does not cross over.
    QTest::newRow("member link, detail markup")
        << kMemberLink << detailPage << QStringList{u"0"_s, {}, {}, u"0"_s, u"0"_s, u"0"_s};
    QTest::newRow("detail link, member markup") << kDetailLink << memberPage << QStringList(6, u"0"_s);

    // Tag and attribute names match whatever their case: </SPAN>, <AALITALK and </LI> still
    // delimit the name and telephone.
    QTest::newRow("markup in capitals")
        << kMemberLink
        << u"联系方式</SPAN>张三<AALITALK=\"\">"_s + memberLabel(u"电"_s, u"话"_s)
               + u"ab86-10-12345678</LI><LI>"_s
        << QStringList{u"张三"_s, u"10-12345678"_s, {}, u"0"_s, u"0"_s, u"0"_s};
}

void TestCompanyPages::contactFields()
{
    QFETCH(QString, link);
    QFETCH(QString, contactPage);
    QFETCH(QStringList, expected);

    FakePages pages;
    // The contact address is picked by PageStyleOf, so rows must use kMemberLink or kDetailLink
    // for the served page to be found.
    const QString contactUrl = PageStyleOf(link) == PageStyle::Detail ? kDetailContact : kMemberContact;
    pages.pages.insert(contactUrl, PageResult{contactPage, false});
    // wanted is false, so only the contact page is fetched and the introduction column stays
    // untouched.
    const CollectedCompany got = CollectCompany(ListEntry{link, {}, {}, {}}, false, pages);
    QCOMPARE(pages.requested, QStringList{contactUrl});
    QCOMPARE(columns(got.record, ColContact, ColPostcode), expected);
}

void TestCompanyPages::introduction_data()
{
    QTest::addColumn<QString>("link");
    // The name is cleaned (tags stripped, entities decoded) before the lead sentence is built from
    // it.
    QTest::addColumn<QString>("name"); // as captured from the list page
    QTest::addColumn<QString>("introPage");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QString>("expected");

    const QString name = u"杭州恒通阀门有限公司"_s;
    const QString body = u"<p>专业生产阀门。</p>"_s;

    QTest::newRow("member, lead sentence removed")
        << kMemberLink << name << memberIntroPage(u"<p>"_s + lead(name) + u"</p>"_s + body) << true
        << u"专业生产阀门。"_s;
    // Tags and &ldquo;/&rdquo; in the captured name are cleaned first, so the lead with plain
    // curly quotes matches.
    QTest::newRow("member, lead built from the cleaned name")
        << kMemberLink << u"杭州<em>恒通</em>&ldquo;阀门&rdquo;"_s
        << memberIntroPage(lead(u"杭州恒通“阀门”"_s) + body) << true << u"专业生产阀门。"_s;
    // Every occurrence of the lead is removed, not only the first.
    QTest::newRow("member, every lead sentence removed")
        << kMemberLink << name << memberIntroPage(lead(name) + body + lead(name)) << true
        << u"专业生产阀门。"_s;
    // An empty name still forms a lead with empty quotes, which is removed.
    QTest::newRow("member, empty name")
        << kMemberLink << QString() << memberIntroPage(lead(QString()) + body) << true
        << u"专业生产阀门。"_s;
    QTest::newRow("member, ASCII quotes stay")
        << kMemberLink << name
        << memberIntroPage(u"以下是产品生产商或销售商--\"杭州恒通阀门有限公司\"相关介绍："_s + body) << true
        << u"以下是产品生产商或销售商--\"杭州恒通阀门有限公司\"相关介绍：专业生产阀门。"_s;
    // The lead sentence is removed before references are decoded, so this one stays.
    QTest::newRow("member, quote entities stay")
        << kMemberLink << name
        << memberIntroPage(u"以下是产品生产商或销售商--&ldquo;杭州恒通阀门有限公司&rdquo;相关介绍："_s + body)
        << true
        << u"以下是产品生产商或销售商--“杭州恒通阀门有限公司”相关介绍：专业生产阀门。"_s;
    // The lead must quote the exact cleaned name; a shorter name leaves it in place.
    QTest::newRow("member, other name stays")
        << kMemberLink << u"杭州恒通阀门"_s << memberIntroPage(lead(name) + body) << true
        << lead(name) + u"专业生产阀门。"_s;
    // Detail introductions keep the lead sentence.
    QTest::newRow("detail, lead sentence stays")
        << kDetailLink << name << detailIntroPage(lead(name) + u"专业生产阀门。"_s) << true
        << lead(name) + u"专业生产阀门。"_s;

    // First opening marker to last closing marker; scripts go before tags, so their code and
    // the markup inside them leave nothing behind.
    QTest::newRow("member, first opening to last closing")
        << kMemberLink << name
        << memberIntroPage(u"<p>甲</p><script>document.write(\"<b>乙</b>\");</script>"
                           u"<divstyle=\"clear:both\"></div><spanclass=\"t\">公司介绍</span></div><p>丙</p>"_s)
        << true << u"甲公司介绍丙"_s;
    // The SCRIPT in capitals is removed all the same, and its <p> does not act as a marker.
    QTest::newRow("detail, first opening to last closing")
        << kDetailLink << name
        << detailIntroPage(u"甲</p></div><table></table><SCRIPT>vars=\"<p>\";</SCRIPT><div><p>乙"_s) << true
        << u"甲乙"_s;

    // Without both markers the column reads 0.
    QTest::newRow("member, no match") << kMemberLink << name << u"<p>公司介绍</p>"_s << true << u"0"_s;
    QTest::newRow("detail, no match") << kDetailLink << name << u"<p>公司介绍</p>"_s << true << u"0"_s;
    // When not wanted, the introduction column stays empty rather than 0.
    QTest::newRow("member, not wanted")
        << kMemberLink << name << memberIntroPage(body) << false << QString();
    QTest::newRow("detail, not wanted")
        << kDetailLink << name << detailIntroPage(body) << false << QString();
}

void TestCompanyPages::introduction()
{
    QFETCH(QString, link);
    QFETCH(QString, name);
    QFETCH(QString, introPage);
    QFETCH(bool, wanted);
    QFETCH(QString, expected);

    // Only the introduction page is served; the contact page reads empty, which affects no column
    // checked here.
    const bool detail = PageStyleOf(link) == PageStyle::Detail;
    FakePages pages;
    pages.pages.insert(detail ? kDetailIntro : kMemberIntro, PageResult{introPage, false});
    const CollectedCompany got = CollectCompany(ListEntry{link, name, {}, {}}, wanted, pages);
    QCOMPARE(got.record[ColIntroduction], expected);
    // Wanted adds one request, for the introduction, to the contact request.
    QCOMPARE(pages.requested.size(), wanted ? 2 : 1);
}

void TestCompanyPages::listFields_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("entry");    // name, province, main business as captured
    // Record columns 1, 8 and 9: name, province and main business.
    QTest::addColumn<QStringList>("expected"); // columns 1, 8, 9

    // &quot; decodes to the left curly quote on both sides, and the &nbsp; in main business
    // disappears rather than becoming U+00A0.
    QTest::newRow("markup and quote entities")
        << kMemberLink
        << QStringList{u"<em>abc</em>&ldquo;x&rdquo;"_s, u"浙江杭州"_s,
                       u"<ahref=\"#\">阀门</a>、<b>水泵</b>&nbsp;&quot;优质&quot;"_s}
        << QStringList{u"abc“x”"_s, u"浙江杭州"_s, u"阀门、水泵“优质“"_s};
    QTest::newRow("detail style alike")
        << kDetailLink << QStringList{u"<em>abc</em>&ldquo;x&rdquo;"_s, u"浙江宁波"_s, u"<b>线圈</b>"_s}
        << QStringList{u"abc“x”"_s, u"浙江宁波"_s, u"线圈"_s};
    // The province keeps its tags; only its &nbsp; is decoded.
    QTest::newRow("province kept as captured")
        << kMemberLink << QStringList{u"甲公司"_s, u"<b>浙江</b>&nbsp;杭州"_s, u"x"_s}
        << QStringList{u"甲公司"_s, u"<b>浙江</b>\u00A0杭州"_s, u"x"_s};
    // Named, hex and decimal references all decode, and the U+0001 control character is dropped.
    QTest::newRow("references in a name")
        << kMemberLink << QStringList{u"A&amp;B&#x4E2D;&#20013;\u0001公司"_s, {}, {}}
        << QStringList{u"A&B中中公司"_s, {}, {}};
    // Entity names are case-sensitive, so capitalised ones are left as text.
    QTest::newRow("entities in capitals stay")
        << kMemberLink << QStringList{u"&LDQUO;x&RDQUO;"_s, {}, {}}
        << QStringList{u"&LDQUO;x&RDQUO;"_s, {}, {}};
    QTest::newRow("not supplied") << kMemberLink << QStringList{{}, {}, {}} << QStringList{{}, {}, {}};
    // List placeholders pass through as 0 unchanged.
    QTest::newRow("list placeholders") << kMemberLink << QStringList{u"0"_s, u"0"_s, u"0"_s}
                                       << QStringList{u"0"_s, u"0"_s, u"0"_s};
}

void TestCompanyPages::listFields()
{
    QFETCH(QString, link);
    QFETCH(QStringList, entry);
    QFETCH(QStringList, expected);

    FakePages pages;
    // wanted is false and no page is served: these columns come from the list entry alone.
    const CollectedCompany got =
        CollectCompany(ListEntry{link, entry.at(0), entry.at(1), entry.at(2)}, false, pages);
    QCOMPARE((QStringList{got.record[ColName], got.record[ColProvince], got.record[ColMainBusiness]}),
             expected);
    // CollectCompany never fills the serial column; that is left to the caller.
    QVERIFY(got.record[ColSerial].isEmpty());
}

void TestCompanyPages::failedFetches_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<bool>("introFails");
    QTest::addColumn<bool>("contactFails");
    QTest::addColumn<int>("expectedFailed");
    // Seven values: the six contact columns followed by the introduction.
    QTest::addColumn<QStringList>("expected"); // columns 2 to 7, then 10

    const QStringList memberNone{u"0"_s, {}, {}, u"0"_s, u"0"_s, u"0"_s};
    const QStringList detailNone(6, u"0"_s);
    const QString mobile = u"13905710000"_s;
    const QString intro = u"简介"_s;

    // Introduction not wanted, so it is not fetched and its column stays empty; only the contact
    // failure counts.
    QTest::newRow("member, contact fails") << kMemberLink << false << false << true << 1
                                           << memberNone + QStringList{QString()};
    QTest::newRow("member, both fail") << kMemberLink << true << true << true << 2
                                       << memberNone + QStringList{u"0"_s};
    // A failed introduction does not stop the contact page from being read; its mobile is still
    // found.
    QTest::newRow("member, introduction fails, contact still read")
        << kMemberLink << true << true << false << 1
        << QStringList{u"0"_s, {}, {}, mobile, u"0"_s, u"0"_s, u"0"_s};
    // The detail introduction body 简介 is read while the contact failure leaves all six contact
    // columns at 0.
    QTest::newRow("detail, contact fails") << kDetailLink << true << false << true << 1
                                           << detailNone + QStringList{intro};
    QTest::newRow("detail, both fail") << kDetailLink << true << true << true << 2
                                       << detailNone + QStringList{u"0"_s};
}

void TestCompanyPages::failedFetches()
{
    QFETCH(QString, link);
    QFETCH(bool, wanted);
    QFETCH(bool, introFails);
    QFETCH(bool, contactFails);
    QFETCH(int, expectedFailed);
    QFETCH(QStringList, expected);

    const bool detail = PageStyleOf(link) == PageStyle::Detail;
    const QString introUrl = detail ? kDetailIntro : kMemberIntro;
    const QString contactUrl = detail ? kDetailContact : kMemberContact;
    FakePages pages;
    // A failed fetch is a PageResult with empty text and its flag set; a served page has the flag
    // clear.
    if (introFails)
        pages.pages.insert(introUrl, PageResult{QString(), true});
    else
        pages.pages.insert(introUrl, PageResult{detail ? detailIntroPage(u"简介"_s) : memberIntroPage(u"简介"_s), false});
    if (contactFails)
        pages.pages.insert(contactUrl, PageResult{QString(), true});
    else
        pages.pages.insert(contactUrl, PageResult{u"<li>移动电话：13905710000</li><li>"_s, false});

    const CollectedCompany got = CollectCompany(ListEntry{link, u"甲"_s, {}, {}}, wanted, pages);
    QCOMPARE(got.failedFetches, expectedFailed);
    QCOMPARE(pages.requested.size(), wanted ? 2 : 1);
    QCOMPARE(columns(got.record, ColContact, ColPostcode) + QStringList{got.record[ColIntroduction]},
             expected);
    // The name comes from the list entry and survives failed fetches.
    QCOMPARE(got.record[ColName], u"甲"_s);
}

void TestCompanyPages::realisticPages_data()
{
    // Index 0 on the result-page fixture is a member-site entry and index 1 a detail-page entry,
    // matching the URLs each row serves.
    QTest::addColumn<int>("listIndex"); // the company's place on the result page fixture
    QTest::addColumn<QString>("contactUrl");
    QTest::addColumn<QString>("contactFile");
    QTest::addColumn<QString>("introUrl");
    QTest::addColumn<QString>("introFile");
    QTest::addColumn<bool>("compact");
    // All eleven record columns, serial first.
    QTest::addColumn<QStringList>("expected"); // columns 0 to 10

    QTest::newRow("member site")
        << 0 << kMemberContact << u"member_contact.html"_s << kMemberIntro << u"member_intro.html"_s
        << true
        << QStringList{{}, u"杭州恒通阀门有限公司"_s, u"王建国先生（销售经理）"_s, u"571-88886666"_s,
                       u"86-571-88886667"_s, u"13905710000"_s, u"中国浙江杭州市西湖区文三路100号"_s,
                       u"310012"_s, u"浙江杭州"_s, u"阀门、闸阀、截止阀"_s,
                       u"本公司是一家专业生产闸阀、截止阀、球阀的企业，产品通过ISO9001质量体系认证。"
                       u"欢迎新老客户来电洽谈！"_s};
    QTest::newRow("detail pages")
        << 1 << kDetailContact << u"detail_contact.html"_s << kDetailIntro << u"detail_intro.html"_s
        << true
        << QStringList{{}, u"宁波“海曙”电子阀门厂"_s, u"李明（采购部经理）"_s, u"0574-87654321"_s,
                       u"86-0574-87654322"_s, u"13805740000"_s, u"浙江省宁波市海曙区中山西路88号"_s,
                       u"315010"_s, u"浙江宁波"_s, u"电磁阀、阀门配件、线圈"_s,
                       u"以下是产品生产商或销售商--“宁波“海曙”电子阀门厂”相关介绍："
                       u"我厂始建于1998年，主要生产电磁阀及配件。"_s};
    // Served with their blanks, every pattern that spans a line break or a blank inside a tag
    // misses; only fields whose markup sits on one line are found, blanks and all.
    QTest::newRow("member site, not compacted")
        << 0 << kMemberContact << u"member_contact.html"_s << kMemberIntro << u"member_intro.html"_s
        << false
        << QStringList{{}, u"杭州恒通阀门有限公司"_s, u"0"_s, {}, {}, u"0"_s,
                       u"中国 浙江 杭州市 西湖区文三路 100 号"_s, u"310012"_s, u"浙江杭州"_s,
                       u"阀门、闸阀、截止阀"_s, u"0"_s};
    QTest::newRow("detail pages, not compacted")
        << 1 << kDetailContact << u"detail_contact.html"_s << kDetailIntro << u"detail_intro.html"_s
        << false
        << QStringList{{}, u"宁波“海曙”电子阀门厂"_s, u"0"_s, u"0574-87654321"_s, u"86-0574-87654322"_s,
                       u"13805740000"_s, u"浙江省 宁波市 海曙区中山西路 88 号"_s, u"315010"_s,
                       u"浙江宁波"_s, u"电磁阀、阀门配件、线圈"_s, u"0"_s};
}

void TestCompanyPages::realisticPages()
{
    QFETCH(int, listIndex);
    QFETCH(QString, contactUrl);
    QFETCH(QString, contactFile);
    QFETCH(QString, introUrl);
    QFETCH(QString, introFile);
    QFETCH(bool, compact);
    QFETCH(QStringList, expected);

    // The result page is compacted with StrReplace before ReadResultList, so entries carry the
    // same links and captured fields as in live use.
    const QList<ListEntry> entries = ReadResultList(StrReplace(fixture(u"result_page.html"_s)));
    QVERIFY(entries.size() > listIndex);

    // compact decides whether the contact and introduction fixtures are compacted like live pages
    // or served with their blanks.
    const auto page = [compact](const QString& file) {
        const QString text = fixture(file);
        return PageResult{compact ? StrReplace(text) : text, false};
    };
    FakePages pages;
    pages.pages.insert(introUrl, page(introFile));
    pages.pages.insert(contactUrl, page(contactFile));

    const CollectedCompany got = CollectCompany(entries.at(listIndex), true, pages);
    // Both pages were wanted, so the introduction is asked for first.
    QCOMPARE(pages.requested, QStringList({introUrl, contactUrl}));
    // QCOMPARE on string lists also checks length, so this pins the record at eleven columns.
    QCOMPARE(QStringList(got.record.columns.begin(), got.record.columns.end()), expected);
}

void TestCompanyPages::sameCompany_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    // Host case is ignored.
    QTest::newRow("member site, host's case") << "http://acme.CN.Alibaba.com/" << "http://acme.cn.alibaba.com/" << true;
    QTest::newRow("scheme's case") << "HTTP://detail.china.alibaba.com/company/detail/d1x4.html"
                                   << "http://detail.china.alibaba.com/company/detail/d1x4.html" << true;
    // Port 80 on http is dropped before comparing, so it equals no port.
    QTest::newRow("default port") << "http://acme.cn.alibaba.com:80/" << "http://acme.cn.alibaba.com/" << true;
    QTest::newRow("other port") << "http://acme.cn.alibaba.com:8080/" << "http://acme.cn.alibaba.com/" << false;
    // Host case and default port together still match.
    QTest::newRow("detail page") << "http://detail.china.alibaba.com/company/detail/d1x4.html"
                                 << "http://DETAIL.china.alibaba.com:80/company/detail/d1x4.html" << true;
    // Servers tell paths apart by case.
    QTest::newRow("path's case") << "http://detail.china.alibaba.com/company/detail/D1x4.html"
                                 << "http://detail.china.alibaba.com/company/detail/d1x4.html" << false;
    // One letter of the host differs, so these are different companies.
    QTest::newRow("other company") << "http://acme.cn.alibaba.com/" << "http://acne.cn.alibaba.com/" << false;
    // A placeholder stands for no company: never the same as another.
    QTest::newRow("placeholders") << "0" << "0" << false;
    // Nor is an entry without a link: it has no contact page to compare.
    QTest::newRow("no link") << "" << "" << false;
}

// Two entries are the same company when their contact pages are the same page.
void TestCompanyPages::sameCompany()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    // Name, province and business differ between the two entries, so only the link can make them
    // the same.
    const QString a = CompanyIdentity({first, "甲", "浙江", "阀门"});
    const QString b = CompanyIdentity({second, "乙", "江苏", "球阀"});
    // Two empty identities are equal strings but do not count as the same company.
    QCOMPARE(!a.isEmpty() && a == b, same);
    // The identity is empty exactly when the link is 0 or empty.
    QCOMPARE(a.isEmpty(), first == "0" || first.isEmpty());
}

// Most contact addresses are taken as they stand, unparsed; every one must come out as parsing
// it gives: addresses in numbers, "xn--" labels, ports, case, escapes and odd characters
// included, and random ones from a mix of all of them.
void TestCompanyPages::identityIsTheAddressAsParsed()
{
    // Reference identity: the contact address if QUrl cannot parse it strictly or finds no host,
    // otherwise the parsed URL with lower-case scheme and host, port 80 dropped for http, rendered
    // fully encoded.
    const auto parsed = [](const ListEntry& entry) {
        // With the introduction not wanted the list holds only the contact address, so constLast
        // returns it.
        const QString contact = CompanyPageUrls(entry, false).constLast();
        QUrl url(contact, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return contact;
        url.setScheme(url.scheme().toLower());
        url.setHost(url.host().toLower());
        if (url.scheme() == u"http" && url.port() == 80)
            url.setPort(-1);
        return url.toString(QUrl::FullyEncoded);
    };
    QStringList links{
        "http://acme.cn.alibaba.com/", "http://1.2/", "http://0x7f.1/", "http://127.0.0.1/", "http://a1.2.3.4/",
        "http://xn--fiqs8s.cn.alibaba.com/", "http://xn--a.com/", "http://acme.cn.alibaba.com./", "http://a..b/",
        "http://-a.com/", "http://a-.com/", "http://acme.cn.alibaba.com:80/", "http://acme.cn.alibaba.com:/",
        "http://detail.china.alibaba.com/company/detail/d1%2fx4.html", "http://detail.china.alibaba.com/company/detail/D1x4.html",
        "http://detail.china.alibaba.com/company/detail/d1x4.html?a=b c", "http://detail.china.alibaba.com/company/detail/阀门.html",
        "http://detail.china.alibaba.com/company/detail/../x/./d.html", "http://a.com", "http://a.com//x//y.html",
        "http://user@a.com/", "http://a.com/#frag", "http://a.com/x%41y.html", "http://a_b.com/", "http://ab~.com/"};
    // A fixed seed draws the same links on every run, so a failure can be reproduced.
    QRandomGenerator random(20261214);
    // Host characters mix lower and upper case, digits, hyphen, dot and underscore, enough to form
    // labels QUrl rejects or normalises.
    const QString hostCharacters = u"abz09-.X_"_s;
    // Path characters include a blank, %, ?, #, a CJK character and reserved marks, so escapes,
    // queries and fragments arise.
    const QString pathCharacters = u"aZ09/-._~%?#:@ 阀!$&'()*+,;="_s;
    // Each pass adds two links, giving 8000 random ones after the 25 fixed ones.
    for (int n = 0; n < 4000; ++n) {
        QString host;
        // bounded(1, 12) excludes 12, so hosts are 1 to 11 characters; paths below are 0 to 15.
        for (int i = random.bounded(1, 12); i > 0; --i)
            host += hostCharacters[random.bounded(int(hostCharacters.size()))];
        QString path;
        for (int i = random.bounded(0, 16); i > 0; --i)
            path += pathCharacters[random.bounded(int(pathCharacters.size()))];
        // The second link carries a /detail/ segment, so the detail-page address rule is exercised
        // as well.
        links << u"http://"_s + host + u"/"_s + path << u"http://"_s + host + u"/company/detail/"_s + path + u".html"_s;
    }
    int unparsed = 0;
    for (const QString& link : std::as_const(links)) {
        const ListEntry entry{link, "甲", "浙江", "阀门"};
        QCOMPARE(CompanyIdentity(entry), parsed(entry));
        // Counts identities that equal the contact address unchanged, whether or not parsing took
        // place.
        unparsed += CompanyIdentity(entry) == CompanyPageUrls(entry, false).constLast();
    }
    // At least one link must come out as its raw contact address.
    QVERIFY(unparsed > 0);
}

// Builds a main with a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestCompanyPages)
#include "test_company_pages.moc"
