#pragma once

namespace corvane {

enum ExitStatus {
    kExitDone = 0,
    kExitProbeFailed = 1, // also: rows that cannot be written, no GBK
    kExitBadArguments = 2,
    kExitPagesFailed = 3,
    kExitNoSuchRun = 4, // the journal has no such run, or it cannot go on
    kExitLayoutChanged = 5, // pages the rules cannot read stopped the run; it can be resumed
    kExitInterrupted = 130,
};

} // namespace corvane
