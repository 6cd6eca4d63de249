#include "cli/retry_command.h"

#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/connections.h"
#include "cli/exit_status.h"
#include "cli/journal_commands.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_lines.h"
#include "cli/stop_signals.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "session/journaled_runs.h"
#include "portal/gbk.h"
#include "portal/parallel_reader.h"

#include <atomic>

namespace corvane {

namespace {

// The first progress line stays; later ones are redrawn over it on a terminal.
class RetryLines : public RetryObserver
{
public:
    explicit RetryLines(StatusLines& status)
        : m_status(status)
    {
    }
    void retryStatus(StatusLineKind kind, const QString& text) override
    {
        if (kind == StatusLineKind::Company)
            m_status.redraw(text);
        else
            m_status.line(text);
    }

private:
    StatusLines& m_status;
};

} // namespace

int RetryFailedCommand(const CliOptions& options, StatusLines& status)
{
    if (!GbkUsable(status))
        return kExitProbeFailed;
    std::atomic<bool> keepRunning{true};
    Fetching fetching(options, status, keepRunning);
    PortalPages& pages = fetching.pages;
    const StopSignals& stopSignals = fetching.stopSignals;
    JournalLines events(status);
    JournaledRuns runs(JournalPathFor(options), events, stopSignals.flag());
    if (const std::optional<RunRefusal> missing = MissingJournalRefusal(options)) {
        status.line(RefusalLine(*missing, options.runId, std::nullopt, runs));
        return *missing == RunRefusal::NothingToRetry ? kExitDone : kExitNoSuchRun;
    }
    if (!runs.open()) {
        status.line(texts::kCliJournalCannotOpen.arg(runs.path(), runs.error()));
        return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
    }

    const JournaledRuns::Pick pick = runs.retryable(options.runId);
    if (pick.refusal != RunRefusal::None) {
        status.line(RefusalLine(pick.refusal, options.runId, pick.run, runs));
        // Nothing to do is no failure.
        if (pick.refusal == RunRefusal::NothingToRetry)
            return kExitDone;
        return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
    }
    const RunSummary& run = *pick.run;
    const std::optional<int> items = runs.retryItems(run.id);
    if (!items) {
        status.line(texts::kCliJournalCannotRead.arg(runs.path(), runs.journal().error()));
        return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
    }
    // As when no run has failures, whether the run was named or not: the line, nothing written.
    if (*items == 0) {
        status.line(texts::kCliRunHasNoFailures.arg(run.id));
        return kExitDone;
    }
    RowOutput output;
    if (!output.open(options.output))
        return TellBadArguments(status, output.error());

    RetryResult result;
    QList<JournalRow> rows;
    RetryLines lines(status);
    const RunRefusal refusal = runs.retry(run, pages, keepRunning, &lines, &result, &rows);
    status.endRedraw();
    if (refusal == RunRefusal::None && result.journalFailed) {
        // Nothing more could be kept: what the retry collected after that is lost, and the run
        // is as the journal holds it.
        status.line(texts::kCliJournalCannotWrite.arg(runs.path(), runs.journal().error()));
        output.discard();
        return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
    }
    if (refusal != RunRefusal::None) {
        status.line(RefusalLine(refusal, run.id, run, runs));
        output.discard();
        return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
    }

    for (const JournalRow& row : rows) {
        if (!output.writeRow(row.record.columns))
            break;
    }
    if (!output.finish()) {
        status.line(output.error());
        return kExitProbeFailed;
    }
    if (stopSignals.stopped()) {
        status.line(RetryInterruptedLine(run.id, options.journal));
        return kExitInterrupted;
    }
    return result.stillFailing > 0 ? kExitPagesFailed : kExitDone;
}

} // namespace corvane
