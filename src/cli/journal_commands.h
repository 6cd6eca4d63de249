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

// A journal that does not exist holds no run, and a command that only reads must not make
// one: the refusal the command then gives (a resume's or a retry's), nullopt when it exists.
std::optional<RunRefusal> MissingJournalRefusal(const CliOptions& options);
// A run's state in Chinese, for people; RunStatusName's English words are for scripts.
QString RunStatusWord(RunStatus status);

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

// The runs newest first: for people (Chinese header and states, or a line saying there are
// none), or with tsv for scripts (English names, fixed columns, a header even with no run).
int ListRuns(Journal& journal, bool tsv, StatusLines& status);
int WriteRunList(const QList<RunSummary>& runs, bool tsv, StatusLines& status);
int ExportRun(Journal& journal, qint64 runId, const QString& output, StatusLines& status);

} // namespace corvane
