#include "child_process.h"

#include <signal.h>

namespace corvane::testing {

bool SignalChild(QProcess& process, int number)
{
    if (process.state() != QProcess::Running)
        return false;
    const qint64 pid = process.processId();
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), number) == 0;
}

} // namespace corvane::testing
