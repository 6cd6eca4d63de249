#pragma once

#include <QString>

#include <array>

namespace corvane {

// One company as listed on a result page: raw captures, cleaned later by CollectCompany.
struct ListEntry
{
    QString link;
    QString name;
    QString province;
    QString mainBusiness;

    bool operator==(const ListEntry&) const = default;
};

// What tells a detail link from a member site's, and the part of it the page paths replace.
inline constexpr char16_t kDetailSegment[] = u"/detail/";

// Which family of company pages a link leads to.
enum class PageStyle {
    MemberSite, // the company's own sub-site
    Detail,     // the portal's detail pages (the link holds kDetailSegment, case-sensitive)
};

// The grid's columns, in order.
enum Column : int {
    ColSerial = 0,
    ColName,
    ColContact,
    ColTelephone,
    ColFax,
    ColMobile,
    ColAddress,
    ColPostcode,
    ColProvince,
    ColMainBusiness,
    ColIntroduction,
    ColumnCount
};

// Which fetches behind a row failed, as a bit set (stored in the journal: never renumber).
enum FetchFailure : int {
    FailedNothing = 0,
    FailedContactPage = 1,
    FailedIntroductionPage = 2,
    FailedResultPage = 4, // the row is the placeholder of a result page that could not be fetched
    FailedResultList = 8, // the row is the placeholder of a result page whose list the rules cannot read
};

// The marks that make a row stand for a whole result page rather than a company.
inline constexpr int kResultPageMarks = FailedResultPage | FailedResultList;

// One row of the results grid: 11 texts in column order.
struct CompanyRecord
{
    std::array<QString, ColumnCount> columns;

    QString& operator[](int column) { return columns[static_cast<size_t>(column)]; }
    const QString& operator[](int column) const { return columns[static_cast<size_t>(column)]; }
    bool operator==(const CompanyRecord&) const = default;
};

// One row as a run adds it and the journal keeps it. A row's identity is its result page and
// its position there; its serial is the record's first cell.
struct CollectedRow
{
    int page = 0;
    int position = 0; // 0-based among the page's entries
    CompanyRecord record; // column 0 holds the serial number
    ListEntry entry; // as the result page listed it, to collect the company again
    int failures = FailedNothing; // FetchFailure bits

    bool operator==(const CollectedRow&) const = default;
};

// A result page as a run read it: how many entries its list held (a placeholder counts as one),
// and whether the page itself failed.
struct ListedPage
{
    int page = 0;
    int entries = 0;
    bool failed = false;

    bool operator==(const ListedPage&) const = default;
};

} // namespace corvane
