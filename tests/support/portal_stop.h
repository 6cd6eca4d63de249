#pragma once

// For tests that stop a run from outside (a signal, a kill): a local portal that holds the run
// at a known company, so the program is sure to be still running, waiting on that page, when
// the signal comes. Header-only, for tests that link portal_lib.

#include "company_generator.h"
#include "portal.h"
#include "portal/search_urls.h"

#include <QString>

namespace corvane::testing {

// The contact page of company `collected` (from 0) of the search for `keyword` in all regions:
// a run waiting on it has collected exactly the companies before it.
inline QString ContactUrlOfCompany(const QString& keyword, int collected)
{
    const QList<portal::Company> page = portal::CompaniesOnPage(
        portal::SearchFromBoxes(keyword, QString::fromUtf16(kAllRegions)), collected / kCompaniesPerPage + 1);
    return page.at(collected % kCompaniesPerPage).contactUrl;
}

// Portal options under which that page does not answer for ten minutes. The transfer gives up on
// it only after its 30-second wait and three re-issues, so the run stays there for minutes.
inline portal::PortalOptions StopBeforeCompany(const QString& keyword, int collected)
{
    portal::PortalOptions options;
    options.stallMs = 600000;
    options.stallMatch = {ContactUrlOfCompany(keyword, collected)};
    return options;
}

} // namespace corvane::testing
