/*
 * Builds the portal's pages as HTML strings, and PageFor routes a Host and path to one of them.
 * The search host serves result pages, whose URLs are parsed by ParseSearchPath. Detail-host and
 * member-site paths look a company up by id and serve its introduction, contact or home page, but
 * only when the company's style matches that family. A loopback host serves all three families.
 * Company text arrives as ready markup and is inserted unescaped, while cased() switches tags to
 * capitals for some companies. Anything unmatched gets a 404 page, and encoding to GBK is left to
 * the caller.
 */
#include "portal_pages.h"

#include "portal/gbk.h"
#include "portal/search_urls.h"
#include "seeded.h"

#include <QRegularExpression>

#include <cctype>

namespace corvane::portal {
namespace {

// The shared doctype and head opening, declaring GBK. Each builder appends a title, closes the
// head and ends with kPageTail.
const char kPageHead[] = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n";

// '&' is replaced first so that the entities added by the later replacements are not escaped
// again; "a<b" becomes "a&lt;b".
QString escapeHtml(const QString& text)
{
    QString s = text;
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    s.replace(u'"', QStringLiteral("&quot;"));
    return s;
}

// Real pages mix letter cases in their tags; some companies get the capitals.
QString cased(const Company& c, const char* lower)
{
    // Capitalises the whole snippet, attribute names included: "onmousedown" becomes "ONMOUSEDOWN"
    // and "</a></span><span" becomes "</A></SPAN><SPAN".
    const QString t = QString::fromLatin1(lower);
    return c.upperCaseTags ? t.toUpper() : t;
}

// The keyword's hash mod 3 picks one phrasing, so the same keyword always gets the same one. The
// three vary tag case, spacing, quotes and line breaks around the count.
QString countText(const Search& search, int count)
{
    const QString kw = escapeHtml(search.keyword);
    switch (Fnv1a<quint32>(search.keyword) % 3) {
    case 0:
        return QStringLiteral("共找到<em>%1</em>条符合<strong>%2</strong>的查询结果").arg(count).arg(kw);
    case 1:
        return QStringLiteral("共找到 <EM>%1</EM> 条符合“<strong>%2</strong>”的查询结果").arg(count).arg(kw);
    default:
        return QStringLiteral("共找到\n      <Em>%1</Em>\n      条符合<strong>%2</strong>的查询结果").arg(count).arg(kw);
    }
}

// Every part is derived from offerId. For 1000123, the image folder is 123 (offerId % 1000) and
// the price is 133.00 (10 + 1000123 % 500).
QString offerHtml(quint32 offerId)
{
    return QStringLiteral("          <li class=\"offer\">\n"
                          "            <a href=\"http://detail.china.alibaba.com/buyer/offerdetail/%1.html\" target=\"_blank\" "
                          "title=\"热销产品 型号 %1\">\n"
                          "              <img src=\"http://img.china.alibaba.com/img/ibank/2010/%2/%1_100x100.jpg\" "
                          "alt=\"热销产品\" width=\"100\" height=\"100\" />\n"
                          "            </a>\n"
                          "            <p class=\"offer-title\"><a href=\"http://detail.china.alibaba.com/buyer/offerdetail/"
                          "%1.html\" target=\"_blank\">热销产品 %1</a></p>\n"
                          "            <p class=\"price\">&yen;<em>%3.00</em>/件</p>\n"
                          "          </li>\n")
        .arg(offerId)
        .arg(offerId % 1000)
        .arg(10 + offerId % 500);
}

// The offers after each company keep its main-business block more than 2000 characters
// away from the next company's, so that greedy capture cannot reach across.
QString hackbox(const Company& c)
{
    // Offers are appended until Compact(box) reaches 2200 characters, which leaves a margin above
    // the 2000 the comment names. The ids start at 1000000 + index × 10.
    QString box = QStringLiteral("      <div class=\"hackbox\">\n        <ul class=\"offer-list\">\n");
    quint32 offerId = 1000000u + static_cast<quint32>(c.index) * 10u;
    while (Compact(box).size() < 2200)
        box += offerHtml(offerId++);
    box += QStringLiteral("        </ul>\n      </div>\n");
    return box;
}

// One result entry: the title link with a trust icon, the province or an unknown-area marker, the
// main business, then hackbox's offers.
QString listItem(const Company& c)
{
    QString s = QStringLiteral("    <li class=\"list-item\">\n      <div class=\"list-item-title\">\n");
    // Multi-argument arg() fills %1 to %4 together, and each following arg() replaces the lowest
    // placeholder still left, so %5 takes the index and %6 and %7 take the last two.
    s += QStringLiteral("        %1 class=\"mundline\">%2 href=\"%3\"\n"
                        "           %4=\"return aliclick(this, '?tracelog=po_list_company_%5')\"\n"
                        "           %6=\"_blank\" %7=\"l\">")
             .arg(cased(c, "<span"), cased(c, "<a"), c.link, cased(c, "onmousedown"))
             .arg(c.index)
             .arg(cased(c, "target"), cased(c, "class"));
    s += c.name.html;
    s += cased(c, "</a></span><span") + QStringLiteral(" class=\"ico-trust\" title=\"诚信通会员\">\n"
                                                      "          <img src=\"http://img.china.alibaba.com/images/cn/search/"
                                                      "ico_trust.gif\" alt=\"诚信通\" />\n        </span>\n      </div>\n");
    s += QStringLiteral("      %1 class=\"list-item-address feedback_addressgray\">\n").arg(cased(c, "<div"));
    // %3 appears twice, filling both the title attribute and the bracketed text with the province
    // markup.
    if (c.hasProvince)
        s += QStringLiteral("        %1 %2=\"%3\">[%3]</span>\n").arg(cased(c, "<span"), cased(c, "title"), c.provinceHtml);
    else
        s += QStringLiteral("        <span class=\"area-unknown\">[地区不详]</span>\n");
    s += QStringLiteral("      </div>\n      <div class=\"list-item-detail\">\n        <div class=\"desc\">\n");
    s += QStringLiteral("          %1主营：%2\n          ").arg(cased(c, "<em>"), cased(c, "</em>"));
    s += c.mainBusiness.html;
    s += QStringLiteral("\n        %1\n      %1\n").arg(cased(c, "</div>"));
    s += hackbox(c);
    s += QStringLiteral("    </li>\n");
    return s;
}

QString companyTitleHead(const QString& title)
{
    return QString::fromLatin1(kPageHead) + QStringLiteral("<title>%1</title>\n</head>\n<body>\n").arg(title);
}

// The member site is the company id followed by kMemberHostSuffix, with no trailing slash; callers
// add the paths.
QString memberSite(const Company& c)
{
    return QStringLiteral("http://%1%2").arg(c.id, QLatin1String(kMemberHostSuffix));
}

// Exactly one navigation item gets class "current": contact when contactCurrent is true, the
// introduction otherwise.
QString memberHeader(const Company& c, bool contactCurrent)
{
    const QString site = memberSite(c);
    return QStringLiteral("<div id=\"header\">\n  <h1 class=\"company-name\">%1</h1>\n  <ul class=\"nav\">\n"
                          "    <li><a href=\"%2/\">首页</a></li>\n"
                          "    <li%4><a href=\"%2/athena/companyprofile/%3.html\">公司介绍</a></li>\n"
                          "    <li%5><a href=\"%2/athena/contact/%3.html\">联系方式</a></li>\n  </ul>\n</div>\n")
        .arg(c.homeName, site, c.id, contactCurrent ? QString() : QStringLiteral(" class=\"current\""),
             contactCurrent ? QStringLiteral(" class=\"current\"") : QString());
}

const char kPageTail[] = "</body>\n</html>\n";

// The contact labels of the changed layout, the same on both families' pages.
struct ContactLabels
{
    const char16_t* telephone;
    const char16_t* fax;
    const char16_t* mobile;
    const char16_t* address;
    const char16_t* postcode;
};
// Used for both families in the changed layout, whereas the usual labels pad with &nbsp; (four on
// member pages, eight on detail pages) and differ in wording.
constexpr ContactLabels kChangedLabels{u"联系电话：", u"传真号码：", u"手机号码：", u"公司地址：", u"邮政编码："};

QString notFoundHtml()
{
    return QString::fromLatin1(kPageHead)
           + QStringLiteral("<title>404 Not Found</title>\n</head>\n<body>\n<h1>404 Not Found</h1>\n<p>页面不存在</p>\n")
           + QString::fromLatin1(kPageTail);
}

// '+' becomes a space, and %XX becomes one byte when two hex digits follow; any other '%' is kept
// as it is. "a%2Bb+c" gives "a+b c". The bytes are then decoded as GBK, with finish() flushing
// whatever the decoder still holds.
QString decodeComponent(const QByteArray& encoded)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && isxdigit(static_cast<unsigned char>(encoded[i + 1]))
                   && isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
            bytes += static_cast<char>(encoded.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            bytes += c;
        }
    }
    GbkDecoder decoder;
    return decoder.decode(bytes) + decoder.finish();
}

PortalPage found(const QString& html, PageKind kind)
{
    return PortalPage{200, html, kind};
}

// Lower-cases the host and cuts at the last colon unless there is a ']'. "LocalHost:8080" becomes
// "localhost", while "[::1]:80" stays whole.
QByteArray hostName(const QByteArray& host)
{
    QByteArray h = host.toLower();
    const int colon = h.lastIndexOf(':');
    if (colon >= 0 && !h.contains(']'))
        h.truncate(colon);
    return h;
}

} // namespace

// Groups: 1 the keyword, 2 the page, 3 "_c-0", 4 the filter value, 5 province and 6 showProvince.
// The lazy keyword group leaves the optional suffixes to the later groups.
// "/company/k-abc_n-y.html" is all regions, page 1; "/company/k-abc_p-3_n-y.html" is page 3. The
// page has at most nine digits, so toInt cannot overflow.
std::optional<ResultPageRequest> ParseSearchPath(const QByteArray& path)
{
    // One per thread: the portal answers each connection on its own thread.
    thread_local const QRegularExpression form(QStringLiteral(
        "^/company/k-(.*?)(?:_p-([1-9][0-9]{0,8}))?"
        "(?:(_c-0)?_filt-(y|true)_isCreditFlag-false_onlineStatus-all_pageSize-30_province-(.*)_showProvince-(.*)_townId-0)?"
        "_n-y\\.html$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(path));
    if (!m.hasMatch())
        return std::nullopt;
    const bool paged = m.hasCaptured(2);
    const bool filtered = m.hasCaptured(4);
    const bool c0 = m.hasCaptured(3);
    if (filtered) {
        // A filtered path must name the same region twice, or it is refused.
        if (m.captured(5) != m.captured(6))
            return std::nullopt;
        const bool probe = m.captured(4) == u"y";
        // Only the three filtered forms the program writes: probe, page 1, later pages.
        if (probe ? (paged || c0) : (paged == c0))
            return std::nullopt;
    }
    ResultPageRequest r;
    // toLatin1 turns the capture back into the raw path bytes taken in through fromLatin1, so the
    // percent-decoding sees the original bytes.
    r.search.keyword = decodeComponent(m.captured(1).toLatin1());
    r.search.allRegions = !filtered;
    if (filtered)
        r.search.region = decodeComponent(m.captured(5).toLatin1());
    r.page = paged ? m.captured(2).toInt() : 1;
    return r;
}

// The total count depends on the keyword alone, while the page's companies come from
// CompaniesOnPage. A page past the end still gets the count line and the no-result block.
QString ResultPageHtml(const Search& search, int page)
{
    const int count = CompanyCount(search.keyword);
    const QList<Company> companies = CompaniesOnPage(search, page);
    QString s = QString::fromLatin1(kPageHead);
    s += QStringLiteral("<title>%1_公司黄页 - 企业名录搜索</title>\n").arg(escapeHtml(search.keyword));
    s += QStringLiteral("<script type=\"text/javascript\">\n  var aliclick = function (el, trace) { return true; };\n"
                        "</script>\n</head>\n<body>\n<div id=\"content\">\n  <div class=\"search-info\">\n    ");
    s += countText(search, count);
    s += QStringLiteral("\n  </div>\n");
    if (companies.isEmpty()) {
        s += QStringLiteral("  <div class=\"no-result\">\n    抱歉，本页没有找到符合条件的企业。\n  </div>\n");
    } else {
        s += QStringLiteral("  <ul class=\"company-list\">\n");
        for (const Company& c : companies)
            s += listItem(c);
        s += QStringLiteral("  </ul>\n");
    }
    // An all-regions search builds its navigation links with kAllRegions as the region.
    const QString region = search.allRegions ? QString::fromUtf16(kAllRegions) : search.region;
    s += QStringLiteral("  <div class=\"page-nav\">\n");
    if (page > 1)
        s += QStringLiteral("    <a href=\"%1\">上一页</a>\n").arg(BuildResultPageUrl(search.keyword, region, page - 1));
    // The product is computed in 64 bits because page can have nine digits. There is no next link
    // once page × kCompaniesPerPage reaches the count.
    if (qint64(page) * kCompaniesPerPage < count)
        s += QStringLiteral("    <a href=\"%1\">下一页</a>\n").arg(BuildResultPageUrl(search.keyword, region, page + 1));
    s += QStringLiteral("  </div>\n</div>\n") + QString::fromLatin1(kPageTail);
    return s;
}

// Header with the introduction tab current, the company's introduction markup as given, then a
// footer with its name.
QString MemberIntroductionHtml(const Company& c)
{
    QString s = companyTitleHead(QStringLiteral("公司介绍 - %1").arg(c.homeName));
    s += memberHeader(c, false);
    s += QStringLiteral("<div class=\"mod-profile\">\n  <div class=\"m-header\">\n    <span class=\"title\">公司介绍</span>\n  %1")
             .arg(cased(c, "</div>"));
    s += c.introduction.html;
    s += cased(c, "<div") + QStringLiteral(" style=\"clear:both\"></div>\n</div>\n");
    s += QStringLiteral("<div class=\"footer\">\n  <p>&copy; %1</p>\n</div>\n").arg(c.homeName);
    return s + QString::fromLatin1(kPageTail);
}

// The changed layout alters the heading, the talk link's attribute name and the five labels. A
// missing contact person gives a placeholder paragraph, and the homepage line is always present.
QString MemberContactHtml(const Company& c, ContactLayout layout)
{
    const bool changed = layout == ContactLayout::Changed;
    QString s = companyTitleHead(QStringLiteral("联系方式 - %1").arg(c.homeName));
    s += memberHeader(c, true);
    s += QStringLiteral("<div class=\"mod-contact\">\n  <div class=\"m-header\">\n    <h2><span class=\"title\">%1</span></h2>\n"
                        "  </div>\n  <div class=\"m-body\">")
             .arg(changed ? QStringLiteral("联系我们") : QStringLiteral("联系方式"));
    if (c.contactPerson) {
        s += c.contactPerson->html;
        s += QStringLiteral("%1 %3=\"{id:'%2', type:'member'}\" href=\"#\" class=\"talk\">\n"
                            "      <img src=\"http://img.china.alibaba.com/images/cn/athena/alitalk_online.gif\" "
                            "alt=\"和我在线交流\" />\n    </a>\n")
                 .arg(cased(c, "<a"), c.id, changed ? QStringLiteral("data-talk") : QStringLiteral("alitalk"));
    } else {
        s += QStringLiteral("\n    <p class=\"contact-none\">暂无联系人</p>\n");
    }
    s += QStringLiteral("    <ul class=\"contact-list\">\n");
    const QString li = cased(c, "<li>");
    const QString endLi = cased(c, "</li>");
    // Appends to s by reference, and only for fields present on the company, in the order
    // telephone, fax, mobile, address, postcode.
    const auto line = [&](const char16_t* label, const std::optional<Markup>& field) {
        if (field)
            s += QStringLiteral("      %1%2%3%4\n").arg(li, QString::fromUtf16(label), field->html, endLi);
    };
    line(changed ? kChangedLabels.telephone : u"电&nbsp;&nbsp;&nbsp;&nbsp;话：", c.telephone);
    line(changed ? kChangedLabels.fax : u"传&nbsp;&nbsp;&nbsp;&nbsp;真：", c.fax);
    line(changed ? kChangedLabels.mobile : u"移动电话：", c.mobile);
    line(changed ? kChangedLabels.address : u"地&nbsp;&nbsp;&nbsp;&nbsp;址：", c.address);
    line(changed ? kChangedLabels.postcode : u"邮&nbsp;&nbsp;&nbsp;&nbsp;编：", c.postcode);
    s += QStringLiteral("      <li class=\"homepage\">公司主页：<a href=\"%1/\" target=\"_blank\">%1/</a></li>\n"
                        "    </ul>\n  </div>\n</div>\n<div style=\"clear:both\"></div>\n")
             .arg(memberSite(c));
    return s + QString::fromLatin1(kPageTail);
}

// Detail-host introduction page: heading, the introduction markup, then a fixed company-info
// table.
QString DetailIntroductionHtml(const Company& c)
{
    QString s = companyTitleHead(QStringLiteral("%1 - 公司介绍").arg(c.homeName));
    s += QStringLiteral("<div class=\"detail-intro\">\n  %1><img src=\"http://img.china.alibaba.com/images/cn/detail/ico_intro.gif\" "
                        "alt=\"\" />公司介绍</h3>")
             .arg(cased(c, "<h3"));
    s += c.introduction.html;
    // The closing tags and the table's opening are passed through cased together, so they follow
    // the company's tag case.
    s += cased(c, "</p>\n  </div>\n  <table") + QStringLiteral(" class=\"company-info\">\n"
                                                          "    <tr><th>经营模式</th><td>生产加工</td></tr>\n"
                                                          "    <tr><th>企业类型</th><td>私营企业</td></tr>\n"
                                                          "  </table>\n</div>\n");
    return s + QString::fromLatin1(kPageTail);
}

// The detail counterpart of MemberContactHtml. Here the layout changes the HTML comment text, the
// talk link's id and the labels, and each field becomes a label span and a value span inside a
// paragraph.
QString DetailContactHtml(const Company& c, ContactLayout layout)
{
    const bool changed = layout == ContactLayout::Changed;
    QString s = companyTitleHead(QStringLiteral("%1 - 联系方式").arg(c.homeName));
    s += QStringLiteral("<div class=\"detail-contact\">\n  <h3 class=\"title\">联系方式</h3>\n  <div class=\"contact-card\">\n"
                        "    <!-- %1 -->")
             .arg(changed ? QStringLiteral("联系人") : QStringLiteral("名字、职位、旺旺"));
    if (c.contactPerson) {
        s += c.contactPerson->html;
        s += QStringLiteral("%1 id=\"%2\" href=\"#\" class=\"alitalk\">\n"
                            "      <img src=\"http://img.china.alibaba.com/images/cn/detail/alitalk.gif\" "
                            "alt=\"点此可以直接和卖家交流\" />\n    </a>\n")
                 .arg(cased(c, "<a"), changed ? QStringLiteral("talkNameLink") : QStringLiteral("alitalkImgNameA"));
    } else {
        s += QStringLiteral("\n    <p class=\"name\">暂无联系人</p>\n");
    }
    s += QStringLiteral("    <div class=\"contact-lines\">\n");
    const auto line = [&](const char16_t* label, const std::optional<Markup>& field) {
        if (field)
            s += QStringLiteral("      %1<span class=\"label\">%2</span><span class=\"value\">%3%4\n")
                     .arg(cased(c, "<p>"), QString::fromUtf16(label), field->html, cased(c, "</span></p>"));
    };
    line(changed ? kChangedLabels.telephone : u"电&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;话：", c.telephone);
    line(changed ? kChangedLabels.fax : u"传&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;真：", c.fax);
    line(changed ? kChangedLabels.mobile : u"移动电话：", c.mobile);
    line(changed ? kChangedLabels.address : u"地&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;址：", c.address);
    line(changed ? kChangedLabels.postcode : u"邮&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;编：", c.postcode);
    s += QStringLiteral("    </div>\n  </div>\n</div>\n");
    return s + QString::fromLatin1(kPageTail);
}

// Home page linking to the company's own introductionUrl and contactUrl, used as they are.
QString CompanyHomeHtml(const Company& c)
{
    QString s = companyTitleHead(c.homeName);
    s += QStringLiteral("<div class=\"home\">\n  <h1>%1</h1>\n  <ul>\n"
                        "    <li><a href=\"%2\">公司介绍</a></li>\n    <li><a href=\"%3\">联系方式</a></li>\n  </ul>\n</div>\n")
             .arg(c.homeName, c.introductionUrl, c.contactUrl);
    return s + QString::fromLatin1(kPageTail);
}

// The query is stripped before routing. Search paths on the search or loopback host end here, even
// when they fail to parse. The detail family is tried next, then the member family, and anything
// left over gets the 404 page.
PortalPage PageFor(const QByteArray& host, const QByteArray& pathAndQuery, ContactLayout layout, bool sharing,
                   bool shortAddresses)
{
    const QByteArray name = hostName(host);
    const bool loopback = name == "127.0.0.1" || name == "localhost";
    // "/x?a=1" becomes "/x"; a path without '?' is used whole.
    const QByteArray path = pathAndQuery.left(pathAndQuery.indexOf('?') < 0 ? pathAndQuery.size() : pathAndQuery.indexOf('?'));
    const PortalPage missing{404, notFoundHtml()};

    if ((loopback || name == kSearchHost) && path.startsWith("/company/k-")) {
        std::optional<ResultPageRequest> r = ParseSearchPath(path);
        if (r) {
            r->search.sharing = sharing;
            r->search.shortAddresses = shortAddresses;
        }
        return r ? found(ResultPageHtml(r->search, r->page), PageKind::ResultList) : missing;
    }
    if (loopback || name == kDetailHost) {
        thread_local const QRegularExpression detail(QStringLiteral("^/company/detail/(intro/|contact/)?([0-9a-z]+)\\.html$"));
        const QRegularExpressionMatch m = detail.match(QString::fromLatin1(path));
        if (m.hasMatch()) {
            const std::optional<Company> c = CompanyById(m.captured(2), shortAddresses);
            // An unknown id, or a company of the member-site style, gets 404 here rather than
            // falling through to the member family.
            if (!c || c->style != PageStyle::Detail)
                return missing;
            if (m.captured(1).isEmpty())
                return found(CompanyHomeHtml(*c), PageKind::Company);
            return found(m.captured(1) == u"intro/" ? DetailIntroductionHtml(*c) : DetailContactHtml(*c, layout), PageKind::Company);
        }
    }
    QString hostId;
    // For a member host the id is the name minus the suffix, so the host "abc" followed by
    // kMemberHostSuffix gives "abc".
    if (name.endsWith(kMemberHostSuffix))
        hostId = QString::fromLatin1(name.left(name.size() - qstrlen(kMemberHostSuffix)));
    if (loopback || !hostId.isEmpty()) {
        thread_local const QRegularExpression member(QStringLiteral("^/athena/(companyprofile|contact)/([0-9a-z]+)\\.html$"));
        const QRegularExpressionMatch m = member.match(QString::fromLatin1(path));
        const QString id = m.hasMatch() ? m.captured(2) : hostId;
        // "/" serves a home page only when the host supplies an id, so "/" on loopback is 404. On
        // a member host, a path id must equal the host's: "/athena/contact/xyz.html" on host abc
        // is 404.
        if ((m.hasMatch() || path == "/") && (hostId.isEmpty() || hostId == id) && !id.isEmpty()) {
            const std::optional<Company> c = CompanyById(id, shortAddresses);
            if (!c || c->style != PageStyle::MemberSite)
                return missing;
            if (!m.hasMatch())
                return found(CompanyHomeHtml(*c), PageKind::Company);
            return found(m.captured(1) == u"contact" ? MemberContactHtml(*c, layout) : MemberIntroductionHtml(*c), PageKind::Company);
        }
    }
    return missing;
}

} // namespace corvane::portal
