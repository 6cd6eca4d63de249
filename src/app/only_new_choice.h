#pragma once

#include "app/form1_controls.h"

#include <QObject>

namespace corvane {

class WindowSettings;
class WorkflowController;

// The box "只采集新企业": remembered with the settings, handed to the next run, and told on the
// probe's count line, which cannot say how many of the companies found are new.
class OnlyNewChoice : public QObject
{
    Q_OBJECT

public:
    // Made after the window has wired its own probe and Check1 handlers, so that the note
    // follows the line they set.
    OnlyNewChoice(const Form1Controls& controls, WorkflowController* workflow, WindowSettings& settings,
                  QObject* parent);

private:
    void noteOnCountLine();

    Form1Controls m_controls;
    WorkflowController* m_workflow;
    WindowSettings& m_settings;
};

} // namespace corvane
