/*
 * Runs a collection from the command line and returns its exit status. It checks GBK, opens the
 * output, builds a Collecting bundle and settles what to collect: the searches given, a journaled
 * job to resume, or a single run to resume. A Job then drives the work through CollectLines, which
 * writes each row as it comes and passes status lines on to standard error. When the job ends, the
 * output is discarded or finished, and a closing line for the run or the job is written.
 */
#include "cli/collect_command.h"

#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/exit_status.h"
#include "cli/job_status.h"
#include "cli/journal_support.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_lines.h"
#include "cli/stop_signals.h"
#include "workflow/texts.h"
#include "session/job.h"
#include "workflow/failure_reason.h"

#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// A collection's rows to the output, each with the search that found it when the job asks for
// that, and its lines to standard error.
class CollectLines : public JobObserver
{
public:
    // Holds references only, so status, output, state, trouble and info must outlive the observer.
    // single suppresses the per-search header lines, and verbose adds libcurl's raw error under a
    // failed probe.
    CollectLines(StatusLines& status, RowOutput& output, RunState& state, JournalTrouble& trouble, const JobInfo& info,
                 bool single, bool verbose)
        : m_status(status)
        , m_output(output)
        , m_state(state)
        , m_trouble(trouble)
        , m_info(info)
        , m_single(single)
        , m_verbose(verbose)
    {
    }

    // A run that was stopped (a signal, an output that failed) ends on the command's own line,
    // not on the completion line.
    void runStatus(StatusLineKind kind, const QString& text) override
    {
        // Journal trouble reported from the recorder's thread is written here first, so it appears
        // on the run's thread before this line.
        m_trouble.tell();
        // Once keepRunning was cleared by a signal or a failed write, CollectCommand writes its
        // own interrupted line, so the completion line is dropped.
        if (kind == StatusLineKind::Completion && !m_state.keepRunning.load())
            return;
        if (kind == StatusLineKind::Company)
            m_status.redraw(text);
        else
            m_status.line(text);
    }
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    // The row is tagged with the search now running, which searchStarted sets; value() gives a
    // default JobSearch if the index is out of range.
    void runRowAdded(const CollectedRow& row) override
    {
        // Nowhere to put the rows: collecting more would be wasted.
        if (!write(row.record, m_info.searches.value(m_search)))
            m_state.keepRunning = false;
    }
    // Counts companies passed over, which the closing job line reports as skipped duplicates.
    void runCompanySkipped(int, int) override { ++skipped; }

    // rows[k] holds search k's earlier rows, so each restored row gets its own search's source
    // columns.
    void jobRestored(const QList<QList<CollectedRow>>& rows, int passedOver) override
    {
        for (qsizetype k = 0; k < rows.size(); ++k) {
            for (const CollectedRow& row : rows[k])
                write(row.record, m_info.searches.value(k));
        }
        // Adds the earlier session's passed-over companies, so the final count covers the whole
        // job.
        skipped += passedOver;
        // jobId is set by CollectCommand before the job starts; written already includes the
        // restored rows.
        m_status.line(texts::kCliJobResuming.arg(jobId).arg(written));
    }
    void searchStarted(int k) override
    {
        // Recorded even for a single run, so its rows find searches[0].
        m_search = k;
        if (m_single)
            return;
        m_trouble.tell();
        // k is zero-based, so the third of five searches is shown as 3/5.
        m_status.line(texts::kCliJobSearch.arg(k + 1)
                          .arg(m_info.searches.size())
                          .arg(m_info.searches[k].keyword, m_info.searches[k].region));
    }
    void searchProbed(int, const ProbeResult& probe) override
    {
        m_trouble.tell();
        m_status.line(probe.statusText);
        // Only a failed probe gets the reason line, and with verbose the raw error.
        if (probe.outcome != ProbeOutcome::Failed)
            return;
        m_status.line(texts::kCliReason.arg(FailureReason(probe.errorKind, probe.httpStatus)));
        if (m_verbose && !probe.error.isEmpty())
            m_status.line(probe.error);
    }
    // A resumed single run writes its earlier rows first, without source columns, and stops at the
    // first write that fails.
    void runRestored(const RunSummary& run, const QList<CollectedRow>& rows) override
    {
        m_status.line(texts::kCliResuming.arg(run.info.keyword, run.info.region).arg(rows.size()));
        for (const CollectedRow& row : rows) {
            if (!write(row.record, {}))
                break;
        }
    }
    void searchEnded(int, const RunResult&) override
    {
        // Ends the in-place company line, so the next line does not overwrite it.
        m_status.endRedraw();
        m_trouble.tell();
    }

    // Stays 0 unless a journaled job is resumed.
    qint64 jobId = 0; // a job carried on
    int written = 0;
    int skipped = 0;

private:
    // False when the output can take no more.
    bool write(const CompanyRecord& record, const JobSearch& search)
    {
        // Incremented before the write, so a row whose write fails is still counted.
        ++written;
        // RowCells adds the two source cells only when the job has withSource.
        return m_output.writeRow(RowCells(record, search, m_info.withSource));
    }

    StatusLines& m_status;
    RowOutput& m_output;
    RunState& m_state;
    JournalTrouble& m_trouble;
    // Refers to CollectCommand's info, which is settled before this observer is built.
    const JobInfo& m_info;
    bool m_single;
    bool m_verbose;
    int m_search = 0;
};

// Each keyword's characters that GBK cannot carry, told once.
void TellCharactersNotInGbk(const JobInfo& info, StatusLines& status)
{
    // Deduplicates whole strings of missing characters: two keywords lacking the same characters
    // give one line, but different sets give one line each.
    QSet<QString> told;
    for (const JobSearch& search : info.searches) {
        if (const QString missing = CharactersNotInGbk(search.keyword); !missing.isEmpty() && !told.contains(missing)) {
            told.insert(missing);
            status.line(texts::kCliNotInGbk.arg(missing));
        }
    }
}

} // namespace

int CollectCommand(const CliOptions& options, const PageRules& rules, StatusLines& status)
{
    // Without GBK nothing can be sent, so this exits with the probe-failed status.
    if (!GbkUsable(status))
        return kExitProbeFailed;
    // A new collection's file comes first: arguments that cannot be used leave the journal alone,
    // which then starts opening at once (see Collecting).
    const bool collectingNew = options.command == CliCommand::Collect;
    RowOutput output;
    if (collectingNew && !output.open(options.output, SourceHeaders(options.withSource)))
        return TellBadArguments(status, output.error());
    // One page source for the whole job: a wait the portal asked for holds for the next search.
    Collecting collecting(options, status);
    RunState& state = collecting.state;
    Fetching& fetching = collecting.fetching;
    JournalTrouble& trouble = collecting.trouble;
    JournaledRuns& runs = collecting.runs;
    const StopSignals& stopSignals = fetching.stopSignals;

    // What to collect: the searches given, or the job or run a --resume means.
    bool single = !options.job;
    JobInfo info{options.searches, options.introductionsWanted, options.withSource, options.onlyNew};
    // A single search is built from --keyword and --region alone.
    if (single)
        info.searches = {{options.keyword, options.region}};
    std::optional<JobSummary> resumedJob;
    std::optional<RunSummary> resumedRun;
    if (options.command == CliCommand::Resume) {
        // Refused before opening, because opening would create a journal that is not there.
        if (const std::optional<RunRefusal> missing = MissingJournalRefusal(options)) {
            status.line(RefusalLine(*missing, options.runId, std::nullopt, runs));
            return kExitNoSuchRun;
        }
        if (!runs.open()) {
            status.line(CannotOpenLine(runs));
            // stoppedOr gives 130 if a signal ended the wait for a busy journal.
            return fetching.stoppedOr(kExitNoSuchRun);
        }
        // A run id or --job that points into a job resumes the whole job; otherwise a single run
        // is resumed.
        if (const std::optional<qint64> jobId = runs.jobMeantByResume(options.runId, options.jobId)) {
            const JournaledRuns::JobPick pick = runs.holdJob(*jobId);
            if (pick.refusal != RunRefusal::None) {
                status.line(RefusalLine(pick.refusal, *jobId, std::nullopt, runs));
                return fetching.stoppedOr(kExitNoSuchRun);
            }
            resumedJob = pick.job;
            // The job goes on with its recorded searches and options, not the ones given now.
            info = resumedJob->info;
            single = false;
        } else {
            const JournaledRuns::Pick pick = runs.resumable(options.runId);
            if (pick.refusal != RunRefusal::None) {
                status.line(RefusalLine(pick.refusal, options.runId, pick.run, runs));
                return fetching.stoppedOr(kExitNoSuchRun);
            }
            resumedRun = pick.run;
            // Rebuilt from the run's record: one search, no source columns, and the run's own
            // onlyNew.
            info = {{{resumedRun->info.keyword, resumedRun->info.region}},
                    resumedRun->info.introductionsWanted,
                    false,
                    resumedRun->info.onlyNew};
            single = true;
        }
        // The run goes on as it started.
        if (options.onlyNew && !info.onlyNew)
            status.line(texts::kCliOnlyNewNotKept);
    } else {
        TellCharactersNotInGbk(info, status);
    }

    // A resume opens the output only now, because its header depends on the resumed info's
    // withSource.
    if (!collectingNew && !output.open(options.output, SourceHeaders(info.withSource)))
        return TellBadArguments(status, output.error());
    CollectLines lines(status, output, state, trouble, info, single, options.verbose);
    lines.jobId = resumedJob ? resumedJob->id : 0;
    // A stop by signal or by an output that failed can be resumed later.
    const EndStatus end = [&](const RunResult& run) {
        // A run counts as Completed only if it ended so and no signal or failed output stopped it;
        // otherwise it is marked Interrupted, so it can be resumed.
        const bool completed = run.ending == RunEnding::Completed && !stopSignals.stopped() && state.keepRunning.load();
        return completed ? RunStatus::Completed : RunStatus::Interrupted;
    };
    // A signal that came during the setup leaves keepRunning false, so the job stops at once.
    state.keepRunning = !stopSignals.stopped();
    Job job(runs, fetching.pages, rules, state, lines, end,
            [&] { return stopSignals.stopped() || !output.error().isEmpty(); });
    const JobEnd done = resumedJob ? job.resume(*resumedJob) : resumedRun ? job.resume(*resumedRun)
                                                                          : job.collect(info, single);
    status.endRedraw();
    trouble.tell();
    const bool refused = done.refusal != RunRefusal::None;
    if (refused)
        status.line(RefusalLine(done.refusal, done.refusedRun ? done.refusedRun->id : done.jobId, done.refusedRun, runs));

    const int code = [&]() -> int {
        // A refusal gives 130 after a signal and the no-such-run status otherwise; JobExitStatus
        // derives every other outcome.
        const int outcome = refused ? fetching.stoppedOr(kExitNoSuchRun)
                                    : JobExitStatus(stopSignals.stopped(), done.endings);
        // Stopped, refused, or every probe failed, before any row: whatever file was there stays
        // as it was.
        if (lines.written == 0
            && (outcome == kExitInterrupted || outcome == kExitLayoutChanged || outcome == kExitProbeFailed
                || outcome == kExitNoSuchRun)) {
            // Nothing was written and the collection failed or stopped, so an existing output file
            // is left untouched.
            output.discard();
            return outcome;
        }
        // Even a good run exits with status 1 if the output cannot be finished.
        if (!output.finish()) {
            status.line(output.error());
            return kExitProbeFailed;
        }
        return outcome;
    }();

    if (single) {
        // The refusal line was already written above.
        if (refused)
            return code;
        if (stopSignals.stopped())
            status.line(InterruptedLine(done.runId, lines.written, options));
        else if (done.run.ending == RunEnding::LayoutChanged)
            status.line(done.layoutText + (done.runId ? ResumeHint(*done.runId, options) : QString()));
        return code;
    }
    const qint64 jobId = done.jobId;
    const int nothingFound = int(std::count(done.endings.begin(), done.endings.end(), SearchEnding::NothingFound));
    const int probesFailed = int(std::count(done.endings.begin(), done.endings.end(), SearchEnding::ProbeFailed));
    // Empty when nothing failed; with 2 failed probes and no failed pages, only the probe part is
    // added.
    const QString whatFailed = (probesFailed > 0 ? texts::kCliJobProbesFailed.arg(probesFailed) : QString())
                               + (done.failedPages > 0 ? texts::kCliJobPagesFailed.arg(done.failedPages) : QString());
    if (done.reachedEnd && info.onlyNew)
        status.line(texts::kJobDoneNew.arg(lines.written).arg(lines.skipped).arg(nothingFound) + whatFailed);
    else if (done.reachedEnd)
        status.line(texts::kCliJobDone.arg(lines.written).arg(lines.skipped).arg(nothingFound) + whatFailed);
    else if (stopSignals.stopped() && jobId > 0)
        status.line(texts::kCliJobInterrupted.arg(jobId).arg(lines.written) + JobResumeHint(jobId, options));
    else if (stopSignals.stopped())
        status.line(texts::kCliJobUnjournaled.arg(lines.written));
    else if (!done.layoutText.isEmpty())
        status.line(done.layoutText + (jobId > 0 ? JobResumeHint(jobId, options) : QString()));
    return code;
}

} // namespace corvane
