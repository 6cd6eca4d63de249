/*
 * Runs the journal's runs and jobs on behalf of both front ends, keeping the Journal, the run and
 * job locks and the recorder behind one object. The journal is opened lazily, either on demand or
 * ahead of time on a helper thread whose future later calls wait for; a journal that cannot be
 * used is reported to the events at most once through m_toldUnusable. New runs and jobs take their
 * RunLock inside the create callback, before the row exists. Resume and retry first hold the run's
 * lock, read rows, pages and skipped positions, then hand over to record() or
 * RetryFailedCompanies. After each read, lastReadFailed() is checked, and unreadable() or
 * readFailed() copies the journal's error into m_error.
 */
#include "session/journaled_runs.h"

#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "journal/run_lock.h"
#include "journal/run_recorder.h"
#include "session/journal_retry.h"
#include "session/run_journaling.h"
#include "workflow/run_state.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace corvane {

namespace {

// Only Completed and Cancelled count as finished, so only those runs pass retryable(); every other
// status is refused as NotFinished.
bool IsFinished(RunStatus status)
{
    return status == RunStatus::Completed || status == RunStatus::Cancelled;
}

// The run passes over the companies known as well as those its job has.
void PassOverKnown(RunStart& start, const KnownCompanies& known)
{
    // Chains onto any earlier predicate (a job's skip), so a company is passed over if either says
    // so. known is captured by reference, so the KnownCompanies must outlive every use of
    // start.skip; both callers keep it in a local that lives past record().
    start.skip = [had = std::move(start.skip), &known](const ListEntry& entry) {
        return (had && had(entry)) || known.holds(entry);
    };
}

} // namespace

JournaledRuns::JournaledRuns(const QString& path, JournalEvents& events, const std::atomic<bool>* stop)
    : m_path(path)
    , m_events(events)
    , m_stop(stop)
    , m_journal(std::make_unique<Journal>())
{
    // Lets a wait on a busy journal end when the stop flag is raised.
    m_journal->setStopFlag(stop);
}

JournaledRuns::~JournaledRuns() = default;

QString JournaledRuns::DefaultPath()
{
    return Journal::DefaultPath();
}

void JournaledRuns::openAhead()
{
    // Starts at most one pending open. Once get() has consumed the future, valid() is false again,
    // so after a failed helper open a later call can try once more.
    if (keeping() && !m_opened && !m_opening.valid())
        m_opening = std::async(std::launch::async, [this] { return openOrTellNow(); });
}

void JournaledRuns::waitForOpening()
{
    // The result is dropped: a successful open leaves m_opened true, and the caller's openNow()
    // returns at once.
    if (m_opening.valid())
        m_opening.get();
}

bool JournaledRuns::open()
{
    waitForOpening();
    return openNow();
}

bool JournaledRuns::openOrTell()
{
    waitForOpening();
    return openOrTellNow();
}

bool JournaledRuns::openNow()
{
    // Repeated calls are cheap once open; a failed open leaves m_opened false, so the next call
    // tries again.
    if (m_opened)
        return true;
    if (m_path.isEmpty()) {
        m_error = texts::kJournalNone;
        return false;
    }
    if (!m_journal->open(m_path)) {
        m_error = m_journal->error();
        return false;
    }
    m_opened = true;
    // This may run on the helper thread when the open came from openAhead().
    if (!m_journal->brokenCopy().isEmpty())
        m_events.journalMovedAside(m_journal->brokenCopy());
    return true;
}

bool JournaledRuns::openOrTellNow()
{
    if (openNow())
        return true;
    // std::exchange returns the old flag and sets it, so only the first failure is told. With an
    // empty path nothing is told, because nothing was meant to be kept.
    if (keeping() && !std::exchange(m_toldUnusable, true))
        m_events.journalUnusable(m_error);
    return false;
}

QString JournaledRuns::error() const
{
    return m_error;
}

RunRefusal JournaledRuns::unreadable()
{
    // Copies the journal's error from its last operation, so error() explains the refusal.
    m_error = m_journal->error();
    return RunRefusal::Unreadable;
}

// After a read: true, with error() set, when it failed.
bool JournaledRuns::readFailed()
{
    if (!m_journal->lastReadFailed())
        return false;
    m_error = m_journal->error();
    return true;
}

RunResult JournaledRuns::collectNew(const SearchInput& input, int count, PageSource& pages, const PageRules& rules,
                                    RunState& state, RunObserver& observer, const EndStatus& end,
                                    const std::function<void(qint64)>& numbered, const JobPart* part, bool onlyNew)
{
    // pageLimit is read once here, and that value is what the run is recorded with.
    RunInfo info{input.keyword, input.region, input.introductionsWanted, count, state.pageLimit.load(), rules.hash,
                 rules.path};
    info.onlyNew = onlyNew;
    RunStart start;
    // A job's run carries on the job's serial numbering and passes over companies the job already
    // holds.
    if (part) {
        info.job = part->job;
        info.jobPosition = part->position;
        start.nextSerial = part->nextSerial;
        start.skip = part->skip;
    }
    std::optional<qint64> runId;
    std::unique_ptr<RunLock> lock;
    if (keeping()) {
        if (openOrTell()) {
            // The lock is taken before the run can be seen: a run nobody holds reads as interrupted.
            runId = m_journal->createRun(
                info,
                [&](qint64 id) {
                    // The lock lives in this function, so it stays held until record() below has
                    // returned.
                    lock = std::make_unique<RunLock>(m_path, id);
                    return lock->tryHold();
                });
        }
        // Reached when the journal opened but createRun failed (or the lock was not taken). If the
        // open itself failed, openOrTell() has already told the events.
        if (!runId && m_opened) {
            lock.reset();
            m_events.journalUnusable(m_journal->error());
        }
    }
    // Called only when the run actually got a number.
    if (runId && numbered)
        numbered(*runId);
    // Without a journal nothing is known: every company is collected.
    std::optional<KnownCompanies> known;
    // Needs an open journal; with no run created, runId 0 is passed.
    if (onlyNew && m_opened) {
        known.emplace(*m_journal, runId.value_or(0), info.job);
        PassOverKnown(start, *known);
    }
    start.onlyNew = onlyNew;
    // runId 0 makes record() run without a recorder.
    return record(runId.value_or(0), input, start, pages, rules, state, observer, end);
}

std::optional<qint64> JournaledRuns::createJob(const JobInfo& info)
{
    if (!keeping() || !openOrTell())
        return std::nullopt;
    std::unique_ptr<RunLock> lock;
    const std::optional<qint64> id = m_journal->createJob(info, [&](qint64 job) {
        lock = std::make_unique<RunLock>(m_path, job, RunLock::Of::Job);
        return lock->tryHold();
    });
    if (!id) {
        // Guarded by m_toldUnusable here, unlike the failure path in collectNew.
        if (!std::exchange(m_toldUnusable, true))
            m_events.journalUnusable(m_journal->error());
        return std::nullopt;
    }
    // The lock moves into the object, so the job stays held until finishJob() or destruction.
    m_jobLock = std::move(lock);
    m_jobId = *id;
    return id;
}

JournaledRuns::JobPick JournaledRuns::holdJob(qint64 id)
{
    // job() supplies NoSuchJob or Unreadable through pick.refusal.
    JobPick pick = job(id);
    if (!pick.job)
        return pick;
    if (pick.job->status == RunStatus::Completed)
        return {pick.job, RunRefusal::JobCompleted};
    auto lock = std::make_unique<RunLock>(m_path, id, RunLock::Of::Job);
    // Refused if the journal marks the job held or another process holds its lock file.
    if (pick.job->held || !lock->tryHold())
        return {pick.job, RunRefusal::JobHeld};
    // On failure the local lock is released on return and m_error takes the journal's error.
    if (!m_journal->setJobStatus(id, RunStatus::Running))
        return {pick.job, unreadable()};
    m_jobLock = std::move(lock);
    m_jobId = id;
    return pick;
}

bool JournaledRuns::setSearchOutcome(int position, SearchOutcome outcome)
{
    // Without a held job (m_jobId 0) nothing is written and false is returned.
    return m_jobId > 0 && m_journal->setSearchOutcome(m_jobId, position, outcome);
}

bool JournaledRuns::finishJob(RunStatus status)
{
    if (m_jobId == 0)
        return false;
    const bool ok = m_journal->setJobStatus(m_jobId, status);
    // The lock is released and the job forgotten even if the status write failed.
    m_jobLock.reset();
    m_jobId = 0;
    return ok;
}

RunResult JournaledRuns::record(qint64 runId, const SearchInput& input, const RunStart& start, PageSource& pages,
                                const PageRules& rules, RunState& state, RunObserver& observer, const EndStatus& end)
{
    std::unique_ptr<RunRecorder> recorder;
    // A positive id means a recorded run; otherwise the observer journals nowhere.
    if (runId > 0)
        recorder = std::make_unique<RunRecorder>(
            m_path, runId, [this](const QString& reason) { m_events.journalUnusable(reason); }, m_stop);
    JournalingObserver journaling(observer, recorder.get());
    RunResult result;
    // If stopping was already requested, the engine does not run, but the recorder still finishes
    // with end() of the empty result.
    if (state.keepRunning.load())
        result = RunCollection(input, pages, state, journaling, start, rules);
    if (recorder)
        recorder->finish(end(result));
    return result;
}

JournaledRuns::Pick JournaledRuns::resumable(std::optional<qint64> id)
{
    if (!open())
        return {std::nullopt, RunRefusal::Unreadable};
    if (!id) {
        const QList<RunSummary> runs = m_journal->runs();
        if (m_journal->lastReadFailed())
            return {std::nullopt, unreadable()};
        // Runs arrive newest first, so the first interrupted one is the newest.
        for (const RunSummary& run : runs) {
            if (run.status == RunStatus::Interrupted)
                return {run, RunRefusal::None};
        }
        return {std::nullopt, RunRefusal::NothingToResume};
    }
    const std::optional<RunSummary> run = m_journal->run(*id);
    if (m_journal->lastReadFailed())
        return {std::nullopt, unreadable()};
    if (!run)
        return {std::nullopt, RunRefusal::NoSuchRun};
    // Completed is checked before held, so a completed run is refused as Completed even when held.
    if (run->status == RunStatus::Completed)
        return {run, RunRefusal::Completed};
    if (run->held)
        return {run, RunRefusal::Held};
    return {run, RunRefusal::None};
}

JournaledRuns::Pick JournaledRuns::newestInterrupted()
{
    if (!open())
        return {std::nullopt, RunRefusal::Unreadable};
    const QList<RunSummary> runs = m_journal->runs();
    if (m_journal->lastReadFailed())
        return {std::nullopt, unreadable()};
    // Only the newest run is offered; older ones stay for corvane-collect --resume=ID.
    if (runs.isEmpty() || runs.first().status != RunStatus::Interrupted)
        return {std::nullopt, RunRefusal::NothingToResume};
    return {runs.first(), RunRefusal::None};
}

std::optional<int> JournaledRuns::retryItems(qint64 runId)
{
    if (!open())
        return std::nullopt;
    const QList<CollectedRow> rows = m_journal->rows(runId);
    // readFailed() sets m_error, so callers can read error() after a nullopt.
    if (readFailed())
        return std::nullopt;
    const QList<ListedPage> pages = m_journal->pages(runId);
    if (readFailed())
        return std::nullopt;
    return RetryItems(rows, pages);
}

JournaledRuns::Pick JournaledRuns::retryable(std::optional<qint64> id)
{
    if (!open())
        return {std::nullopt, RunRefusal::Unreadable};
    if (id) {
        const std::optional<RunSummary> run = m_journal->run(*id);
        if (m_journal->lastReadFailed())
            return {std::nullopt, unreadable()};
        if (!run)
            return {std::nullopt, RunRefusal::NoSuchRun};
        if (run->held)
            return {run, RunRefusal::Held};
        if (!IsFinished(run->status))
            return {run, RunRefusal::NotFinished};
        return {run, RunRefusal::None};
    }
    const QList<RunSummary> runs = m_journal->runs();
    if (m_journal->lastReadFailed())
        return {std::nullopt, unreadable()};
    for (const RunSummary& run : runs) {
        if (!IsFinished(run.status))
            continue;
        // retryItems() needs both rows and pages; if either read fails, the whole search is
        // refused as Unreadable.
        const std::optional<int> items = retryItems(run.id);
        if (!items)
            return {std::nullopt, unreadable()};
        // Newest first, so this is the newest finished run with something left to retry.
        if (*items > 0)
            return {run, RunRefusal::None};
    }
    return {std::nullopt, RunRefusal::NothingToRetry};
}

bool JournaledRuns::abandon(qint64 runId)
{
    return open() && m_journal->setStatus(runId, RunStatus::Abandoned);
}

RunRefusal JournaledRuns::collectResumed(const RunSummary& run, PageSource& pages, const PageRules& rules,
                                         RunState& state, RunObserver& observer,
                                         const std::function<void(const QList<CollectedRow>&)>& restored,
                                         const EndStatus& end, RunResult* result, const JobPart* part)
{
    if (!open())
        return RunRefusal::Unreadable;
    // Held for the whole resume, including recording by record().
    RunLock lock(m_path, run.id);
    if (!lock.tryHold())
        return RunRefusal::Held;
    const QList<CollectedRow> rows = m_journal->rows(run.id);
    if (m_journal->lastReadFailed())
        return unreadable();
    const QList<ListedPage> pageList = m_journal->pages(run.id);
    if (m_journal->lastReadFailed())
        return unreadable();
    const QList<JournalPosition> skipped = m_journal->skipped(run.id);
    if (m_journal->lastReadFailed())
        return unreadable();
    ResumePoint point = ResumePointOf(run, rows, pageList, skipped);
    if (part) {
        // The job's skip replaces the point's skip; PassOverKnown below may then wrap it.
        point.start.skip = part->skip;
        // The larger serial is kept so numbering never falls behind the job's, e.g. point 12 and
        // job 30 gives 30.
        point.start.nextSerial = std::max(point.start.nextSerial, part->nextSerial);
    }
    std::optional<KnownCompanies> known;
    if (run.info.onlyNew) {
        known.emplace(*m_journal, run.id, run.info.job);
        PassOverKnown(point.start, *known);
        point.start.onlyNew = true;
        // The count of passed-over companies carries on from the number already skipped.
        point.start.passedOverSoFar = int(skipped.size());
    }
    if (restored)
        restored(rows);
    state.remainingCount = point.remainingCount;
    state.pageLimit = run.info.pageLimit;
    state.count = run.info.count;
    // Marked Running before recording starts; the result of this write is not checked.
    m_journal->setStatus(run.id, RunStatus::Running);
    // The rules may have changed since the run began (a changed page layout): name these now.
    m_journal->recordRules(run.id, rules.hash, rules.path);
    const RunResult done = record(run.id, {run.info.keyword, run.info.region, run.info.introductionsWanted},
                                  point.start, pages, rules, state, observer, end);
    if (result)
        *result = done;
    return RunRefusal::None;
}

RunRefusal JournaledRuns::retry(const RunSummary& run, PageSource& pages, const PageRules& rules,
                                const std::atomic<bool>& keepRunning, RetryObserver* observer, RetryResult* result,
                                QList<CollectedRow>* rows)
{
    if (!open())
        return RunRefusal::Unreadable;
    // Held across the retry and the rows reread below.
    RunLock lock(m_path, run.id);
    if (!lock.tryHold())
        return RunRefusal::Held;
    const RetryResult done = RetryFailedCompanies(*m_journal, run.id, pages, rules, keepRunning, observer);
    // A journal failure is told to the events, but the refusal stays None; the caller learns of it
    // through result.
    if (done.journalFailed) {
        m_error = m_journal->error();
        m_events.journalUnusable(m_error);
    }
    if (result)
        *result = done;
    if (rows) {
        *rows = m_journal->rows(run.id);
        if (m_journal->lastReadFailed())
            return unreadable();
    }
    return RunRefusal::None;
}

} // namespace corvane
