#pragma once

#include "cli/cli_arguments.h"

namespace corvane {

class StatusLines;

// --export-run: a run's rows as it holds them (--export-run N), a job's as the job wrote them
// (--job N), or runs merged, each company once and numbered anew (--export-run N,M,...).
// Returns the exit status.
int ExportCommand(const CliOptions& options, StatusLines& status);

} // namespace corvane
