#pragma once

#include "cli/cli_arguments.h"
#include "journal/journal_types.h"

#include <optional>

namespace corvane {

class JournaledRuns;
enum class RunRefusal;

// The journal the options name: --journal's file or the shared one.
QString JournalPathFor(const CliOptions& options);

// A journal that does not exist holds no run, and a command that only reads must not make
// one: the refusal the command then gives (a resume's or a retry's), nullopt when it exists.
std::optional<RunRefusal> MissingJournalRefusal(const CliOptions& options);
// A run's state in Chinese, for people; RunStatusName's English words are for scripts.
QString RunStatusWord(RunStatus status);

// Whether writing output would overwrite the journal or one of its side files, links and
// relative paths resolved.
bool IsJournalFile(const QString& output, const QString& journalPath);
// Why a run or a job cannot be carried on or collected again, as a line for standard error.
// id: the number asked for; run: the run found, when there is one.
QString RefusalLine(RunRefusal refusal, std::optional<qint64> id, const std::optional<RunSummary>& run,
                    const JournaledRuns& runs);
// The journal could not be read.
QString CannotReadLine(const JournaledRuns& runs);
QString CannotOpenLine(const JournaledRuns& runs);

} // namespace corvane
