/*
 * Carries out the retry verb: it fetches again the failed items of one run, or of each retryable
 * run in a job, and writes the resulting rows to the output. RetryCommand checks GBK support,
 * builds Fetching around a shared keepRunning flag, opens the journal, and picks RetryRun or
 * RetryJob depending on whether a job id was given. In both paths a refusal or a journal write
 * failure ends the command before output is finished. A stop signal is checked only after the
 * output is finished, so the rows collected so far are kept. The exit status then goes
 * interrupted, then pages failed, then done.
 */
#include "cli/retry_command.h"

#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/exit_status.h"
#include "cli/journal_support.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_lines.h"
#include "cli/stop_signals.h"
#include "session/journaled_runs.h"

#include <atomic>

namespace corvane {

namespace {

// The first progress line stays; later ones are redrawn over it on a terminal. A stopped retry
// ends on its own line, not on the completion line.
class RetryLines : public RetryObserver
{
public:
    RetryLines(StatusLines& status, const std::atomic<bool>& keepRunning)
        : m_status(status)
        , m_keepRunning(keepRunning)
    {
    }
    void retryStatus(StatusLineKind kind, const QString& text) override
    {
        // Once keepRunning is false, the completion line is suppressed, so the interrupted line
        // printed later stands alone.
        if (kind == StatusLineKind::Completion && !m_keepRunning.load())
            return;
        // Company lines are redrawn in place, and every other kind gets its own line.
        if (kind == StatusLineKind::Company)
            m_status.redraw(text);
        else
            m_status.line(text);
    }

private:
    StatusLines& m_status;
    // The flag is read on each call, so a stop during the retry is seen at once.
    const std::atomic<bool>& m_keepRunning;
};

int RetryRun(const CliOptions& options, const PageRules& rules, StatusLines& status, Fetching& fetching,
             std::atomic<bool>& keepRunning, JournaledRuns& runs)
{
    const StopSignals& stopSignals = fetching.stopSignals;
    const JournaledRuns::Pick pick = runs.retryable(options.runId);
    if (pick.refusal != RunRefusal::None) {
        // The line combines the id asked for with whatever run the pick found.
        status.line(RefusalLine(pick.refusal, options.runId, pick.run, runs));
        // Nothing to do is no failure.
        if (pick.refusal == RunRefusal::NothingToRetry)
            return kExitDone;
        return fetching.stoppedOr(kExitNoSuchRun);
    }
    const RunSummary& run = *pick.run;
    const std::optional<int> items = runs.retryItems(run.id);
    // No item count means the journal could not be read.
    if (!items) {
        status.line(texts::kCliJournalCannotRead.arg(runs.path(), runs.error()));
        return fetching.stoppedOr(kExitNoSuchRun);
    }
    // As when no run has failures, whether the run was named or not: the line, nothing written.
    if (*items == 0) {
        status.line(texts::kCliRunHasNoFailures.arg(run.id));
        return kExitDone;
    }
    RowOutput output;
    // The output is opened only once there is something to retry, so a bad output path is refused
    // before any page is fetched.
    if (!output.open(options.output))
        return TellBadArguments(status, output.error());

    RetryResult result;
    QList<CollectedRow> rows;
    RetryLines lines(status, keepRunning);
    const RunRefusal refusal = runs.retry(run, fetching.pages, rules, keepRunning, &lines, &result, &rows);
    // The redrawn progress line is ended before any further status line is printed.
    status.endRedraw();
    if (refusal == RunRefusal::None && result.journalFailed) {
        // Nothing more could be kept: what the retry collected after that is lost, and the run
        // is as the journal holds it.
        status.line(texts::kCliJournalCannotWrite.arg(runs.path(), runs.error()));
        // The output is discarded rather than finished.
        output.discard();
        return fetching.stoppedOr(kExitNoSuchRun);
    }
    if (refusal != RunRefusal::None) {
        status.line(RefusalLine(refusal, run.id, run, runs));
        output.discard();
        return fetching.stoppedOr(kExitNoSuchRun);
    }

    // Rows are written only once both the retry and the journal succeeded.
    for (const CollectedRow& row : rows) {
        if (!output.writeRow(row.record.columns))
            break;
    }
    if (!output.finish()) {
        status.line(output.error());
        return kExitProbeFailed;
    }
    // The stop is checked after finish(), so rows gathered before the signal are written and the
    // exit status still says interrupted.
    if (stopSignals.stopped()) {
        status.line(RetryInterruptedLine(run.id, options));
        return kExitInterrupted;
    }
    // Any item still failing, for example 2 pages, gives the pages-failed status.
    return result.stillFailing > 0 ? kExitPagesFailed : kExitDone;
}

int RetryJob(const CliOptions& options, const PageRules& rules, StatusLines& status, Fetching& fetching,
             std::atomic<bool>& keepRunning, JournaledRuns& runs)
{
    const StopSignals& stopSignals = fetching.stopSignals;
    const qint64 jobId = *options.jobId;
    const JournaledRuns::JobRetry retry = runs.retryableRunsOf(jobId);
    if (retry.refusal != RunRefusal::None) {
        // An unreadable journal gets the cannot-read line; other refusals are worded with the job
        // id and no run.
        status.line(retry.refusal == RunRefusal::Unreadable ? CannotReadLine(runs)
                                                             : RefusalLine(retry.refusal, jobId, std::nullopt, runs));
        return retry.refusal == RunRefusal::Unreadable ? fetching.stoppedOr(kExitNoSuchRun) : int(kExitNoSuchRun);
    }
    // A job with no retryable runs is not a failure.
    if (retry.runs.isEmpty()) {
        status.line(texts::kCliNothingToRetry);
        return kExitDone;
    }

    int stillFailing = 0;
    for (const RunSummary& run : retry.runs) {
        if (stopSignals.stopped())
            break;
        RetryResult result;
        // There is no observer and no row list here; the job's rows are read back from the journal
        // after all the retries.
        const RunRefusal refusal = runs.retry(run, fetching.pages, rules, keepRunning, nullptr, &result, nullptr);
        // The first run that is refused or cannot be journaled ends the job retry, without writing
        // any output.
        if (refusal != RunRefusal::None || result.journalFailed) {
            status.line(refusal != RunRefusal::None ? RefusalLine(refusal, run.id, run, runs)
                                                    : texts::kCliJournalCannotWrite.arg(runs.path(), runs.error()));
            return fetching.stoppedOr(kExitNoSuchRun);
        }
        // A stopped retry ends on its own line alone.
        if (stopSignals.stopped())
            break;
        // Still-failing counts add up across the runs, for example 1 + 0 + 3 = 4, which leads to
        // pages failed.
        status.line(result.completionText);
        stillFailing += result.stillFailing;
    }
    // The job's rows as the job wrote them, read whole before anything is written.
    const JournaledRuns::Export rows = runs.exportJob(jobId);
    if (rows.refusal != RunRefusal::None) {
        status.line(rows.refusal == RunRefusal::Unreadable ? CannotReadLine(runs)
                                                            : RefusalLine(rows.refusal, jobId, std::nullopt, runs));
        return fetching.stoppedOr(kExitNoSuchRun);
    }
    RowOutput output;
    // The headers, and each row's cells, depend on whether the export carries a source column.
    if (!output.open(options.output, SourceHeaders(rows.withSource)))
        return fetching.stoppedOr(TellBadArguments(status, output.error()));
    for (const ExportRow& row : rows.rows) {
        if (!output.writeRow(RowCells(row.record, row.source, rows.withSource)))
            break;
    }
    if (!output.finish()) {
        status.line(output.error());
        return fetching.stoppedOr(kExitProbeFailed);
    }
    // As with a single run, a stop is reported only after the job's rows have been written.
    if (stopSignals.stopped()) {
        status.line(texts::kCliRetryInterrupted.arg(jobId));
        return kExitInterrupted;
    }
    return stillFailing > 0 ? kExitPagesFailed : kExitDone;
}

} // namespace

int RetryCommand(const CliOptions& options, const PageRules& rules, StatusLines& status)
{
    // GBK support is checked before the journal or the network is touched.
    if (!GbkUsable(status))
        return kExitProbeFailed;
    std::atomic<bool> keepRunning{true};
    Fetching fetching(options, status, keepRunning);
    JournalLines events(status);
    JournaledRuns runs(JournalPathFor(options), events, fetching.stopSignals.flag());
    if (const std::optional<RunRefusal> missing = MissingJournalRefusal(options)) {
        // With a job id, a missing journal means the job does not exist, and no file is created.
        if (options.jobId) {
            status.line(texts::kNoSuchJob.arg(*options.jobId));
            return kExitNoSuchRun;
        }
        status.line(RefusalLine(*missing, options.runId, std::nullopt, runs));
        // Nothing to retry ends with the done status; a named run that cannot exist ends with
        // no-such-run.
        return *missing == RunRefusal::NothingToRetry ? kExitDone : kExitNoSuchRun;
    }
    if (!runs.open()) {
        status.line(CannotOpenLine(runs));
        return fetching.stoppedOr(kExitNoSuchRun);
    }
    // RetryJob dereferences the job id, so it is reached only when one was given.
    return options.jobId ? RetryJob(options, rules, status, fetching, keepRunning, runs)
                         : RetryRun(options, rules, status, fetching, keepRunning, runs);
}

} // namespace corvane
