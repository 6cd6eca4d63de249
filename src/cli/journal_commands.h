#pragma once

#include "cli/cli_arguments.h"
#include "journal/journal_types.h"

#include <optional>

namespace corvane {

class Journal;
class StatusLines;

// The journal the options name: --journal's file or the shared one.
QString JournalPathFor(const CliOptions& options);

// Opens the journal the options name; says why on standard error when it cannot.
bool OpenJournalFor(const CliOptions& options, Journal& journal, StatusLines& status);
// Whether writing output would overwrite the journal or one of its side files, links and
// relative paths resolved.
bool IsJournalFile(const QString& output, const QString& journalPath);
// After a read: false, with a line on standard error, when it failed.
bool ReadSucceeded(const Journal& journal, StatusLines& status);

int ListRuns(Journal& journal, StatusLines& status);
int ExportRun(Journal& journal, qint64 runId, const QString& output, StatusLines& status);

} // namespace corvane
