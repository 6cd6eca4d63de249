#pragma once

#include "portal/company_record.h"

namespace corvane {

class PageSource;

struct CollectedCompany
{
    CompanyRecord record; // columns 1 to 10 filled; column 0 (serial) left to the run
    int failedFetches = 0; // fetches that still failed after re-issuing
};

// Fetches one company's pages (introduction first when wanted, then contact) and cuts out
// and cleans its fields.
CollectedCompany CollectCompany(const ListEntry& entry, bool introductionsWanted, PageSource& pages);

} // namespace corvane
