#pragma once

#include "cli/cli_arguments.h"

namespace corvane {

class StatusLines;
struct PageRules;

// Collects what the options ask for, its pages read with rules: one search as a run of its own,
// several as one job (each search probed, then collected, one after another through one page
// source, each company once), or with --resume the run or job that was interrupted. Rows go to
// the output as they come, lines to standard error. Returns the exit status.
int CollectCommand(const CliOptions& options, const PageRules& rules, StatusLines& status);

} // namespace corvane
