#pragma once

#include "cli/cli_arguments.h"

namespace corvane {

class StatusLines;
struct PageRules;

// --retry-failed[=ID]: collects a finished run's failed companies again, its pages read with
// rules, then writes the whole run as --export-run does; with --job N the failed companies of
// all the job's runs, then the job's rows. Returns the exit status.
int RetryCommand(const CliOptions& options, const PageRules& rules, StatusLines& status);

} // namespace corvane
