/*
 * Checks the portal's search URLs. EncodeUrlComponent percent-encodes text as GBK bytes. The probe
 * and result-page URLs are built on one fixed base from a keyword and a region with their spaces
 * trimmed. SearchFitsInUrl refuses a search whose longest result page URL would pass kLongestUrl.
 * Each test pairs a _data table of rows with a slot that fetches each row and compares.
 */
#include "portal/search_urls.h"

#include <QTest>

#include <climits>

using namespace corvane;
using namespace Qt::StringLiterals;

class TestSearchUrls : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void urls_data();
    void urls();
    void longTextEncodedWhole();
    void searchFitsInUrl_data();
    void searchFitsInUrl();
};

void TestSearchUrls::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // Each Chinese character becomes two bytes, each written as an uppercase %XX, so 手机 gives four
    // escapes.
    QTest::newRow("chinese") << u"手机"_s << "%CA%D6%BB%FA";
    QTest::newRow("region") << u"浙江"_s << "%D5%E3%BD%AD";
    // Inner spaces become plus signs, which is why a literal plus must come out as %2B in the next
    // row.
    QTest::newRow("inner space") << "a b" << "a+b";
    QTest::newRow("plus") << "1+1" << "1%2B1";
    QTest::newRow("percent") << "%" << "%25";
    QTest::newRow("unescaped signs keep case") << "A.b-c_d*e@f" << "A.b-c_d*e@f";
    QTest::newRow("tab") << "\t" << "%09";
    // Every byte is written with two hex digits, even a low one.
    QTest::newRow("low byte gets leading zero") << QString(QChar(0x01)) << "%01";
    QTest::newRow("full-width A") << QString(QChar(0xFF21)) << "%A3%C1";
    // A character GBK cannot hold comes out as one %3F; outside the BMP each of the two UTF-16
    // units does.
    QTest::newRow("not in GBK") << QString(QChar(0x0E01)) << "%3F";
    QTest::newRow("outside the BMP, one unit at a time") << u"😀"_s << "%3F%3F";
    QTest::newRow("euro sign is GBK 0x80") << u"€"_s << "%80";
    QTest::newRow("slash and colon") << "a/b:c" << "a%2Fb%3Ac";
}

void TestSearchUrls::encode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeUrlComponent(text), encoded);
}

void TestSearchUrls::urls_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("page"); // 0: the probe's URL
    QTest::addColumn<QString>("tail");

    const QString all = u"所有地区"_s;
    const QString zj = u"浙江"_s;
    // The tail shared by every URL with a picked region: the encoded region appears twice, as
    // province and as showProvince.
    const QString one = "_isCreditFlag-false_onlineStatus-all_pageSize-30_province-%D5%E3%BD%AD_showProvince-%D5%E3%BD%AD_townId-0_n-y.html";
    QTest::newRow("P1") << u"手机"_s << all << 0 << "%CA%D6%BB%FA_n-y.html";
    // For all regions page 1 is the probe URL itself; with a region, page 1 adds c-0 and filt-true
    // where the probe has filt-y, and later pages put p-N there instead of c-0.
    QTest::newRow("R1 equals P1") << u"手机"_s << all << 1 << "%CA%D6%BB%FA_n-y.html";
    QTest::newRow("R3") << u"手机"_s << all << 3 << "%CA%D6%BB%FA_p-3_n-y.html";
    QTest::newRow("R3 two digits") << u"手机"_s << all << 12 << "%CA%D6%BB%FA_p-12_n-y.html";
    QTest::newRow("P2") << u"手机"_s << zj << 0 << "%CA%D6%BB%FA_filt-y" + one;
    QTest::newRow("R2") << u"手机"_s << zj << 1 << "%CA%D6%BB%FA_c-0_filt-true" + one;
    QTest::newRow("R4") << u"手机"_s << zj << 2 << "%CA%D6%BB%FA_p-2_filt-true" + one;
    QTest::newRow("trimmed keyword and region") << u"  手机 "_s << u" 浙江  "_s << 1
                                               << "%CA%D6%BB%FA_c-0_filt-true" + one;
    QTest::newRow("blanks-only keyword") << "   " << all << 0 << "_n-y.html";
    // The region is compared with all regions before trimming, so a leading blank makes it a real
    // region, yet its encoded form has no blank.
    QTest::newRow("all regions with a blank is one region")
        << "a" << u" 所有地区"_s << 0
        << "a_filt-y_isCreditFlag-false_onlineStatus-all_pageSize-30_province-%CB%F9%D3%D0%B5%D8%C7%F8"
           "_showProvince-%CB%F9%D3%D0%B5%D8%C7%F8_townId-0_n-y.html";
    // Only spaces are trimmed: the tab stays and is encoded as %09.
    QTest::newRow("only spaces are trimmed") << "\ta" << all << 0 << "%09a_n-y.html";
    QTest::newRow("separators in keyword") << "a-b_c" << all << 2 << "a-b_c_p-2_n-y.html";
}

void TestSearchUrls::urls()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(int, page);
    QFETCH(QString, tail);
    QCOMPARE(SearchBase(), QStringLiteral("http://search.china.alibaba.com/company/k-"));
    // Page 0 selects the probe, any other number that result page; both must start with the base
    // checked above.
    const QString url = page == 0 ? BuildProbeUrl(keyword, region) : BuildResultPageUrl(keyword, region, page);
    QCOMPARE(url, SearchBase() + tail);
}

void TestSearchUrls::longTextEncodedWhole()
{
    const QString keyword = QString(40000, QChar(0x624B)); // 手 x 40000
    const QString encoded = EncodeUrlComponent(keyword);
    // Each 手 yields two GBK bytes written as %XX, six characters, so 40000 of them give 240000
    // with nothing cut.
    QCOMPARE(encoded.size(), 40000 * 6);
    QVERIFY(encoded.endsWith("%CA%D6"));
}

// Every URL of a search fits the limit, the longest result page's too, or the search is not
// sent at all: the limit's own edge for the quick answers and for the one that builds the URL.
void TestSearchUrls::searchFitsInUrl_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("fits");

    const QString all = QString::fromUtf16(kAllRegions);
    // The longest form: all regions, the largest page number.
    const qsizetype room = kLongestUrl - BuildResultPageUrl(QString(), all, INT_MAX).size();
    // room is what the keyword may take in the longest URL; a letter encodes to one character, so
    // room letters fit and one more does not.
    QTest::newRow("letters up to the limit") << QString(room, u'a') << all << true;
    QTest::newRow("one letter past it") << QString(room + 1, u'a') << all << false;
    // A Chinese character costs six encoded characters, hence room / 6.
    QTest::newRow("Chinese up to the limit") << QString(room / 6, u'阀') << all << true;
    QTest::newRow("Chinese past it") << QString(room / 6 + 1, u'阀') << all << false;
    // A region goes in twice, encoded.
    const qsizetype regionRoom = kLongestUrl - BuildResultPageUrl(u"泵"_s, QString(), INT_MAX).size();
    // The region goes in twice at six characters per character, so each region character costs
    // twelve.
    QTest::newRow("region up to the limit") << u"泵"_s << QString(regionRoom / 12, u'省') << true;
    QTest::newRow("region past it") << u"泵"_s << QString(regionRoom / 12 + 1, u'省') << false;
    // Three million characters, far past the limit, must be refused by the quick answer alone.
    QTest::newRow("9 MB") << QString(3000000, u'阀') << all << false;
    QTest::newRow("empty") << QString() << all << true;
}

void TestSearchUrls::searchFitsInUrl()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(bool, fits);
    // The quick answer must agree with the length of the longest result page URL actually built.
    QCOMPARE(SearchFitsInUrl(keyword, region), fits);
    if (keyword.size() < kLongestUrl) // building the 9 MB one takes long and says nothing more
        QCOMPARE(BuildResultPageUrl(keyword, region, INT_MAX).size() <= kLongestUrl, fits);
}

QTEST_APPLESS_MAIN(TestSearchUrls)
#include "test_search_urls.moc"
