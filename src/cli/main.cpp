// corvane-collect: the count probe and the collection run without a window, and the run
// journal's commands.

#include "cli/cli_arguments.h"
#include "cli/cli_texts.h"
#include "cli/exit_status.h"
#include "cli/journal_commands.h"
#include "cli/retry_command.h"
#include "cli/row_output.h"
#include "cli/status_lines.h"
#include "cli/stop_signals.h"
#include "journal/journal.h"
#include "journal/journal_texts.h"
#include "journal/run_journaling.h"
#include "journal/run_lock.h"
#include "journal/run_recorder.h"
#include "portal/gbk.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "startup/allocator_tuning.h"
#include "startup/app_identity.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/run_state.h"
#include "workflow/texts.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <mutex>

using namespace corvane;

namespace {

// A journal that stopped working mid-run, told once, from the run's own thread.
class JournalTrouble
{
public:
    void report(const QString& reason)
    {
        std::lock_guard lock(m_mutex);
        m_reason = reason;
        m_pending = true;
    }
    void tell(StatusLines& status)
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending)
            return;
        m_pending = false;
        status.line(texts::kJournalUnusable.arg(m_reason));
    }

private:
    std::mutex m_mutex;
    QString m_reason;
    bool m_pending = false;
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
        m_trouble.tell(m_status);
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

// What one collection needs besides its options: where the journal is, and the run to go on with.
struct Collection
{
    std::unique_ptr<Journal> journal; // none: collecting without a journal
    std::optional<RunSummary> resumed;
};

int Collect(const CliOptions& options, StatusLines& status)
{
    // Without GBK no request could be encoded nor any page read.
    QString gbkError;
    if (!GbkAvailable(&gbkError)) {
        status.line(gbkError);
        return kExitProbeFailed;
    }

    // Watched from the start: a signal also ends a wait for a busy journal.
    Transfer transfer;
    RunState state;
    StopSignals stopSignals([&] {
        state.keepRunning = false;
        transfer.cancel();
    });

    const bool resuming = options.command == CliCommand::Resume;
    Collection collection;
    if (!options.noJournal) {
        collection.journal = std::make_unique<Journal>();
        collection.journal->setStopFlag(stopSignals.flag());
        if (resuming) {
            if (!OpenJournalFor(options, *collection.journal, status))
                return kExitNoSuchRun;
            collection.resumed = RunToResume(*collection.journal, options.runId, status);
            if (!collection.resumed)
                return kExitNoSuchRun;
        } else if (!collection.journal->open(JournalPathFor(options))) {
            // The journal is a safety net, not a reason to stop.
            status.line(texts::kJournalUnusable.arg(collection.journal->error()));
            collection.journal.reset();
        } else if (!collection.journal->brokenCopy().isEmpty()) {
            status.line(texts::kJournalMovedAside.arg(collection.journal->brokenCopy()));
        }
    }

    std::unique_ptr<RunLock> lock;
    QList<JournalRow> resumedRows;
    QList<JournalPage> resumedPages;
    if (resuming) {
        lock = std::make_unique<RunLock>(collection.journal->path(), collection.resumed->id);
        if (!lock->tryHold()) {
            status.line(texts::kCliRunHeld.arg(collection.resumed->id));
            return kExitNoSuchRun;
        }
        resumedRows = collection.journal->rows(collection.resumed->id);
        if (!ReadSucceeded(*collection.journal, status))
            return kExitNoSuchRun;
        resumedPages = collection.journal->pages(collection.resumed->id);
        if (!ReadSucceeded(*collection.journal, status))
            return kExitNoSuchRun;
    }

    SearchInput input{options.keyword, options.region, options.introductionsWanted};
    if (resuming)
        input = {collection.resumed->info.keyword, collection.resumed->info.region,
                 collection.resumed->info.introductionsWanted};
    else if (const QString missing = CharactersNotInGbk(input.keyword); !missing.isEmpty())
        status.line(texts::kCliNotInGbk.arg(missing));

    RowOutput output;
    if (!output.open(options.output)) {
        status.line(output.error());
        printUsage(stderr);
        return kExitBadArguments;
    }

    PageReader pages(transfer);
    JournalTrouble trouble;
    CliObserver observer(status, output, state, trouble);

    RunStart start;
    std::optional<qint64> runId;
    if (resuming) {
        const RunSummary& run = *collection.resumed;
        const ResumePoint point = ResumePointOf(run, resumedRows, resumedPages);
        status.line(texts::kCliResuming.arg(run.info.keyword, run.info.region).arg(resumedRows.size()));
        for (const JournalRow& row : resumedRows) {
            ++observer.rowsWritten;
            if (!output.writeRow(row.record.columns))
                break;
        }
        start = point.start;
        state.remainingCount = point.remainingCount;
        state.pageLimit = run.info.pageLimit;
        state.keepRunning = !stopSignals.stopped();
        collection.journal->setStatus(run.id, RunStatus::Running);
        runId = run.id;
    } else {
        const ProbeResult probe =
            RunCountProbe(input, pages, state, nullptr);
        if (probe.outcome != ProbeOutcome::Cancelled)
            status.line(probe.statusText);
        if (probe.outcome == ProbeOutcome::Failed) {
            if (!probe.error.isEmpty())
                status.line(probe.error);
            output.discard();
            return kExitProbeFailed;
        }
        if (probe.outcome == ProbeOutcome::Found && !stopSignals.stopped() && collection.journal) {
            // The lock is taken before the run can be seen: a run nobody holds reads as interrupted.
            const QString path = collection.journal->path();
            runId = collection.journal->createRun(
                {input.keyword, input.region, input.introductionsWanted, probe.count, state.pageLimit.load()},
                [&](qint64 id) {
                    lock = std::make_unique<RunLock>(path, id);
                    return lock->tryHold();
                });
            if (!runId) {
                lock.reset();
                status.line(texts::kJournalUnusable.arg(collection.journal->error()));
            }
        }
        if (probe.outcome != ProbeOutcome::Found)
            state.keepRunning = false;
    }

    RunResult run;
    std::unique_ptr<RunRecorder> recorder;
    if (runId)
        recorder = std::make_unique<RunRecorder>(
            collection.journal->path(), *runId, [&](const QString& reason) { trouble.report(reason); },
            stopSignals.flag());
    if (state.keepRunning.load() && !stopSignals.stopped()) {
        JournalingObserver journaling(observer, recorder.get());
        run = RunCollection(input, pages, state, journaling, start);
        status.endRedraw();
    }
    if (recorder) {
        // A stop by signal or by an output that failed can be resumed later.
        const bool completed = run.ending == RunEnding::Completed && !stopSignals.stopped() && state.keepRunning.load();
        recorder->finish(completed ? RunStatus::Completed : RunStatus::Interrupted);
        trouble.tell(status);
    }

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
    if (!parse.options) {
        status.line(parse.error);
        printUsage(stderr);
        return kExitBadArguments;
    }
    const CliOptions& options = *parse.options;
    // Before any request and before the journal is opened: the journal would be destroyed.
    if (!options.noJournal && !options.output.isEmpty() && IsJournalFile(options.output, JournalPathFor(options))) {
        status.line(texts::kCliOutputIsJournal.arg(options.output));
        printUsage(stderr);
        return kExitBadArguments;
    }

    switch (options.command) {
    case CliCommand::Collect:
    case CliCommand::Resume:
        return Collect(options, status);
    case CliCommand::ListRuns:
    case CliCommand::ExportRun: {
        Journal journal;
        if (!OpenJournalFor(options, journal, status))
            return kExitNoSuchRun;
        return options.command == CliCommand::ListRuns ? ListRuns(journal, status)
                                                       : ExportRun(journal, *options.runId, options.output, status);
    }
    case CliCommand::RetryFailed:
        return RetryFailedCommand(options, status);
    }
    return kExitBadArguments;
}
