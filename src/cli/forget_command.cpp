/*
 * Forgets the companies recorded as already collected, across the whole journal or limited to one
 * job or run, so that later --only-new runs collect them again. It opens the journal through
 * JournaledRuns and calls forgetKnown once. A signal only ends a wait for a busy journal, and it
 * turns the exit status into kExitInterrupted.
 */
#include "cli/forget_command.h"

#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/exit_status.h"
#include "cli/journal_support.h"
#include "cli/status_lines.h"
#include "cli/stop_signals.h"
#include "session/journaled_runs.h"

#include <QDir>

namespace corvane {

int ForgetCommand(const CliOptions& options, StatusLines& status)
{
    // A journal that is not there knows no company and is not made for this.
    if (MissingJournalRefusal(options)) {
        // With no journal file there is nothing to forget, so this reports zero forgotten and
        // succeeds without creating the file.
        status.line(texts::kCliForgotten.arg(0));
        return kExitDone;
    }
    StopSignals stopSignals([] {});
    JournalLines events(status);
    JournaledRuns runs(JournalPathFor(options), events, stopSignals.flag());
    const int code = [&] {
        if (!runs.open()) {
            status.line(CannotOpenLine(runs));
            return int(kExitNoSuchRun);
        }
        // A default KnownScope is left in place when neither --job nor a run id was given. --job
        // is checked first and wins over a run id.
        KnownScope scope;
        if (options.jobId)
            scope = {KnownScope::Of::Job, *options.jobId};
        else if (options.runId)
            scope = {KnownScope::Of::Run, *options.runId};
        // An empty optional means the journal could not be written, and that is told with the
        // journal's own error text.
        const std::optional<qint64> forgotten = runs.forgetKnown(scope);
        if (!forgotten) {
            status.line(texts::kCliJournalCannotWrite.arg(QDir::toNativeSeparators(runs.path()), runs.error()));
            return int(kExitNoSuchRun);
        }
        status.line(texts::kCliForgotten.arg(*forgotten));
        return int(kExitDone);
    }();
    return stopSignals.stopped() ? int(kExitInterrupted) : code;
}

} // namespace corvane
