#include "portal/company_pages.h"

#include "portal/char_refs.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/text_ops.h"

#include <array>
#include <utility>

namespace corvane {
namespace {

// Cleaning steps of a captured field. A field's steps always run in this order, which is the
// order every field needs.
enum Cleaning : unsigned {
    None = 0,
    DelScript = 1u << 0,
    DelHtml = 1u << 1,
    DropFirstTwo = 1u << 2,
    DropMoreInfo = 1u << 3, // every "查看更多资料"
    DropCountryCode = 1u << 4, // every "86-"
};

struct FieldRule
{
    Column column;
    QStringView pattern;
    unsigned cleaning;
};

// Everything one page family fixes: where its pages lie and how its fields are cut out.
// Patterns are written for compacted page text. A field that is not found captures "0", which
// then goes through the same cleaning; that is where each field's no-match value comes from.
struct StyleRules
{
    QStringView introductionPath;
    QStringView contactPath;
    FieldRule introduction;
    std::array<FieldRule, 6> contactFields;
    bool dropsLeadSentence;
};

constexpr StyleRules kMemberSite{
    u"athena/companyprofile/",
    u"athena/contact/",
    {ColIntroduction, uR"re(公司介绍</span></div>(.{1,})<divstyle="clear:both">)re", DelScript | DelHtml},
    {{
        {ColContact, uR"re(联系方式</span>(.{1,1000})<aalitalk=)re", DelHtml | DropMoreInfo},
        {ColTelephone, uR"re(电&nbsp;&nbsp;&nbsp;&nbsp;话：(.{5,30})</li><li)re", DropFirstTwo | DropCountryCode},
        {ColFax, uR"re(传&nbsp;&nbsp;&nbsp;&nbsp;真：(.{5,30})</li><li)re", DropFirstTwo},
        {ColMobile, uR"re(移动电话：(.{5,30})</li><li)re", None},
        {ColAddress, uR"re(地&nbsp;&nbsp;&nbsp;&nbsp;址：(.{1,50})</li>)re", None},
        {ColPostcode, uR"re(邮&nbsp;&nbsp;&nbsp;&nbsp;编：(.{1,30})</li>)re", None},
    }},
    true,
};

constexpr StyleRules kDetail{
    u"/detail/intro/",
    u"/detail/contact/",
    {ColIntroduction, uR"re(/>公司介绍</h3>(.{1,})</p></div><table)re", DelScript | DelHtml},
    {{
        {ColContact, uR"re(<!--名字、职位、旺旺-->(.{1,400})<aid="alitalkImgNameA)re", DelHtml},
        {ColTelephone, uR"re(电&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;话：(.{1,60})</span></p>)re", DelHtml | DropCountryCode},
        {ColFax, uR"re(传&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;真：(.{1,50})</span></p>)re", DelHtml},
        {ColMobile, uR"re(移动电话：(.{1,50})</span></p>)re", DelHtml},
        {ColAddress, uR"re(地&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;址：(.{1,100})</span></p>)re", DelHtml},
        {ColPostcode, uR"re(邮&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;编：(.{1,50})</span></p>)re", DelHtml},
    }},
    false,
};

constexpr QStringView kHttpScheme = u"http://";
constexpr QStringView kPageSuffix = u".html";
constexpr QStringView kMoreInfo = u"查看更多资料";
constexpr QStringView kCountryCode = u"86-";
constexpr QStringView kLeadBefore = u"以下是产品生产商或销售商--\u201C";
constexpr QStringView kLeadAfter = u"\u201D相关介绍：";

QString capture(const QString& pageText, const FieldRule& rule)
{
    QString value = getstr(pageText, rule.pattern.toString()).constFirst();
    if (rule.cleaning & DelScript)
        value = delscript(value);
    if (rule.cleaning & DelHtml)
        value = delhtml(value);
    if (rule.cleaning & DropFirstTwo)
        value = value.mid(2);
    if (rule.cleaning & DropMoreInfo)
        value.remove(kMoreInfo.toString(), Qt::CaseSensitive);
    if (rule.cleaning & DropCountryCode)
        value.remove(kCountryCode.toString(), Qt::CaseSensitive);
    return value;
}

// The text before the first "." less every "http://"; any other scheme stays in.
QString memberIdOf(const QString& link)
{
    const qsizetype dot = link.indexOf(u'.');
    QString id = dot < 0 ? link : link.left(dot);
    return id.remove(kHttpScheme.toString(), Qt::CaseSensitive);
}

QString pageUrl(const QString& link, PageStyle style, QStringView path)
{
    if (style == PageStyle::Detail)
        return QString(link).replace(QString::fromUtf16(kDetailSegment), path.toString(), Qt::CaseSensitive);
    QString url = link;
    url += path;
    url += memberIdOf(link);
    url += kPageSuffix;
    return url;
}

// A page that failed outright reads as empty, so every field on it takes its no-match value;
// one answered with another status than 200 keeps its body, as it always did.
QString fetch(PageSource& pages, const QString& url, FetchFailure kind, CollectedCompany& company)
{
    PageResult page = pages.FetchPage(url);
    if (page.cancelled)
        company.cancelled = true;
    if (page.failed) {
        ++company.failedFetches;
        company.failures |= kind;
    }
    return std::move(page.text);
}

bool anyFieldFound(const QString& pageText, const std::array<FieldRule, 6>& fields)
{
    for (const FieldRule& rule : fields) {
        if (Matches(pageText, rule.pattern.toString()))
            return true;
    }
    return false;
}

QString cleanName(const QString& raw)
{
    QString name = delhtml(raw);
    name.replace(QStringLiteral("&ldquo;"), QStringLiteral("\u201C"), Qt::CaseSensitive);
    name.replace(QStringLiteral("&rdquo;"), QStringLiteral("\u201D"), Qt::CaseSensitive);
    return name;
}

} // namespace

CollectedCompany CollectCompany(const ListEntry& entry, bool introductionsWanted, PageSource& pages)
{
    const PageStyle style = PageStyleOf(entry.link);
    const StyleRules& rules = style == PageStyle::Detail ? kDetail : kMemberSite;

    CollectedCompany result;
    CompanyRecord& record = result.record;

    // The introduction page is asked for before the contact page.
    const QStringList urls = CompanyPageUrls(entry, introductionsWanted);
    if (introductionsWanted) {
        const QString text = fetch(pages, urls.constFirst(), FailedIntroductionPage, result);
        record[ColIntroduction] = capture(text, rules.introduction);
    }

    const QString contactText = fetch(pages, urls.constLast(), FailedContactPage, result);
    for (const FieldRule& rule : rules.contactFields)
        record[rule.column] = capture(contactText, rule);
    result.contactUnrecognised = !IsPlaceholder(entry) && !(result.failures & FailedContactPage)
                                 && !result.cancelled && !anyFieldFound(contactText, rules.contactFields);

    record[ColName] = cleanName(entry.name);
    record[ColProvince] = entry.province;
    record[ColMainBusiness] = delhtml(entry.mainBusiness);

    if (rules.dropsLeadSentence) {
        QString lead = kLeadBefore.toString();
        lead += record[ColName];
        lead += kLeadAfter;
        record[ColIntroduction].remove(lead, Qt::CaseSensitive);
    }
    for (int column = ColName; column < ColumnCount; ++column)
        record[column] = CleanCellText(record[column]);
    return result;
}

QStringList CompanyPageUrls(const ListEntry& entry, bool introductionsWanted)
{
    const PageStyle style = PageStyleOf(entry.link);
    const StyleRules& rules = style == PageStyle::Detail ? kDetail : kMemberSite;
    QStringList urls;
    if (introductionsWanted)
        urls.append(pageUrl(entry.link, style, rules.introductionPath));
    urls.append(pageUrl(entry.link, style, rules.contactPath));
    return urls;
}

QStringList CompanyPagePatterns()
{
    QStringList patterns;
    for (const StyleRules* rules : {&kMemberSite, &kDetail}) {
        patterns.append(rules->introduction.pattern.toString());
        for (const FieldRule& rule : rules->contactFields)
            patterns.append(rule.pattern.toString());
    }
    return patterns;
}

} // namespace corvane
