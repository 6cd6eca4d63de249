#pragma once

#include <QProcess>

namespace corvane::testing {

// Sends `number` to a child that QProcess still reports running; false when it does not. Once
// a QProcess has finished its processId() is 0, and kill(0, ...) would signal our whole
// process group, the test runner included. Until QProcess has reaped the child its pid cannot
// be reused, so a child that ended just now gets a harmless signal at worst.
bool SignalChild(QProcess& process, int number);

} // namespace corvane::testing
