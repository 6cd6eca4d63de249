#pragma once

#include "cli/cli_arguments.h"

namespace corvane {

class StatusLines;

// --forget-known[=ID] [--job N]: forgets the companies collected so far (all of them, or those a
// run or a job first collected), so that --only-new collects them again. Returns the exit status.
int ForgetCommand(const CliOptions& options, StatusLines& status);

} // namespace corvane
