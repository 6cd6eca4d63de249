#pragma once

#include "portal/company_record.h"

#include <QString>

namespace corvane {

class PageSource;
struct RunState;

struct RunInput
{
    QString keyword; // raw text of the keyword box
    QString region;  // raw text of the region box
    bool introductionsWanted = false;
};

enum class RunEnding {
    Completed,          // all pages done; completion steps ran
    CancelledAtPage,    // stop noticed before a page or after a page's list; completion steps ran
    CancelledAtCompany, // stop noticed before a company; the run ended at once
};

struct RunResult
{
    RunEnding ending = RunEnding::Completed;
    int companiesAdded = 0;
    int failedPages = 0;
    QString completionText; // empty when the completion steps did not run
};

// What the run reports as it goes; called on the run's thread, in order.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    virtual void runStatus(const QString& text) = 0;
    // The bar's range is 0..maximum; maximum <= 0 means a busy indicator.
    virtual void runProgressRange(int maximum) = 0;
    virtual void runProgressValue(int value) = 0;
    virtual void runRowAdded(const CompanyRecord& record) = 0;
};

// The collection run: result pages 1..pageLimit, one row per listed entry.
RunResult RunCollection(const RunInput& input, PageSource& pages, RunState& state, RunObserver& observer);

QString RunStartLine(int remaining, bool introductionsWanted);
QString RunCompanyLine(int remaining, bool introductionsWanted);
QString RunCompletionLine(int companies, int failedPages);

} // namespace corvane
