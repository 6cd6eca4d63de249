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
    // Watched from the start: a signal also ends a wait for a busy journal.
    Transfer transfer;
    std::atomic<bool> keepRunning{true};
    StopSignals stopSignals([&] {
        keepRunning = false;
        transfer.cancel();
    });
    Journal journal;
    journal.setStopFlag(stopSignals.flag());
    if (!OpenJournalFor(options, journal, status))
        return kExitNoSuchRun;

    // What a run has left to collect again; nullopt when the journal cannot be read.
    auto itemsOf = [&](qint64 id) -> std::optional<int> {
        const QList<JournalRow> rows = journal.rows(id);
        if (journal.lastReadFailed())
            return std::nullopt;
        const QList<JournalPage> pages = journal.pages(id);
        if (journal.lastReadFailed())
            return std::nullopt;
        return RetryItems(rows, pages);
    };

    std::optional<RunSummary> run;
    if (options.runId) {
        run = journal.run(*options.runId);
        if (!ReadSucceeded(journal, status))
            return kExitNoSuchRun;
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
        const QList<RunSummary> runs = journal.runs();
        if (!ReadSucceeded(journal, status))
            return kExitNoSuchRun;
        for (const RunSummary& candidate : runs) {
            if (!IsFinished(candidate.status))
                continue;
            const std::optional<int> items = itemsOf(candidate.id);
            if (!items)
                return ReadSucceeded(journal, status), kExitNoSuchRun;
            if (*items > 0) {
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
    const std::optional<int> items = itemsOf(run->id);
    if (!items)
        return ReadSucceeded(journal, status), kExitNoSuchRun;
    RowOutput output;
    if (!output.open(options.output)) {
        status.line(output.error());
        return kExitBadArguments;
    }

    RetryResult result;
    if (*items == 0) {
        status.line(texts::kCliRunHasNoFailures.arg(run->id));
    } else {
        PageReader pages(transfer);
        RetryLines lines(status);
        result = RetryFailedCompanies(journal, run->id, pages, keepRunning, &lines);
        status.endRedraw();
        if (result.journalFailed)
            status.line(texts::kJournalUnusable.arg(journal.error()));
    }

    const QList<JournalRow> rows = journal.rows(run->id);
    if (!ReadSucceeded(journal, status)) {
        output.discard();
        return kExitNoSuchRun;
    }
    for (const JournalRow& row : rows) {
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
