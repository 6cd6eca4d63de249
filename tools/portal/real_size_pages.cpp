/*
 * Grows a page to a target size in GBK bytes by inserting generated filler markup in three places:
 * before the head closes, right after the body opens, and before the body closes. Result lists
 * take the size passed in. Company pages take a size between the company minimum and maximum,
 * chosen by a 32-bit hash of the path. A 64-bit hash of the same path seeds the Rng that every
 * block builder draws from, so the same page and path always give the same bytes. fill cycles
 * through each region's builders and ends the region with a comment or newlines that use up the
 * exact byte remainder.
 */
#include "real_size_pages.h"

#include "seeded.h"

#include <QStringEncoder>

namespace corvane::portal {
namespace {

// The padding never holds a text the program cuts pages by: no 共找到, 主营, 公司介绍, 联系方式,
// 电话, no "mundline", "hackbox", "alitalk", class="l", clear:both, <table, </span></p> and no
// &nbsp;. Its characters are ASCII or two bytes in GBK, so its size is counted without encoding.

const char16_t* const kNavItems[] = {u"首页", u"供应信息", u"求购信息", u"公司库", u"行业资讯", u"价格行情",
                                     u"展会信息", u"商人社区", u"帮助中心", u"会员服务", u"网站导航", u"手机版"};
// categoryNavBlock indexes this modulo 20 and starts at below(20), so it must keep exactly 20
// entries.
const char16_t* const kCategories[] = {u"服装服饰", u"纺织皮革", u"电子元器件", u"五金工具", u"机械设备",
                                       u"化工原料", u"橡塑材料", u"照明灯具", u"包装印刷", u"家居用品",
                                       u"建筑建材", u"汽摩配件", u"安防监控", u"办公文教", u"礼品工艺",
                                       u"食品饮料", u"农业林业", u"医药保健", u"运动休闲", u"数码家电"};
const char16_t* const kHotWords[] = {u"不锈钢", u"服装加工", u"电线电缆", u"LED显示屏", u"塑料袋", u"纸箱",
                                     u"轴承", u"水泵", u"密封件", u"五金配件", u"注塑模具", u"毛巾",
                                     u"童装批发", u"手机壳", u"茶叶", u"办公家具"};
const char16_t* const kAdTexts[] = {u"会员专享推广，让买家更快找到您", u"一站式采购，源头厂家直供",
                                    u"新品上市 限时特惠 批量采购更优惠", u"旺铺装修模板免费领取",
                                    u"企业推广首选，精准触达采购商", u"工业品采购节 全场满减",
                                    u"诚信经营 品质保障 欢迎来厂考察", u"外贸出口转内销 工厂清仓"};
const char16_t* const kFooterLinks[] = {u"关于我们", u"合作伙伴", u"营销中心", u"廉正举报", u"联系客服",
                                        u"网站地图", u"法律声明", u"隐私权政策", u"知识产权保护"};

// Reads the null-terminated UTF-16 literal into a QString.
QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Each call consumes one Rng draw and returns it in base 36. A 64-bit value has at most 13 base-36
// digits, so widths above 13 always begin with zeros, for example the 24-wide token.
QString hex(Rng& rng, int digits)
{
    return Base36(rng.next(), digits);
}

// Counts one byte for each UTF-16 unit below 0x80 and two for any other. For example, a text of
// two CJK characters followed by "ab" counts 2+2+1+1 = 6.
int gbkBytes(const QString& text)
{
    int n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

// Head blocks.

QString metaBlock(Rng& rng)
{
    QString words;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            words += u',';
        words += s(rng.pick(kHotWords));
    }
    // QString::arg fills the lowest remaining markers first. The three-string call takes %1 to %3,
    // then the version number takes %4, then the file name takes %5; reordering the chain would
    // move values between markers.
    return QStringLiteral("<meta name=\"keywords\" content=\"%1\" />\n"
                          "<meta name=\"description\" content=\"%2，%3。\" />\n"
                          "<link rel=\"stylesheet\" type=\"text/css\" href=\"http://style.china.alibaba.com/css/app/v%4/%5.css\" />\n")
        .arg(words, s(rng.pick(kAdTexts)), s(rng.pick(kAdTexts)))
        .arg(1 + rng.below(9))
        .arg(hex(rng, 8));
}

QString styleBlock(Rng& rng)
{
    // Six rule pairs, each sharing one class name. The sprite offset is 0 to 1170 in steps of 30,
    // and the item width is 100 to 219.
    QString b = QStringLiteral("<style type=\"text/css\">\n");
    for (int i = 0; i < 6; ++i) {
        const QString name = hex(rng, 5);
        b += QStringLiteral(".mod-%1 .hd { height: 30px; line-height: 30px; padding: 0 10px; "
                            "background: url(http://img.china.alibaba.com/images/cn/sprite/%2.png) no-repeat 0 -%3px; }\n"
                            ".mod-%1 .bd li { float: left; width: %4px; margin: 0 8px 6px 0; overflow: hidden; }\n")
                 .arg(name, hex(rng, 6))
                 .arg(rng.below(40) * 30)
                 .arg(100 + rng.below(120));
    }
    return b + QStringLiteral("</style>\n");
}

QString headScriptBlock(Rng& rng)
{
    return QStringLiteral("<script type=\"text/javascript\">\n//<![CDATA[\n"
                          "var pageConfig = { pageId: '%1', traceId: '%2', abTest: 'b%3', cdn: 'http://style.china.alibaba.com' };\n"
                          "function traceView(id, from) {\n"
                          "  var img = new Image();\n"
                          "  img.src = 'http://stat.china.alibaba.com/tracelog/view.html?id=' + id + '&from=' + from + '&t=' + (+new Date());\n"
                          "  return true;\n}\n//]]>\n</script>\n")
        .arg(hex(rng, 16), hex(rng, 12))
        .arg(rng.below(8));
}

// Blocks before the content.

QString topBarBlock(Rng& rng)
{
    // One link per nav item, each with its own 4-digit id.
    QString b = QStringLiteral("<div id=\"site-topbar\">\n  <p class=\"welcome\">您好，欢迎来到本站！请 "
                               "<a href=\"http://login.china.alibaba.com/\">登录</a> 或 "
                               "<a href=\"http://reg.china.alibaba.com/\">免费注册</a></p>\n  <ul class=\"topbar-links\">\n");
    for (const char16_t* item : kNavItems)
        b += QStringLiteral("    <li><a href=\"http://www.china.alibaba.com/%1/\">%2</a></li>\n").arg(hex(rng, 4), s(item));
    return b + QStringLiteral("  </ul>\n</div>\n");
}

QString categoryNavBlock(Rng& rng)
{
    QString b = QStringLiteral("<div class=\"category-nav\">\n  <h4>所有类目</h4>\n  <ul>\n");
    // Eight consecutive categories, wrapping around the end of the array. For example, start 17
    // gives indices 17, 18, 19, 0, 1, 2, 3, 4.
    const int start = rng.below(20);
    for (int i = 0; i < 8; ++i) {
        const QString name = s(kCategories[(start + i) % 20]);
        // The integer fills %1 with 1000 to 9999 first; the category name then fills both %2
        // markers (title and link text).
        b += QStringLiteral("    <li><a href=\"http://page.china.alibaba.com/cate/%1.html\" title=\"%2\">%2</a></li>\n")
                 .arg(1000 + rng.below(9000))
                 .arg(name);
    }
    return b + QStringLiteral("  </ul>\n</div>\n");
}

QString searchFormBlock(Rng& rng)
{
    return QStringLiteral("<form id=\"search-form\" action=\"http://search.china.alibaba.com/company/search.htm\" method=\"get\">\n"
                          "  <input type=\"text\" name=\"keywords\" value=\"\" maxlength=\"50\" placeholder=\"请输入产品名称\" />\n"
                          "  <input type=\"hidden\" name=\"tracelog\" value=\"%1\" />\n"
                          "  <input type=\"hidden\" name=\"from\" value=\"top_%2\" />\n"
                          "  <input type=\"hidden\" name=\"token\" value=\"%3\" />\n"
                          "  <button type=\"submit\">搜 索</button>\n</form>\n")
        .arg(hex(rng, 10), hex(rng, 3), hex(rng, 24));
}

QString adBannerBlock(Rng& rng)
{
    // One id serves the opening comment, the data-ad attribute, the click link and the closing
    // comment.
    const QString id = hex(rng, 8);
    return QStringLiteral("<!-- 推广位 %1 开始 -->\n<div class=\"ad-banner\" data-ad=\"%1\">\n"
                          "  <a href=\"http://ad.china.alibaba.com/click.htm?id=%1\" target=\"_blank\" title=\"%2\">"
                          "<img src=\"http://img.china.alibaba.com/images/ad/%3.jpg\" alt=\"%2\" width=\"950\" height=\"90\" /></a>\n"
                          "  <p class=\"ad-text\">%4</p>\n</div>\n<!-- 推广位 %1 结束 -->\n")
        .arg(id, s(rng.pick(kAdTexts)), hex(rng, 10), s(rng.pick(kAdTexts)));
}

// Blocks after the content.

QString hotSearchBlock(Rng& rng)
{
    QString b = QStringLiteral("<div class=\"hot-search\">\n  <h4>热门搜索</h4>\n  <p>\n");
    for (int i = 0; i < 10; ++i)
        b += QStringLiteral("    <a href=\"http://search.china.alibaba.com/selloffer/hot-%1.html\" target=\"_blank\">%2</a>\n")
                 .arg(hex(rng, 6), s(rng.pick(kHotWords)));
    return b + QStringLiteral("  </p>\n</div>\n");
}

QString adOffersBlock(Rng& rng)
{
    QString b = QStringLiteral("<div class=\"ad-offers\">\n  <h4>推荐产品</h4>\n  <ul>\n");
    for (int i = 0; i < 4; ++i) {
        // Offer ids fall in 20000000 to 28999999 and prices in 5 to 904.
        const QString id = QString::number(20000000 + rng.below(9000000));
        const QString word = s(rng.pick(kHotWords));
        b += QStringLiteral("    <li><a href=\"http://ad.china.alibaba.com/offer/%1.html\" target=\"_blank\" title=\"%2\">"
                            "<img src=\"http://img.china.alibaba.com/img/ad/%1_80x80.jpg\" alt=\"%2\" /></a>"
                            "<em class=\"price\">&yen;%3.00</em> %4</li>\n")
                 .arg(id, word)
                 .arg(5 + rng.below(900))
                 .arg(s(rng.pick(kAdTexts)));
    }
    return b + QStringLiteral("  </ul>\n</div>\n");
}

QString hiddenInputsBlock(Rng& rng)
{
    QString b = QStringLiteral("<div style=\"display:none\">\n");
    // %1 appears twice, so each input's id is "f-" followed by its name.
    for (int i = 0; i < 6; ++i)
        b += QStringLiteral("  <input type=\"hidden\" id=\"f-%1\" name=\"%1\" value=\"%2\" />\n").arg(hex(rng, 6), hex(rng, 20));
    return b + QStringLiteral("</div>\n");
}

QString trackScriptBlock(Rng& rng)
{
    return QStringLiteral("<script type=\"text/javascript\">\n(function () {\n"
                          "  var q = ['pid=%1', 'sid=%2', 'ref=' + encodeURIComponent(document.referrer)];\n"
                          "  var img = new Image();\n"
                          "  img.src = 'http://stat.china.alibaba.com/tracelog/page.html?' + q.join('&');\n"
                          "  window.pageStat = { loaded: +new Date(), slot: %3 };\n})();\n</script>\n")
        .arg(hex(rng, 12), hex(rng, 16))
        .arg(rng.below(100));
}

QString footerBlock(Rng& rng)
{
    QString b = QStringLiteral("<div id=\"site-footer\">\n  <p class=\"links\">\n");
    for (const char16_t* link : kFooterLinks)
        b += QStringLiteral("    <a href=\"http://www.china.alibaba.com/about/%1.html\">%2</a> |\n").arg(hex(rng, 4), s(link));
    // The number appended to the licence text is 1000 to 9999.
    return b + QStringLiteral("  </p>\n  <p class=\"copyright\">&copy; 1999-2010 版权所有 增值电信业务经营许可证：浙B2-2007%1</p>\n"
                              "</div>\n")
                   .arg(1000 + rng.below(9000));
}

using Block = QString (*)(Rng&);

// Blocks in turn until the budget would be passed, then a comment (or newlines) to the byte.
QString fill(int budget, Rng& rng, std::initializer_list<Block> blocks)
{
    QString out;
    int used = 0;
    // misses counts consecutive builders whose block did not fit. The loop stops once every
    // builder in the list has failed in a row, or after 100000 tries as a cap.
    int misses = 0;
    const int count = static_cast<int>(blocks.size());
    for (int i = 0; i < 100000 && misses < count; ++i) {
        const QString block = blocks.begin()[i % count](rng);
        const int size = gbkBytes(block);
        // A block that would pass the budget is dropped whole, never cut, so padding never ends
        // inside a tag. Its Rng draws are still spent, which keeps later blocks fixed for a given
        // seed.
        if (used + size > budget) {
            ++misses;
            continue;
        }
        // A fitting block restarts the count, so each remaining builder gets another chance at the
        // smaller room left.
        misses = 0;
        out += block;
        used += size;
    }
    const int rest = budget - used;
    // The comment frame "<!-- " plus " -->\n" takes 10 bytes, so a key of rest-10 ASCII characters
    // makes the region exactly the budget. For example, rest 40 gives a 30-character key built
    // from three 12-digit draws cut to 30. Below 12 bytes, rest newlines fill the gap instead.
    if (rest >= 12) {
        QString key;
        while (key.size() < rest - 10)
            key += hex(rng, 12);
        out += QStringLiteral("<!-- ") + key.left(rest - 10) + QStringLiteral(" -->\n");
    } else {
        out += QString(rest, u'\n');
    }
    return out;
}

} // namespace

QString PadToRealSize(const QString& html, PageKind kind, const QString& path, int resultPageBytes)
{
    // Pages of kind Other are served unchanged.
    if (kind == PageKind::Other)
        return html;
    const qsizetype headEnd = html.indexOf(QStringLiteral("</head>"));
    const qsizetype bodyOpen = html.indexOf(QStringLiteral("<body>\n"), headEnd);
    const qsizetype bodyEnd = html.lastIndexOf(QStringLiteral("</body>"));
    // The page needs a closing head tag, an opening body tag followed by a newline after it, and a
    // closing body tag not before that. Otherwise it is returned as it is. A missing closing body
    // tag gives -1 and fails the last test.
    if (headEnd < 0 || bodyOpen < 0 || bodyEnd < bodyOpen)
        return html;

    const quint32 key = Fnv1a<quint32>(path);
    const int target = kind == PageKind::ResultList
                           ? resultPageBytes
                           : kRealCompanyPageMinBytes + static_cast<int>(key % (kRealCompanyPageMaxBytes - kRealCompanyPageMinBytes + 1));
    QStringEncoder encoder("GBK");
    // The unpadded page is measured by real GBK encoding. The padding is counted with gbkBytes on
    // top of that. A page already at or above the target gives a budget of 0 or less and is left
    // alone.
    const int budget = target - static_cast<int>(QByteArray(encoder.encode(html)).size());
    if (budget <= 0)
        return html;

    Rng rng(Fnv1a<quint64>(path));
    // Head gets a fifth, the top region two fifths, and the bottom whatever is left, so the three
    // always sum to the budget. For example, budget 1000 gives 200/400/400, and budget 7 gives
    // 1/2/4.
    const int head = budget / 5;
    const int top = budget * 2 / 5;
    const int bottom = budget - head - top;
    // 7 is the length of the opening body tag with its newline, so the top padding goes after that
    // newline and before the content.
    const qsizetype contentStart = bodyOpen + 7;
    // The original pieces are copied in order with the three filled regions between them. Every
    // original character survives once, and all padding lies outside the content between the body
    // tags.
    QString out = html.left(headEnd);
    out += fill(head, rng, {metaBlock, styleBlock, headScriptBlock});
    out += html.mid(headEnd, contentStart - headEnd);
    out += fill(top, rng, {topBarBlock, adBannerBlock, categoryNavBlock, searchFormBlock});
    out += html.mid(contentStart, bodyEnd - contentStart);
    out += fill(bottom, rng, {hotSearchBlock, adOffersBlock, hiddenInputsBlock, footerBlock, trackScriptBlock});
    out += html.mid(bodyEnd);
    return out;
}

} // namespace corvane::portal
