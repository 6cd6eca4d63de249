#pragma once

#include "journal/journal_types.h"
#include "portal/page_rules.h"
#include "session/job_ledger.h"
#include "workflow/collection_run.h"
#include "workflow/retry_run.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace corvane {

class Journal;
class PageSource;
class RunLock;
struct RunState;

// What a journaled run has to tell besides the engine's reports; called on the working thread
// (a damaged journal moved aside possibly on the thread that opened it).
class JournalEvents
{
public:
    virtual ~JournalEvents() = default;
    // The run goes on without its journal (told at most once a run).
    virtual void journalUnusable(const QString& reason) = 0;
    // A damaged journal was moved aside to copy and a new one started.
    virtual void journalMovedAside(const QString& copy) = 0;
};

// Why a run or a job cannot be read, carried on or collected again.
enum class RunRefusal {
    None,
    Unreadable,      // the journal cannot be opened or read: see error()
    NoSuchRun,       // no run of that number
    NothingToResume, // no interrupted run that nobody holds
    Completed,       // a completed run is not carried on
    Held,            // another program holds it
    NotFinished,     // only completed and cancelled runs are collected again
    NothingToRetry,  // no finished run with failures
    NoSuchJob,       // no job of that number
    JobCompleted,    // a completed job is not carried on
    JobHeld,         // another program holds the job
    PartOfJob,       // a run of a job goes only with its job
};

// How a run ends in the journal, from how the engine ended it.
using EndStatus = std::function<RunStatus(const RunResult&)>;

// A run that is one search of a job: where it stands in the job, the serial the job has come
// to, and which companies the job already has.
struct JobPart
{
    qint64 job = 0;
    int position = 0; // from 1
    int nextSerial = 1;
    std::function<bool(const ListEntry&)> skip;
};

// A row as an export writes it: with the search that found it, for the source columns.
struct ExportRow
{
    CompanyRecord record;
    JobSearch source;
};

// The journal's runs and jobs for both front ends, which never touch the journal, the recorder
// or the locks themselves: a new run, a resumed run or a retry is recorded under its lock with
// the page rules it reads with, its end state set, the resume point found and the failed-page
// count written back; lists and exports are read whole before anything is written. Used from
// one thread at a time: a collection's journal may be opened on a helper thread (openAhead)
// while the program starts and the probe waits for the portal, and is used again only once that
// open is done. SQLite is only used from the thread using the object.
class JournaledRuns
{
public:
    // path empty: nothing is kept. stop: ends a wait for a busy journal (a signal, a closing window).
    JournaledRuns(const QString& path, JournalEvents& events, const std::atomic<bool>* stop = nullptr);
    ~JournaledRuns();
    JournaledRuns(const JournaledRuns&) = delete;
    JournaledRuns& operator=(const JournaledRuns&) = delete;

    // journal.sqlite3 in the application data folder: the one both front ends share.
    static QString DefaultPath();

    bool keeping() const { return !m_path.isEmpty(); }
    // Opens the journal, or says why not (error()); a damaged one moved aside is told to events.
    bool open();
    // As open(), and a journal that cannot be used is told to events (once).
    bool openOrTell();
    // Starts openOrTell() on a helper thread, for a collection about to need the journal (making
    // a new one takes a moment): until waitForOpening() returns, nothing else may use this
    // object; open() and openOrTell() wait for it first. Nothing without a journal, or once open.
    void openAhead();
    void waitForOpening();
    QString error() const;
    QString path() const { return m_path; }

    struct Pick
    {
        std::optional<RunSummary> run;
        RunRefusal refusal = RunRefusal::None;
    };
    struct JobPick
    {
        std::optional<JobSummary> job;
        RunRefusal refusal = RunRefusal::None;
    };

    // Reading, open() first. The runs newest first; nullopt when they cannot be read.
    std::optional<QList<RunSummary>> runs();
    Pick run(qint64 id);    // NoSuchRun, Unreadable
    JobPick job(qint64 id); // NoSuchJob, Unreadable
    // The run's rows in serial order; nullopt when they cannot be read.
    std::optional<QList<CollectedRow>> rowsOf(qint64 runId);
    // A job's rows in the job's order, each with the search of its run, and its runs' failed
    // pages; nullopt when they cannot be read.
    struct JobRows
    {
        QList<CollectedRow> rows;
        QList<JobSearch> sources;
        int failedPages = 0;
    };
    std::optional<JobRows> rowsOfJob(const JobSummary& job);
    // The jobs newest first; nullopt when they cannot be read.
    std::optional<QList<JobSummary>> jobs();

    // Deleting, each under the locks it needs, so nobody carries on or retries what goes: a run
    // on its own with its rows (NoSuchRun, PartOfJob, Held, Unreadable); a job whole with its
    // runs, as pruning takes it (NoSuchJob, JobHeld when the job or one of its runs is held,
    // Unreadable).
    RunRefusal deleteRun(qint64 runId);
    RunRefusal deleteJob(qint64 jobId);

    // A new run after a probe that found count companies (pageLimit in state), pages read with
    // rules: recorded with its lock held (numbered hears its number first); a journal that
    // cannot take it is told once and the run goes on unrecorded.
    // onlyNew: the companies the journal knew before are passed over (and the run says so, for
    // its resume).
    RunResult collectNew(const SearchInput& input, int count, PageSource& pages, const PageRules& rules,
                         RunState& state, RunObserver& observer, const EndStatus& end,
                         const std::function<void(qint64)>& numbered = {}, const JobPart* part = nullptr,
                         bool onlyNew = false);

    // The run a resume means: id, unless completed or held, or the newest interrupted one.
    Pick resumable(std::optional<qint64> id);
    // The run a retry means: id when finished and free, or the newest finished one with failures.
    Pick retryable(std::optional<qint64> id);
    // The newest run when it was interrupted and nobody holds it: the one a window offers.
    Pick newestInterrupted();
    // Declined for resuming: never offered again.
    bool abandon(qint64 runId);
    // What a retry of the run has to do; nullopt when the journal cannot be read.
    std::optional<int> retryItems(qint64 runId);

    // Carries run on under its lock: restored gets its rows so far (in serial order) before the
    // engine goes on from where it stood, in the run's own mode (only new companies or all).
    // part: the run is a search of a job carried on with it.
    // Refused (Held, Unreadable) before any request.
    RunRefusal collectResumed(const RunSummary& run, PageSource& pages, const PageRules& rules, RunState& state,
                              RunObserver& observer, const std::function<void(const QList<CollectedRow>&)>& restored,
                              const EndStatus& end, RunResult* result, const JobPart* part = nullptr);

    // Collects run's failed parts again under its lock; rows gets the run afterwards.
    RunRefusal retry(const RunSummary& run, PageSource& pages, const PageRules& rules,
                     const std::atomic<bool>& keepRunning, RetryObserver* observer, RetryResult* result,
                     QList<CollectedRow>* rows);

    // A job of several searches, recorded with its lock held until finishJob() or the end of
    // this object; nullopt when the journal cannot take it (told once, as for a run).
    std::optional<qint64> createJob(const JobInfo& info);
    // The interrupted job id, its lock taken to carry it on: NoSuchJob, JobCompleted, JobHeld
    // (another program has it) or Unreadable otherwise.
    JobPick holdJob(qint64 id);
    // What became of a search of the held job that has no run (position from 1).
    bool setSearchOutcome(int position, SearchOutcome outcome);
    // Sets the held job's final state and lets it go.
    bool finishJob(RunStatus status);
    // The job a --resume means, when it means one: jobId, the job of the run runId names, or the
    // job the newest interrupted run belongs to (or a newer job stopped between two searches).
    std::optional<qint64> jobMeantByResume(std::optional<qint64> runId, std::optional<qint64> jobId);
    // What a job's runs hold, read once (rows: each run's rows as read); passedOver, when asked
    // for, counts the companies they passed over. nullopt when the journal cannot be read.
    std::optional<JobLedger> ledgerOf(const QList<qint64>& runs, const LedgerRows& rows = {},
                                      int* passedOver = nullptr);
    // The finished runs of a job with something to collect again, in the job's order; a search
    // still to be carried on is left to a resume. NoSuchJob, JobHeld, Unreadable.
    struct JobRetry
    {
        QList<RunSummary> runs;
        RunRefusal refusal = RunRefusal::None;
    };
    JobRetry retryableRunsOf(qint64 jobId);

    // The companies the journal knows (see Journal::knownCompany): how many; nullopt when they
    // cannot be read.
    std::optional<qint64> knownCount();
    // Forgets the known companies of scope (all, those a run or a job first collected): how
    // many went, or nullopt (error() says why). A run or job the journal no longer has may
    // still have companies known. No lock is needed: a run under way only adds to them.
    std::optional<qint64> forgetKnown(const KnownScope& scope);
    // How many companies these runs passed over (a job's duplicates, known companies); nullopt
    // when it cannot be read.
    std::optional<int> passedOver(const QList<qint64>& runs);

    // The rows an export writes, read whole; refusal NoSuchRun or NoSuchJob (for missing),
    // or Unreadable.
    struct Export
    {
        QList<ExportRow> rows;
        bool withSource = false; // the rows carry their search in two columns
        RunRefusal refusal = RunRefusal::None;
        qint64 missing = 0;
    };
    // A run's rows as the run holds them.
    Export exportRun(qint64 runId);
    // A job's rows as the job wrote them.
    Export exportJob(qint64 jobId);
    // The runs' rows in the order given, each company once, numbered anew; runs of one job are
    // written as the job wrote them.
    Export exportMerged(const QList<qint64>& runIds, bool withSource);

private:
    RunResult record(qint64 runId, const SearchInput& input, const RunStart& start, PageSource& pages,
                     const PageRules& rules, RunState& state, RunObserver& observer, const EndStatus& end);
    RunRefusal unreadable();
    bool readFailed();
    bool openNow();
    bool openOrTellNow();

    QString m_path;
    JournalEvents& m_events;
    const std::atomic<bool>* m_stop = nullptr;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<RunLock> m_jobLock;
    qint64 m_jobId = 0;
    bool m_opened = false;
    bool m_toldUnusable = false;
    QString m_error;
    std::future<bool> m_opening; // last, so that it is waited for before anything goes
};

} // namespace corvane
