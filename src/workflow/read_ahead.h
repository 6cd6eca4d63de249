#pragma once

#include "portal/company_record.h"
#include "portal/page_rules.h"
#include "portal/pattern_match.h"
#include "workflow/search_input.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace corvane {

class PageSource;
struct PageResult;

// What a run asks for ahead of itself. A page's companies are queued with the next result page
// after the first of them; when that page arrives while this page's companies are still under
// way, its own companies are queued behind them at once, so that the connections do not run
// dry at every page's end. Only what is fetched moves earlier: the run takes the pages in the
// order it always did.
class ReadAhead
{
public:
    struct Run
    {
        const SearchInput& input;
        const PageRules& rules;
        int pageLimit = 0;
        int listingPages = 0; // past these, a list read as empty is the listing's end
        const std::atomic<bool>& keepRunning;
        std::function<bool(const ListEntry&)> skip; // unset: none is passed over
    };

    ReadAhead(PageSource& pages, Run run);

    struct Read
    {
        QList<ListEntry> entries;
        MatchEnd end = MatchEnd::Finished;
    };
    // The list of page as read when it arrived ahead, its companies queued then; nothing when
    // it did not arrive ahead. Once only.
    std::optional<Read> take(int page);
    // Queues page's listed companies but those passed over, and the next result page.
    void queue(int page, const QList<ListEntry>& listed, const QList<int>& passedOver);

private:
    void arrived(int page, const PageResult& result);

    PageSource& m_pages;
    Run m_run;
    QMap<int, Read> m_arrived; // a page's successor may arrive before the run reaches it
};

} // namespace corvane
