#pragma once

#include "cli/cli_arguments.h"

namespace corvane {

class StatusLines;

// --list-runs: the runs newest first, for people (Chinese header and states, or a line saying
// there are none), or with --tsv for scripts (English names, fixed columns, a header even with
// no run). Returns the exit status.
int ListCommand(const CliOptions& options, StatusLines& status);

} // namespace corvane
