#pragma once

#include "journal/journal_types.h"
#include "portal/page_rules.h"
#include "session/journaled_runs.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"

#include <QList>

#include <functional>
#include <optional>

namespace corvane {

class PageSource;
struct RunState;

// How one search of a job ended.
enum class SearchEnding {
    NotReached,    // the job stopped before it
    NothingFound,  // the probe found no company
    ProbeFailed,
    Collected,     // every page read
    PagesFailed,   // collected, with pages that still failed
    Stopped,       // a stop (a signal, a cancel, an output that failed) ended it
    LayoutChanged, // the portal's pages no longer read as expected: the job stopped, resumable
};

// What a job tells besides its runs' reports; called on the job's thread, in order.
class JobObserver : public RunObserver
{
public:
    // A job carried on: the rows of its searches so far (rows[k]: the k-th search's), and how
    // many companies they passed over, before anything is fetched.
    virtual void jobRestored(const QList<QList<CollectedRow>>& rows, int passedOver) {}
    // Search k (from 0) is about to be probed or carried on; searches already done are not told.
    virtual void searchStarted(int k) {}
    // Its probe ended; a probe cut short by a stop is not told.
    virtual void searchProbed(int k, const ProbeResult& probe) {}
    // A run carried on as a run of its own: its rows so far, before anything is fetched.
    virtual void runRestored(const RunSummary& run, const QList<CollectedRow>& rows) {}
    // The journal keeps search k's run under this number.
    virtual void runNumbered(int k, qint64 runId) {}
    // Search k's run ended.
    virtual void searchEnded(int k, const RunResult& run) {}
};

struct JobEnd
{
    QList<SearchEnding> endings; // of each search
    bool reachedEnd = false;     // every search had its turn
    QString layoutText;          // why a changed page layout stopped the job
    qint64 jobId = 0;            // the job's number; 0 for a run of its own or a job not kept
    std::optional<qint64> runId; // the last run the journal kept
    RunResult run;               // the last run's result
    int failedPages = 0;         // still failed, over every search's run (earlier sessions' too)
    // A search's run that could not be carried on (Held, Unreadable), or a job whose runs so far
    // could not be read (Unreadable).
    RunRefusal refusal = RunRefusal::None;
    std::optional<RunSummary> refusedRun;
};

// Searches probed and collected one after another through one page source, their pages read
// with one set of rules, each company once: the companies an earlier search collected are
// passed over and the serials count on. The job's record and outcomes are kept in the journal
// when it keeps runs. A single run is a job of one search whose record stays hidden and which
// keeps every row its search lists. With JobInfo::onlyNew the companies the journal knew before
// are passed over too, the same way; the journal keeps the mode, so a resume keeps it. Runs on
// the caller's thread.
class Job
{
public:
    // end: how a search's run ends in the journal. stopRequested: a stop that lasts (a signal,
    // an output that failed), asked between searches; keepRunning alone is cleared by a stop
    // and set again by every probe.
    Job(JournaledRuns& runs, PageSource& pages, const PageRules& rules, RunState& state, JobObserver& observer,
        EndStatus end, std::function<bool()> stopRequested = {});

    // A new job of info's searches; single: its one search as a run of its own. probedCount: the
    // first search's count when the front end has probed it already (pageLimit in state), so
    // it is not probed again.
    JobEnd collect(const JobInfo& info, bool single, std::optional<int> probedCount = std::nullopt);
    // An interrupted job, held by the caller (JournaledRuns::holdJob): from the search that was
    // under way, after the rows so far.
    JobEnd resume(const JobSummary& job);
    // An interrupted run carried on as a run of its own. A search of a job still passes over
    // what the job has and numbers on from it; the job's own state is left to the job.
    JobEnd resume(const RunSummary& run);

private:
    struct Plan;
    class Rows;
    JobEnd go(Plan& plan);
    bool stopping() const;

    JournaledRuns& m_runs;
    PageSource& m_pages;
    const PageRules& m_rules;
    RunState& m_state;
    JobObserver& m_observer;
    EndStatus m_end;
    std::function<bool()> m_stopRequested;
};

} // namespace corvane
