// corvane-collect: the count probe and the collection run without a window, and the run
// journal's commands. Each verb has a file of its own; this one only picks it.

#include "cli/check_rules.h"
#include "cli/cli_arguments.h"
#include "cli/cli_texts.h"
#include "cli/collect_command.h"
#include "cli/exit_status.h"
#include "cli/export_command.h"
#include "cli/forget_command.h"
#include "cli/journal_support.h"
#include "cli/list_command.h"
#include "cli/retry_command.h"
#include "cli/status_lines.h"
#include "cli/stop_signals.h"
#include "portal/page_rules.h"
#include "startup/allocator_tuning.h"
#include "startup/app_identity.h"
#include "startup/qt_translations.h"
#include "workflow/texts.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace corvane;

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
        std::fputs(texts::CliUsage(QDir::toNativeSeparators(UserPageRulesPath(SettingsFilePath()))).toUtf8().constData(),
                   stdout);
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
    if (options.command != CliCommand::ListRuns && options.command != CliCommand::ExportRun
        && options.command != CliCommand::ForgetKnown) {
        const PageRulesLoad load = ChoosePageRules(options.rules, UserPageRulesPath(SettingsFilePath()));
        if (!load.rules)
            return TellBadArguments(status, load.error);
        rules = load.rules;
    }
    if (options.command == CliCommand::CheckRules) {
        // A slow pattern must not hold the check past a Ctrl+C.
        std::atomic<bool> keepRunning{true};
        StopSignals stopSignals([&keepRunning] { keepRunning = false; });
        const int code = CheckRules(options.checkFolder, *rules, status, keepRunning);
        return stopSignals.stopped() ? int(kExitInterrupted) : code;
    }
    // Before any request and before the journal is opened: the journal would be destroyed.
    if (!options.noJournal && !options.output.isEmpty() && IsJournalFile(options.output, JournalPathFor(options)))
        return TellBadArguments(status, texts::kCliOutputIsJournal.arg(options.output));

    switch (options.command) {
    case CliCommand::Collect:
    case CliCommand::Resume:
        return CollectCommand(options, *rules, status);
    case CliCommand::ListRuns:
        return ListCommand(options, status);
    case CliCommand::ExportRun:
        return ExportCommand(options, status);
    case CliCommand::RetryFailed:
        return RetryCommand(options, *rules, status);
    case CliCommand::ForgetKnown:
        return ForgetCommand(options, status);
    case CliCommand::PrintRules:
    case CliCommand::CheckRules:
        break; // answered above
    }
    return kExitBadArguments;
}
