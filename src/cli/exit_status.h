#pragma once

namespace corvane {

enum ExitStatus {
    kExitDone = 0,
    kExitProbeFailed = 1, // also: rows that cannot be written, no GBK
    kExitBadArguments = 2,
    kExitPagesFailed = 3,
    kExitNoSuchRun = 4, // the journal has no such run, or it cannot go on
    kExitLayoutChanged = 5, // the portal's pages changed layout: the job stopped, resumable
    kExitInterrupted = 130,
};

} // namespace corvane
