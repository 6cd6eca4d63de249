#pragma once

#include <QString>

#include <optional>

namespace corvane {

struct Form1Controls;

// What the window is doing; Command1's click and the run's ending depend on it.
enum class WindowMode { Idle, Probing, ReadyToRun, Resuming, Running, Cancelling, Retrying };

// How the last probe or run ended: when nothing goes on, some controls depend on it.
// SearchChanged: the keyword or region was edited after a probe, so its count no longer applies.
enum class LastOutcome { None, NothingFound, Found, SearchChanged, Completed, CancelledAtPage, CancelledAtCompany };

// Each control's state in one mode; a control left unset keeps the state it had.
struct ControlStates
{
    std::optional<QString> command1Text;
    std::optional<bool> command1Enabled;
    std::optional<QString> command2Text;
    std::optional<bool> command2Visible;
    std::optional<bool> command2Enabled;
    std::optional<bool> command3Visible;
    std::optional<bool> command3Enabled;
    std::optional<bool> inputsEnabled; // Text1, Combo1 and Check1
    std::optional<bool> label3Visible; // the status line
    std::optional<bool> barVisible;
    std::optional<bool> connectionsEnabled; // the number of connections, the only-new box
};

// The one table: mode and last outcome give the controls' states. rowsBeforeCancel: a cancelled
// run had added rows by the time the user asked to stop (the export button follows them).
// retryLineShown: the status line holds a retry's last line, which stays in view whatever the
// outcome before the retry.
ControlStates StatesFor(WindowMode mode, LastOutcome outcome, bool rowsBeforeCancel, bool retryLineShown = false);
void ApplyControlStates(const Form1Controls& controls, const ControlStates& states);

// Something runs on the worker: nothing else may start.
bool IsBusy(WindowMode mode);

} // namespace corvane
