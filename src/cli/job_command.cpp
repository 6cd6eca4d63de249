/*
 * Runs a multi-search job and the journal-backed job utilities. CollectJob probes and collects
 * each search in turn through one shared page source. JobRows writes each company only once across
 * searches and tracks the highest serial number, so the next search continues the numbering.
 * JobObserver feeds collected rows into JobRows and stops the run when the output fails. When a
 * job is resumed, the journal's earlier rows are replayed into the output first, which also seeds
 * the duplicate check. The export helpers read every part from the journal before WriteRunRows
 * writes anything. RetryJobCommand retries the failed pages of a job's finished runs and then
 * rewrites the job's rows.
 */
#include "cli/job_command.h"

#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/connections.h"
#include "cli/exit_status.h"
#include "cli/job_status.h"
#include "cli/journal_commands.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_lines.h"
#include "cli/stop_signals.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "portal/company_identity.h"
#include "portal/gbk.h"
#include "portal/parallel_reader.h"
#include "session/journaled_runs.h"
#include "workflow/count_probe.h"
#include "workflow/failure_reason.h"
#include "workflow/run_state.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace corvane {

namespace {

// The two source columns are added only when asked for. Otherwise the header list is empty.
QStringList SourceHeaders(bool withSource)
{
    return withSource ? QStringList{texts::kCliSourceKeyword, texts::kCliSourceRegion} : QStringList{};
}

// Rows as a job writes them: each company once (the first search that found it keeps it),
// with the search that found it when asked for.
class JobRows
{
public:
    JobRows(RowOutput& output, bool withSource)
        : m_output(output)
        , m_withSource(withSource)
    {
    }

    // An entry with an empty identity is never known, so such companies are always written, even
    // twice.
    bool known(const ListEntry& entry) const
    {
        const QString identity = CompanyIdentity(entry);
        return !identity.isEmpty() && m_seen.contains(identity);
    }
    // False when the output can take no more.
    bool write(const CompanyRecord& record, const ListEntry& entry, const JobSearch& search)
    {
        // The identity is recorded before the row is written, so a company whose write fails still
        // counts as seen.
        if (const QString identity = CompanyIdentity(entry); !identity.isEmpty())
            m_seen.insert(identity);
        // lastSerial keeps the largest serial seen, not the last one. With serials 12 then 9, it
        // stays 12.
        lastSerial = std::max(lastSerial, record[ColSerial].toInt());
        ++written;
        if (!m_withSource)
            return m_output.writeRow(record.columns);
        // With source columns on, each row gets the keyword and region of the search that found
        // it, appended after the record's own columns.
        QList<QString> cells(record.columns.begin(), record.columns.end());
        cells << search.keyword << search.region;
        return m_output.writeRow(cells);
    }

    int written = 0;
    int lastSerial = 0;

private:
    RowOutput& m_output;
    bool m_withSource;
    QSet<QString> m_seen;
};

class JobObserver : public StatusObserver
{
public:
    JobObserver(StatusLines& status, JobRows& rows, RunState& state, JournalTrouble& trouble)
        : StatusObserver(status, trouble)
        , m_rows(rows)
        , m_state(state)
    {
    }

    void setSearch(const JobSearch& search) { m_search = search; }

    // keepRunning is cleared only here. The run loop sees it and stops, and the end lambda in
    // CollectJob then marks the run as Interrupted.
    void runRowAdded(const CollectedRow& row) override
    {
        // Nowhere to put the rows: collecting more would be wasted.
        if (!m_rows.write(row.record, row.entry, m_search))
            m_state.keepRunning = false;
    }
    // Counts companies skipped because they were already known. On resume it starts from the
    // journal's skipped count.
    void runCompanySkipped(int, int) override { ++skipped; }

    int skipped = 0;

private:
    JobRows& m_rows;
    RunState& m_state;
    JobSearch m_search;
};

// How a search that collected ended.
SearchEnding EndingOf(const RunResult& run)
{
    // A layout change outranks failed pages. A run that collected with any failed page is
    // PagesFailed.
    if (run.ending == RunEnding::LayoutChanged)
        return SearchEnding::LayoutChanged;
    return run.failedPages > 0 ? SearchEnding::PagesFailed : SearchEnding::Collected;
}

// Why a job cannot be carried on, or nothing.
std::optional<QString> JobRefusal(const std::optional<JobSummary>& job, qint64 id)
{
    // The checks go in order: an unknown id, then a completed job, then a job held elsewhere. Only
    // a job that passes all three is carried on.
    if (!job)
        return texts::kNoSuchJob.arg(id);
    if (job->status == RunStatus::Completed)
        return texts::kCliJobCompleted.arg(id);
    if (job->held)
        return texts::kCliJobHeld.arg(id);
    return std::nullopt;
}

} // namespace

// Every failure before the output is open leaves the output file untouched.
int CollectJob(const CliOptions& options, StatusLines& status, std::optional<qint64> resumeJob)
{
    if (!GbkUsable(status))
        return kExitProbeFailed;
    // One page source for the whole job: a wait the portal asked for holds for the next search.
    Collecting collecting(options, status);
    // The page source, the stop signals, the run state and the journal are all shared by every
    // search of the job.
    auto& [state, fetching, trouble, runs] = collecting;
    PortalPages& pages = fetching.pages;
    const StopSignals& stopSignals = fetching.stopSignals;
    auto stoppedOr = [&](int code) { return fetching.stoppedOr(code); };

    JobInfo info{options.searches, options.introductionsWanted, options.withSource};
    qint64 jobId = 0;
    QList<qint64> runIds(info.searches.size(), 0);
    QList<SearchOutcome> outcomes(info.searches.size(), SearchOutcome::NotStarted);
    // On resume, the job's stored searches, options, run ids and outcomes replace those from the
    // command line. Those from the command line are used only for a new job.
    if (resumeJob) {
        if (!runs.open()) {
            status.line(texts::kCliJournalCannotOpen.arg(runs.path(), runs.error()));
            return stoppedOr(kExitNoSuchRun);
        }
        const std::optional<JobSummary> job = runs.journal().job(*resumeJob);
        if (!ReadSucceeded(runs.journal(), status))
            return stoppedOr(kExitNoSuchRun);
        if (const std::optional<QString> refusal = JobRefusal(job, *resumeJob)) {
            status.line(*refusal);
            return stoppedOr(kExitNoSuchRun);
        }
        // The job is held for the length of this process, and a job that cannot be held is
        // reported as held.
        if (runs.holdJob(job->id) != RunRefusal::None) {
            status.line(texts::kCliJobHeld.arg(job->id));
            return stoppedOr(kExitNoSuchRun);
        }
        info = job->info;
        jobId = job->id;
        runIds = job->runs;
        outcomes = job->outcomes;
    } else {
        QSet<QString> told;
        for (const JobSearch& search : info.searches) {
            // Each distinct set of characters GBK cannot encode is told once, even if several
            // keywords contain it. Nothing is refused.
            if (const QString missing = CharactersNotInGbk(search.keyword); !missing.isEmpty() && !told.contains(missing)) {
                told.insert(missing);
                status.line(texts::kCliNotInGbk.arg(missing));
            }
        }
    }

    RowOutput output;
    if (!output.open(options.output, SourceHeaders(info.withSource)))
        return TellBadArguments(status, output.error());
    JobRows rows(output, info.withSource);
    JobObserver observer(status, rows, state, trouble);
    const qsizetype count = info.searches.size();

    // Replaying earlier rows fills `rows.known`, so companies collected before the interruption
    // are skipped by the searches still to come.
    if (resumeJob) {
        // The rows so far, in the job's order; the companies among them keep being skipped.
        for (qsizetype k = 0; k < count; ++k) {
            if (runIds[k] == 0)
                continue;
            const std::optional<QList<JournalRow>> kept = runs.rowsOf(runIds[k]);
            const QList<JournalPosition> passed = runs.journal().skipped(runIds[k]);
            // A failed read discards the output so no shortened file replaces an existing one.
            if (!kept || runs.journal().lastReadFailed()) {
                status.line(texts::kCliJournalCannotRead.arg(runs.path(), runs.journal().error()));
                output.discard();
                return stoppedOr(kExitNoSuchRun);
            }
            observer.skipped += int(passed.size());
            for (const JournalRow& row : *kept)
                rows.write(row.record, row.entry, info.searches[k]);
        }
        status.line(texts::kCliJobResuming.arg(jobId).arg(rows.written));
    } else if (runs.keeping()) {
        // Without a journal, or when the job cannot be created, jobId stays 0. record and
        // finishJob then do nothing, and no resume hint is given.
        jobId = runs.createJob(info).value_or(0);
        trouble.tell();
    }

    // A stop by signal or by an output that failed can be resumed later.
    const EndStatus end = [&](const RunResult& run) {
        // A run that reached its end still counts as Interrupted if a signal arrived or the output
        // failed, so that it can be resumed.
        const bool completed = run.ending == RunEnding::Completed && !stopSignals.stopped() && state.keepRunning.load();
        return completed ? RunStatus::Completed : RunStatus::Interrupted;
    };
    // Search numbers in the journal are 1-based: k = 0 is stored as search 1.
    auto record = [&](qsizetype k, SearchOutcome outcome) {
        if (jobId > 0)
            runs.journal().setSearchOutcome(jobId, int(k + 1), outcome);
    };

    QList<SearchEnding> endings(count, SearchEnding::NotReached);
    bool reachedEnd = true;
    QString layoutText; // why a changed page layout stopped the job
    int exitOverride = -1;
    // keepRunning is reset for each search, because a previous search's stop request must not
    // carry over. The check right after it ends the job when a signal arrived or the output has
    // already failed.
    for (qsizetype k = 0; k < count; ++k) {
        state.keepRunning = true;
        if (stopSignals.stopped() || !output.error().isEmpty()) {
            state.keepRunning = false;
            reachedEnd = false;
            break;
        }
        const JobSearch& search = info.searches[k];
        const SearchInput input{search.keyword, search.region, info.introductionsWanted};
        observer.setSearch(search);
        // Serial numbers carry on across searches: if the rows so far end at serial 40, this
        // search starts at 41. The known predicate makes the run skip companies already written.
        const JobPart part{jobId, int(k + 1), rows.lastSerial + 1,
                           [&](const ListEntry& entry) { return rows.known(entry); }};

        // Searches done before an interruption stay as they ended.
        std::optional<RunSummary> earlier;
        if (runIds[k] != 0) {
            earlier = runs.journal().run(runIds[k]);
            // An earlier run that completed or was cancelled is not run again. Its ending is
            // rebuilt from its failed page count.
            if (earlier && (earlier->status == RunStatus::Completed || earlier->status == RunStatus::Cancelled)) {
                endings[k] = earlier->failedPages > 0 ? SearchEnding::PagesFailed : SearchEnding::Collected;
                continue;
            }
        } else if (outcomes[k] != SearchOutcome::NotStarted) {
            endings[k] = outcomes[k] == SearchOutcome::NothingFound ? SearchEnding::NothingFound
                                                                     : SearchEnding::ProbeFailed;
            continue;
        }

        status.line(texts::kCliJobSearch.arg(k + 1).arg(count).arg(search.keyword, search.region));
        RunResult run;
        if (earlier) {
            // An interrupted earlier run is carried on from where it stopped. A refusal ends the
            // job with kExitNoSuchRun instead of the code computed from the endings.
            const RunRefusal refusal = runs.collectResumed(*earlier, pages, state, observer, {}, end, &run, &part);
            if (refusal != RunRefusal::None) {
                status.line(RefusalLine(refusal, earlier->id, earlier, runs));
                exitOverride = kExitNoSuchRun;
                reachedEnd = false;
                break;
            }
        } else {
            // A cancelled probe stops the whole job. A failed probe or one that found nothing is
            // recorded in the journal, and the job moves on to the next search.
            const ProbeResult probe = RunCountProbe(input, pages, state, nullptr);
            if (probe.outcome == ProbeOutcome::Cancelled) {
                endings[k] = SearchEnding::Stopped;
                reachedEnd = false;
                break;
            }
            status.line(probe.statusText);
            if (probe.outcome == ProbeOutcome::Failed) {
                status.line(texts::kCliReason.arg(FailureReason(probe.errorKind, probe.httpStatus)));
                if (options.verbose && !probe.error.isEmpty())
                    status.line(probe.error);
                endings[k] = SearchEnding::ProbeFailed;
                record(k, SearchOutcome::ProbeFailed);
                continue;
            }
            if (probe.outcome != ProbeOutcome::Found) {
                endings[k] = SearchEnding::NothingFound;
                record(k, SearchOutcome::NothingFound);
                continue;
            }
            // The callback stores the new run's id as soon as the journal assigns it, so that an
            // interruption during collection can still be resumed from that run.
            run = runs.collectNew(input, probe.count, pages, state, observer, end,
                                  [&](qint64 id) { runIds[k] = id; }, &part);
        }
        status.endRedraw();
        trouble.tell();
        // EndingOf judges only the run. Right below, a signal or a cleared keepRunning turns any
        // ending except LayoutChanged into Stopped, and both endings end the loop.
        endings[k] = EndingOf(run);
        layoutText = run.layoutText;
        // The pages no longer read as expected: the next searches would fare no better.
        if (endings[k] != SearchEnding::LayoutChanged && (stopSignals.stopped() || !state.keepRunning.load()))
            endings[k] = SearchEnding::Stopped;
        if (endings[k] == SearchEnding::LayoutChanged || endings[k] == SearchEnding::Stopped) {
            reachedEnd = false;
            break;
        }
    }
    status.endRedraw();
    // The job counts as Completed only when the loop went through every search without breaking.
    if (jobId > 0)
        runs.finishJob(reachedEnd ? RunStatus::Completed : RunStatus::Interrupted);

    const int nothingFound = int(std::count(endings.begin(), endings.end(), SearchEnding::NothingFound));
    const int code = [&]() -> int {
        // exitOverride is set only when a resumed run was refused. Otherwise the code comes from
        // the endings, with a signal taking precedence.
        const int outcome = exitOverride >= 0 ? stoppedOr(exitOverride) : JobExitStatus(stopSignals.stopped(), endings);
        // Stopped, or every probe failed, before any row: whatever file was there stays as it was.
        if (rows.written == 0
            && (outcome == kExitInterrupted || outcome == kExitLayoutChanged || outcome == kExitProbeFailed)) {
            output.discard();
            return outcome;
        }
        // A failure to finish the output outranks any outcome and gives kExitProbeFailed.
        if (!output.finish()) {
            status.line(output.error());
            return kExitProbeFailed;
        }
        return outcome;
    }();
    // Only one closing line is printed. A stop by signal is mentioned with a resume hint only when
    // the job is journaled. A layout stop gets its own text, plus the hint when a job exists.
    if (reachedEnd)
        status.line(texts::kCliJobDone.arg(rows.written).arg(observer.skipped).arg(nothingFound));
    else if (stopSignals.stopped() && jobId > 0)
        status.line(texts::kCliJobInterrupted.arg(jobId).arg(rows.written) + JobResumeHint(jobId, options.journal));
    else if (stopSignals.stopped())
        status.line(texts::kCliJobUnjournaled.arg(rows.written));
    else if (!layoutText.isEmpty())
        status.line(layoutText + (jobId > 0 ? JobResumeHint(jobId, options.journal) : QString()));
    return code;
}

std::optional<qint64> JobMeantByResume(const CliOptions& options, StatusLines& status, const std::atomic<bool>* stop)
{
    // Without a journal file there is nothing to resume, and the file is not created.
    if (!QFileInfo::exists(JournalPathFor(options)))
        return std::nullopt;
    if (options.jobId)
        return options.jobId;
    Journal journal;
    journal.setStopFlag(stop);
    // A failure to open returns nothing and prints nothing here. Its reason is left to the run's
    // own resume path.
    if (!journal.open(JournalPathFor(options)))
        return std::nullopt; // the run's own way of resuming says why
    if (!journal.brokenCopy().isEmpty())
        status.line(texts::kJournalMovedAside.arg(journal.brokenCopy()));
    // A named run leads to its job only when it belongs to one, that is, when its job id is above
    // 0.
    if (options.runId) {
        const std::optional<RunSummary> run = journal.run(*options.runId);
        return run && run->info.job > 0 ? std::optional<qint64>(run->info.job) : std::nullopt;
    }
    std::optional<RunSummary> newestRun;
    // The first interrupted run in journal.runs() order is taken as the newest one.
    for (const RunSummary& run : journal.runs()) {
        if (run.status == RunStatus::Interrupted) {
            newestRun = run;
            break;
        }
    }
    if (newestRun && newestRun->info.job > 0)
        return newestRun->info.job;
    // A job stopped between two searches has no interrupted run.
    for (const JobSummary& job : journal.jobs()) {
        if (job.status != RunStatus::Interrupted)
            continue;
        if (!newestRun || job.started > newestRun->started)
            return job.id;
        break;
    }
    return std::nullopt;
}

namespace {

// Reads every row of the runs before anything is written: a failed read must not leave a
// shortened file.
struct RunRows
{
    JobSearch search;
    QList<JournalRow> rows;
};

// With renumber set, companies already written are skipped and serials become 1, 2, 3 and so on in
// writing order. Without it, rows keep their serials and duplicates. A write failure stops all
// further writes, and finish() then reports it.
int WriteRunRows(const QList<RunRows>& parts, bool withSource, bool renumber, const QString& path,
                 StatusLines& status)
{
    RowOutput output;
    if (!output.open(path, SourceHeaders(withSource)))
        return TellBadArguments(status, output.error());
    JobRows rows(output, withSource);
    bool writing = true;
    for (const RunRows& part : parts) {
        for (const JournalRow& row : part.rows) {
            if (!writing)
                break;
            if (renumber && rows.known(row.entry))
                continue;
            CompanyRecord record = row.record;
            if (renumber)
                record[ColSerial] = QString::number(rows.written + 1);
            writing = rows.write(record, row.entry, part.search);
        }
    }
    if (!output.finish()) {
        status.line(output.error());
        return kExitProbeFailed;
    }
    return kExitDone;
}

// Searches that never got a run, those with id 0, contribute no part. Any failed read drops the
// whole result.
std::optional<QList<RunRows>> JobRunRows(Journal& journal, const JobSummary& job, StatusLines& status)
{
    QList<RunRows> parts;
    for (qsizetype k = 0; k < job.runs.size(); ++k) {
        if (job.runs[k] == 0)
            continue;
        parts.append({job.info.searches[k], journal.rows(job.runs[k])});
        if (!ReadSucceeded(journal, status))
            return std::nullopt;
    }
    return parts;
}

} // namespace

int ExportJob(Journal& journal, qint64 jobId, const QString& output, StatusLines& status)
{
    const std::optional<JobSummary> job = journal.job(jobId);
    // A read failure is checked before the missing-job case, so a damaged journal is not reported
    // as an unknown job.
    if (!ReadSucceeded(journal, status))
        return kExitNoSuchRun;
    if (!job) {
        status.line(texts::kNoSuchJob.arg(jobId));
        return kExitNoSuchRun;
    }
    const std::optional<QList<RunRows>> parts = JobRunRows(journal, *job, status);
    if (!parts)
        return kExitNoSuchRun;
    // Rows are written as the job stored them: not renumbered, no duplicates dropped, and with the
    // source columns only if the job had them.
    return WriteRunRows(*parts, job->info.withSource, false, output, status);
}

int ExportMergedRuns(Journal& journal, const QList<qint64>& runIds, bool withSource, const QString& output,
                     StatusLines& status)
{
    QList<RunRows> parts;
    std::optional<qint64> sameJob;
    for (const qint64 id : runIds) {
        const std::optional<RunSummary> run = journal.run(id);
        if (!ReadSucceeded(journal, status))
            return kExitNoSuchRun;
        if (!run) {
            status.line(texts::kNoSuchRun.arg(id));
            return kExitNoSuchRun;
        }
        parts.append({{run->info.keyword, run->info.region}, journal.rows(id)});
        if (!ReadSucceeded(journal, status))
            return kExitNoSuchRun;
        // The shared job is tracked across runs. Runs of job 7 and 7 keep 7. A run of job 8 after
        // them gives 0, and it stays 0 after that.
        sameJob = parts.size() == 1 || sameJob == run->info.job ? std::optional<qint64>(run->info.job) : 0;
    }
    // Runs of one job are written as the job wrote them.
    if (sameJob && *sameJob > 0) {
        const std::optional<JobSummary> job = journal.job(*sameJob);
        if (!ReadSucceeded(journal, status))
            return kExitNoSuchRun;
        // When every run comes from one job, the source columns are written if either the option
        // or that job asks for them.
        withSource = withSource || (job && job->info.withSource);
    }
    return WriteRunRows(parts, withSource, true, output, status);
}

int RetryJobCommand(const CliOptions& options, StatusLines& status)
{
    if (!GbkUsable(status))
        return kExitProbeFailed;
    std::atomic<bool> keepRunning{true};
    Fetching fetching(options, status, keepRunning);
    const StopSignals& stopSignals = fetching.stopSignals;
    auto stoppedOr = [&](int code) { return fetching.stoppedOr(code); };
    JournalLines events(status);
    JournaledRuns runs(JournalPathFor(options), events, stopSignals.flag());
    const qint64 jobId = *options.jobId;
    // A journal file that does not exist means no such job, and it is not created.
    if (MissingJournalRefusal(options)) {
        status.line(texts::kNoSuchJob.arg(jobId));
        return kExitNoSuchRun;
    }
    if (!runs.open()) {
        status.line(texts::kCliJournalCannotOpen.arg(runs.path(), runs.error()));
        return stoppedOr(kExitNoSuchRun);
    }
    const std::optional<JobSummary> job = runs.journal().job(jobId);
    if (!ReadSucceeded(runs.journal(), status))
        return stoppedOr(kExitNoSuchRun);
    if (!job) {
        status.line(texts::kNoSuchJob.arg(jobId));
        return kExitNoSuchRun;
    }
    if (job->held) {
        status.line(texts::kCliJobHeld.arg(jobId));
        return kExitNoSuchRun;
    }

    // The finished runs with something to retry; a search still to be carried on is left to
    // --resume.
    QList<RunSummary> toRetry;
    // A job search with no run, id 0, gets an empty Pick and is skipped. Only an unreadable
    // journal aborts the command. Any other refusal just leaves that run out.
    for (const qint64 id : job->runs) {
        const JournaledRuns::Pick pick = id > 0 ? runs.retryable(id) : JournaledRuns::Pick{};
        if (pick.refusal == RunRefusal::Unreadable) {
            status.line(RefusalLine(pick.refusal, id, pick.run, runs));
            return stoppedOr(kExitNoSuchRun);
        }
        if (!pick.run || pick.refusal != RunRefusal::None)
            continue;
        const std::optional<int> items = runs.retryItems(id);
        if (!items) {
            status.line(texts::kCliJournalCannotRead.arg(runs.path(), runs.journal().error()));
            return stoppedOr(kExitNoSuchRun);
        }
        // Runs with no failed items to retry are left out. When none remain, the command succeeds
        // without fetching.
        if (*items > 0)
            toRetry.append(*pick.run);
    }
    if (toRetry.isEmpty()) {
        status.line(texts::kCliNothingToRetry);
        return kExitDone;
    }

    int stillFailing = 0;
    for (const RunSummary& run : toRetry) {
        // A signal between runs stops further retries, but the rows are still exported below.
        if (stopSignals.stopped())
            break;
        RetryResult result;
        const RunRefusal refusal = runs.retry(run, fetching.pages, keepRunning, nullptr, &result, nullptr);
        // Either a refusal or a failed journal write aborts the command before the export.
        if (refusal != RunRefusal::None || result.journalFailed) {
            status.line(refusal != RunRefusal::None
                            ? RefusalLine(refusal, run.id, run, runs)
                            : texts::kCliJournalCannotWrite.arg(runs.path(), runs.journal().error()));
            return stoppedOr(kExitNoSuchRun);
        }
        status.line(result.completionText);
        stillFailing += result.stillFailing;
    }
    // The job's rows are rewritten even after an interruption, so the output reflects every retry
    // that finished.
    const int written = ExportJob(runs.journal(), jobId, options.output, status);
    if (written != kExitDone)
        return stoppedOr(written);
    if (stopSignals.stopped()) {
        status.line(texts::kCliRetryInterrupted.arg(jobId));
        return kExitInterrupted;
    }
    // Any page still failing across all retried runs makes the command return kExitPagesFailed.
    return stillFailing > 0 ? kExitPagesFailed : kExitDone;
}

} // namespace corvane
