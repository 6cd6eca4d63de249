// corvane-collect: the count probe and the collection run without a window, and the run
// journal's commands.

#include "cli/check_rules.h"
#include "cli/cli_arguments.h"
#include "cli/cli_texts.h"
#include "cli/collect_support.h"
#include "cli/connections.h"
#include "cli/exit_status.h"
#include "cli/job_command.h"
#include "cli/journal_commands.h"
#include "cli/retry_command.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_lines.h"
#include "cli/stop_signals.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "session/journaled_runs.h"
#include "portal/gbk.h"
#include "portal/page_rules.h"
#include "portal/parallel_reader.h"
#include "startup/allocator_tuning.h"
#include "startup/app_identity.h"
#include "startup/qt_translations.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/failure_reason.h"
#include "workflow/run_state.h"
#include "workflow/texts.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>

using namespace corvane;

namespace {

class CliObserver : public StatusObserver
{
public:
    CliObserver(StatusLines& status, RowOutput& output, RunState& state, JournalTrouble& trouble)
        : StatusObserver(status, trouble)
        , m_output(output)
        , m_state(state)
    {
    }

    void runRowAdded(const CollectedRow& row) override
    {
        ++rowsWritten;
        // Nowhere to put the rows: collecting more would be wasted.
        if (!m_output.writeRow(row.record.columns))
            m_state.keepRunning = false;
    }

    int rowsWritten = 0;

private:
    RowOutput& m_output;
    RunState& m_state;
};

void printUsage(FILE* stream)
{
    std::fputs(texts::CliUsage().toUtf8().constData(), stream);
}

int Collect(const CliOptions& options, StatusLines& status)
{
    if (!GbkUsable(status))
        return kExitProbeFailed;
    Collecting collecting(options, status);
    auto& [state, fetching, trouble, runs] = collecting;
    PortalPages& pages = fetching.pages;
    const StopSignals& stopSignals = fetching.stopSignals;

    const bool resuming = options.command == CliCommand::Resume;
    std::optional<RunSummary> resumed;
    if (resuming) {
        if (const std::optional<RunRefusal> missing = MissingJournalRefusal(options)) {
            status.line(RefusalLine(*missing, options.runId, std::nullopt, runs));
            return kExitNoSuchRun;
        }
        if (!runs.open()) {
            status.line(texts::kCliJournalCannotOpen.arg(runs.path(), runs.error()));
            return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
        }
        const JournaledRuns::Pick pick = runs.resumable(options.runId);
        if (pick.refusal != RunRefusal::None) {
            status.line(RefusalLine(pick.refusal, options.runId, pick.run, runs));
            return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
        }
        resumed = pick.run;
    }
    // The run's number once the journal has it: a stop says how to go on with it.
    std::optional<qint64> runId = resumed ? std::optional<qint64>(resumed->id) : std::nullopt;

    SearchInput input{options.keyword, options.region, options.introductionsWanted};
    if (resumed)
        input = {resumed->info.keyword, resumed->info.region, resumed->info.introductionsWanted};
    else if (const QString missing = CharactersNotInGbk(input.keyword); !missing.isEmpty())
        status.line(texts::kCliNotInGbk.arg(missing));

    RowOutput output;
    if (!output.open(options.output))
        return TellBadArguments(status, output.error());

    CliObserver observer(status, output, state, trouble);
    // A stop by signal or by an output that failed can be resumed later.
    const EndStatus end = [&](const RunResult& run) {
        const bool completed = run.ending == RunEnding::Completed && !stopSignals.stopped() && state.keepRunning.load();
        return completed ? RunStatus::Completed : RunStatus::Interrupted;
    };

    RunResult run;
    if (resumed) {
        state.keepRunning = !stopSignals.stopped();
        const RunRefusal refusal = runs.collectResumed(
            *resumed, pages, state, observer,
            [&](const QList<JournalRow>& rows) {
                status.line(texts::kCliResuming.arg(resumed->info.keyword, resumed->info.region).arg(rows.size()));
                for (const JournalRow& row : rows) {
                    ++observer.rowsWritten;
                    if (!output.writeRow(row.record.columns))
                        break;
                }
            },
            end, &run);
        if (refusal != RunRefusal::None) {
            status.line(RefusalLine(refusal, resumed->id, resumed, runs));
            output.discard();
            return stopSignals.stopped() ? kExitInterrupted : kExitNoSuchRun;
        }
    } else {
        // The journal opens while the probe waits for the portal; it is a safety net, not a
        // reason to stop, so one that cannot be used is only told.
        std::future<bool> opening = std::async(std::launch::async, [&] { return runs.openOrTell(); });
        const ProbeResult probe = RunCountProbe(input, pages, state, nullptr);
        opening.wait();
        trouble.tell();
        if (probe.outcome != ProbeOutcome::Cancelled)
            status.line(probe.statusText);
        if (probe.outcome == ProbeOutcome::Failed) {
            status.line(texts::kCliReason.arg(FailureReason(probe.errorKind, probe.httpStatus)));
            if (options.verbose && !probe.error.isEmpty())
                status.line(probe.error);
            output.discard();
            return kExitProbeFailed;
        }
        if (probe.outcome != ProbeOutcome::Found)
            state.keepRunning = false;
        if (probe.outcome == ProbeOutcome::Found && !stopSignals.stopped())
            run = runs.collectNew(input, probe.count, pages, state, observer, end,
                                  [&](qint64 id) { runId = id; });
    }
    status.endRedraw();
    trouble.tell();

    const int code = [&] {
        // Stopped before any row: whatever file was there stays as it was.
        const bool layoutChanged = run.ending == RunEnding::LayoutChanged;
        if ((stopSignals.stopped() || layoutChanged) && observer.rowsWritten == 0) {
            output.discard();
            return stopSignals.stopped() ? kExitInterrupted : kExitLayoutChanged;
        }
        if (!output.finish()) {
            status.line(output.error());
            return kExitProbeFailed;
        }
        if (stopSignals.stopped())
            return kExitInterrupted;
        if (run.ending == RunEnding::LayoutChanged)
            return kExitLayoutChanged;
        return run.failedPages > 0 ? kExitPagesFailed : kExitDone;
    }();
    if (stopSignals.stopped())
        status.line(InterruptedLine(runId, observer.rowsWritten, options.journal));
    else if (run.ending == RunEnding::LayoutChanged)
        status.line(run.layoutText + (runId ? ResumeHint(*runId, options.journal) : QString()));
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread exists, so all of them leave the signals to the watcher.
    StopSignals::Block();
    TuneAllocatorForPages();
    QCoreApplication app(argc, argv);
    SetApplicationIdentity();
    // Qt's own messages (the JSON parser's, for one) in the same Chinese as the window's.
    InstallQtChineseTranslations();
    StatusLines status;

    const CliParse parse = ParseCliArguments(app.arguments().mid(1));
    if (parse.help) {
        printUsage(stdout);
        return kExitDone;
    }
    if (!parse.options)
        return TellBadArguments(status, parse.error);
    const CliOptions& options = *parse.options;
    if (options.command == CliCommand::PrintRules) {
        const QByteArray text = BuiltInPageRulesText();
        if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) && std::fflush(stdout) == 0)
            return kExitDone;
        status.line(texts::kCliStdoutFailed);
        return kExitProbeFailed;
    }
    // The rules every page of this run is read with, before any request: a file with a fault
    // is refused whole.
    std::shared_ptr<const PageRules> rules;
    if (options.command != CliCommand::ListRuns && options.command != CliCommand::ExportRun) {
        const PageRulesLoad load = ChoosePageRules(options.rules, UserPageRulesPath(SettingsFilePath()));
        if (!load.rules)
            return TellBadArguments(status, load.error);
        rules = load.rules;
        SetPageRulesInForce(rules);
    }
    if (options.command == CliCommand::CheckRules)
        return CheckRules(options.checkFolder, *rules, status);
    // Before any request and before the journal is opened: the journal would be destroyed.
    if (!options.noJournal && !options.output.isEmpty() && IsJournalFile(options.output, JournalPathFor(options)))
        return TellBadArguments(status, texts::kCliOutputIsJournal.arg(options.output));

    switch (options.command) {
    case CliCommand::Collect:
        return options.job ? CollectJob(options, status) : Collect(options, status);
    case CliCommand::Resume: {
        std::optional<qint64> job;
        {
            // A signal ends a wait for a busy journal here too.
            StopSignals stopSignals([] {});
            job = JobMeantByResume(options, status, stopSignals.flag());
            if (stopSignals.stopped())
                return kExitInterrupted;
        }
        return job ? CollectJob(options, status, job) : Collect(options, status);
    }
    case CliCommand::ListRuns:
    case CliCommand::ExportRun: {
        // Only reading: a journal that is not there holds no run and is not made.
        if (MissingJournalRefusal(options)) {
            if (options.command == CliCommand::ListRuns)
                return WriteRunList({}, options.tsv);
            status.line(options.jobId ? texts::kNoSuchJob.arg(*options.jobId)
                                      : texts::kNoSuchRun.arg(options.runId ? *options.runId
                                                                            : options.mergedRuns.constFirst()));
            return kExitNoSuchRun;
        }
        // A signal ends a wait for a busy journal here too.
        StopSignals stopSignals([] {});
        Journal journal;
        journal.setStopFlag(stopSignals.flag());
        const int code = [&] {
            if (!OpenJournalFor(options, journal, status))
                return int(kExitNoSuchRun);
            if (options.command == CliCommand::ListRuns)
                return ListRuns(journal, options.tsv, status);
            if (options.jobId)
                return ExportJob(journal, *options.jobId, options.output, status);
            if (!options.mergedRuns.isEmpty())
                return ExportMergedRuns(journal, options.mergedRuns, options.withSource, options.output, status);
            return ExportRun(journal, *options.runId, options.output, status);
        }();
        return stopSignals.stopped() ? kExitInterrupted : code;
    }
    case CliCommand::RetryFailed:
        return options.jobId ? RetryJobCommand(options, status) : RetryFailedCommand(options, status);
    case CliCommand::PrintRules:
    case CliCommand::CheckRules:
        break; // answered above
    }
    return kExitBadArguments;
}
