#pragma once

#include <QString>

namespace corvane {

// The portal's company-search host; tools/portal and the tests use the same constant and reach
// the local portal through http_proxy, so production URLs stay as they are.
inline constexpr char kSearchHost[] = "search.china.alibaba.com";
// "http://" + kSearchHost + "/company/k-": every search URL starts with it.
QString SearchBase();

// The portal lists this many companies to a result page; the filtered URL forms ask for it.
inline constexpr int kCompaniesPerPage = 30;

// The result pages a count of companies fills; an empty list past them is the listing's end.
inline constexpr int ListingPages(int count)
{
    return count > 0 ? (count + kCompaniesPerPage - 1) / kCompaniesPerPage : 0;
}

// The region box's start text; exact equality (untrimmed) selects the all-regions forms.
inline constexpr char16_t kAllRegions[] = u"所有地区";

// A box's text as the search uses it: only U+0020 is trimmed, tabs and other blanks stay.
QString TrimSpaces(const QString& text);

// GBK bytes as %XX (uppercase), the five signs * - . @ _ and ASCII letters and digits as they
// are, "+" for a space; one UTF-16 code unit at a time. Any length is encoded whole.
QString EncodeUrlComponent(const QString& text);

// The longest address a request is built with, in bytes. libcurl puts a request together in a
// buffer of 1 MiB and fails it unsent ("out of memory") past that; this leaves room for the
// request line's other parts and the headers.
inline constexpr qsizetype kLongestUrl = 1000000;
// Whether every URL of a search fits: the probe's and each result page's, whatever the page.
bool SearchFitsInUrl(const QString& keyword, const QString& region);

// The count probe's URL from the raw box texts: the short form for all regions, the filtered
// form for any other region.
QString BuildProbeUrl(const QString& keyword, const QString& region);
// The run's URL for result page n >= 1 from the raw box texts: all regions or one, page 1 or
// a later page, four forms in all.
QString BuildResultPageUrl(const QString& keyword, const QString& region, int page);

} // namespace corvane
