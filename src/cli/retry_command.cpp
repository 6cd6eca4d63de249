#include "cli/retry_command.h"

#include "cli/cli_texts.h"
#include "cli/exit_status.h"
#include "cli/journal_commands.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_signals.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "journal/run_lock.h"
#include "journal/run_retry.h"
#include "portal/gbk.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"

#include <atomic>

namespace corvane {

namespace {

bool IsFinished(RunStatus status)
{
    return status == RunStatus::Completed || status == RunStatus::Cancelled;
}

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
    QString gbkError;
    if (!GbkAvailable(&gbkError)) {
        status.line(gbkError);
        return kExitProbeFailed;
    }
    Journal journal;
    if (!OpenJournalFor(options, journal, status))
        return kExitNoSuchRun;

    std::optional<RunSummary> run;
    if (options.runId) {
        run = journal.run(*options.runId);
        if (!run) {
            status.line(texts::kNoSuchRun.arg(*options.runId));
            return kExitNoSuchRun;
        }
        if (run->held) {
            status.line(texts::kCliRunHeld.arg(run->id));
            return kExitNoSuchRun;
        }
        if (!IsFinished(run->status)) {
            status.line(texts::kCliRunNotFinished.arg(run->id).arg(RunStatusName(run->status)));
            return kExitNoSuchRun;
        }
    } else {
        for (const RunSummary& candidate : journal.runs()) {
            if (IsFinished(candidate.status) && MarkedRows(journal.rows(candidate.id)) > 0) {
                run = candidate;
                break;
            }
        }
        if (!run) {
            status.line(texts::kCliNothingToRetry);
            return kExitDone;
        }
    }

    RunLock lock(journal.path(), run->id);
    if (!lock.tryHold()) {
        status.line(texts::kCliRunHeld.arg(run->id));
        return kExitNoSuchRun;
    }
    RowOutput output;
    if (!output.open(options.output)) {
        status.line(output.error());
        return kExitBadArguments;
    }

    RetryResult result;
    Transfer transfer;
    std::atomic<bool> keepRunning{true};
    StopSignals stopSignals([&] {
        keepRunning = false;
        transfer.cancel();
    });
    if (MarkedRows(journal.rows(run->id)) == 0) {
        status.line(texts::kCliRunHasNoFailures.arg(run->id));
    } else {
        PageReader pages(transfer);
        RetryLines lines(status);
        result = RetryFailedCompanies(journal, run->id, pages, keepRunning, &lines);
        status.endRedraw();
        if (result.journalFailed)
            status.line(texts::kJournalUnusable.arg(journal.error()));
    }

    for (const JournalRow& row : journal.rows(run->id)) {
        if (!output.writeRow(row.record.columns))
            break;
    }
    if (!output.finish()) {
        status.line(output.error());
        return kExitProbeFailed;
    }
    if (stopSignals.stopped())
        return kExitInterrupted;
    return result.stillFailing > 0 ? kExitPagesFailed : kExitDone;
}

} // namespace corvane
