/*
 * Signals a child that QProcess still reports running, and polls Linux /proc until the child has
 * blocked a given signal. Both give false once the child is no longer running or has no pid, and
 * the wait also gives false after its timeout.
 */
#include "child_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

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

bool WaitUntilChildBlocks(QProcess& process, int number, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    process.waitForStarted(timeoutMs);
    while (process.state() == QProcess::Running && timer.elapsed() < timeoutMs) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                // SigBlk is a hex mask in which bit number-1 stands for signal number, so SIGINT
                // (2) is tested at bit 1.
                if (line.startsWith("SigBlk:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1)
                    return true;
            }
        }
        QThread::msleep(10);
    }
    return false;
}

} // namespace corvane::testing
