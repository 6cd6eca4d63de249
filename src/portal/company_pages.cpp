#include "portal/company_pages.h"

#include "portal/char_refs.h"
#include "portal/closing_text.h"
#include "portal/page_rules.h"
#include "portal/page_source.h"
#include "portal/pattern_match.h"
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

// What a company page's fields captured, before cleaning: a field that is not found captures
// "0", which then goes through the same cleaning; that is where each field's no-match value comes
// from. end says why the page could not be read to its end.
struct PageCaptures
{
    QStringList values; // as the fields were given
    bool anyFound = false;
    MatchEnd end = MatchEnd::Finished;
};

PageCaptures captureFields(const QString& pageText, const QList<const FieldRule*>& fields,
                           const std::atomic<bool>* keepRunning)
{
    PageCaptures page;
    for (const FieldRule* field : fields) {
        const Captures found = CaptureFirst(pageText, field->pattern, keepRunning);
        if (found.end != MatchEnd::Finished) {
            page.end = found.end;
            return page;
        }
        page.anyFound = page.anyFound || !found.values.isEmpty();
        page.values.append(found.values.isEmpty() ? QStringLiteral("0") : found.values.constFirst());
    }
    return page;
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

QString cleanName(const QString& raw)
{
    QString name = delhtml(raw);
    name.replace(QStringLiteral("&ldquo;"), QStringLiteral("\u201C"), Qt::CaseSensitive);
    name.replace(QStringLiteral("&rdquo;"), QStringLiteral("\u201D"), Qt::CaseSensitive);
    return name;
}

} // namespace

CollectedCompany CollectCompany(const ListEntry& entry, bool introductionsWanted, PageSource& pages,
                                const PageRules& rules, const std::atomic<bool>* keepRunning)
{
    const StyleRules& style = rules.style(PageStyleOf(entry.link));

    CollectedCompany result;
    CompanyRecord& record = result.record;
    record[ColName] = cleanName(entry.name);

    // A page one of whose patterns gives up (the engine's limit) failed as surely as one that
    // could not be fetched: counted once, and every field on it takes its no-match value.
    const auto read = [&](const QString& text, const QList<const FieldRule*>& fields, FetchFailure kind) {
        PageCaptures page = captureFields(text, fields, keepRunning);
        if (page.end == MatchEnd::Cancelled)
            result.cancelled = true;
        if (page.end == MatchEnd::LimitExceeded && !(result.failures & kind)) {
            ++result.failedFetches;
            result.failures |= kind;
        }
        return page.end == MatchEnd::Finished ? page : captureFields(QString(), fields, nullptr);
    };

    // The introduction page is asked for before the contact page.
    const QStringList urls = CompanyPageUrls(entry, introductionsWanted);
    if (introductionsWanted) {
        const QString text = fetch(pages, urls.constFirst(), FailedIntroductionPage, result);
        const PageCaptures page = read(text, {&style.introduction}, FailedIntroductionPage);
        record[ColIntroduction] = CleanField(page.values.constFirst(), style.introduction.cleaning, rules, record[ColName]);
    }

    const QString contactText = fetch(pages, urls.constLast(), FailedContactPage, result);
    QList<const FieldRule*> contactFields;
    for (const FieldRule& field : style.contact)
        contactFields.append(&field);
    const PageCaptures contact = read(contactText, contactFields, FailedContactPage);
    for (size_t i = 0; i < kContactFields.size(); ++i)
        record[kContactFields[i].column] = CleanField(CutAtClosingText(contact.values.at(qsizetype(i)), style.contact[i].closingText),
                                                      style.contact[i].cleaning, rules, record[ColName]);
    result.contactUnrecognised = !IsPlaceholder(entry) && !(result.failures & FailedContactPage)
                                 && !result.cancelled && !contact.anyFound;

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
