// corvane-collect: the count probe and the collection run without a window.

#include "cli/cli_arguments.h"
#include "cli/cli_texts.h"
#include "cli/row_output.h"
#include "cli/stop_signals.h"
#include "startup/allocator_tuning.h"
#include "portal/gbk.h"
#include "portal/page_reader.h"
#include "portal/transfer.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/run_state.h"
#include "workflow/texts.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

using namespace corvane;

namespace {

enum ExitStatus {
    kExitDone = 0,
    kExitProbeFailed = 1,
    kExitBadArguments = 2,
    kExitPagesFailed = 3,
    kExitInterrupted = 130,
};

// Status lines on standard error. On a terminal the per-company line is redrawn in place;
// elsewhere it would only fill logs, so it is left out.
class StatusLines
{
public:
    StatusLines()
        : m_terminal(isatty(STDERR_FILENO) != 0)
    {
    }

    void line(const QString& text)
    {
        endRedraw();
        std::fputs((text + u'\n').toUtf8().constData(), stderr);
        std::fflush(stderr);
    }

    void redraw(const QString& text)
    {
        if (!m_terminal)
            return;
        std::fputs(("\r" + text.toUtf8() + "\x1b[K").constData(), stderr);
        std::fflush(stderr);
        m_redrawing = true;
    }

    // Keeps the last redrawn line on screen.
    void endRedraw()
    {
        if (m_redrawing)
            std::fputc('\n', stderr);
        m_redrawing = false;
    }

private:
    bool m_terminal;
    bool m_redrawing = false;
};

class CliObserver : public RunObserver
{
public:
    CliObserver(StatusLines& status, RowOutput& output, RunState& state)
        : m_status(status)
        , m_output(output)
        , m_state(state)
    {
    }

    void runStatus(const QString& text) override
    {
        if (text.startsWith(texts::kRemaining))
            m_status.redraw(text);
        else
            m_status.line(text);
    }
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    void runRowAdded(const CollectedRow& row) override
    {
        // Nowhere to put the rows: collecting more would be wasted.
        if (!m_output.writeRow(row.record.columns))
            m_state.keepRunning = false;
    }

private:
    StatusLines& m_status;
    RowOutput& m_output;
    RunState& m_state;
};

void printUsage(FILE* stream)
{
    std::fputs(texts::kCliUsage.toUtf8().constData(), stream);
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread exists, so all of them leave the signals to the watcher.
    StopSignals::Block();
    TuneAllocatorForPages();
    QCoreApplication app(argc, argv);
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

    // Without GBK no request could be encoded nor any page read.
    QString gbkError;
    if (!GbkAvailable(&gbkError)) {
        status.line(gbkError);
        return kExitProbeFailed;
    }

    RowOutput output;
    if (!output.open(options.output)) {
        status.line(output.error());
        printUsage(stderr);
        return kExitBadArguments;
    }

    Transfer transfer;
    RunState state;
    StopSignals stopSignals([&] {
        state.keepRunning = false;
        transfer.cancel();
    });

    PageReader pages(transfer);
    const ProbeResult probe = RunCountProbe({options.keyword, options.region, options.introductionsWanted}, pages,
                                            state, nullptr);
    if (probe.outcome != ProbeOutcome::Cancelled)
        status.line(probe.statusText);
    if (probe.outcome == ProbeOutcome::Failed) {
        if (!probe.error.isEmpty())
            status.line(probe.error);
        output.discard();
        return kExitProbeFailed;
    }

    RunResult run;
    if (probe.outcome == ProbeOutcome::Found && !stopSignals.stopped()) {
        CliObserver observer(status, output, state);
        run = RunCollection({options.keyword, options.region, options.introductionsWanted}, pages, state, observer);
        status.endRedraw();
    }

    if (!output.finish()) {
        status.line(output.error());
        return kExitProbeFailed;
    }
    if (stopSignals.stopped())
        return kExitInterrupted;
    return run.failedPages > 0 ? kExitPagesFailed : kExitDone;
}
