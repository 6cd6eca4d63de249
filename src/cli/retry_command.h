#pragma once

#include "cli/cli_arguments.h"

namespace corvane {

class StatusLines;

// --retry-failed[=ID]: collects a finished run's failed companies again, then writes the whole
// run as --export-run does. Returns the exit status.
int RetryFailedCommand(const CliOptions& options, StatusLines& status);

} // namespace corvane
