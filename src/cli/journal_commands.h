#pragma once

#include "cli/cli_arguments.h"
#include "journal/journal_types.h"

#include <optional>

namespace corvane {

class Journal;
class JournaledRuns;
enum class RunRefusal;
class StatusLines;

// The journal the options name: --journal's file or the shared one.
QString JournalPathFor(const CliOptions& options);

// Opens the journal the options name; says why on standard error when it cannot.
bool OpenJournalFor(const CliOptions& options, Journal& journal, StatusLines& status);
// Whether writing output would overwrite the journal or one of its side files, links and
// relative paths resolved.
bool IsJournalFile(const QString& output, const QString& journalPath);
// Why a run cannot be carried on or collected again, as a line for standard error. id: the
// number asked for; run: the run found, when there is one.
QString RefusalLine(RunRefusal refusal, std::optional<qint64> id, const std::optional<RunSummary>& run,
                    const JournaledRuns& runs);
// After a read: false, with a line on standard error, when it failed.
bool ReadSucceeded(const Journal& journal, StatusLines& status);

int ListRuns(Journal& journal, StatusLines& status);
int ExportRun(Journal& journal, qint64 runId, const QString& output, StatusLines& status);

} // namespace corvane
