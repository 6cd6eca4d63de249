#pragma once

#include "portal/company_record.h"
#include "portal/page_rules.h"

#include <QStringList>

namespace corvane {

class PageSource;

struct CollectedCompany
{
    CompanyRecord record; // columns 1 to 10 filled; column 0 (serial) left to the run
    int failedFetches = 0; // fetches that still failed after re-issuing
    int failures = FailedNothing; // which of them, as FetchFailure bits
    bool cancelled = false; // a cancellation cut a fetch short or kept it from being sent
    // The contact page was read, yet none of its fields was found on it: a member whose details
    // are hidden, or a page whose layout the rules do not know.
    bool contactUnrecognised = false;
};

// Fetches one company's pages (introduction first when wanted, then contact) and cuts out
// and cleans its fields as rules say. Each cell's text ends with its references decoded and its
// control characters removed, so every front end and file shows the same text.
CollectedCompany CollectCompany(const ListEntry& entry, bool introductionsWanted, PageSource& pages,
                                const PageRules& rules = *BuiltInPageRules());

// One field of a page as a company's row gets it, before the cell's own cleaning: the first
// match's capture, cut at its closing text when the rule says so, then cleaned. A field that is
// not found captures "0", which goes through the same steps; that is where each field's
// no-match value comes from.
QString CaptureField(const QString& pageText, const FieldRule& rule, const PageRules& rules, const QString& name);

// The pages CollectCompany fetches for the entry, in the order it asks for them.
QStringList CompanyPageUrls(const ListEntry& entry, bool introductionsWanted);

// The patterns both page families' fields are cut with, so fuzzing and tests can reach them.
QStringList CompanyPagePatterns(const PageRules& rules = *BuiltInPageRules());

} // namespace corvane
