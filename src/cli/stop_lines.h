#pragma once

#include <QString>

#include <optional>

namespace corvane {

// The command that carries run runId on, ready to paste: option is --resume or --retry-failed;
// journal is --journal's file as given (empty: the shared journal, left out).
QString ContinueCommand(const QString& option, qint64 runId, const QString& journal);
// "继续采集:corvane-collect --resume=N": for any run that stopped before its end.
QString ResumeHint(qint64 runId, const QString& journal);
// "继续采集:corvane-collect --resume --job N": for a job that stopped before its end.
QString JobResumeHint(qint64 jobId, const QString& journal);

// What a stop by signal left. runId: the run's number, nullopt when it is in no journal (then
// only the rows are told, as nothing can go on).
QString InterruptedLine(std::optional<qint64> runId, int rows, const QString& journal);
QString RetryInterruptedLine(qint64 runId, const QString& journal);

} // namespace corvane
