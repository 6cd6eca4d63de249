/*
 * Runs a job's searches in order, each by a probe and a new journaled run or by carrying an
 * interrupted run on, and gathers how each ended into a JobEnd. collect() and both resume()s only
 * fill a Plan: the searches, the run ids and outcomes the journal already holds, and an optional
 * ledger. They then hand it to go(), which walks the searches and breaks at the first stop,
 * refusal or layout change. Rows sits between each run and the observer and adds every reported
 * row to the plan's ledger. The JobPart given to the run asks that same ledger whether a listing
 * is held, so companies collected earlier in the job, or earlier in the same search, are passed
 * over.
 */
#include "session/job.h"

#include "workflow/run_state.h"

namespace corvane {

namespace {

// A run in either state is not carried on again: go() counts its failed pages and moves to the
// next search, while any other status is resumed.
bool IsFinished(RunStatus status)
{
    return status == RunStatus::Completed || status == RunStatus::Cancelled;
}

// How a search that collected ended.
SearchEnding EndingOf(const RunResult& run)
{
    // A layout change outranks failed pages, so a run with both reports LayoutChanged and go()
    // stops the job.
    if (run.ending == RunEnding::LayoutChanged)
        return SearchEnding::LayoutChanged;
    return run.failedPages > 0 ? SearchEnding::PagesFailed : SearchEnding::Collected;
}

// Called only for outcomes other than NotStarted: NothingFound maps to itself, and every other
// recorded outcome maps to ProbeFailed.
SearchEnding EndingOf(SearchOutcome outcome)
{
    return outcome == SearchOutcome::NothingFound ? SearchEnding::NothingFound : SearchEnding::ProbeFailed;
}

} // namespace

// The state go() works through; runIds and outcomes hold one entry per search, indexed like
// info.searches.
struct Job::Plan
{
    JobInfo info;
    bool single = false;
    qint64 jobId = 0; // the job kept in the journal, held by m_runs
    QList<qint64> runIds; // of each search, 0 for none yet
    QList<SearchOutcome> outcomes;
    std::optional<int> probedCount;
    std::optional<RunSummary> resumed; // a run carried on as a run of its own
    // What the job holds; none for a run of its own, which keeps every row.
    std::optional<JobLedger> ledger;
    // Differs from jobId for a run of its own resumed from a job: jobId stays 0 so the job's
    // record is left alone, while the ledger and positions still belong to that job.
    qint64 ledgerJob = 0; // the job the ledger's runs belong to
};

// A run's reports passed on, its rows taken into the job's ledger as they come, so that a
// company listed again later in the same search is passed over too.
class Job::Rows : public RunObserver
{
public:
    // ledger is null for a run of its own outside any job; rows are then only passed on.
    Rows(JobObserver& inner, JobLedger* ledger)
        : m_inner(inner)
        , m_ledger(ledger)
    {
    }
    void setRun(qint64 run) { m_run = run; }

    void runStatus(StatusLineKind kind, const QString& text) override { m_inner.runStatus(kind, text); }
    void runProgressRange(int maximum) override { m_inner.runProgressRange(maximum); }
    void runProgressValue(int value) override { m_inner.runProgressValue(value); }
    // The row enters the ledger before the observer hears of it, and add's result is ignored.
    // Before collectNew numbers the run, m_run is 0 and rows are recorded under run 0.
    void runRowAdded(const CollectedRow& row) override
    {
        if (m_ledger)
            m_ledger->add(row, m_run);
        m_inner.runRowAdded(row);
    }
    void runPageRead(int page, int entries, bool failed, int failedPages) override
    {
        m_inner.runPageRead(page, entries, failed, failedPages);
    }
    void runFailedPages(int failedPages) override { m_inner.runFailedPages(failedPages); }
    void runPageEnded(int page) override { m_inner.runPageEnded(page); }
    void runCompanySkipped(int page, int position) override { m_inner.runCompanySkipped(page, position); }

private:
    JobObserver& m_inner;
    JobLedger* m_ledger;
    qint64 m_run = 0;
};

Job::Job(JournaledRuns& runs, PageSource& pages, const PageRules& rules, RunState& state, JobObserver& observer,
         EndStatus end, std::function<bool()> stopRequested)
    : m_runs(runs)
    , m_pages(pages)
    , m_rules(rules)
    , m_state(state)
    , m_observer(observer)
    , m_end(std::move(end))
    , m_stopRequested(std::move(stopRequested))
{
}

bool Job::stopping() const
{
    // An empty stopRequested never asks for a stop.
    return m_stopRequested && m_stopRequested();
}

JobEnd Job::collect(const JobInfo& info, bool single, std::optional<int> probedCount)
{
    Plan plan;
    plan.info = info;
    plan.single = single;
    plan.probedCount = probedCount;
    // One slot per search: no run (0) and NotStarted.
    plan.runIds = QList<qint64>(info.searches.size(), 0);
    plan.outcomes = QList<SearchOutcome>(info.searches.size(), SearchOutcome::NotStarted);
    if (!single) {
        plan.ledger.emplace();
        // When createJob yields nothing, jobId stays 0, so go() writes no outcomes and no finish
        // for the job; a run of its own gets no ledger and keeps every row.
        if (m_runs.keeping())
            plan.jobId = plan.ledgerJob = m_runs.createJob(info).value_or(0);
    }
    return go(plan);
}

JobEnd Job::resume(const JobSummary& job)
{
    Plan plan;
    plan.info = job.info;
    plan.jobId = plan.ledgerJob = job.id;
    plan.runIds = job.runs;
    plan.outcomes = job.outcomes;
    // rows[k] receives the k-th run's rows while the ledger is read, so the observer can show them
    // before anything is fetched.
    QList<QList<CollectedRow>> rows(job.runs.size());
    int passedOver = 0;
    plan.ledger = m_runs.ledgerOf(job.runs, [&](qsizetype k, const QList<CollectedRow>& read) { rows[k] = read; },
                                  &passedOver);
    // An unreadable journal refuses the whole job: every search stays NotReached, reachedEnd stays
    // false, and nothing is fetched.
    if (!plan.ledger) {
        JobEnd end;
        end.endings = QList<SearchEnding>(job.runs.size(), SearchEnding::NotReached);
        end.jobId = job.id;
        end.refusal = RunRefusal::Unreadable;
        return end;
    }
    m_observer.jobRestored(rows, passedOver);
    return go(plan);
}

JobEnd Job::resume(const RunSummary& run)
{
    Plan plan;
    // The run's own search becomes a one-search job; jobId stays 0, so go() records no outcome and
    // finishes no job.
    plan.info = {{{run.info.keyword, run.info.region}}, run.info.introductionsWanted, false, run.info.onlyNew};
    plan.single = true;
    plan.runIds = {run.id};
    plan.outcomes = {SearchOutcome::NotStarted};
    plan.resumed = run;
    // A job that is not found gives an empty run list and so an empty ledger; only an unreadable
    // job or ledger refuses the run.
    if (run.info.job > 0) {
        const JournaledRuns::JobPick job = m_runs.job(run.info.job);
        if (job.refusal != RunRefusal::Unreadable)
            plan.ledger = m_runs.ledgerOf(job.job ? job.job->runs : QList<qint64>());
        if (!plan.ledger) {
            JobEnd end;
            end.endings = {SearchEnding::NotReached};
            end.refusal = RunRefusal::Unreadable;
            end.refusedRun = run;
            return end;
        }
        plan.ledgerJob = run.info.job;
    }
    return go(plan);
}

JobEnd Job::go(Plan& plan)
{
    JobEnd end;
    end.jobId = plan.single ? 0 : plan.jobId;
    const qsizetype count = plan.info.searches.size();
    end.endings = QList<SearchEnding>(count, SearchEnding::NotReached);
    // Assumed true until stop() clears it; stop() given a search marks it Stopped, while a call
    // without one leaves it NotReached.
    end.reachedEnd = true;
    Rows rows(m_observer, plan.ledger ? &*plan.ledger : nullptr);
    auto stop = [&](SearchEnding* ending = nullptr) {
        if (ending)
            *ending = SearchEnding::Stopped;
        end.reachedEnd = false;
    };
    // Only a job kept in the journal records outcomes; searches are given to the journal from 1,
    // so k = 0 is position 1.
    auto recordOutcome = [&](qsizetype k, SearchOutcome outcome) {
        if (plan.jobId > 0)
            m_runs.setSearchOutcome(int(k + 1), outcome);
    };

    for (qsizetype k = 0; k < count; ++k) {
        // A lasting stop, checked before each search, also clears keepRunning; searches not begun
        // stay NotReached.
        if (stopping()) {
            m_state.keepRunning = false;
            stop();
            break;
        }
        const JobSearch& search = plan.info.searches[k];
        const SearchInput input{search.keyword, search.region, plan.info.introductionsWanted};

        // Searches done before an interruption stay as they ended.
        std::optional<RunSummary> earlier = k == 0 ? plan.resumed : std::nullopt;
        // Only a run of its own being resumed comes from the plan; any other search's held run id
        // is looked up. A run that is not found leaves earlier empty, so the search is probed and
        // collected afresh.
        if (!earlier && plan.runIds[k] != 0) {
            const JournaledRuns::Pick pick = m_runs.run(plan.runIds[k]);
            if (pick.refusal == RunRefusal::Unreadable) {
                end.refusal = RunRefusal::Unreadable;
                stop();
                break;
            }
            earlier = pick.run;
            // Example: a Completed run with 2 failed pages adds 2 to end.failedPages and ends
            // PagesFailed without being fetched again.
            if (earlier && IsFinished(earlier->status)) {
                end.failedPages += earlier->failedPages;
                end.endings[k] = earlier->failedPages > 0 ? SearchEnding::PagesFailed : SearchEnding::Collected;
                continue;
            }
        } else if (!earlier && plan.outcomes[k] != SearchOutcome::NotStarted) {
            end.endings[k] = EndingOf(plan.outcomes[k]);
            continue;
        }

        m_observer.searchStarted(int(k));
        JobPart part;
        // The position is the resumed run's jobPosition, else k+1. Serials go on from the highest
        // the ledger has seen, and the predicate reads the ledger that Rows keeps adding to.
        if (plan.ledger) {
            const JobLedger* ledger = &*plan.ledger;
            part = {plan.ledgerJob, earlier ? earlier->info.jobPosition : int(k + 1), ledger->nextSerial(),
                    [ledger](const ListEntry& entry) { return ledger->holds(entry); }};
        }
        const JobPart* ofJob = plan.ledger ? &part : nullptr;
        RunResult run;
        if (earlier) {
            // The resumed run's rows are ledgered under its own id.
            rows.setRun(earlier->id);
            // A job's rows so far were told before its first search.
            std::function<void(const QList<CollectedRow>&)> restored;
            // A job's restored rows already went to jobRestored, so only a run of its own gets
            // runRestored.
            if (plan.single)
                restored = [&](const QList<CollectedRow>& kept) { m_observer.runRestored(*earlier, kept); };
            const RunRefusal refusal =
                m_runs.collectResumed(*earlier, m_pages, m_rules, m_state, rows, restored, m_end, &run, ofJob);
            // A refused resume stops the job, leaving this search NotReached and returning the run
            // in refusedRun.
            if (refusal != RunRefusal::None) {
                end.refusal = refusal;
                end.refusedRun = earlier;
                stop();
                break;
            }
            end.runId = earlier->id;
        } else {
            int found = 0;
            // The front end's count replaces only a fresh collect's first probe; resume() sets no
            // probedCount, so unfinished searches are always probed.
            if (k == 0 && plan.probedCount) {
                found = *plan.probedCount;
            } else {
                // A run of its own opens its journal while the probe waits for the portal.
                if (plan.single)
                    m_runs.openAhead();
                // openAhead lets the journal open during the probe; waitForOpening is called after
                // every probe, before its result is looked at.
                const ProbeResult probe = RunCountProbe(input, m_pages, m_state, nullptr, m_rules);
                m_runs.waitForOpening();
                if (probe.outcome == ProbeOutcome::Cancelled) {
                    stop(&end.endings[k]);
                    break;
                }
                m_observer.searchProbed(int(k), probe);
                // Failed and every non-Found outcome are recorded, so a resumed job skips the
                // search; a cancelled probe is recorded nowhere and ends the job as Stopped.
                if (probe.outcome == ProbeOutcome::Failed) {
                    end.endings[k] = SearchEnding::ProbeFailed;
                    recordOutcome(k, SearchOutcome::ProbeFailed);
                    continue;
                }
                if (probe.outcome != ProbeOutcome::Found) {
                    end.endings[k] = SearchEnding::NothingFound;
                    recordOutcome(k, SearchOutcome::NothingFound);
                    continue;
                }
                found = probe.count;
            }
            // A stop that came during the probe ends the search before any run is created.
            if (stopping()) {
                stop(&end.endings[k]);
                break;
            }
            // The callback switches the ledger to the new id and fills runIds[k] for later lookups
            // in this session.
            rows.setRun(0);
            run = m_runs.collectNew(input, found, m_pages, m_rules, m_state, rows, m_end,
                                    [&](qint64 id) {
                                        plan.runIds[k] = id;
                                        end.runId = id;
                                        rows.setRun(id);
                                        m_observer.runNumbered(int(k), id);
                                    },
                                    ofJob, plan.info.onlyNew);
        }
        m_observer.searchEnded(int(k), run);
        end.run = run;
        end.failedPages += run.failedPages;
        end.endings[k] = EndingOf(run);
        // end.run and layoutText are overwritten by each search that runs, so they describe the
        // last one.
        end.layoutText = run.layoutText;
        // The pages no longer read as expected: the next searches would fare no better.
        if (end.endings[k] != SearchEnding::LayoutChanged && (stopping() || !m_state.keepRunning.load()))
            end.endings[k] = SearchEnding::Stopped;
        // Either ending breaks the loop, leaving the following searches NotReached.
        if (end.endings[k] == SearchEnding::LayoutChanged || end.endings[k] == SearchEnding::Stopped) {
            stop();
            break;
        }
    }
    // Only a kept multi-search job is finished: Completed when every search had its turn,
    // Interrupted otherwise.
    if (plan.jobId > 0 && !plan.single)
        m_runs.finishJob(end.reachedEnd ? RunStatus::Completed : RunStatus::Interrupted);
    return end;
}

} // namespace corvane
