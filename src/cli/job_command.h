#pragma once

#include "cli/cli_arguments.h"

#include <QList>

#include <atomic>
#include <optional>

namespace corvane {

class Journal;
class StatusLines;

// Collects options.searches as one job: each search probed, then collected, one after another
// through one page source, each company once. resumeJob: carries that job on instead, from the
// search that was under way.
int CollectJob(const CliOptions& options, StatusLines& status, std::optional<qint64> resumeJob = std::nullopt);

// The job a --resume means, when it means one: --job's, the job of the run named, or the job
// the newest interrupted run belongs to (or a newer job stopped between two searches).
// A journal found damaged on the way is moved aside and told; *stop ends a wait for a busy one.
std::optional<qint64> JobMeantByResume(const CliOptions& options, StatusLines& status, const std::atomic<bool>* stop);

// --retry-failed --job N: the marked companies of all the job's runs, then the job's rows.
int RetryJobCommand(const CliOptions& options, StatusLines& status);

// The job's rows as the job wrote them (with the source columns when it had them).
int ExportJob(Journal& journal, qint64 jobId, const QString& output, StatusLines& status);
// The runs' rows in the order given, each company once, numbered anew.
int ExportMergedRuns(Journal& journal, const QList<qint64>& runIds, bool withSource, const QString& output,
                     StatusLines& status);

} // namespace corvane
