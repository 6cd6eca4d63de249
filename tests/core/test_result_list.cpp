/*
 * Checks ReadResultList, which splits a compacted result page into entries of link, name, province
 * and main business, and PageStyleOf, which sorts a link as a member site or a detail page. Block
 * builds one company's markup, and page joins blocks into a list page. The expected rows show that
 * the fields are read as separate lists and paired by position: there is one entry per link (one
 * entry when there is no link), a list with nothing in it puts "0" in the first entry, and slots
 * past a list's end are empty. A fixture file checks a served page before and after StrReplace.
 */
#include "portal/result_list.h"
#include "portal/text_ops.h"

#include <QFile>
#include <QTest>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

// One company block of a compacted result page. Real pages carry a few thousand characters of
// offers after each block; without that filler the greedy main-business group would reach into
// the next company.
struct Block
{
    QString link;
    QString name;
    QString province;
    QString business;
    // When false the province div is left out, so the provinces list comes out one short.
    bool withProvince = true;
    // When false no offers filler follows the business, so its capture can reach the next block.
    bool padded = true;

    QString text() const
    {
        // Blanks inside tags are already gone ("divclass", "ahref"), as in a page passed through
        // StrReplace; realisticPage shows that served markup with blanks matches nothing.
        QString t = u"<li><divclass=\"title\"><spanclass=\"mundline\"><ahref=\""_s + link
            + u"\"onmousedown=\"returnaliclick(this)\"target=\"_blank\"class=\"l\">"_s + name
            + u"</a></span><spanclass=\"ico-trust\"></span></div>"_s;
        if (withProvince) {
            t += u"<divclass=\"feedback_addressgray\"><spantitle=\""_s + province + u"\">["_s
                + province + u"]</span></div>"_s;
        }
        t += u"<divclass=\"detail\"><div><em>主营：</em>"_s + business
            + u"</div></div><divclass=\"hackbox\">"_s;
        // The 2100 filler characters put the next closing text beyond the 2000-character reach
        // that the spanning case checks.
        if (padded)
            t += u"<ulclass=\"offers\">"_s + QString(2100, u'o') + u"</ul>"_s;
        return t + u"</div></li>"_s;
    }
};

QString businessText(int n)
{
    // Comfortably above the 80-character minimum.
    return u"<ahref=\"http://search.example/k-%1.html\"target=\"_blank\">产品%1</a>、阀门、水泵、管件、法兰、"
           u"<b>密封件</b>、仪表、五金配件、机械设备及其零部件、工业自动化控制系统"_s.arg(n);
}

// Every field carries n, so a field that lands on the wrong row shows up in a comparison.
Block company(int n)
{
    return Block{u"http://m%1.cn.alibaba.com/"_s.arg(n), u"公司<em>%1</em>号有限公司"_s.arg(n),
                 u"浙江城市%1"_s.arg(n), businessText(n)};
}

QString page(const QList<Block>& blocks)
{
    QString t = u"<html><body><ulclass=\"list\">"_s;
    for (const Block& b : blocks)
        t += b.text();
    return t + u"</ul></body></html>"_s;
}

// Same field order as the Block overload, so entries and blocks compare as lists.
QStringList fields(const ListEntry& e)
{
    return {e.link, e.name, e.province, e.mainBusiness};
}

QStringList fields(const Block& b)
{
    return {b.link, b.name, b.province, b.business};
}

} // namespace

class TestResultList : public QObject
{
    Q_OBJECT

private slots:
    void readResultList_data();
    void readResultList();
    void realisticPage();
    void pageStyle_data();
    void pageStyle();
};

void TestResultList::readResultList_data()
{
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<QList<QStringList>>("expected");

    {
        QList<Block> blocks;
        QList<QStringList> expected;
        for (int n = 1; n <= 30; ++n) {
            blocks.append(company(n));
            expected.append(fields(company(n)));
        }
        QTest::newRow("30 well-formed blocks") << page(blocks) << expected;
    }
    {
        // The provinces list is one short, so from the gap on each company takes its successor's.
        Block b1 = company(1), b2 = company(2), b3 = company(3);
        b2.withProvince = false;
        QTest::newRow("missing province shifts the rest")
            << page({b1, b2, b3})
            << QList<QStringList>{{b1.link, b1.name, b1.province, b1.business},
                                  {b2.link, b2.name, b3.province, b2.business},
                                  {b3.link, b3.name, QString(), b3.business}};
    }
    // An empty page still gives one entry, with "0" in every field.
    QTest::newRow("empty page") << QString() << QList<QStringList>{{"0", "0", "0", "0"}};
    {
        // Links of 3 characters are below the bound: no link list, the other lists still count.
        Block b1 = company(1), b2 = company(2);
        b1.link = u"a/b"_s;
        b2.link = u"c/d"_s;
        // With the links list empty there is just one entry: b1's other fields with "0" for the
        // link, and b2's fields are dropped.
        QTest::newRow("no link matches")
            << page({b1, b2}) << QList<QStringList>{{"0", b1.name, b1.province, b1.business}};
    }
    {
        Block b1 = company(1), b2 = company(2), b3 = company(3);
        // The empty names list gives "0" to the first entry only; the later entries get an empty
        // name.
        b1.name = b2.name = b3.name = u"x"_s; // below the 2-character minimum
        QTest::newRow("names empty, three links")
            << page({b1, b2, b3})
            << QList<QStringList>{{b1.link, "0", b1.province, b1.business},
                                  {b2.link, QString(), b2.province, b2.business},
                                  {b3.link, QString(), b3.province, b3.business}};
    }
    {
        // An 81-character link drops out of the links list only: pairing is by position, and
        // the last name, province and business have no link left to pair with.
        Block b1 = company(1), b2 = company(2), b3 = company(3);
        // 7 + 66 + 8 = 81 characters, one past the link bound.
        b2.link = u"http://"_s + QString(66, u'w') + u".cn/1234"_s;
        QCOMPARE(b2.link.size(), 81);
        QTest::newRow("items beyond the links list are ignored")
            << page({b1, b2, b3})
            << QList<QStringList>{fields(b1), {b3.link, b2.name, b2.province, b2.business}};
    }
    {
        // Greedy within the bound: the capture runs to the last closing text in reach.
        Block b1 = company(1);
        // The link now holds a second "onmousedown", and the expected link is this whole string,
        // so the capture stops at the later one.
        b1.link = u"http://m1.cn.alibaba.com/\"onmousedown=\"track(1)"_s;
        QTest::newRow("link runs to the last onmousedown in reach") << page({b1})
                                                                  << QList<QStringList>{fields(b1)};
    }
    {
        Block b1 = company(1), b2 = company(2);
        b1.padded = false;
        const QString text = page({b1, b2});
        const QString closer = u"</div></div><divclass=\"hackbox\">"_s;
        const qsizetype from = text.indexOf(b1.business);
        // Runs from b1's business to the last closer in the page, which is b2's, so b2 is left
        // with an empty business.
        const QString spanning = text.mid(from, text.lastIndexOf(closer) - from);
        QVERIFY(spanning.size() <= 2000);
        QTest::newRow("main business reaches into the next block within 2000")
            << text
            << QList<QStringList>{{b1.link, b1.name, b1.province, spanning},
                                  {b2.link, b2.name, b2.province, QString()}};
    }
    {
        Block b1 = company(1), b2 = company(2);
        // 79 characters, one under the 80 minimum, so b1 takes b2's business and b2 gets none.
        b1.business = QString(79, u'业');
        QTest::newRow("main business under 80 characters is skipped")
            << page({b1, b2})
            << QList<QStringList>{{b1.link, b1.name, b1.province, b2.business},
                                  {b2.link, b2.name, b2.province, QString()}};
    }
}

void TestResultList::readResultList()
{
    QFETCH(QString, pageText);
    QFETCH(QList<QStringList>, expected);

    const QList<ListEntry> entries = ReadResultList(pageText);
    QCOMPARE(entries.size(), expected.size());
    for (qsizetype k = 0; k < entries.size(); ++k)
        QCOMPARE(fields(entries.at(k)), expected.at(k));
}

void TestResultList::realisticPage()
{
    // The fixture directory comes from CORVANE_FIXTURES; a missing file fails with its path.
    QFile file(qEnvironmentVariable("CORVANE_FIXTURES") + u"/result_page.html"_s);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString raw = QString::fromUtf8(file.readAll());

    // As served, with blanks inside tags, nothing matches.
    const QList<ListEntry> rawEntries = ReadResultList(raw);
    QCOMPARE(rawEntries.size(), 1);
    // Nothing matches, so the single placeholder entry has "0" everywhere.
    QCOMPARE(fields(rawEntries.at(0)), QStringList({"0", "0", "0", "0"}));

    // StrReplace takes out the blanks inside tags, after which the three companies match.
    const QList<ListEntry> entries = ReadResultList(StrReplace(raw));
    QCOMPARE(entries.size(), 3);
    const QList<QStringList> expected{
        {u"http://hzfamen.cn.alibaba.com/"_s, u"杭州恒通<em>阀门</em>有限公司"_s, u"浙江杭州"_s,
         u"阀门、闸阀、截止阀"_s},
        {u"http://detail.china.alibaba.com/company/detail/nbdianzi2010.html"_s,
         u"宁波&ldquo;海曙&rdquo;电子<em>阀门</em>厂"_s, u"浙江宁波"_s, u"电磁阀、阀门配件、线圈"_s},
        {u"http://wzvalve.cn.alibaba.com/"_s, u"温州瓯江<em>阀门</em>制造有限公司"_s, u"浙江温州"_s,
         u"球阀、蝶阀、止回阀"_s},
    };
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const ListEntry& e = entries.at(k);
        // The business block keeps its markup; stripped, it must be this company's alone.
        QVERIFY(e.mainBusiness.startsWith(u"<ahref="_s));
        // delhtml strips the kept markup, so a business that ran into the next company would fail
        // this comparison.
        QCOMPARE(QStringList({e.link, e.name, e.province, delhtml(e.mainBusiness)}), expected.at(k));
    }
    QCOMPARE(PageStyleOf(entries.at(0).link), PageStyle::MemberSite);
    QCOMPARE(PageStyleOf(entries.at(1).link), PageStyle::Detail);
}

void TestResultList::pageStyle_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("detail");
    QTest::newRow("member site") << u"http://m1.cn.alibaba.com/"_s << false;
    QTest::newRow("detail path") << u"http://detail.china.alibaba.com/company/detail/a.html"_s << true;
    // Any "/detail/" in lower case counts, wherever it appears in the link.
    QTest::newRow("detail anywhere") << u"x/detail/"_s << true;
    QTest::newRow("capitals") << u"http://d.cn/company/DETAIL/a.html"_s << false;
    QTest::newRow("mixed case") << u"http://d.cn/company/Detail/a.html"_s << false;
    // Without the closing slash the path is not taken as a detail page.
    QTest::newRow("no trailing slash") << u"http://d.cn/company/detail"_s << false;
    QTest::newRow("placeholder") << u"0"_s << false;
}

void TestResultList::pageStyle()
{
    QFETCH(QString, link);
    QFETCH(bool, detail);
    QCOMPARE(PageStyleOf(link), detail ? PageStyle::Detail : PageStyle::MemberSite);
}

QTEST_GUILESS_MAIN(TestResultList)
#include "test_result_list.moc"
