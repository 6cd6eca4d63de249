#include "workflow/read_ahead.h"

#include "portal/company_pages.h"
#include "portal/page_source.h"
#include "portal/result_list.h"
#include "portal/search_urls.h"

namespace corvane {

ReadAhead::ReadAhead(PageSource& pages, Run run)
    : m_pages(pages)
    , m_run(std::move(run))
{
}

std::optional<ReadAhead::Read> ReadAhead::take(int page)
{
    const auto found = m_arrived.find(page);
    if (found == m_arrived.end())
        return std::nullopt;
    Read read = std::move(*found);
    m_arrived.erase(found);
    return read;
}

void ReadAhead::queue(int page, const QList<ListEntry>& listed, const QList<int>& passedOver)
{
    const int next = page < m_run.pageLimit ? page + 1 : 0;
    const QString nextUrl = next > 0 ? BuildResultPageUrl(m_run.input.keyword, m_run.input.region, next) : QString();
    QStringList urls;
    bool nextQueued = false;
    for (qsizetype position = 0; position < listed.size(); ++position) {
        if (passedOver.contains(int(position)))
            continue;
        urls += CompanyPageUrls(listed[position], m_run.input.introductionsWanted);
        if (next > 0 && !nextQueued) {
            urls += nextUrl;
            nextQueued = true;
        }
    }
    if (!nextQueued) {
        m_pages.Prefetch(urls);
        return;
    }
    m_pages.PrefetchWatching(urls, nextUrl, [this, next](const PageResult& result) { arrived(next, result); });
}

// Does for the page what the run will do on reaching it, up to its companies' fetches.
void ReadAhead::arrived(int page, const PageResult& result)
{
    if (!m_run.keepRunning.load())
        return; // the run stops before this page
    MatchEnd end = MatchEnd::Finished;
    QList<ListEntry> entries = ReadResultList(result.text, m_run.rules, &m_run.keepRunning, &end);
    m_arrived.insert(page, {entries, end});
    // A list the rules gave up on, or a read cut short, has no companies to fetch.
    if (end != MatchEnd::Finished)
        return;
    if (!result.failed && ListsNoCompany(entries) && page > m_run.listingPages)
        entries.clear();
    QList<int> passedOver;
    for (qsizetype position = 0; m_run.skip && position < entries.size(); ++position) {
        if (m_run.skip(entries[position]))
            passedOver.append(int(position));
    }
    queue(page, entries, passedOver);
}

} // namespace corvane
