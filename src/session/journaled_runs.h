#pragma once

#include "journal/journal_types.h"
#include "workflow/collection_run.h"
#include "workflow/retry_run.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Journal;
class PageSource;
class RunLock;
struct RunState;

// What a journaled run has to tell besides the engine's reports; called on the working thread.
class JournalEvents
{
public:
    virtual ~JournalEvents() = default;
    // The run goes on without its journal (told at most once a run).
    virtual void journalUnusable(const QString& reason) = 0;
    // A damaged journal was moved aside to copy and a new one started.
    virtual void journalMovedAside(const QString& copy) = 0;
};

// Why a run cannot be carried on or collected again.
enum class RunRefusal {
    None,
    Unreadable,      // the journal cannot be opened or read: see error()
    NoSuchRun,       // no run of that number
    NothingToResume, // no interrupted run that nobody holds
    Completed,       // a completed run is not carried on
    Held,            // another program holds it
    NotFinished,     // only completed and cancelled runs are collected again
    NothingToRetry,  // no finished run with failures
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

// Runs a new run, a resumed run or a retry with its journal, or with none: the run is recorded
// under its lock, its end state set, the resume point found and the failed-page count written
// back. Both front ends go through this and never touch the recorder or the locks. One object
// belongs to one thread; SQLite is only used from it.
class JournaledRuns
{
public:
    // path empty: nothing is kept. stop: ends a wait for a busy journal (a signal, a closing window).
    JournaledRuns(const QString& path, JournalEvents& events, const std::atomic<bool>* stop = nullptr);
    ~JournaledRuns();
    JournaledRuns(const JournaledRuns&) = delete;
    JournaledRuns& operator=(const JournaledRuns&) = delete;

    bool keeping() const { return !m_path.isEmpty(); }
    // Opens the journal, or says why not (error()); a damaged one moved aside is told to events.
    bool open();
    // As open(), and a journal that cannot be used is told to events (once).
    bool openOrTell();
    QString error() const;
    QString path() const { return m_path; }
    // The open journal, for listing and exporting; open() first.
    Journal& journal();

    // A new run after a probe that found count companies (pageLimit in state): recorded with its
    // lock held (numbered hears its number first); a journal that cannot take it is told once
    // and the run goes on unrecorded.
    RunResult collectNew(const SearchInput& input, int count, PageSource& pages, RunState& state,
                         RunObserver& observer, const EndStatus& end,
                         const std::function<void(qint64)>& numbered = {}, const JobPart* part = nullptr);

    // A job of several searches, recorded with its lock held until finishJob() or the end of
    // this object; nullopt when the journal cannot take it (told once, as for a run).
    std::optional<qint64> createJob(const JobInfo& info);
    // Takes an interrupted job's lock to carry it on: Held when another program has it.
    RunRefusal holdJob(qint64 jobId);
    // Sets the held job's final state and lets it go.
    bool finishJob(RunStatus status);

    struct Pick
    {
        std::optional<RunSummary> run;
        RunRefusal refusal = RunRefusal::None;
    };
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
    // engine goes on from where it stood. Refused (Held, Unreadable) before any request.
    RunRefusal collectResumed(const RunSummary& run, PageSource& pages, RunState& state, RunObserver& observer,
                              const std::function<void(const QList<JournalRow>&)>& restored, const EndStatus& end,
                              RunResult* result, const JobPart* part = nullptr);

    // Collects run's failed parts again under its lock; rows gets the run afterwards.
    RunRefusal retry(const RunSummary& run, PageSource& pages, const std::atomic<bool>& keepRunning,
                     RetryObserver* observer, RetryResult* result, QList<JournalRow>* rows);

    // The run's rows in serial order; nullopt when they cannot be read.
    std::optional<QList<JournalRow>> rowsOf(qint64 runId);

private:
    RunResult record(qint64 runId, const SearchInput& input, const RunStart& start, PageSource& pages,
                     RunState& state, RunObserver& observer, const EndStatus& end);
    RunRefusal unreadable();

    QString m_path;
    JournalEvents& m_events;
    const std::atomic<bool>* m_stop = nullptr;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<RunLock> m_jobLock;
    qint64 m_jobId = 0;
    bool m_opened = false;
    bool m_toldUnusable = false;
    QString m_error;
};

} // namespace corvane
