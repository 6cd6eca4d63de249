#pragma once

#include "portal/company_record.h"
#include "portal/search_urls.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane::portal {

// Hosts of the two company page families; the program reaches them through the proxy.
inline constexpr char kDetailHost[] = "detail.china.alibaba.com";
inline constexpr char kMemberHostSuffix[] = ".cn.alibaba.com";

// A search as the portal receives it: keyword and region decoded from the URL.
struct Search
{
    QString keyword;
    QString region; // only meaningful when allRegions is false (it may then be empty)
    bool allRegions = true;
    // Overlapping listings: every other company (the even places) is one that every search whose
    // keyword starts with the same character lists at the same place, in any region.
    bool sharing = false;
    // Some companies' addresses are a city's name only (HasShortAddress).
    bool shortAddresses = false;
    bool operator==(const Search&) const = default;
};

// The search the program sends for the raw texts of its keyword and region boxes
// (spaces trimmed, the all-regions text compared untrimmed).
Search SearchFromBoxes(const QString& keywordText, const QString& regionText);

// Letters followed by digits ("acme45", "手机7") give exactly that number; any other keyword
// gives a number from 1 to 240 derived from it. The region does not change the count.
int CompanyCount(const QString& keyword);

// A stretch of page markup, and the text the program must make of it once the page is
// compacted and the stretch captured and cleaned.
struct Markup
{
    QString html;
    QString text;
};

struct Company
{
    int index = 0; // over the whole search, from 0
    PageStyle style = PageStyle::MemberSite;
    QString id;   // member id (sub-site host and page names) or detail page id
    QString link; // as listed: http://<id>.cn.alibaba.com/ or http://detail.../company/detail/<id>.html
    QString introductionUrl;
    QString contactUrl;
    QString homeName; // the cleaned name, used for titles and the introduction's lead sentence

    Markup name;         // inline markup and entities as listed
    bool hasProvince = true;
    QString province;    // the province span's title as the compacted page holds it
    QString provinceHtml; // the same title as written in the page
    Markup mainBusiness;

    // Contact page fields: the value as written after its label; absent ones are left out.
    std::optional<Markup> contactPerson;
    std::optional<Markup> telephone;
    std::optional<Markup> fax;
    std::optional<Markup> mobile;
    std::optional<Markup> address;
    std::optional<Markup> postcode;

    // The stretch between the introduction's opening and its last closing marker.
    Markup introduction;
    bool upperCaseTags = false;
};

// The companies listed on result page n (from 1): kCompaniesPerPage a page, none past the last.
QList<Company> CompaniesOnPage(const Search& search, int page);

// The company behind a member id or detail id, as its own pages show it (the province, a
// property of the list, is left empty). Empty for an id the generator never gives out.
std::optional<Company> CompanyById(const QString& id, bool shortAddresses = false);

// With short addresses, every fifth company (index 2, 7, 12, ...) that shows an address gives
// only "银川": on a member site the bounded address pattern then reaches past it into the
// postcode's item, as on the real portal.
bool HasShortAddress(const Company& company);

// The grid a correct collection of the search must produce, serial numbers included: every
// page up to count / kCompaniesPerPage + 1, the placeholder row of a page without companies, the shift of
// provinces after a company without a province span. Empty when the count is 0.
QList<CompanyRecord> ExpectedRows(const Search& search, bool introductionsWanted);
QList<CompanyRecord> ExpectedRows(const QString& keywordText, const QString& regionText, bool introductionsWanted);

// Removes the six whitespace characters the program strips from every page.
QString Compact(const QString& html);

} // namespace corvane::portal
