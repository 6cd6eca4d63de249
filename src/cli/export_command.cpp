/*
 * Writes a journaled run, a job, or several merged runs to the output file without collecting
 * anything. The journal is opened only to read. The JournaledRuns export picks the rows, and
 * WriteExport streams them through RowOutput. A stop signal only cuts short a wait for a busy
 * journal, and it turns the exit status into kExitInterrupted whatever the export returned.
 */
#include "cli/export_command.h"

#include "cli/cli_texts.h"
#include "journal/journal_texts.h"
#include "cli/collect_support.h"
#include "cli/exit_status.h"
#include "cli/journal_support.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_signals.h"
#include "session/journaled_runs.h"

namespace corvane {

namespace {

// Opening the output can fail with a message that is reported as a bad argument. A later write
// failure stops the loop, and finish() then reports the stored error.
int WriteExport(const JournaledRuns::Export& rows, const QString& path, StatusLines& status)
{
    RowOutput output;
    if (!output.open(path, SourceHeaders(rows.withSource)))
        return TellBadArguments(status, output.error());
    for (const ExportRow& row : rows.rows) {
        if (!output.writeRow(RowCells(row.record, row.source, rows.withSource)))
            break;
    }
    if (!output.finish()) {
        status.line(output.error());
        return kExitProbeFailed;
    }
    return kExitDone;
}

} // namespace

int ExportCommand(const CliOptions& options, StatusLines& status)
{
    // Only reading: a journal that is not there holds no run and is not made.
    if (MissingJournalRefusal(options)) {
        // The refusal names whatever was asked for: the job when --job was given, otherwise the
        // single run, otherwise the first of the merged runs.
        status.line(options.jobId ? texts::kNoSuchJob.arg(*options.jobId)
                                  : texts::kNoSuchRun.arg(options.runId ? *options.runId
                                                                        : options.mergedRuns.constFirst()));
        return kExitNoSuchRun;
    }
    // A signal ends a wait for a busy journal.
    StopSignals stopSignals([] {});
    JournalLines events(status);
    JournaledRuns runs(JournalPathFor(options), events, stopSignals.flag());
    const int code = [&] {
        if (!runs.open()) {
            status.line(CannotOpenLine(runs));
            return int(kExitNoSuchRun);
        }
        // --job wins over run ids, and a non-empty merge list wins over a single run id.
        const JournaledRuns::Export rows = options.jobId ? runs.exportJob(*options.jobId)
                                           : !options.mergedRuns.isEmpty()
                                               ? runs.exportMerged(options.mergedRuns, options.withSource)
                                               : runs.exportRun(*options.runId);
        // An unreadable journal gets its own message. Every other refusal is worded by RefusalLine
        // with the runs it found missing.
        if (rows.refusal != RunRefusal::None) {
            status.line(rows.refusal == RunRefusal::Unreadable ? CannotReadLine(runs)
                                                                : RefusalLine(rows.refusal, rows.missing, std::nullopt, runs));
            return int(kExitNoSuchRun);
        }
        return WriteExport(rows, options.output, status);
    }();
    // A signal during the wait for the journal outranks whatever code the export produced.
    return stopSignals.stopped() ? int(kExitInterrupted) : code;
}

} // namespace corvane
