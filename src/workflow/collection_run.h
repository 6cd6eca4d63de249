#pragma once

#include "portal/company_record.h"
#include "portal/page_rules.h"
#include "workflow/search_input.h"
#include "workflow/status_lines.h"

#include <QList>
#include <QString>

#include <functional>

namespace corvane {

class PageSource;
struct RunState;

enum class RunEnding {
    Completed,          // all pages done; completion steps ran
    CancelledAtPage,    // stop noticed before a page or after a page's list; completion steps ran
    CancelledAtCompany, // stop noticed before a company; the run ended at once
    LayoutChanged,      // the pages no longer read as the rules expect: stopped, to be resumed
};

// Unrecognised contact pages in a row that stop a run: one alone is a member with hidden details.
inline constexpr int kUnrecognisedContactsToStop = 5;

struct RunResult
{
    RunEnding ending = RunEnding::Completed;
    int companiesAdded = 0; // the run's rows, those it had before a resume included
    int failedPages = 0;
    QString completionText; // empty when the completion steps did not run
    QString layoutText; // why a LayoutChanged run stopped
    int passedOver = 0; // companies RunStart::skip passed over, those before a resume included
};

// Where a run starts. The defaults start a new run; a run carried on after an interruption
// starts where its rows end.
struct RunStart
{
    int page = 1;
    QList<int> positionsDone; // on that page: positions that already have a row
    bool pageAlreadyCounted = false; // that page's earlier read already advanced the bar
    int pageEntries = 0; // how many entries that page's earlier read listed
    int nextSerial = 1;
    int rowsSoFar = 0; // rows the run already has: its completion line counts them too
    int progressMaximum = -1; // -1: remainingCount at the start
    int progressValue = 1;
    int failedPages = 0;
    // A company the caller already has (an earlier search of a job collected it): passed over
    // before any of its pages is asked for, counted as done. Unset: every company is collected.
    std::function<bool(const ListEntry&)> skip = {};
    int passedOverSoFar = 0; // companies skip passed over before an interruption
    // The completion line tells the new companies and those passed over as collected before.
    bool onlyNew = false;
};

// Which status line a text is, so a front end can decide how to show it without reading it.
enum class StatusLineKind {
    Start,      // the run's first line
    Company,    // after each company: replaces the one before
    Completion, // the run's last line
};

// What the run reports as it goes; called on the run's thread, in order.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    virtual void runStatus(StatusLineKind kind, const QString& text) = 0;
    // The bar's range is 0..maximum; maximum <= 0 means a busy indicator.
    virtual void runProgressRange(int maximum) = 0;
    virtual void runProgressValue(int value) = 0;
    virtual void runRowAdded(const CollectedRow& row) = 0;
    // A result page's list was read: its number of entries (a placeholder counts as one), and
    // the run's failed fetches with this read's outcome in them.
    virtual void runPageRead(int page, int entries, bool failed, int failedPages) {}
    // The count of failed fetches grew.
    virtual void runFailedPages(int failedPages) {}
    // A page's companies are done (or the run stops): a good moment to save.
    virtual void runPageEnded(int page) {}
    // A company that RunStart::skip passed over, at its page and position.
    virtual void runCompanySkipped(int page, int position) {}
};

// The collection run: result pages 1..pageLimit, one row per listed entry, pages read with
// rules. A company whose fetches a cancellation cut short gets no row.
RunResult RunCollection(const SearchInput& input, PageSource& pages, RunState& state, RunObserver& observer,
                        const RunStart& start = {}, const PageRules& rules = *BuiltInPageRules());

} // namespace corvane
