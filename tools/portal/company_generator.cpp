/*
 * Produces the simulated portal's search results and the rows a correct collection of them must
 * give, all derived from hashes so that served pages and expected rows agree. A search hashes to a
 * six-character tag; a company's id is its family letter, the tag, 'x' and its index, and
 * makeCompany seeds its Rng from tag and index alone, so CompaniesOnPage and CompanyById rebuild
 * the same company from a listing or from an id. ExpectedRows walks the pages the program would
 * visit, pairs provinces by position and passes every cell through CleanCellText. The keyword sets
 * the count; the region only changes the tag and the province shown.
 */
#include "company_generator.h"

#include "company_parts.h"
#include "portal/char_refs.h"
#include "portal/search_urls.h"

#include <QRegularExpression>

namespace corvane::portal {
namespace {

// Six characters that tie a company id to its search.
QString searchTag(const Search& search)
{
    // The 0x1f separator keeps keyword and region apart, and "*" against "=" keeps all regions
    // apart from a typed but empty region.
    const QString key = search.keyword + u'\x1f' + (search.allRegions ? QStringLiteral("*") : u'=' + search.region);
    return Base36(Fnv1a<quint64>(key), 6);
}

bool isDetailIndex(int index)
{
    // Indexes 1, 4, 7, ... are detail pages, the rest member sites; CompanyById rejects an id
    // whose letter disagrees.
    return index % 3 == 1;
}

Company makeCompany(const QString& tag, int index)
{
    Company c;
    c.index = index;
    c.style = isDetailIndex(index) ? PageStyle::Detail : PageStyle::MemberSite;
    // For tag "abc123" and index 4 (4 % 3 == 1) the id is "dabc123x4".
    c.id = (c.style == PageStyle::Detail ? u'd' : u'm') + tag + u'x' + QString::number(index);
    c.upperCaseTags = index % 4 == 2;
    if (c.style == PageStyle::Detail) {
        c.link = QStringLiteral("http://%1/company/detail/%2.html").arg(QLatin1String(kDetailHost), c.id);
        c.introductionUrl = QStringLiteral("http://%1/company/detail/intro/%2.html").arg(QLatin1String(kDetailHost), c.id);
        c.contactUrl = QStringLiteral("http://%1/company/detail/contact/%2.html").arg(QLatin1String(kDetailHost), c.id);
    } else {
        c.link = QStringLiteral("http://%1%2/").arg(c.id, QLatin1String(kMemberHostSuffix));
        c.introductionUrl = c.link + QStringLiteral("athena/companyprofile/%1.html").arg(c.id);
        c.contactUrl = c.link + QStringLiteral("athena/contact/%1.html").arg(c.id);
    }

    // Every later draw follows this seed in a fixed order: place, industry, name, main business,
    // person, contact fields, introduction; reordering any call changes all values after it.
    Rng rng(Fnv1a<quint64>(tag + u':' + QString::number(index)));
    const Place& place = rng.pick(kPlaces);
    const Industry& industry = rng.pick(kIndustries);
    c.name = MakeName(index, rng, place, industry, c.upperCaseTags);
    c.homeName = c.name.text;
    c.provinceHtml = Str(place.province) + u' ' + Str(place.city);
    c.province = Compact(c.provinceHtml);
    c.mainBusiness = MakeMainBusiness(rng, industry, Str(rng.pick(kBrands)));

    // A braced initializer evaluates its elements left to right, so surname, given name, gender
    // and position are drawn in that order.
    Person person{Str(rng.pick(kSurnames)) + Str(rng.pick(kGivenNames)), Str(rng.below(2) ? u"先生" : u"女士"),
                  Str(rng.pick(kPositions))};
    const int missing = index % 7;
    if (c.style == PageStyle::Detail) {
        FillDetailContact(c, rng, place, person, missing);
        c.introduction = MakeDetailIntroduction(rng, c, place, industry);
    } else {
        FillMemberContact(c, rng, place, person, missing);
        c.introduction = MakeMemberIntroduction(rng, c, place, industry);
    }
    return c;
}

void shortenAddress(Company& c, bool shortAddresses)
{
    if (shortAddresses && HasShortAddress(c))
        c.address = Markup{QStringLiteral("银川"), QStringLiteral("银川")};
}

// A typed region becomes the province shown when it can stand as a title as it is.
bool usableAsProvince(const QString& region)
{
    thread_local const QRegularExpression bad(QStringLiteral("[\"<>&]"));
    // Two to 25 characters, no whitespace that Compact would remove, and none of " < > &.
    return region.size() >= 2 && region.size() <= 25 && Compact(region) == region && !region.contains(bad);
}

QString itemOrBlank(const QStringList& list, int k)
{
    // A list in which nothing matched reads as the single item "0".
    if (list.isEmpty())
        return k == 0 ? QStringLiteral("0") : QString();
    return k < list.size() ? list[k] : QString();
}

QString fieldOr(const std::optional<Markup>& field, const QString& missing)
{
    return field ? field->text : missing;
}

} // namespace

QString Compact(const QString& html)
{
    QString out;
    out.reserve(html.size());
    for (QChar c : html) {
        const char16_t u = c.unicode();
        // Space plus U+0009 to U+000D (tab, line feed, vertical tab, form feed, carriage return):
        // six characters.
        if (u != u' ' && (u < 0x09 || u > 0x0D))
            out.append(c);
    }
    return out;
}

Search SearchFromBoxes(const QString& keywordText, const QString& regionText)
{
    Search s;
    s.keyword = TrimSpaces(keywordText);
    s.allRegions = regionText == QStringView(kAllRegions);
    if (!s.allRegions)
        s.region = TrimSpaces(regionText);
    return s;
}

int CompanyCount(const QString& keyword)
{
    // "acme45" gives 45 and "acme0" gives 0, a search with no results; anything else hashes to 1
    // to 240. At most nine digits keep toInt inside int.
    thread_local const QRegularExpression rule(QStringLiteral("^\\p{L}+([0-9]{1,9})$"));
    const QRegularExpressionMatch m = rule.match(keyword);
    if (m.hasMatch())
        return m.captured(1).toInt();
    return 1 + static_cast<int>(Fnv1a<quint64>(keyword) % 240);
}

QList<Company> CompaniesOnPage(const Search& search, int page)
{
    const qint64 count = CompanyCount(search.keyword);
    // 64-bit so a huge page number cannot overflow; page 1 starts at index 0.
    const qint64 first = (qint64(page) - 1) * kCompaniesPerPage;
    QList<Company> companies;
    if (page < 1 || first >= count)
        return companies;
    const QString tag = searchTag(search);
    // Hashed from the keyword's first character only, so every search sharing it sees the same
    // companies at the even indexes.
    const QString sharedTag = Base36(Fnv1a<quint64>(QStringLiteral("shared\x1f") + search.keyword.left(1)), 6);
    // A value from 5 to 17: the company at that position within its page, if the page reaches it,
    // has no province span.
    const int noProvinceAt = 5 + static_cast<int>(Fnv1a<quint64>(tag) % 13);
    const bool regionShown = !search.allRegions && usableAsProvince(search.region);
    for (qint64 i = first; i < qMin(count, first + kCompaniesPerPage); ++i) {
        Company c = makeCompany(search.sharing && i % 2 == 0 ? sharedTag : tag, static_cast<int>(i));
        shortenAddress(c, search.shortAddresses);
        c.hasProvince = i % kCompaniesPerPage != noProvinceAt;
        if (regionShown)
            c.provinceHtml = c.province = search.region;
        companies.append(c);
    }
    return companies;
}

bool HasShortAddress(const Company& company)
{
    // True for index 2, 7, 12, ... only while the address is present, that is when index % 7 != 3.
    return company.index % 5 == 2 && company.address;
}

std::optional<Company> CompanyById(const QString& id, bool shortAddresses)
{
    thread_local const QRegularExpression form(QStringLiteral("^([md])([0-9a-z]{6})x(0|[1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch m = form.match(id);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int index = m.captured(3).toInt(&ok);
    // "mabc123x4" fails here, since index 4 belongs to the detail family.
    if (!ok || (m.captured(1) == u"d") != isDetailIndex(index))
        return std::nullopt;
    Company c = makeCompany(m.captured(2), index);
    shortenAddress(c, shortAddresses);
    c.province.clear();
    c.provinceHtml.clear();
    return c;
}

QList<CompanyRecord> ExpectedRows(const Search& search, bool introductionsWanted)
{
    QList<CompanyRecord> rows;
    const int count = CompanyCount(search.keyword);
    if (count <= 0)
        return rows;
    // One page past count / kCompaniesPerPage: when the count fills its last page exactly, that
    // extra page is empty and skipped below.
    const int pageLimit = count / kCompaniesPerPage + 1;
    for (int page = 1; page <= pageLimit; ++page) {
        const QList<Company> companies = CompaniesOnPage(search, page);
        // The page past a listing that fills its last page lists nothing and gives no row.
        if (companies.isEmpty())
            continue;
        // Provinces pair with companies by position only: a missing span shifts the rest.
        QStringList provinces;
        for (const Company& c : companies) {
            if (c.hasProvince)
                provinces.append(c.province);
        }
        for (int k = 0; k < companies.size(); ++k) {
            const Company& c = companies[k];
            const bool member = c.style == PageStyle::MemberSite;
            CompanyRecord r;
            r[ColName] = c.name.text;
            // Absent fields read as "0", except a member site's missing telephone or fax, which
            // reads as empty.
            r[ColContact] = fieldOr(c.contactPerson, QStringLiteral("0"));
            r[ColTelephone] = fieldOr(c.telephone, member ? QString() : QStringLiteral("0"));
            r[ColFax] = fieldOr(c.fax, member ? QString() : QStringLiteral("0"));
            r[ColMobile] = fieldOr(c.mobile, QStringLiteral("0"));
            r[ColAddress] = fieldOr(c.address, QStringLiteral("0"));
            r[ColPostcode] = fieldOr(c.postcode, QStringLiteral("0"));
            r[ColProvince] = itemOrBlank(provinces, k);
            r[ColMainBusiness] = c.mainBusiness.text;
            r[ColIntroduction] = introductionsWanted ? c.introduction.text : QString();
            rows.append(r);
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        // Serials run across all pages from 1.
        rows[i][ColSerial] = QString::number(i + 1);
        // What the cells show: references decoded and controls removed, after the cleaning.
        for (int column = ColName; column < ColumnCount; ++column)
            rows[i][column] = CleanCellText(rows[i][column]);
    }
    return rows;
}

QList<CompanyRecord> ExpectedRows(const QString& keywordText, const QString& regionText, bool introductionsWanted)
{
    return ExpectedRows(SearchFromBoxes(keywordText, regionText), introductionsWanted);
}

} // namespace corvane::portal
