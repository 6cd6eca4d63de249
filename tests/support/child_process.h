#pragma once

#include <QProcess>

namespace corvane::testing {

// Sends `number` to a child that QProcess still reports running; false when it does not. Once
// a QProcess has finished its processId() is 0, and kill(0, ...) would signal our whole
// process group, the test runner included. Until QProcess has reaped the child its pid cannot
// be reused, so a child that ended just now gets a harmless signal at worst.
bool SignalChild(QProcess& process, int number);

// Waits until the running child blocks `number` (Linux: its main thread's mask in /proc): a
// program that turns signals into a stop blocks them first thing in main(), and one signalled
// before that, still starting on a busy machine, would die of it instead. False after
// timeoutMs, or once the child has ended.
bool WaitUntilChildBlocks(QProcess& process, int number, int timeoutMs = 30000);

} // namespace corvane::testing
