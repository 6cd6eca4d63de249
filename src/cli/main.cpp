// corvane-collect: the count probe and the collection run without a window, and the run
// journal's commands.

#include "cli/check_rules.h"
#include "cli/cli_arguments.h"
#include "cli/cli_texts.h"
#include "cli/connections.h"
#include "cli/exit_status.h"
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

// What the journal has to say, told once, on the run's own thread: the recorder reports from
// a thread of its own.
class JournalTrouble : public JournalEvents
{
public:
    explicit JournalTrouble(StatusLines& status)
        : m_status(status)
    {
    }
    void journalUnusable(const QString& reason) override
    {
        std::lock_guard lock(m_mutex);
        if (m_told)
            return;
        m_reason = reason;
        m_pending = true;
    }
    void journalMovedAside(const QString& copy) override
    {
        std::lock_guard lock(m_mutex);
        m_status.line(texts::kJournalMovedAside.arg(copy));
    }
    void tell()
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending)
            return;
        m_pending = false;
        m_told = true;
        m_status.line(texts::kJournalUnusable.arg(m_reason));
    }

private:
    StatusLines& m_status;
    std::mutex m_mutex;
    QString m_reason;
    bool m_pending = false;
    bool m_told = false;
};

class CliObserver : public RunObserver
{
public:
    CliObserver(StatusLines& status, RowOutput& output, RunState& state, JournalTrouble& trouble)
        : m_status(status)
        , m_output(output)
        , m_state(state)
        , m_trouble(trouble)
    {
    }

    void runStatus(StatusLineKind kind, const QString& text) override
    {
        m_trouble.tell();
        if (kind == StatusLineKind::Company)
            m_status.redraw(text);
        else
            m_status.line(text);
    }
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    void runRowAdded(const CollectedRow& row) override
    {
        ++rowsWritten;
        // Nowhere to put the rows: collecting more would be wasted.
        if (!m_output.writeRow(row.record.columns))
            m_state.keepRunning = false;
    }

    int rowsWritten = 0;

private:
    StatusLines& m_status;
    RowOutput& m_output;
    RunState& m_state;
    JournalTrouble& m_trouble;
};

void printUsage(FILE* stream)
{
    std::fputs(texts::CliUsage().toUtf8().constData(), stream);
}

// The keyword's characters that GBK cannot carry; they go out as "?".
QString CharactersNotInGbk(const QString& keyword)
{
    QString missing;
    for (qsizetype i = 0; i < keyword.size(); ++i) {
        const QChar unit = keyword[i];
        QString character(unit);
        if (unit.isHighSurrogate() && i + 1 < keyword.size() && keyword[i + 1].isLowSurrogate())
            character += keyword[++i];
        else if (unit == u'?' || EncodeGbkUnit(unit) != QByteArrayLiteral("?"))
            continue;
        if (!missing.contains(character))
            missing += character;
    }
    return missing;
}

int Collect(const CliOptions& options, StatusLines& status)
{
    // Without GBK no request could be encoded nor any page read.
    QString gbkError;
    if (!GbkAvailable(&gbkError)) {
        status.line(gbkError);
        return kExitProbeFailed;
    }

    // Watched from the start: a signal also ends a wait for a busy journal.
    PortalPages pages(options.connections);
    TellConnectionChanges(pages, status, options.verbose);
    RunState state;
    StopSignals stopSignals([&] {
        state.keepRunning = false;
        pages.cancel();
    });
    JournalTrouble trouble(status);
    JournaledRuns runs(options.noJournal ? QString() : JournalPathFor(options), trouble, stopSignals.flag());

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
        if (stopSignals.stopped() && observer.rowsWritten == 0) {
            output.discard();
            return kExitInterrupted;
        }
        if (!output.finish()) {
            status.line(output.error());
            return kExitProbeFailed;
        }
        if (stopSignals.stopped())
            return kExitInterrupted;
        return run.failedPages > 0 ? kExitPagesFailed : kExitDone;
    }();
    if (stopSignals.stopped())
        status.line(InterruptedLine(runId, observer.rowsWritten, options.journal));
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
    case CliCommand::Resume:
        return Collect(options, status);
    case CliCommand::ListRuns:
    case CliCommand::ExportRun: {
        // Only reading: a journal that is not there holds no run and is not made.
        if (MissingJournalRefusal(options)) {
            if (options.command == CliCommand::ListRuns)
                return WriteRunList({}, options.tsv);
            status.line(texts::kNoSuchRun.arg(*options.runId));
            return kExitNoSuchRun;
        }
        // A signal ends a wait for a busy journal here too.
        StopSignals stopSignals([] {});
        Journal journal;
        journal.setStopFlag(stopSignals.flag());
        const int code = !OpenJournalFor(options, journal, status) ? kExitNoSuchRun
                         : options.command == CliCommand::ListRuns
                             ? ListRuns(journal, options.tsv, status)
                             : ExportRun(journal, *options.runId, options.output, status);
        return stopSignals.stopped() ? kExitInterrupted : code;
    }
    case CliCommand::RetryFailed:
        return RetryFailedCommand(options, status);
    case CliCommand::PrintRules:
    case CliCommand::CheckRules:
        break; // answered above
    }
    return kExitBadArguments;
}
