#include "portal/company_pages.h"

#include "portal/char_refs.h"
#include "portal/closing_text.h"
#include "portal/page_rules.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/text_ops.h"

#include <array>
#include <utility>

namespace corvane {
namespace {

// Where a page family's company pages lie; how their fields are cut out is in the page rules.
struct StylePaths
{
    QStringView introduction;
    QStringView contact;
};

constexpr StylePaths kMemberSitePaths{u"athena/companyprofile/", u"athena/contact/"};
constexpr StylePaths kDetailPaths{u"/detail/intro/", u"/detail/contact/"};

const StylePaths& pathsOf(PageStyle style)
{
    return style == PageStyle::Detail ? kDetailPaths : kMemberSitePaths;
}

constexpr QStringView kHttpScheme = u"http://";
constexpr QStringView kPageSuffix = u".html";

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
        if (Matches(pageText, rule.pattern))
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

QString CaptureField(const QString& pageText, const FieldRule& rule, const PageRules& rules, const QString& name)
{
    return CleanField(CutAtClosingText(getstr(pageText, rule.pattern).constFirst(), rule.closingText), rule.cleaning,
                      rules, name);
}

CollectedCompany CollectCompany(const ListEntry& entry, bool introductionsWanted, PageSource& pages,
                                const PageRules& rules)
{
    const StyleRules& style = rules.style(PageStyleOf(entry.link));

    CollectedCompany result;
    CompanyRecord& record = result.record;
    record[ColName] = cleanName(entry.name);

    // The introduction page is asked for before the contact page.
    const QStringList urls = CompanyPageUrls(entry, introductionsWanted);
    if (introductionsWanted) {
        const QString text = fetch(pages, urls.constFirst(), FailedIntroductionPage, result);
        record[ColIntroduction] = CaptureField(text, style.introduction, rules, record[ColName]);
    }

    const QString contactText = fetch(pages, urls.constLast(), FailedContactPage, result);
    for (size_t i = 0; i < kContactFields.size(); ++i)
        record[kContactFields[i].column] = CaptureField(contactText, style.contact[i], rules, record[ColName]);
    result.contactUnrecognised = !IsPlaceholder(entry) && !(result.failures & FailedContactPage)
                                 && !result.cancelled && !anyFieldFound(contactText, style.contact);

    record[ColProvince] = entry.province;
    record[ColMainBusiness] = delhtml(entry.mainBusiness);
    for (int column = ColName; column < ColumnCount; ++column)
        record[column] = CleanCellText(record[column]);
    return result;
}

QStringList CompanyPageUrls(const ListEntry& entry, bool introductionsWanted)
{
    const PageStyle style = PageStyleOf(entry.link);
    QStringList urls;
    if (introductionsWanted)
        urls.append(pageUrl(entry.link, style, pathsOf(style).introduction));
    urls.append(pageUrl(entry.link, style, pathsOf(style).contact));
    return urls;
}

QStringList CompanyPagePatterns(const PageRules& rules)
{
    QStringList patterns;
    for (const StyleRules* style : {&rules.memberSite, &rules.detail}) {
        patterns.append(style->introduction.pattern);
        for (const FieldRule& rule : style->contact)
            patterns.append(rule.pattern);
    }
    return patterns;
}

} // namespace corvane
