#include "app/control_states.h"

#include "app/auto_size_label.h"
#include "app/form1_controls.h"
#include "app/window_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

namespace corvane {

namespace {

// As during a run: Command1 cancels, nothing else can start, the search cannot change.
ControlStates Working()
{
    ControlStates s;
    s.command1Text = window::kCancel;
    s.command1Enabled = true;
    s.command2Enabled = false;
    s.inputsEnabled = false;
    s.label3Visible = true;
    return s;
}

// A run that ended by a cancel: the search can change again; the bar goes, the status line
// says what the cancel left.
ControlStates AfterCancel(bool rowsBeforeCancel)
{
    ControlStates s;
    s.command1Text = window::kProbeAgain;
    s.command1Enabled = true;
    s.command2Visible = false;
    s.inputsEnabled = true;
    s.barVisible = false;
    s.label3Visible = true;
    if (rowsBeforeCancel) {
        s.command3Visible = true;
        s.command3Enabled = true;
    }
    return s;
}

// The completion steps: the export button comes, the start button goes, and a new search can
// be typed at once.
ControlStates Completion(ControlStates s)
{
    s.command1Text = window::kProbe;
    s.command1Enabled = true;
    s.inputsEnabled = true;
    s.command2Visible = false;
    s.command3Visible = true;
    s.command3Enabled = true;
    return s;
}

// What the mode and the last outcome leave the controls in; the rows every mode has are added
// by StatesFor.
ControlStates OutcomeStates(WindowMode mode, LastOutcome outcome, bool rowsBeforeCancel)
{
    ControlStates s;
    switch (mode) {
    case WindowMode::Probing:
        // No run may start while the probe is under way.
        s.command1Enabled = false;
        s.command2Enabled = false;
        s.inputsEnabled = false;
        s.label3Visible = true;
        s.barVisible = true;
        return s;
    case WindowMode::ReadyToRun:
        s.command1Text = window::kProbeAgain;
        s.command1Enabled = true;
        s.command2Text = window::kStartRun;
        s.command2Visible = true;
        s.command2Enabled = true;
        s.inputsEnabled = true;
        s.barVisible = false;
        return s;
    case WindowMode::Resuming:
        // The run's lock is being taken on the worker.
        s.command1Enabled = false;
        return s;
    case WindowMode::Running:
        s = Working();
        s.command2Text = window::kStartRun;
        s.command2Visible = true;
        s.barVisible = true;
        return s;
    case WindowMode::Retrying:
        return Working();
    case WindowMode::Cancelling:
        // The run has not ended yet: nothing may start until it reports how it ended.
        s.command1Text = window::kCancelling;
        s.command1Enabled = false;
        return s;
    case WindowMode::Idle:
        break;
    }
    switch (outcome) {
    case LastOutcome::None:
    case LastOutcome::Found:
        // As at the start: what a resume the journal refused, or a closed probe, took away.
        s.command1Enabled = true;
        s.inputsEnabled = true;
        return s;
    case LastOutcome::NothingFound:
        s.command1Text = window::kProbeAgain;
        s.command1Enabled = true;
        s.command2Visible = false;
        s.command2Enabled = true;
        s.inputsEnabled = true;
        s.barVisible = false;
        return s;
    case LastOutcome::SearchChanged:
        // As before any probe: the old count and its start button are gone.
        s.command1Text = window::kProbe;
        s.command1Enabled = true;
        s.command2Visible = false;
        s.inputsEnabled = true;
        s.barVisible = false;
        s.label3Visible = false;
        return s;
    case LastOutcome::Completed:
        return Completion(s);
    case LastOutcome::CancelledAtPage:
        // Stopped at a page: the completion steps ran after the cancel's.
        return Completion(AfterCancel(rowsBeforeCancel));
    case LastOutcome::CancelledAtCompany:
        return AfterCancel(rowsBeforeCancel);
    }
    return s;
}

} // namespace

ControlStates StatesFor(WindowMode mode, LastOutcome outcome, bool rowsBeforeCancel, bool retryLineShown)
{
    ControlStates s = OutcomeStates(mode, outcome, rowsBeforeCancel);
    // Fixed for the length of whatever fetches; free between runs, retries included.
    s.connectionsEnabled = !IsBusy(mode);
    if (retryLineShown && !IsBusy(mode))
        s.label3Visible = true;
    return s;
}

void ApplyControlStates(const Form1Controls& c, const ControlStates& s)
{
    if (s.command1Text)
        c.command1->setText(*s.command1Text);
    if (s.command1Enabled)
        c.command1->setEnabled(*s.command1Enabled);
    if (s.command2Text)
        c.command2->setText(*s.command2Text);
    if (s.command2Visible)
        c.command2->setVisible(*s.command2Visible);
    if (s.command2Enabled)
        c.command2->setEnabled(*s.command2Enabled);
    if (s.command3Visible)
        c.command3->setVisible(*s.command3Visible);
    if (s.command3Enabled)
        c.command3->setEnabled(*s.command3Enabled);
    if (s.inputsEnabled) {
        c.text1->setEnabled(*s.inputsEnabled);
        c.combo1->setEnabled(*s.inputsEnabled);
        c.check1->setEnabled(*s.inputsEnabled);
    }
    if (s.label3Visible)
        c.label3->setVisible(*s.label3Visible);
    if (s.barVisible)
        c.progressBar1->setVisible(*s.barVisible);
    if (s.connectionsEnabled) {
        c.connections->setEnabled(*s.connectionsEnabled);
        if (c.onlyNew)
            c.onlyNew->setEnabled(*s.connectionsEnabled);
    }
}

bool IsBusy(WindowMode mode)
{
    return mode == WindowMode::Probing || mode == WindowMode::Resuming || mode == WindowMode::Running
           || mode == WindowMode::Cancelling || mode == WindowMode::Retrying;
}

} // namespace corvane
