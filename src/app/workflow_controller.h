#pragma once

#include "app/results_model.h"
#include "journal/journal_types.h"
#include "workflow/retry_run.h"
#include "portal/company_record.h"
#include "portal/page_rules.h"
#include "portal/page_source.h"
#include "session/journaled_runs.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/run_state.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct JobEnd;

// How a job of several searches ended, for the window's completion line.
struct JobFinish
{
    qint64 jobId = 0; // 0: the journal did not keep it
    bool reachedEnd = false;
    int skipped = 0; // companies an earlier search of the job had already
    int nothingFound = 0; // searches whose probe found no company
    int failedPages = 0; // of the searches collected this time
    bool refused = false; // it could not be carried on: the reason came as resumeRefused
    bool onlyNew = false; // companies collected before were passed over (skipped counts them)
};

// Runs the count probe and the collection run on one worker thread and reports what they
// observe as signals on the GUI thread, in the order it happened. Owns the run state; the
// page source, which must outlive it, comes from outside so tests can pass a fake. Each run is
// a job of one search of the session layer, kept in the journal at journalPath (none when
// empty) from the worker thread, so a slow disk never holds up the window.
class WorkflowController : public QObject
{
    Q_OBJECT

public:
    explicit WorkflowController(CancellablePageSource& pages, const QString& journalPath = {},
                                QObject* parent = nullptr);
    ~WorkflowController() override;

    RunState& runState() { return m_state; }
    const RunState& runState() const { return m_state; }
    // Rows the current run had produced when it was last cancelled, counting those whose
    // reports were still on their way to the GUI thread.
    int rowsAtCancel() const { return m_rowsAtCancel.load(); }

    // Each needs the worker idle; the page source is reset first, and keepRunning set.
    void startProbe(const SearchInput& input);
    void startRun(const SearchInput& input);
    // Looks for the journal's newest run when it was interrupted, on the worker:
    // interruptedRunFound when there is one nobody holds, lookingDone otherwise.
    void startLookingForInterruptedRun();
    // Carries on an interrupted run under its lock: resumeStarted, then its rows, then the run as
    // any other; resumeRefused when another program took it meanwhile. A search of a job carries
    // the whole job on: resumeStarted, then jobRestored, then the job as any other.
    void startResume(const RunSummary& run);
    // The same for the run numbered runId, read from the journal first on the worker: a run the
    // window stopped itself and is carrying on at once.
    void startResume(qint64 runId);
    // Collects a finished run's failed companies again.
    void startRetry(qint64 runId);
    // The same for every finished run of a job with failures, in the job's order; jobRetryFinished
    // then carries the job's rows in its order.
    void startJobRetry(qint64 jobId);
    // Marks a run declined for resuming, on the worker, so a busy journal never holds the window.
    void abandonRun(qint64 runId);
    // Probes each search in turn (probeAllItem each), until done or cancelled (probeAllFinished).
    void startProbeAll(const QList<JobSearch>& searches, bool introductionsWanted);
    // Collects a job of several searches, each company once, kept as one job in the journal.
    void startJob(const JobInfo& info);
    bool isBusy() const { return m_busy; }
    // Requests in flight at most, from the next probe, run, resume or retry on.
    void setConnections(int count) { m_connections = count; }
    // Whether the next run passes over the companies collected before (a resume keeps the mode
    // its run started with).
    void setOnlyNew(bool onlyNew) { m_onlyNew = onlyNew; }
    // The page rules the next probe, run, resume or retry reads with (the built-in ones to start).
    void setPageRules(std::shared_ptr<const PageRules> rules) { m_rules = std::move(rules); }
    const std::shared_ptr<const PageRules>& pageRules() const { return m_rules; }

    const QString& journalPath() const { return m_journalPath; }

    // Stops a run at its next test and aborts the fetch under way; thread-safe.
    void cancel();
    // Cancels, waits for the worker to end and drops every report still queued.
    void shutdown();

signals:
    void probeProgressRange(int maximum);
    void probeProgressValue(int value);
    void probeFinished(const corvane::ProbeResult& result);

    void runStatus(const QString& text);
    // The portal's wait holds back every new request for waitMs from now; 0: it is over.
    void portalWait(qint64 waitMs);
    void runProgressRange(int maximum);
    void runProgressValue(int value);
    void runRowAdded(const corvane::CompanyRecord& record, corvane::RowMark mark);
    // The journal keeps the run under way under this number.
    void runJournaled(qint64 runId);
    void runFinished(const corvane::RunResult& result);
    void interruptedRunFound(const corvane::RunSummary& run);
    // Nothing to offer, or the journal cannot be read.
    void lookingDone();
    void resumeStarted(const corvane::RunSummary& run);
    void resumeRefused(const QString& reason);
    // The journal cannot keep this run; told once per run.
    void journalTrouble(const QString& reason);
    // A retry stopped: the journal cannot keep what it collects.
    void retryNotKept(const QString& reason);
    // A damaged journal was moved aside to copy and a new one started.
    void journalMovedAside(const QString& copy);
    // The journal could not be read: a run could not be carried on.
    void journalUnreadable(const QString& reason);

    void probeAllItem(int k, const corvane::ProbeResult& result);
    void probeAllFinished(bool cancelled);
    // During a job: search k (from 0) starts; its probe ended.
    void jobSearchStarted(int k);
    void jobSearchProbed(int k, const corvane::ProbeResult& probe);
    // A job carried on: its searches and the rows of each so far.
    void jobRestored(const corvane::JobSummary& job, const QList<QList<corvane::CollectedRow>>& rows);
    // After runFinished (the last run's result) when the work was a job.
    void jobFinished(const corvane::JobFinish& finish);
    // rows: the job's rows as the journal holds them afterwards; sources: each row's search.
    void jobRetryFinished(const corvane::RetryResult& result, const QList<corvane::CollectedRow>& rows,
                          const QList<corvane::JobSearch>& sources);

    void retryStatus(const QString& text);
    // rows: the run as the journal holds it afterwards, in serial order.
    void retryFinished(const corvane::RetryResult& result, const QList<corvane::CollectedRow>& rows);

private:
    class Observer;
    class Events;

    void startTask(std::function<void()> task);
    void startResumeOf(std::optional<RunSummary> given, qint64 runId);
    // Called on the worker: runs report on the GUI thread unless shut down by then.
    void post(std::function<void()> report);

    void reportJournalTrouble(const QString& reason);
    // On the worker: how a run ends in the journal. A closed window leaves it to be carried on;
    // the user's cancel ends it.
    RunStatus endStatus(const RunResult& result) const;
    void finishRun(const RunResult& result);
    void finishJob(const JobEnd& done, const Observer& observer, bool onlyNew);
    void resumeJob(const RunSummary& run);

    RunState m_state;
    CancellablePageSource& m_pages;
    QString m_journalPath;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_troubleTold{false};
    std::atomic<bool> m_cancelled{false}; // the user's cancel, which a job asks between searches
    QThread m_thread;
    QObject* m_workerContext = nullptr;
    std::atomic<int> m_rowsCollected{0};
    std::atomic<int> m_rowsAtCancel{0};
    bool m_busy = false;
    bool m_shutDown = false;
    int m_connections = 1;
    bool m_onlyNew = false;
    std::shared_ptr<const PageRules> m_rules = BuiltInPageRules();
};

} // namespace corvane
