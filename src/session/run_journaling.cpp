#include "session/run_journaling.h"

#include "journal/run_recorder.h"

#include <QHash>

#include <algorithm>

namespace corvane {

JournalingObserver::JournalingObserver(RunObserver& inner, RunRecorder* recorder)
    : m_inner(inner)
    , m_recorder(recorder)
{
}

void JournalingObserver::runStatus(StatusLineKind kind, const QString& text)
{
    m_inner.runStatus(kind, text);
}

void JournalingObserver::runProgressRange(int maximum)
{
    m_inner.runProgressRange(maximum);
}

void JournalingObserver::runProgressValue(int value)
{
    m_inner.runProgressValue(value);
}

void JournalingObserver::runRowAdded(const CollectedRow& row)
{
    if (m_recorder)
        m_recorder->rowAdded(row);
    m_inner.runRowAdded(row);
}

void JournalingObserver::runPageRead(int page, int entries, bool failed, int failedPages)
{
    // One write: a page read again on resume must not be stored without the count it changed.
    if (m_recorder)
        m_recorder->pageRead({page, entries, failed}, failedPages);
    m_inner.runPageRead(page, entries, failed, failedPages);
}

void JournalingObserver::runFailedPages(int failedPages)
{
    if (m_recorder)
        m_recorder->failedPagesChanged(failedPages);
    m_inner.runFailedPages(failedPages);
}

// A page's rows reach the journal with the next commit, as every row does, within the commit
// interval: a commit of its own for each page would only write the same pages again.
void JournalingObserver::runPageEnded(int page)
{
    m_inner.runPageEnded(page);
}

void JournalingObserver::runCompanySkipped(int page, int position)
{
    if (m_recorder)
        m_recorder->companySkipped({page, position});
    m_inner.runCompanySkipped(page, position);
}

ResumePoint ResumePointOf(const RunSummary& run, const QList<CollectedRow>& rows, const QList<ListedPage>& pages,
                          const QList<JournalPosition>& skipped)
{
    QHash<int, QList<int>> positions;
    int lastSerial = 0;
    for (const CollectedRow& row : rows) {
        positions[row.page].append(row.position);
        lastSerial = std::max(lastSerial, row.record[ColSerial].toInt());
    }
    for (const JournalPosition& passed : skipped)
        positions[passed.page].append(passed.position);
    const qsizetype done = rows.size() + skipped.size();

    ResumePoint point;
    RunStart& start = point.start;
    start.page = pages.isEmpty() ? 1 : pages.last().page + 1;
    int failedAgain = 0;
    const int lastRead = pages.isEmpty() ? 0 : pages.last().page;
    for (const ListedPage& page : pages) {
        const QList<int> done = positions.value(page.page);
        // A page that failed when read again on resume, with the run gone on past it, keeps its
        // missing companies for the retry: going back to it would collect the pages after it twice.
        if (page.failed && page.page < lastRead)
            continue;
        if (done.size() < page.entries) {
            start.page = page.page;
            start.positionsDone = done;
            start.pageAlreadyCounted = true;
            start.pageEntries = page.entries;
            // A failed page is read again; only the new read's outcome counts.
            if (page.failed)
                failedAgain = 1;
            break;
        }
    }
    start.nextSerial = lastSerial + 1;
    start.rowsSoFar = int(rows.size());
    start.progressMaximum = run.info.count;
    // The bar had advanced once per page read and once per company, collected or passed over.
    start.progressValue = std::min<qint64>(run.info.count, 1 + qint64(pages.size()) + done);
    start.failedPages = std::max(0, run.failedPages - failedAgain);
    point.remainingCount = run.info.count - int(done);
    return point;
}

} // namespace corvane
