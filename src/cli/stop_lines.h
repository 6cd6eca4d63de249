#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <optional>

namespace corvane {

// The command that carries run runId on, ready to paste: option is --resume or --retry-failed.
// It keeps what the stopped command was given that the next one needs to do the same: --journal
// (left out for the shared journal), --output, and --parallel and --rules when given.
QString ContinueCommand(const QString& option, qint64 runId, const CliOptions& given);
// "继续采集:corvane-collect --resume=N ...": for any run that stopped before its end.
QString ResumeHint(qint64 runId, const CliOptions& given);
// "继续采集:corvane-collect --resume --job N ...": for a job that stopped before its end.
QString JobResumeHint(qint64 jobId, const CliOptions& given);

// What a stop by signal left. runId: the run's number, nullopt when it is in no journal (then
// only the rows are told, as nothing can go on).
QString InterruptedLine(std::optional<qint64> runId, int rows, const CliOptions& given);
QString RetryInterruptedLine(qint64 runId, const CliOptions& given);

} // namespace corvane
